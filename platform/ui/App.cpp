// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/App.h"

#include <QApplication>
#include <QDir>
#include <QIconEngine>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/kernel/MessageBox.h"
#include "platform/kernel/Process.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/GdiImpl.h"
#include "platform/ui/MessageBoxText.h"
#include "platform/ui/TemplateWidgets.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowImpl.h"

namespace {

CWinApp* g_pApp = nullptr;   // written by the app object's constructor and destructor (static
                             // initialisation and exit); read by the UI thread

// A message box sizes itself to its text, as a fixed size; where the compositor sizes windows,
// that size is only its least once the box has set it.
class SizedMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (CompositorSizesWindows()) setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return handled;
    }
};

int PresentMessageBox(const char* text, UINT type) {
    const QString message = QString::fromUtf8(text != nullptr ? text : "");
    const bool question = (type & MB_TYPEMASK) == MB_YESNO;
    int answer = question ? IDNO : IDOK;
    const bool shown = RunOnUiThreadAndWait([&] {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (type & MB_ICONMASK) {
        case MB_ICONERROR: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONWARNING: icon = QMessageBox::Warning; break;
        default: break;
        }
        SizedMessageBox box(icon, QString::fromUtf8(AfxGetAppName()), QString(),
                            question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        SetFittedMessageText(box, message);
        NameMessageBoxParts(box);
        // Mirrored with the application; its texts read in their own direction.
        for (QWidget* part : box.findChildren<QWidget*>()) part->setStyle(OwnDirectionText());
        // A box ended from outside gives the safe answer, whatever exec makes of it.
        bool ended = false;
        const ModalLoopScope scope([&] {
            ended = true;
            box.done(0);
        });
        if (question) {
            // Enter takes the default and Esc the escape button: both are No unless Yes is asked
            // to be the default; Alt+Y comes with the "&Yes" caption.
            box.setDefaultButton((type & MB_DEFBUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            const bool yes = box.exec() == QMessageBox::Yes;
            answer = yes && !ended ? IDYES : IDNO;
        } else {
            box.exec();
        }
    });
    if (!shown) std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), text != nullptr ? text : "");
    return answer;
}

// The text caret blinks for a while after the last key or click and then stays lit, as desktops
// do: a window left alone then wakes for nothing, where a blinking caret would repaint it twice a
// second for as long as it stays open.
class CaretBlinkTimeout final : public QObject {
public:
    CaretBlinkTimeout(QApplication& application, int nBlinkMilliseconds)
        : m_nFlashTime(QApplication::cursorFlashTime()) {
        m_stop.setSingleShot(true);
        m_stop.setInterval(nBlinkMilliseconds);
        QObject::connect(&m_stop, &QTimer::timeout, [] { QApplication::setCursorFlashTime(0); });
        m_stop.start();
        application.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
            if (QApplication::cursorFlashTime() != m_nFlashTime)
                QApplication::setCursorFlashTime(m_nFlashTime);
            m_stop.start();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const int m_nFlashTime;   // the desktop's blink period
    QTimer m_stop;
};

std::mutex g_displayLostMutex;
std::function<void()> g_onDisplayLost;   // guarded by g_displayLostMutex
QtMessageHandler g_previousMessageHandler = nullptr;   // set once, before Qt starts
std::atomic<bool> g_displayLostPosted{false};

// What Qt's platform plugins say right before they end the process over a broken connection
// (xcb: exit(1), from the event loop or Xlib's I/O error handler; Wayland: a fatal message).
bool SaysDisplayLost(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

// Finishes through the handler on the UI thread and ends the process; never returns. Another
// thread hands the ending to the UI thread and waits for the end there.
[[noreturn]] void EndForLostDisplay() {
    if (!IsUiThread()) {
        if (!g_displayLostPosted.exchange(true))
            QMetaObject::invokeMethod(qApp, [] { EndForLostDisplay(); }, Qt::QueuedConnection);
        for (;;) pause();
    }
    // The handler's own Qt calls may meet the broken connection again: that one ends at once.
    static bool s_bEnding = false;   // UI thread only
    if (s_bEnding) ExitProcess(1);
    s_bEnding = true;
    std::fprintf(stderr, "%s: the connection to the display was lost\n", AfxGetAppName());
    std::fflush(stderr);
    std::function<void()> handler;
    {
        const std::lock_guard lock(g_displayLostMutex);
        handler = g_onDisplayLost;
    }
    if (handler) handler();
    ExitProcess(1);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousMessageHandler != nullptr)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (SaysDisplayLost(message)) EndForLostDisplay();
}

}  // namespace

void SetDisplayLostHandler(std::function<void()> handler) {
    const std::lock_guard lock(g_displayLostMutex);
    g_onDisplayLost = std::move(handler);
}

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

namespace {

// An icon whose sizes are decoded only when one is asked for, each once: over X the window
// manager gets every size when the window is shown, over Wayland Qt sends it none.
class ResourceIconEngine final : public QIconEngine {
public:
    struct File {
        QSize size;
        QString path;
        QPixmap decoded;   // null until asked for
    };

    explicit ResourceIconEngine(std::vector<File> files) : m_files(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    // The smallest size that covers the one asked for, scaled down to it, else the largest.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        File* file = Best(size);
        if (file == nullptr) return {};
        if (file->decoded.isNull())
            file->decoded = QPixmap::fromImage(ReadResourceImage(file->path, "bmp"));
        // Never larger than asked for, as QIcon promises.
        if (file->decoded.isNull() || size.expandedTo(file->size) == size) return file->decoded;
        return file->decoded.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const File* file = Best(size);
        return file != nullptr ? file->size.boundedTo(size) : QSize();
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const File& file : m_files) sizes.append(file.size);
        return sizes;
    }

    QIconEngine* clone() const override { return new ResourceIconEngine(*this); }
    bool isNull() override { return m_files.empty(); }

private:
    File* Best(const QSize& size) {
        File* best = nullptr;
        for (File& file : m_files)
            if (file.size.width() >= size.width() && file.size.height() >= size.height() &&
                (best == nullptr || file.size.width() < best->size.width()))
                best = &file;
        if (best != nullptr) return best;
        for (File& file : m_files)
            if (best == nullptr || file.size.width() > best->size.width()) best = &file;
        return best;
    }

    std::vector<File> m_files;
};

}  // namespace

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<IconImpl>> icons;   // guarded by mutex; never shrinks
    std::lock_guard lock(mutex);
    if (auto it = icons.find(nIDResource); it != icons.end()) return it->second.get();
    // Each size is a file named by its size: "<size>.bmp".
    std::vector<ResourceIconEngine::File> files;
    const QDir dir(QStringLiteral(":/res/icon/%1").arg(nIDResource));
    // Filtered here rather than by a name filter, which would compile a regular expression and
    // map the regex library for the sake of one suffix.
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (!name.endsWith(QLatin1String(".bmp"))) continue;
        bool ok = false;
        const int size = name.chopped(4).toInt(&ok);
        if (ok && size > 0) files.push_back({QSize(size, size), dir.filePath(name), {}});
    }
    if (files.empty()) return nullptr;
    auto& slot = icons[nIDResource];
    slot = std::make_unique<IconImpl>(IconImpl{QIcon(new ResourceIconEngine(std::move(files)))});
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
    // Qt sees the program's name and the options the application handed it; it keeps pointers to
    // them for as long as it runs.
    std::vector<std::string> qtArgs;
    if (argc > 0)
        qtArgs.emplace_back(argv[0]);
    if (app != nullptr)
        qtArgs.insert(qtArgs.end(), app->m_toolkitArgs.begin(), app->m_toolkitArgs.end());
    std::vector<char*> qtArgv;
    for (std::string& arg : qtArgs)
        qtArgv.push_back(arg.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgs.size());
    // Over X, Qt's shared-memory backing store waits for the server (a round trip) before it
    // paints again into a region it sent last: the meter repaints the same rows on every block,
    // so that would be a round trip and a second wake-up per block. Sent over the socket, the few
    // rows a block changes cost less than that wait. A setting the user made is kept.
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    // Qt's own event dispatcher, not glib's: the window wakes 25 times a second while it records,
    // and glib's prepare and check around every poll cost more than the poll. Nothing the window
    // meets needs glib's loop: input methods and the screen reader's bus speak D-Bus through Qt,
    // and the GTK theme reads its settings once, at start.
    setenv("QT_NO_GLIB", "1", 1);
    g_previousMessageHandler = qInstallMessageHandler(OnQtMessage);
    QApplication application(qtArgc, qtArgv.data());
    QApplication::setQuitOnLastWindowClosed(false);
    // A right-to-left locale mirrors the windows as -reverse does, whether or not a catalogue of
    // its language is installed (Qt alone mirrors only with one).
    if (QLocale().textDirection() == Qt::RightToLeft)
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const CaretBlinkTimeout caretBlink(application,
                                       app != nullptr ? app->m_nCaretBlinkMilliseconds
                                                      : kCaretBlinkMilliseconds);
    QCoreApplication::setApplicationName(QString::fromUtf8(AfxGetAppName()));
    if (app != nullptr && app->m_pszDesktopFileName != nullptr)
        QGuiApplication::setDesktopFileName(QString::fromUtf8(app->m_pszDesktopFileName));
    InstallTranslations();
    InstallUiMessageBox();
    if (app != nullptr) {
        if (app->m_pszAppName == nullptr) app->m_pszAppName = AfxGetAppName();
        code = app->InitInstance() != FALSE ? app->Run() : app->ExitInstance();
    }
    SetMessageBoxPresenter(nullptr);
    return code;
}
