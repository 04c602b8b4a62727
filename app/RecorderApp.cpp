#include "app/RecorderApp.h"

#include "app/RecorderDlg.h"
#include "app/ShutdownSignals.h"

BEGIN_MESSAGE_MAP(CRecorderApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CRecorderApp::CRecorderApp() = default;

CRecorderApp theApp;

BOOL CRecorderApp::InitInstance()
{
    // 1.
    InitCommonControls();
    // 2.
    CWinApp::InitInstance();
    // 3.
    CRecorderDlg dlg;
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does.
    const CShutdownSignals signals([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
    // 4.
    m_pMainWnd = &dlg;
    // 5.
    dlg.DoModal();
    // 6.
    m_pMainWnd = nullptr;
    return FALSE;
}
