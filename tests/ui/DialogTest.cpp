// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/GdiImpl.h"
#include "platform/ui/WindowImpl.h"

namespace {

// The recorder window's controls, with handlers that log the check states they find.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT id = 102) : CDialog(id) {}

    CEdit m_edtFileName;
    CButton m_btnRec;
    CButton m_btnStop;
    CButton m_btnPause;
    std::vector<std::string> log;
    // Runs at the end of OnInitDialog. DoModal does not return until the dialog ends, so tests use
    // this hook to queue the input that will end it.
    std::function<void(CTestDlg&)> onInit;
    int cancelsRefused = 0;   // OnCancel ignores this many requests first

    // The base call has to come first: its data exchange binds m_btnStop to the template's
    // control, and SetCheck needs that binding. Stop therefore starts checked, the state 010 from
    // which the click cases begin.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_btnStop.SetCheck(BST_CHECKED);
        if (onInit) onInit(*this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, 1001, m_edtFileName);
        DDX_Control(pDX, 1005, m_btnRec);
        DDX_Control(pDX, 1002, m_btnStop);
        DDX_Control(pDX, 1003, m_btnPause);
    }
    afx_msg void OnRec() { Log("rec"); }
    afx_msg void OnStop() { Log("stop"); }
    afx_msg void OnPause() { Log("pause"); }
    void OnOK() override {
        log.push_back("ok");
        CDialog::OnOK();
    }
    // Returning without the base call keeps the dialog open. With cancelsRefused at 1, the first
    // request logs "cancel" and lowers it to 0; the second logs "cancel" again and reaches
    // CDialog::OnCancel.
    void OnCancel() override {
        log.push_back("cancel");
        if (cancelsRefused > 0) {
            --cancelsRefused;
            return;
        }
        CDialog::OnCancel();
    }
    BOOL DestroyWindow() override {
        log.push_back(m_hWnd != nullptr && m_hWnd->life->IsClosed() ? "destroy closed" : "destroy open");
        return CDialog::DestroyWindow();
    }

    QWidget* Widget(int id) const { return m_hWnd->Child(static_cast<UINT>(id))->widget; }

private:
    // The digits are the check states of Rec, Stop and Pause in that order, read while the handler
    // runs: "pause 011" means that Stop and Pause are checked and Rec is not.
    void Log(const char* what) {
        log.push_back(std::string(what) + " " + std::to_string(m_btnRec.GetCheck()) +
                      std::to_string(m_btnStop.GetCheck()) + std::to_string(m_btnPause.GetCheck()));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_BN_CLICKED(1005, &CTestDlg::OnRec)
    ON_BN_CLICKED(1002, &CTestDlg::OnStop)
    ON_BN_CLICKED(1003, &CTestDlg::OnPause)
END_MESSAGE_MAP()

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    // 10*7/4 is 17.5 and gives 18, while -17.5 gives -18, so a half moves away from zero on both
    // sides. 1*1/3 drops to 0, and a zero divisor gives -1 instead of a fault.
    const Case cases[] = {{10, 7, 4, 18}, {9, 7, 4, 16}, {-10, 7, 4, -18}, {1, 1, 2, 1},
                          {1, 1, 3, 0},   {259, 6, 4, 389}, {5, 3, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, TemplateGeometryFollowsTheFontsBaseUnits) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(102));
    const QFont font = dlg.m_hWnd->widget->font();
    EXPECT_EQ(font.pointSize(), 8);
    const QFontMetrics fm(font);
    // The horizontal base unit is the mean advance of the 52 upper- and lower-case letters,
    // rounded to a whole pixel. Measuring it here keeps the expected rectangles right for whatever
    // face the dialog got.
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int bx = static_cast<int>(std::lround(letters / 52.0));
    const int by = fm.height();
    EXPECT_EQ(dlg.GetBaseUnits().cx, bx);
    EXPECT_EQ(dlg.GetBaseUnits().cy, by);
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, MulDiv(276, bx, 4), MulDiv(67, by, 8)));

    struct Case {
        int id, x, y, cx, cy;
    };
    const Case cases[] = {{1018, 259, 4, 13, 59}, {1001, 50, 4, 85, 12}, {1004, 4, 49, 86, 14},
                          {1024, 141, 1, 113, 62}, {1023, 222, 20, 27, 8}};
    for (const Case& c : cases) {
        CRect rc;
        dlg.GetDlgItem(c.id)->GetWindowRect(&rc);
        dlg.ScreenToClient(&rc);
        // Position and size are rounded separately and then added. At bx 6, x 259 becomes 388.5,
        // so 389, and width 13 becomes 19.5, so 20: the right edge is 409, whereas converting 259
        // + 13 = 272 in one go would give 408.
        const int left = MulDiv(c.x, bx, 4);
        const int top = MulDiv(c.y, by, 8);
        EXPECT_EQ(rc, CRect(left, top, left + MulDiv(c.cx, bx, 4), top + MulDiv(c.cy, by, 8))) << c.id;
    }
    RECT units{4, 8, 8, 16};
    dlg.MapDialogRect(&units);
    EXPECT_EQ(CRect(units), CRect(bx, by, 2 * bx, 2 * by));
}

