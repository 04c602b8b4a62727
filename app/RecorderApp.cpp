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
    InitCommonControls();
    CWinApp::InitInstance();
    // Installed before the window exists, so that every box, set-up failures included, is echoed.
    g_pfnShowBox.store(SetMessageBoxPresenter(&EchoAndShowBox));
    CRecorderDlg dlg;
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does.
    const CShutdownSignals watcher([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
    // The main window for as long as the dialog runs; the object is gone once DoModal returns.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog was the whole program: no message loop follows.
    return FALSE;
}
