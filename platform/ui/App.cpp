#include "platform/ui/App.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/GdiImpl.h"
#include "platform/ui/MessageBoxText.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowImpl.h"

namespace {

CWinApp* g_pApp = nullptr;   // written by the app object's constructor and destructor (static
                             // initialisation and exit); read by the UI thread

int PresentMessageBox(const char* text, UINT type) {
    const QString message = QString::fromUtf8(text != nullptr ? text : "");
    const bool shown = RunOnUiThreadAndWait([&] {
        QMessageBox box((type & MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromUtf8(AfxGetAppName()), QString(), QMessageBox::Ok);
        SetFittedMessageText(box, message);
        box.exec();
    });
    if (!shown) std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), text != nullptr ? text : "");
    return IDOK;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
    if (lpszAppName != nullptr) AfxSetAppName(lpszAppName);
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::ParseCommandLine(int, char**, int*) { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    if (m_pMainWnd == nullptr || m_pMainWnd->m_hWnd == nullptr) return ExitInstance();
    QObject::connect(m_pMainWnd->m_hWnd->widget, &QObject::destroyed, qApp, &QCoreApplication::quit);
    QApplication::exec();
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<IconImpl>> icons;   // guarded by mutex; never shrinks
    std::lock_guard lock(mutex);
    if (auto it = icons.find(nIDResource); it != icons.end()) return it->second.get();
    QIcon icon;
    const QDir dir(QStringLiteral(":/res/icon/%1").arg(nIDResource));
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(dir.filePath(name));
    if (icon.isNull()) return nullptr;
    auto& slot = icons[nIDResource];
    slot = std::make_unique<IconImpl>(IconImpl{icon});
    return slot.get();
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }
CWnd* AfxGetMainWnd() { return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr; }
HINSTANCE AfxGetResourceHandle() { return nullptr; }
HINSTANCE AfxGetInstanceHandle() { return nullptr; }
void InitCommonControls() {}

void InstallUiMessageBox() { SetMessageBoxPresenter(&PresentMessageBox); }

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    int code = 1;
    if (app != nullptr && argc > 0 && app->ParseCommandLine(argc, argv, &code) == FALSE) return code;
    // The arguments belong to the program: Qt sees only the program's name, so that a file name
    // such as "-style" is never taken for one of its options.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QString::fromUtf8(AfxGetAppName()));
    if (app != nullptr && app->m_pszDesktopFileName != nullptr)
        QGuiApplication::setDesktopFileName(QString::fromUtf8(app->m_pszDesktopFileName));
    InstallUiMessageBox();
    if (app != nullptr) {
        if (app->m_pszAppName == nullptr) app->m_pszAppName = AfxGetAppName();
        code = app->InitInstance() != FALSE ? app->Run() : app->ExitInstance();
    }
    SetMessageBoxPresenter(nullptr);
    return code;
}