TEST(DialogTemplates, TextsCaptionAndTabOrderAsTheTemplatesGiveThem) {
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(102));
    std::string text;
    dlg.GetWindowText(text);
    EXPECT_EQ(text, "Tapvox");
    const std::pair<int, const char*> texts[] = {{1022, "00:00:00"}, {1021, "Unknown"}, {1020, "128 kbps"},
                                                 {1023, "0.00 MB"},  {1025, "128 kbps"}, {1024, "Info"},
                                                 {1005, "Rec"},      {1004, "Options..."}};
    for (const auto& [id, expected] : texts) {
        dlg.GetDlgItemText(id, text);
        EXPECT_EQ(text, expected) << id;
    }

    struct Case {
        UINT id;
        std::vector<UINT> tabOrder;
    };
    const Case cases[] = {{102, {1001, 1005, 1002, 1003, 1004}},
                          {129, {1, 2, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017}}};
    for (const Case& c : cases) {
        CDialog d(c.id);
        ASSERT_TRUE(d.Create(c.id));
        std::vector<UINT> order;
        QWidget* top = d.m_hWnd->widget;
        // Qt's focus chain is a ring, so the walk ends when it comes back to the top-level widget.
        // Widgets outside the Tab order are passed over, as are those for which FromWidget gives
        // null.
        for (QWidget* w = top->nextInFocusChain(); w != top; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                if (WindowImpl* impl = WindowImpl::FromWidget(w)) order.push_back(impl->id);
        EXPECT_EQ(order, c.tabOrder) << c.id;
    }
}

TEST(DialogTemplates, MalformedTemplatesAreRefused) {
    EXPECT_TRUE(ParseDialogTemplate(R"({"rect":[0,0,10,10],"controls":[]})"));
    // Refused here are an unknown style name, an unknown control kind, a rectangle of three
    // numbers and text that is not JSON. The accepted case above shows that an empty control list
    // is no error.
    EXPECT_FALSE(ParseDialogTemplate(R"({"rect":[0,0,10,10],"style":["WS_NOSUCH"]})"));
    EXPECT_FALSE(ParseDialogTemplate(R"({"rect":[0,0,10,10],"controls":[{"kind":"listview","rect":[0,0,1,1]}]})"));
    EXPECT_FALSE(ParseDialogTemplate(R"({"rect":[0,0,10]})"));
    EXPECT_FALSE(ParseDialogTemplate("not json"));
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(AutoButtons, ClickChangesTheCheckStateBeforeTheCommandArrives) {
    struct Case {
        std::vector<int> clicks;
        std::vector<std::string> log;   // handler, then Rec Stop Pause check states
    };
    // Stop is checked at the start. Rec and Stop exclude one another, and a second click on Rec
    // leaves it checked but still sends its command. Pause toggles on its own: clicking Rec,
    // Pause, Stop goes 100, 101, 011.
    const Case cases[] = {
        {{1005}, {"rec 100"}},
        {{1005, 1005}, {"rec 100", "rec 100"}},
        {{1002}, {"stop 010"}},
        {{1005, 1002}, {"rec 100", "stop 010"}},
        {{1003, 1003}, {"pause 011", "pause 010"}},
        {{1005, 1003, 1002}, {"rec 100", "pause 101", "stop 011"}},
    };
    for (const Case& c : cases) {
        CTestDlg dlg;
        ASSERT_TRUE(dlg.Create(102));
        // The log is compared without running an event loop, so the handler must have finished by
        // the time click() returns.
        for (int id : c.clicks) qobject_cast<QAbstractButton*>(dlg.Widget(id))->click();
        EXPECT_EQ(dlg.log, c.log);
    }
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(102));
    dlg.m_btnRec.SetCheck(BST_CHECKED);
    dlg.m_btnPause.SetCheck(BST_CHECKED);
    EXPECT_TRUE(dlg.log.empty());
    EXPECT_EQ(dlg.m_btnStop.GetCheck(), BST_CHECKED);   // SetCheck leaves the group alone
}

