#pragma once
// The recorder window. For now only what the recording pipeline reaches through g_pRecorderDlg.
#include "pipeline/RecorderStatus.h"

class CRecorderDlg : public CRecorderStatus {
};
