#include "pipeline/RecorderStatus.h"

CRecorderStatus* g_pRecorderDlg = nullptr;
