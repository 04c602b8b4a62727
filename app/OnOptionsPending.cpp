#include "app/RecorderDlg.h"

// The options dialog is not built yet; its button has nothing to open.
void CRecorderDlg::OnOptions() {}
