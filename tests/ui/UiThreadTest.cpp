// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowImpl.h"

namespace {

// Counts its paints; painting only happens on the UI thread.
class CCountingWnd : public CWnd {
public:
    int paints = 0;   // written by the UI thread's painting; read by whoever waited for a paint
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        ++paints;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCountingWnd, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// Runs body on a new thread while the UI thread serves calls, until body has returned.
void RunOffUiThread(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    EXPECT_TRUE(ServeUiCallsUntil([&] { return done.load(); }, 20000));
    worker.join();
}

TEST(CrossThread, RedrawWindowWithUpdateNowHasPaintedWhenItReturns) {
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 80), nullptr, 0));
    CCountingWnd meter;
    ASSERT_TRUE(meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(2, 2, 20, 70), &parent, 7));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.m_hWnd->widget));
    RunOffUiThread([&] {
        for (int i = 0; i < 50; ++i) {
            const int before = meter.paints;
            EXPECT_TRUE(meter.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
            EXPECT_GT(meter.paints, before);
        }
    });
}

TEST(CrossThread, SetDlgItemTextHasSetTheTextWhenItReturns) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    auto* label = qobject_cast<QLabel*>(dlg.m_hWnd->Child(1022)->widget);
    RunOffUiThread([&] {
        for (int i = 0; i < 50; ++i) {
            const std::string text = "00:00:" + std::to_string(i);
            dlg.SetDlgItemText(1022, text.c_str());
            EXPECT_EQ(label->text().toStdString(), text);
        }
    });
}

TEST(CrossThread, ClosedTargetsRefuseCallsWithoutRunningThem) {
    auto target = std::make_shared<UiTarget>();
    std::atomic<int> ran{0};
    RunOffUiThread([&] { EXPECT_TRUE(RunOnUiThreadAndWait([&] { ++ran; }, target)); });
    CloseUiTarget(target);
    RunOffUiThread([&] {
        EXPECT_FALSE(RunOnUiThreadAndWait([&] { ++ran; }, target));
        PostToUiThread([&] { ++ran; }, target);
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(RunOnUiThreadAndWait([&] { ++ran; }, target));   // on the UI thread as well
    EXPECT_EQ(ran, 1);
}

TEST(CrossThread, PostedWorkRunsOnTheUiThreadInOrderWithoutTheSenderWaiting) {
    std::vector<int> seen;   // UI thread only
    bool offUiThread = false;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            PostToUiThread([&seen, &offUiThread, i] {
                offUiThread |= !IsUiThread();
                seen.push_back(i);
            });
    });
    poster.join();   // the UI thread serves nothing meanwhile: posting never waits
    EXPECT_TRUE(ServeUiCallsUntil([&] { return seen.size() == 100; }, 20000));
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offUiThread);
}

TEST(CrossThread, WaitForSingleObjectServingRunsCallsWhileItWaits) {
    HANDLE finished = CreateAutoResetEvent();
    ASSERT_NE(finished, nullptr);
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        ran = RunOnUiThreadAndWait([] {});
        SetEvent(finished);
    });
    EXPECT_EQ(WaitForSingleObjectServing(finished, 20000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(WaitForSingleObjectServing(finished, 10), WAIT_TIMEOUT);
    CloseHandle(finished);
}

// The recorder's shutdown: a refresh thread keeps updating texts and the meter while the window
// closes, and the window waits for that thread to end.
class CShutdownDlg : public CDialog {
public:
    enum class Wait { PlainJoinInDestroyWindow, ServingWaitInOnCancel };
    explicit CShutdownDlg(Wait w) : CDialog(102), m_wait(w) {}

    CCountingWnd m_meter;
    std::thread m_refresh;
    std::atomic<bool> m_quit{false};      // written by the UI thread; read by the refresh thread
    std::atomic<bool> m_ended{false};     // written by the refresh thread; read by the UI thread
    std::atomic<long> m_updates{0};       // written by the refresh thread; read by the test

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CRect rc;
        GetDlgItem(1018)->GetWindowRect(&rc);
        ScreenToClient(&rc);
        m_meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, this, 0xE900);
        m_refresh = std::thread([this] {
            while (!m_quit) {
                SetDlgItemText(1022, "00:00:01");
                m_meter.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                ++m_updates;
            }
            m_ended = true;
        });
        return TRUE;
    }
    void OnCancel() override {
        if (m_wait == Wait::ServingWaitInOnCancel) {
            m_quit = true;
            ServeUiCallsUntil([this] { return m_ended.load(); });
            m_refresh.join();
        }
        CDialog::OnCancel();
    }
    BOOL DestroyWindow() override {
        m_quit = true;
        if (m_refresh.joinable()) m_refresh.join();
        return CDialog::DestroyWindow();
    }

private:
    Wait m_wait;
};

TEST(Shutdown, ClosingWhileTheRefreshThreadWaitsOnTheUiThreadNeverHangs) {
    for (auto wait : {CShutdownDlg::Wait::PlainJoinInDestroyWindow, CShutdownDlg::Wait::ServingWaitInOnCancel}) {
        long updates = 0;
        for (int round = 0; round < 40; ++round) {
            CShutdownDlg dlg(wait);
            QTimer::singleShot(round % 4, [&dlg] {
                if (dlg.m_hWnd != nullptr) QTest::keyClick(dlg.m_hWnd->widget, Qt::Key_Escape);
            });
            EXPECT_EQ(dlg.DoModal(), IDCANCEL);
            EXPECT_TRUE(dlg.m_ended);
            updates += dlg.m_updates;
        }
        EXPECT_GT(updates, 0);   // the refresh thread did get through to the UI thread
    }
}

TEST(MessageBox, ShownOnTheUiThreadWithErrorIconAppNameAndOneButton) {
    InstallUiMessageBox();
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption, text;
        qsizetype buttons = 0;
        bool onUiThread = false;
    } seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            seen = {box->icon(), box->windowTitle(), box->text(), box->buttons().size(), IsUiThread()};
            box->buttons().front()->click();
        }
    });
    poll.start(5);
    RunOffUiThread([] {
        EXPECT_EQ(AfxMessageBox("No capture device\n\nThe program will be terminated", MB_ICONERROR), IDOK);
    });
    poll.stop();
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.caption.toStdString(), AfxGetAppName());
    EXPECT_EQ(seen.text.toStdString(), "No capture device\n\nThe program will be terminated");
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.onUiThread);
}

}  // namespace