TEST(DoModal, EnterEscAndCloseBoxEndTheLoopThroughOnOkOrOnCancel) {
    struct Case {
        const char* name;
        UINT id;
        std::vector<std::function<void(QWidget* dialog)>> actions;
        int refusals;
        INT_PTR result;
        std::vector<std::string> log;
    };
    // The key goes to the widget that has the focus, as a typed key would, or to the dialog itself
    // when none has it.
    auto key = [](Qt::Key k) {
        return [k](QWidget* d) { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, k); };
    };
    auto closeBox = [](QWidget* d) { d->close(); };
    // In the refused case Esc arrives at 5 ms and is turned down; the close box at 10 ms logs the
    // second "cancel" and ends the loop. Destruction is logged once, when the window already
    // counts as closed.
    const Case cases[] = {
        {"enter", 102, {key(Qt::Key_Return)}, 0, IDOK, {"ok", "destroy closed"}},
        {"esc", 102, {key(Qt::Key_Escape)}, 0, IDCANCEL, {"cancel", "destroy closed"}},
        {"close box", 102, {closeBox}, 0, IDCANCEL, {"cancel", "destroy closed"}},
        {"refused esc", 102, {key(Qt::Key_Escape), closeBox}, 1, IDCANCEL,
         {"cancel", "cancel", "destroy closed"}},
        {"enter, default button", 129, {key(Qt::Key_Enter)}, 0, IDOK, {"ok", "destroy closed"}},
    };
    for (const Case& c : cases) {
        CTestDlg dlg(c.id);
        dlg.cancelsRefused = c.refusals;
        // The actions are queued before the modal loop starts and run inside it. Capturing c by
        // reference holds because DoModal returns within the same iteration.
        dlg.onInit = [&c](CTestDlg& d) {
            QWidget* w = d.m_hWnd->widget;
            // The delay grows by 5 ms an action, which keeps them in the listed order. With w as
            // context, a timer is dropped if the window is destroyed first.
            int delay = 0;
            for (const auto& action : c.actions)
                QTimer::singleShot(delay += 5, w, [w, action] { action(w); });
        };
        EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
        EXPECT_EQ(dlg.log, c.log) << c.name;
        EXPECT_EQ(dlg.m_hWnd, nullptr) << c.name;
        EXPECT_EQ(dlg.m_btnRec.m_hWnd, nullptr) << c.name;
    }
}

