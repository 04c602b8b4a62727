// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a CRecorderDlg modally on the main (UI) thread while a driver thread acts as the user and
// as the sound card: it clicks and presses keys through the Qt widgets, reads the window through
// the UI thread, and paces the test capture source block by block.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/RecorderDlg.h"
#include "platform/audio/TestCaptureSource.h"
#include "platform/kernel/MessageBox.h"
#include "platform/ui/UiThread.h"

namespace apptest {

constexpr DWORD kBlockFrames = 1152;   // MPEG-1 block of the default settings
constexpr auto kPatience = std::chrono::seconds(20);
// How long the refresh thread leaves the free space unasked.
constexpr auto kFreeSpacePeriod = std::chrono::milliseconds(1050);

// Collects every message box; the presenter is process-wide, so one instance at a time. A
// question gets the answer set for it (No unless told otherwise).
class MessageLog {
public:
    MessageLog() { s_instance = this; m_previous = SetMessageBoxPresenter(&Present); }
    ~MessageLog() { SetMessageBoxPresenter(m_previous); s_instance = nullptr; }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<std::string> Texts()
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::vector<UINT> Types()
    {
        const std::lock_guard lock(m_mutex);
        return m_types;
    }
    void AnswerQuestionsWith(int answer) { m_answer.store(answer); }
    // Runs, on the UI thread, whenever a box is shown; set before the window runs.
    void WhenShown(std::function<void()> fn) { m_whenShown = std::move(fn); }

private:
    static int Present(const char* text, UINT type)
    {
        if (s_instance->m_whenShown)
            s_instance->m_whenShown();
        const std::lock_guard lock(s_instance->m_mutex);
        s_instance->m_texts.emplace_back(text);
        s_instance->m_types.push_back(type);
        if ((type & MB_TYPEMASK) == MB_YESNO)
            return s_instance->m_answer.load();
        EXPECT_TRUE((type & MB_ICONMASK) == MB_ICONERROR || (type & MB_ICONMASK) == MB_ICONWARNING)
            << text;
        return IDOK;
    }

    static inline MessageLog* s_instance = nullptr;
    MessageBoxPresenter m_previous = nullptr;
    std::atomic<int> m_answer{IDNO};   // set by the test thread, read by the presenter
    std::function<void()> m_whenShown;   // set before the window runs; run by the presenter
    std::mutex m_mutex;
    std::vector<std::string> m_texts;   // guarded by m_mutex
    std::vector<UINT> m_types;          // guarded by m_mutex
};

// Polls cond every millisecond until it holds or the patience runs out.
inline bool Eventually(const std::function<bool()>& cond)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the user sees of the window at one instant.
struct WindowState {
    bool rec = false;
    bool stop = false;
    bool pause = false;
    bool fileNameEnabled = false;
    bool optionsEnabled = false;
    std::string fileName;
};

class Driver {
public:
    Driver(CRecorderDlg& dlg, TestCaptureSource& source) : m_dlg(dlg), m_source(source) {}

    // Runs fn on the UI thread and waits for it.
    void Ui(const std::function<void()>& fn)
    {
        ASSERT_TRUE(RunOnUiThreadAndWait(fn)) << "the UI thread did not take the call";
    }

