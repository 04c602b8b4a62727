// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecorderApp.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/RecorderDlg.h"
#include "app/ShutdownSignals.h"
#include "platform/audio/CaptureSources.h"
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

// The recorder window, its file-name box filled from the command line.
class CMainRecorderDlg : public CRecorderDlg {
public:
    CMainRecorderDlg(bool hasFileName, std::string fileName)
        : m_hasFileName(hasFileName), m_fileName(std::move(fileName)) {}

protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = CRecorderDlg::OnInitDialog();
        if (m_hasFileName)
            SetFileName(m_fileName);
        return result;
    }

private:
    bool m_hasFileName;
    std::string m_fileName;
};

std::string BaseName(const char* path)
{
    const std::string full = path != nullptr && *path != '\0' ? path : "tapvox";
    return full.substr(full.find_last_of('/') + 1);
}

}   // namespace

BEGIN_MESSAGE_MAP(CRecorderApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CRecorderApp::CRecorderApp() { m_pszDesktopFileName = TapvoxAppId(); }

CRecorderApp theApp;

BOOL CRecorderApp::ParseCommandLine(int argc, char** argv, int* pExitCode)
{
    const CommandLine line = ParseCommandLineArgs(std::vector<std::string>(argv + 1, argv + argc));
    const std::string prog = BaseName(argv[0]);
    switch (line.action) {
    case CommandLine::Action::Run:
        if (!line.source.empty()) {
            // Checked before the window opens, so that a mistyped name touches nothing.
            switch (CheckCaptureSource(line.source)) {
            case CaptureSourceCheck::Found:
                SelectCaptureSource(line.source);
                break;
            case CaptureSourceCheck::Unknown:
                std::fputs(UnknownSourceText(prog, line.source).c_str(), stderr);
                *pExitCode = kExitUsage;
                return FALSE;
            case CaptureSourceCheck::NoSystem:
                std::fprintf(stderr, "%s: %s\n", prog.c_str(), GetCaptureCreateFailure().c_str());
                *pExitCode = kExitNoSoundSystem;
                return FALSE;
            }
        }
        m_bFileNameGiven = line.hasFileName;
        m_strFileName = line.fileName;
        m_toolkitArgs = line.toolkitArgs;
        return TRUE;
    case CommandLine::Action::ListSources: {
        const CaptureSourceList list = ListCaptureSources();
        if (list.system == CaptureSystem::None) {
            std::fprintf(stderr, "%s: %s\n", prog.c_str(), GetCaptureCreateFailure().c_str());
            *pExitCode = kExitNoSoundSystem;
            return FALSE;
        }
        std::fputs(CaptureSourcesText(list).c_str(), stdout);
        *pExitCode = kExitHelpOrVersion;
        // A capture module the install lacks is told even when the other one lists sources.
        if (const std::string missing = GetCaptureCreateFailure(); !missing.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", prog.c_str(), missing.c_str());
            *pExitCode = kExitNoSoundSystem;
        }
        break;
    }
    case CommandLine::Action::Help:
        std::fputs(CommandLineHelpText(prog).c_str(), stdout);
        *pExitCode = kExitHelpOrVersion;
        break;
    case CommandLine::Action::Version:
        std::fputs(CommandLineVersionText().c_str(), stdout);
        *pExitCode = kExitHelpOrVersion;
        break;
    case CommandLine::Action::UsageError:
        std::fputs(CommandLineUsageErrorText(prog, line.error).c_str(), stderr);
        *pExitCode = kExitUsage;
        break;
    }
    // A full disk or a closed pipe turns help, the version or a listing into a failure the
    // caller can see.
    if (std::fflush(stdout) != 0 && *pExitCode == kExitHelpOrVersion)
        *pExitCode = 1;
    return FALSE;
}

BOOL CRecorderApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    // Installed before the window exists, so that every box, set-up failures included, is echoed.
    g_pfnShowBox.store(SetMessageBoxPresenter(&EchoAndShowBox));
    CMainRecorderDlg dlg(m_bFileNameGiven, m_strFileName);
    // SIGTERM, SIGINT and SIGHUP close the window as its close box does.
    const CShutdownSignals watcher([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
    // A display that goes away finishes the take as Stop does before the process ends.
    SetDisplayLostHandler([&dlg] { dlg.FinishForLostDisplay(); });
    // The main window for as long as the dialog runs; the object is gone once DoModal returns.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    SetDisplayLostHandler({});
    // The dialog was the whole program: no message loop follows.
    return FALSE;
}