// The program's icon offers every size it carries and draws a size from the nearest one that
// covers it (or the largest, scaled down), so that what the window manager asks for is sharp.
TEST(LoadIcon, OffersEverySizeAndDrawsFromTheNearestCovering) {
    CWinApp app;
    HICON icon = app.LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(app.LoadIcon(128), icon);
    EXPECT_EQ(app.LoadIcon(4242), nullptr);
    QList<QSize> sizes = icon->icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
    const struct {
        int asked;
        int from;   // the file whose pixels it shows
    } cases[] = {{16, 16}, {20, 22}, {32, 32}, {40, 48}, {64, 64}, {128, 64}};
    for (const auto& c : cases) {
        constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;   // a pixmap's
        const QImage drawn = icon->icon.pixmap(c.asked, c.asked).toImage().convertToFormat(kFormat);
        ASSERT_EQ(drawn.size(), QSize(std::min(c.asked, 64), std::min(c.asked, 64))) << c.asked;
        // QImage equality takes the format into account, so both sides are converted to the same
        // one before they are compared.
        QImage file = QImage(QStringLiteral(":/res/icon/128/%1.bmp").arg(c.from)).convertToFormat(kFormat);
        ASSERT_FALSE(file.isNull()) << c.from;
        if (file.size() != drawn.size())
            file = file.scaled(drawn.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(drawn, file)
            << c.asked << " px not drawn from the " << c.from << " px file";
    }
}

TEST(DoModal, OwnedDialogRunsItsOwnLoopOverTheMainWindowWhichThenLetsGo) {
    CWinApp app;
    CTestDlg main;
    app.m_pMainWnd = &main;
    HICON icon = app.LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    QWidget* ownerSeen = nullptr;
    QWidget* mainWidget = nullptr;
    INT_PTR inner = 0;
    main.onInit = [&](CTestDlg& d) {
        mainWidget = d.m_hWnd->widget;
        d.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        EXPECT_FALSE(d.m_hWnd->widget->windowIcon().isNull());
        // A zero delay puts the nested dialog off until OnInitDialog has returned and the main
        // loop is running, so the second loop runs inside the first.
        QTimer::singleShot(0, d.m_hWnd->widget, [&] {
            CTestDlg options(129);
            options.onInit = [&](CTestDlg& o) {
                ownerSeen = o.m_hWnd->widget->parentWidget();
                QTimer::singleShot(5, [&o] { QTest::keyClick(o.m_hWnd->widget, Qt::Key_Escape); });
            };
            // Esc ends this inner loop alone. The Return that follows is sent to the main window,
            // so IDOK from main shows that the outer loop was still serving input.
            inner = options.DoModal();
            QTest::keyClick(main.m_hWnd->widget, Qt::Key_Return);   // the outer loop goes on
        });
    };
    EXPECT_EQ(main.DoModal(), IDOK);
    EXPECT_EQ(inner, IDCANCEL);
    EXPECT_EQ(ownerSeen, mainWidget);
    EXPECT_EQ(main.SendMessage(WM_GETICON, ICON_BIG), 0);   // no window any more
    // The object main is still alive here, so the null shows that the pointer is cleared with the
    // window and not with the object.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(ComboBox, FindStringIsACaseInsensitivePrefixSearchThatWraps) {
    CDialog dlg(129);
    ASSERT_TRUE(dlg.Create(129));
    CComboBox combo;
    ASSERT_TRUE(combo.SubclassDlgItem(1007, &dlg));
    const char* entries[] = {"32 kbps", "64 kbps", "128 kbps", "320 kbps", "Auto"};
    // AddString returns the new index, and entries keep the order of adding: "128 kbps" stays at 2
    // though it would sort before "32 kbps".
    for (int i = 0; i < 5; ++i) EXPECT_EQ(combo.AddString(entries[i]), i);
    EXPECT_EQ(combo.GetCount(), 5);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);   // adding selects nothing

    struct Case {
        int startAfter;
        const char* text;
        int expected;
    };
    // The search begins after startAfter and wraps. After 0, "32" first meets "320 kbps" at 3;
    // after 3 it looks at 4 and wraps to 0. "kbps" stands only inside entries, so it is not found.
    // Empty text matches the first entry looked at, which after 4 is 0.
    const Case cases[] = {{-1, "128 kbps", 2}, {-1, "32", 0},   {0, "32", 3},  {3, "32", 0},
                          {-1, "320 KBPS", 3}, {-1, "auto", 4}, {-1, "aUT", 4}, {-1, "0 Hz", CB_ERR},
                          {-1, "kbps", CB_ERR}, {-1, "", 0},     {4, "", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(combo.FindString(c.startAfter, c.text), c.expected) << c.startAfter << " " << c.text;

    EXPECT_EQ(combo.SetCurSel(3), 3);
    EXPECT_EQ(combo.GetCurSel(), 3);
    std::string text;
    EXPECT_EQ(combo.GetLBText(3, text), 8);
    EXPECT_EQ(text, "320 kbps");
    EXPECT_EQ(combo.GetLBText(5, text), CB_ERR);
    // An index past the end fails and also clears the selection, which was 3 until now.
    EXPECT_EQ(combo.SetCurSel(5), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.FindString(-1, ""), CB_ERR);
}

// Options-like dialog: a preset list and a VBR box with handlers, and a trackbar.
class COptionsLikeDlg : public CDialog {
public:
    COptionsLikeDlg() : CDialog(129) {}
    CComboBox m_cbPreset;
    CSliderCtrl m_slider;
    BOOL m_bVBR = TRUE;
    std::vector<std::string> log;

    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, 1012, m_cbPreset);
        DDX_Control(pDX, 1017, m_slider);
        DDX_Check(pDX, 1013, m_bVBR);
    }
    afx_msg void OnVBR() {
        // Copies the box's state into m_bVBR, which still holds the value from before the click.
        // Without this the log would say "vbr 1".
        UpdateData(TRUE);
        log.push_back("vbr " + std::to_string(m_bVBR));
    }
    afx_msg void OnSelchangePreset() { log.push_back("preset " + std::to_string(m_cbPreset.GetCurSel())); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COptionsLikeDlg, CDialog)
    ON_BN_CLICKED(1013, &COptionsLikeDlg::OnVBR)
    ON_CBN_SELCHANGE(1012, &COptionsLikeDlg::OnSelchangePreset)
END_MESSAGE_MAP()

TEST(Controls, CheckExchangeSelChangeTrackbarAndEnabling) {
    COptionsLikeDlg dlg;
    ASSERT_TRUE(dlg.Create(129));   // OnInitDialog: UpdateData(FALSE) ticks VBR
    auto* vbr = qobject_cast<QAbstractButton*>(dlg.m_hWnd->Child(1013)->widget);
    EXPECT_TRUE(vbr->isChecked());
    vbr->click();
    EXPECT_EQ(dlg.log, std::vector<std::string>{"vbr 0"});

    dlg.m_cbPreset.AddString("None");
    dlg.m_cbPreset.AddString("Preset.Phone");
    auto* combo = qobject_cast<QComboBox*>(dlg.m_hWnd->Child(1012)->widget);
    combo->setCurrentIndex(1);
    // Changing the index in code does not emit activated, which Qt keeps for the user's choice, so
    // the signal is emitted by hand to play the part of a user.
    emit combo->activated(1);
    EXPECT_EQ(dlg.log.back(), "preset 1");
    dlg.m_cbPreset.SetCurSel(0);   // no command from the program's own selection
    EXPECT_EQ(dlg.log.size(), 2u);

    dlg.m_slider.SetRange(0, 9);
    dlg.m_slider.SetPos(5);
    EXPECT_EQ(dlg.m_slider.GetPos(), 5);
    // A position beyond the range is held at its end: 12 becomes 9.
    dlg.m_slider.SetPos(12);
    EXPECT_EQ(dlg.m_slider.GetPos(), 9);
    auto* slider = qobject_cast<QSlider*>(dlg.m_hWnd->Child(1017)->widget);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);

    CWnd* maxBitrate = dlg.GetDlgItem(1009);
    EXPECT_TRUE(maxBitrate->IsWindowEnabled());
    // EnableWindow returns whether the window was disabled before the call: FALSE here because it
    // was enabled, TRUE in the last call because this one disabled it.
    EXPECT_FALSE(maxBitrate->EnableWindow(FALSE));
    EXPECT_FALSE(maxBitrate->IsWindowEnabled());
    EXPECT_TRUE(maxBitrate->EnableWindow(TRUE));
}

}  // namespace
