// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "Types.h"

// Flushes standard streams and ends the process with uExitCode at once; no static destructors run.
[[noreturn]] void ExitProcess(UINT uExitCode);
