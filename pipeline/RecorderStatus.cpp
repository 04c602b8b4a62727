// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/RecorderStatus.h"

CRecorderStatus* g_pRecorderDlg = nullptr;
