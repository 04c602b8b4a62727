#include "app/RecorderApp.h"

#include <atomic>
#include <cstdio>

#include "app/RecorderDlg.h"
#include "app/ShutdownSignals.h"
#include "platform/kernel/MessageBox.h"

namespace {

// The box the layer shows; written once by InitInstance, read by any thread that shows a box.
std::atomic<MessageBoxPresenter> g_pfnShowBox{nullptr};

// Error boxes also go to stderr, where a terminal or the session's log keeps them once the box
// has gone.
int EchoAndShowBox(const char* text, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), text);
    std::fflush(stderr);
    const MessageBoxPresenter show = g_pfnShowBox.load();
    return show != nullptr ? show(text, type) : IDOK;
}

}   // namespace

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
    g_pfnShowBox.store(SetMessageBoxPresenter(&EchoAndShowBox));
    // 3.
    CRecorderDlg dlg;
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does.
    const CShutdownSignals watcher([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
    // 4.
    m_pMainWnd = &dlg;
    // 5.
    dlg.DoModal();
    // 6.
    m_pMainWnd = nullptr;
    return FALSE;
}