    QWidget* Window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Tapvox")) &&
                w->property("tapvoxWindow").isValid())
                return w;
        return nullptr;
    }

    bool IsShown()
    {
        bool shown = false;
        RunOnUiThreadAndWait([&] { shown = Window() != nullptr; });
        return shown;
    }
    bool WaitForWindow() { return Eventually([&] { return IsShown(); }); }
    bool WaitForWindowGone() { return Eventually([&] { return !IsShown(); }); }

    // A mouse click on the button with this caption, as the user makes it.
    void Click(const char* caption)
    {
        Ui([&] {
            QWidget* w = Window();
            ASSERT_NE(w, nullptr);
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
                if (b->text().remove('&') == QString::fromUtf8(caption)) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            }
            FAIL() << "no button " << caption;
        });
    }

    void PressEscape()
    {
        Ui([&] {
            QWidget* w = Window();
            ASSERT_NE(w, nullptr);
            QWidget* target = w->focusWidget() != nullptr ? w->focusWidget() : w;
            QTest::keyClick(target, Qt::Key_Escape);
        });
    }

    void CloseBox()
    {
        Ui([&] {
            QWidget* w = Window();
            ASSERT_NE(w, nullptr);
            w->close();
        });
    }

    WindowState State()
    {
        WindowState s;
        Ui([&] {
            s.rec = m_dlg.m_btnRec.GetCheck() == BST_CHECKED;
            s.stop = m_dlg.m_btnStop.GetCheck() == BST_CHECKED;
            s.pause = m_dlg.m_btnPause.GetCheck() == BST_CHECKED;
            s.fileNameEnabled = m_dlg.m_edtFileName.IsWindowEnabled() != FALSE;
            s.optionsEnabled = m_dlg.m_btnOptions.IsWindowEnabled() != FALSE;
            m_dlg.m_edtFileName.GetWindowText(s.fileName);
        });
        return s;
    }

    std::string Text(int id)
    {
        std::string s;
        Ui([&] { m_dlg.GetDlgItemText(id, s); });
        return s;
    }

    void SetFileName(const std::string& name)
    {
        Ui([&] { m_dlg.m_edtFileName.SetWindowText(name.c_str()); });
    }

    std::uint32_t Blocks() const { return m_dlg.m_nBlocks.load(); }

    // Delivers n blocks as the device would, each once the previous one has been encoded.
    bool ProduceBlocks(std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t before = Blocks();
            m_source.Produce(kBlockFrames);
            if (!Eventually([&] { return Blocks() > before; }))
                return false;
        }
        return true;
    }

    // Delivers blocks until the window has counted target of them, giving each a moment to be
    // encoded; for the moments after a pause, when the engine may drop what it finds.
    bool ProduceUntil(std::uint32_t target)
    {
        return Eventually([&] {
            const std::uint32_t before = Blocks();
            if (before >= target)
                return true;
            m_source.Produce(kBlockFrames);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (Blocks() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return Blocks() >= target;
        });
    }

    CRecorderDlg& Dlg() { return m_dlg; }
    TestCaptureSource& Source() { return m_source; }

private:
    CRecorderDlg& m_dlg;
    TestCaptureSource& m_source;
};

// Each test records in a fresh working directory with a fresh test capture source playing a
// 1 kHz tone at half of full scale.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDir = std::filesystem::current_path();
        char pattern[] = "/tmp/tapvox-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        m_source = std::make_shared<TestCaptureSource>();
        m_source->SetSineSignal(1000.0, 0.5);
        InstallTestCaptureSource(m_source);
    }

    void TearDown() override
    {
        InstallTestCaptureSource(nullptr);
        std::filesystem::current_path(m_oldDir);
        std::filesystem::remove_all(m_dir);
    }

    // Runs the window modally; script acts on it from another thread. The window is closed
    // (Esc) after the script if the script left it open, its modal loops ended if it does not
    // close. Returns DoModal's result.
    INT_PTR RunWindow(const std::function<void(Driver&)>& script,
                      const std::function<void(CRecorderDlg&)>& prepare = {})
    {
        CRecorderDlg dlg;
        dlg.SetFreeSpaceSource([](const char*) { return std::optional<std::uint64_t>(kFreeBytes); });
        if (prepare)
            prepare(dlg);
        std::atomic<bool> closed{false};
        std::atomic<bool> driverDone{false};
        std::thread driver([&] {
            Driver d(dlg, *m_source);
            if (d.WaitForWindow()) {
                script(d);
            } else {
                ADD_FAILURE() << "the window did not show";
            }
            // Whatever the script left open (a box over the window, an assertion that failed
            // halfway) ends: Esc while the window is the modal one, else every modal loop.
            RunOnUiThreadAndWait([&] {
                if (closed.load())
                    return;
                QWidget* w = d.Window();
                if (w != nullptr && QApplication::activeModalWidget() == w)
                    QTest::keyClick(w, Qt::Key_Escape);
                else
                    EndModalLoops();
            });
            if (!Eventually([&] { return closed.load(); })) {
                ADD_FAILURE() << "the window did not close";
                RunOnUiThreadAndWait([] { EndModalLoops(); });
            }
            driverDone.store(true);
        });
        const INT_PTR result = dlg.DoModal();
        closed.store(true);
        // Calls the driver still makes are served until it is done.
        ServeUiCallsUntil([&] { return driverDone.load(); });
        driver.join();
        return result;
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static constexpr std::uint64_t kFreeBytes = 16'000'000'000ULL;

    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
    std::shared_ptr<TestCaptureSource> m_source;
    MessageLog m_messages;
};

}   // namespace apptest
