// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "Types.h"

#include <functional>
#include <thread>

// Flushes standard streams and ends the process with uExitCode at once; no static destructors run.
[[noreturn]] void ExitProcess(UINT uExitCode);

// Takes a thread its owner could not wait for (one blocked in a file system that stopped
// answering), with what tells that it is done; the thread keeps alive what it uses. Any thread.
void HandOverAtExit(std::thread thread, std::function<bool()> isDone);
// The end of main: joins the handed-over threads that are done and returns nExitCode; while one
// still runs, ends the process with nExitCode at once (ExitProcess), so that no static destructor
// runs under it.
int EndOfMain(int nExitCode);
