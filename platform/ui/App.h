// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object and the process's start-up.
//
// The program defines one static CWinApp-derived object (theApp). The layer's main() (target
// tapvox_ui_main) hands the arguments to ParseCommandLine, creates the Qt application, runs InitInstance and, when it returns FALSE, ends
// with ExitInstance's code; otherwise Run's. AfxMessageBox then shows a real message box: error
// icon, the application's name as caption, one OK button, on the UI thread whatever thread asks.
// Thread safety: UI thread only, except AfxGetApp.
#include "platform/ui/Wnd.h"

#include <functional>
#include <string>
#include <vector>

// As long as desktops let the caret blink after the last input by default.
inline constexpr int kCaretBlinkMilliseconds = 10000;

class CWinApp : public CCmdTarget {
public:
    // Without a name the application is named after the executable's base name.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Before the display is opened: the process's arguments, argv[0] first. FALSE ends the
    // process at once with *pExitCode; the window layer then never starts. Base: TRUE, ignores them.
    // What it puts in m_toolkitArgs goes to Qt.
    virtual BOOL ParseCommandLine(int argc, char** argv, int* pExitCode);
    virtual BOOL InitInstance();   // base: TRUE
    virtual int ExitInstance();    // base: 0
    virtual int Run();             // the Qt event loop; base: until the main window goes

    // Icon resource nIDResource: the images ":/res/icon/<id>/<size>.png" as one icon; null when
    // there are none. The handle stays valid for the life of the process.
    HICON LoadIcon(UINT nIDResource) const;

    afx_msg void OnHelp();   // the program has no help: does nothing

    CWnd* m_pMainWnd = nullptr;   // cleared when that window goes
    // Qt's own options (-style NAME, -reverse, ...), handed to Qt when it starts. Qt sees no other
    // argument, so that a file name such as "-style" is never taken for one of its options.
    std::vector<std::string> m_toolkitArgs;
    LPCSTR m_pszAppName;
    // The desktop entry's base name (without ".desktop"), so the desktop matches the windows to
    // it; none when null. Set before start-up.
    LPCSTR m_pszDesktopFileName = nullptr;
    // How long the text caret blinks after the last key, click or focus change before it stays
    // lit, in milliseconds; read once, when the Qt application starts.
    int m_nCaretBlinkMilliseconds = kCaretBlinkMilliseconds;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
void InitCommonControls();   // nothing to register over Qt

// Routes AfxMessageBox to a QMessageBox (done by the layer's main(); tests may call it).
void InstallUiMessageBox();

// Runs on the UI thread when the connection to the display breaks (the X server or the Wayland
// compositor went away), where Qt would end the process from inside its event loop; the process
// then ends with code 1, running no static destructor. What it does must not need the display.
// Empty: none. Any thread.
void SetDisplayLostHandler(std::function<void()> handler);

// Loads the program's catalogue and Qt's own for locale ("de_DE"; empty: the user's, from the
// environment as the C library reads it), in place of those loaded before, and routes Tr to them.
// Done by the layer's main() at start; tests may call it. UI thread, with the Qt application.
void InstallTranslations(const std::string& locale = {});

// The layer's entry point; main() of tapvox_ui_main calls it.
int AfxWinMain(int argc, char** argv);
