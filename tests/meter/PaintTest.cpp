// SPDX-License-Identifier: GPL-3.0-or-later
// The meter painted through the window layer on Qt's offscreen platform: pixels that tell, and
// what each change repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <iostream>
#include <memory>
#include <string>

#include "meter/VolumeMeter.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiThread.h"

namespace {

constexpr UINT kMeterId = 0xE900;

// The meter's window rectangle that gives the drawing area x 1..17, y 2..92 (client 19 x 94).
const CRect kExampleRect(6, 4, 6 + 21, 4 + 96);

QRgb Row(const QImage& image, int y) { return image.pixel(0, y) & 0xFFFFFFu; }

std::string Hex(QRgb c) { return QColor::fromRgb(c).name().toStdString(); }

// A top-level window with one meter in it, and the meter's client area as pixels.
class MeterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        lit = QImage(QStringLiteral(":/res/bitmap/132.bmp"));
        dark = QImage(QStringLiteral(":/res/bitmap/133.bmp"));
        ASSERT_FALSE(lit.isNull()) << "bitmap 132 is not among the program's resources";
        ASSERT_FALSE(dark.isNull()) << "bitmap 133 is not among the program's resources";
        ASSERT_TRUE(parent.Create(nullptr, "meter test", WS_POPUP | WS_VISIBLE,
                                  CRect(0, 0, 60, 140), nullptr, 0));
    }

    void CreateMeter(CVolumeMeter& meter, const CRect& rc)
    {
        ASSERT_TRUE(meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, &parent,
                                 kMeterId));
        meter.Reset();
    }

    static QWidget* TopLevel(const CWnd& owner)
    {
        std::string caption;
        owner.GetWindowText(caption);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QString::fromStdString(caption))
                return w;
        return nullptr;
    }

    // Until the window is on screen, repaints draw nothing.
    bool WaitExposed() const
    {
        QWidget* top = TopLevel(parent);
        for (int i = 0; i < 1000 && top != nullptr; ++i) {
            if (top->windowHandle() != nullptr && top->windowHandle()->isExposed())
                return true;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    }

    // Paints the meter afresh and returns its client area.
    QImage Client(const CVolumeMeter& meter) const { return Client(parent, meter); }

    static QImage Client(const CWnd& owner, const CVolumeMeter& meter)
    {
        CRect rcWindow;
        meter.GetWindowRect(&rcWindow);
        owner.ScreenToClient(&rcWindow);
        CRect rcClient;
        meter.GetClientRect(&rcClient);
        const int edge = (rcWindow.Width() - rcClient.Width()) / 2;
        QWidget* top = TopLevel(owner);
        if (top == nullptr) {
            ADD_FAILURE() << "no test window";
            return {};
        }
        QWidget* widget = top->childAt(rcWindow.left + edge, rcWindow.top + edge);
        if (widget == nullptr) {
            ADD_FAILURE() << "no meter widget";
            return {};
        }
        return widget->grab()
            .toImage()
            .copy(edge, edge, rcClient.Width(), rcClient.Height())
            .convertToFormat(QImage::Format_RGB32);
    }

    // Every pixel of columns [x0, x1) and rows [y0, y1) shows row y of image.
    static void ExpectShows(const QImage& shot, const QImage& image, int x0, int x1, int y0,
                            int y1, const char* what)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if ((shot.pixel(x, y) & 0xFFFFFFu) != Row(image, y)) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is "
                                  << Hex(shot.pixel(x, y) & 0xFFFFFFu) << ", image row has "
                                  << Hex(Row(image, y));
                    return;
                }
    }

    // Dark everywhere outside the drawing area rcDraw (margins of 1, 2, 2, 2).
    void ExpectDarkMargins(const QImage& shot) const
    {
        const int w = shot.width();
        const int h = shot.height();
        ExpectShows(shot, dark, 0, 1, 0, h, "left margin");
        ExpectShows(shot, dark, w - 2, w, 0, h, "right margin");
        ExpectShows(shot, dark, 0, w, 0, 2, "top margin");
        ExpectShows(shot, dark, 0, w, h - 2, h, "bottom margin");
    }

    QImage lit;
    QImage dark;
    CWnd parent;
};

TEST_F(MeterWindow, CreateTakesAStaticEdgeInPlaceOfTheBorder)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    EXPECT_EQ(meter.GetStyle() & WS_BORDER, 0u);
    EXPECT_NE(meter.GetExStyle() & WS_EX_STATICEDGE, 0u);
    EXPECT_EQ(meter.GetDlgCtrlID(), static_cast<int>(kMeterId));
    CRect rcClient;
    meter.GetClientRect(&rcClient);
    EXPECT_EQ(rcClient, CRect(0, 0, 19, 94));
}

TEST_F(MeterWindow, PreCreateWindowRegistersTheMeterClass)
{
    CVolumeMeter meter;
    CREATESTRUCT cs{};
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    ASSERT_TRUE(meter.PreCreateWindow(cs));
    EXPECT_EQ(cs.style, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(cs.dwExStyle, WS_EX_STATICEDGE);
    ASSERT_NE(cs.lpszClass, nullptr);
    EXPECT_STREQ(cs.lpszClass,
                 AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                     LoadCursor(nullptr, IDC_ARROW), HBRUSH(COLOR_WINDOW + 1)));
}

TEST_F(MeterWindow, CreateReportsAFailedBaseCreate)
{
    CWnd noWindow;
    CVolumeMeter meter;
    EXPECT_FALSE(meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, kExampleRect,
                              &noWindow, kMeterId));
    EXPECT_EQ(meter.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(meter.SetLevels(-10, -10));
}

TEST_F(MeterWindow, StereoBarsGapAndMargins)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    meter.SetLevels(0, -25);
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(19, 94));

    ExpectShows(shot, lit, 1, 9, 2, 92, "left bar at 0 dB");
    ExpectShows(shot, dark, 9, 10, 0, 94, "gap column");
    ExpectShows(shot, dark, 10, 17, 2, 47, "above the right bar at -25 dB");
    ExpectShows(shot, lit, 10, 17, 47, 92, "right bar at -25 dB");
    ExpectDarkMargins(shot);
}

TEST_F(MeterWindow, HeldMarksAreTwoLitRowsAboveEmptyBars)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    meter.SetLevels(-49, -30);
    meter.SetLevels(-50, -50);
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(19, 94));

    // -49 dB: rows 90 and 91. -30 dB: row 2 + 90 x 30 / 50 = 56, so rows 56 and 57.
    ExpectShows(shot, dark, 1, 9, 2, 90, "above the left mark");
    ExpectShows(shot, lit, 1, 9, 90, 92, "left mark");
    ExpectShows(shot, dark, 10, 17, 2, 56, "above the right mark");
    ExpectShows(shot, lit, 10, 17, 56, 58, "right mark");
    ExpectShows(shot, dark, 10, 17, 58, 92, "below the right mark");
    ExpectShows(shot, dark, 9, 10, 0, 94, "gap column");
    ExpectDarkMargins(shot);
}

TEST_F(MeterWindow, ResetHidesTheMarksAndKeepsTheBars)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    meter.SetLevels(-20, -45);
    meter.SetLevels(-20, -45);
    meter.Reset();
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(19, 94));

    // The peaks sit at -50, row 92: a mark there would light the bottom margin.
    ExpectShows(shot, dark, 1, 9, 2, 38, "above the left bar at -20 dB");
    ExpectShows(shot, lit, 1, 9, 38, 92, "left bar at -20 dB");
    ExpectShows(shot, dark, 10, 17, 2, 83, "above the right bar at -45 dB");
    ExpectShows(shot, lit, 10, 17, 83, 92, "right bar at -45 dB");
    ExpectDarkMargins(shot);
}

TEST_F(MeterWindow, OutOfScaleLevelsShowEmptyBars)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    meter.SetLevels(+3, -90);
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(19, 94));
    ExpectShows(shot, dark, 0, 19, 0, 94, "whole meter");
}

TEST_F(MeterWindow, MonoShowsOneFullWidthBarOfTheLeftChannel)
{
    CVolumeMeter meter;
    CreateMeter(meter, kExampleRect);
    meter.m_bStereo = false;
    meter.SetLevels(-10, 0);
    meter.SetLevels(-25, 0);
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(19, 94));

    // The left peak -10 dB holds at row 20; the right channel's 0 dB shows nowhere.
    ExpectShows(shot, dark, 1, 17, 2, 20, "above the mark");
    ExpectShows(shot, lit, 1, 17, 20, 22, "mark");
    ExpectShows(shot, dark, 1, 17, 22, 47, "between mark and bar");
    ExpectShows(shot, lit, 1, 17, 47, 92, "bar at -25 dB, gap column included");
    ExpectDarkMargins(shot);

    meter.m_bStereo = true;
    const QImage stereo = Client(meter);
    ExpectShows(stereo, lit, 10, 17, 2, 92, "right bar at 0 dB once back in stereo");
    ExpectShows(stereo, dark, 9, 10, 0, 94, "gap column once back in stereo");
}

// Wider drawing area (17 columns): both bars 8 columns wide.
TEST_F(MeterWindow, StereoBarsOfEqualWidthOnAnOddDrawingWidth)
{
    CVolumeMeter meter;
    CreateMeter(meter, CRect(6, 4, 6 + 22, 4 + 96));
    meter.SetLevels(0, 0);
    const QImage shot = Client(meter);
    ASSERT_EQ(shot.size(), QSize(20, 94));
    ExpectShows(shot, lit, 1, 9, 2, 92, "left bar");
    ExpectShows(shot, dark, 9, 10, 0, 94, "gap column");
    ExpectShows(shot, lit, 10, 18, 2, 92, "right bar");
    ExpectDarkMargins(shot);
}

// The meter where the recorder window puts it: over placeholder 1018 of template 102, in the
// layer's dialog units.
TEST_F(MeterWindow, AtTheTemplateSizeOverThePlaceholder)
{
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    CWnd* placeholder = dlg.GetDlgItem(1018);
    ASSERT_NE(placeholder, nullptr);
    CRect rc;
    placeholder->GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    CRect rcUnits(0, 0, 13, 59);
    dlg.MapDialogRect(&rcUnits);
    EXPECT_EQ(rc.Width(), rcUnits.Width());
    EXPECT_EQ(rc.Height(), rcUnits.Height());

    CVolumeMeter meter;
    ASSERT_TRUE(meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, &dlg,
                             kMeterId));
    meter.Reset();
    meter.SetLevels(0, -25);
    const QImage shot = Client(dlg, meter);
    const int w = rc.Width() - 2;
    const int h = rc.Height() - 2;
    ASSERT_EQ(shot.size(), QSize(w, h));
    std::cout << "[          ] base units " << dlg.GetBaseUnits().cx << " x "
              << dlg.GetBaseUnits().cy << ", meter window " << rc.Width() << " x " << rc.Height()
              << ", client " << w << " x " << h << "\n";
    // The images cover the whole client area at this size.
    ASSERT_LE(w, lit.width());
    ASSERT_LE(h, lit.height());

    const int T = 2;
    const int B = h - 2;
    const int X0 = 1;
    const int X1 = w - 2;
    const int mid = X0 + (X1 - X0) / 2;
    const int yHalf = T + (B - T) / 2;
    ExpectShows(shot, lit, X0, mid, T, B, "left bar at 0 dB");
    ExpectShows(shot, dark, mid, mid + 1, 0, h, "gap column");
    ExpectShows(shot, dark, mid + 1, X1, T, yHalf, "above the right bar at -25 dB");
    ExpectShows(shot, lit, mid + 1, X1, yHalf, B, "right bar at -25 dB");
    ExpectDarkMargins(shot);
}

// Mirrored (-reverse, a right-to-left locale), the window puts the meter at its left edge, but
// the meter shows the sound, not the text: the left channel stays on the left.
TEST_F(MeterWindow, MirroredWindowKeepsTheLeftChannelOnTheLeft)
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    CDialog dlg(102);
    const bool created = dlg.Create(102) != FALSE;
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(created);
    CRect rc;
    dlg.GetDlgItem(1018)->GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    CRect rcClient;
    dlg.GetClientRect(&rcClient);
    EXPECT_LT(rc.right, rcClient.Width() / 2) << "the meter's place is not mirrored";

    CVolumeMeter meter;
    ASSERT_TRUE(meter.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rc, &dlg,
                             kMeterId));
    meter.Reset();
    meter.SetLevels(0, -50);
    const QImage shot = Client(dlg, meter);
    const int w = rc.Width() - 2;
    const int h = rc.Height() - 2;
    ASSERT_EQ(shot.size(), QSize(w, h));
    const int mid = 1 + (w - 3) / 2;
    ExpectShows(shot, lit, 1, mid, 2, h - 2, "left bar at 0 dB, on the left");
    ExpectShows(shot, dark, mid + 1, w - 2, 2, h - 2, "right bar at -50 dB, on the right");
}


// Counts its paints and remembers what the last one covered.
class CProbeMeter : public CVolumeMeter {
public:
    int m_nPaints = 0;
    CRect m_rcPainted;

protected:
    afx_msg void OnPaint()
    {
        m_rcPainted = CPaintDC(this).m_ps.rcPaint;
        CVolumeMeter::OnPaint();
        ++m_nPaints;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeMeter, CVolumeMeter)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// A change repaints, at the event loop's next turn, only the rows that moved, and no change
// repaints nothing: after every step, what the window holds on screen is exactly what a full paint
// draws.
TEST_F(MeterWindow, RepaintsOnlyWhatChangedAndStaysExact)
{
    struct Step {
        const char* what;
        int nLeft;   // kReset: Reset() instead of SetLevels
        int nRight;
        bool bStereo;
        int nTop;      // the rows the step repaints, [nTop, nBottom); both 0: no paint
        int nBottom;   // kAll: the whole control
    };
    constexpr int kReset = 1000;
    constexpr int kAll = -1;
    // Level L dB on row 2 - 90 L / 50, truncated: -5 on 11, -6 on 12, -10 on 20, -12 on 23,
    // -20 on 38, -21 on 39, -22 on 41, -23 on 43, -30 on 56, -40 on 74, -45 on 83, -50 on 92.
    const Step steps[] = {
        {"first levels", -10, -20, true, 20, 94},
        {"the same again", -10, -20, true, 0, 0},
        {"left bar falls, its mark holds", -30, -20, true, 20, 56},
        {"both bars move", -5, -45, true, 11, 83},
        {"quiet bars under held marks", -40, -40, true, 11, 83},
        {"the marks still held", -40, -40, true, 0, 0},
        {"and still", -40, -40, true, 0, 0},
        {"the right mark begins to fall", -40, -40, true, 38, 41},
        {"and the left, the right falling on", -40, -40, true, 11, 43},
        {"a bar at the top", 0, -40, true, 2, 74},
        {"a bar above the scale is empty", 3, -40, true, 2, 92},
        {"reset hides the marks", kReset, 0, true, 2, 94},
        {"mono", -12, -3, false, 0, kAll},
        {"mono hides the right channel", -12, -30, false, 0, 0},
        {"stereo again", -12, -30, true, 0, kAll},
        {"silence", -90, -90, true, 23, 92},
    };

    CProbeMeter meter;
    CreateMeter(meter, kExampleRect);
    ASSERT_TRUE(WaitExposed());
    QWidget* top = TopLevel(parent);
    ASSERT_NE(top, nullptr);
    QWidget* widget = top->childAt(kExampleRect.left + 2, kExampleRect.top + 2);
    ASSERT_NE(widget, nullptr);
    CRect rcClient;
    meter.GetClientRect(&rcClient);
    const QPoint origin = widget->mapTo(top, QPoint((widget->width() - rcClient.Width()) / 2,
                                                    (widget->height() - rcClient.Height()) / 2));
    // What the window's backing store holds of the meter's client area: the screen's pixels.
    const auto onScreen = [&] {
        return QApplication::primaryScreen()
            ->grabWindow(top->winId(), origin.x(), origin.y(), rcClient.Width(),
                         rcClient.Height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        meter.m_bStereo = step.bStereo;
        const int nPaints = meter.m_nPaints;
        if (step.nLeft == kReset)
            meter.Reset();
        else
            meter.SetLevels(step.nLeft, step.nRight);
        EXPECT_EQ(meter.m_nPaints, nPaints) << "painted before the event loop turned";
        QApplication::processEvents();
        const bool bPaints = step.nBottom != 0;
        ASSERT_EQ(meter.m_nPaints - nPaints, bPaints ? 1 : 0);
        if (bPaints) {
            const CRect rcRows = step.nBottom == kAll ? rcClient
                                                      : CRect(0, step.nTop, 19, step.nBottom);
            EXPECT_EQ(meter.m_rcPainted, rcRows)
                << "painted rows " << meter.m_rcPainted.top << " to " << meter.m_rcPainted.bottom;
        }
        const QImage screen = onScreen();
        const QImage full = Client(meter);
        ASSERT_EQ(screen.size(), full.size());
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                ASSERT_EQ(screen.pixel(x, y) & 0xFFFFFFu, full.pixel(x, y) & 0xFFFFFFu)
                    << "pixel (" << x << ", " << y << ") on screen differs from a full paint";
    }
}

// Counts the events of one kind that reach a widget.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : m_type(type) { watched->installEventFilter(this); }
    int m_nEvents = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++m_nEvents;
        return false;
    }

private:
    QEvent::Type m_type;
};

// The meter's own paints bypass Qt's repaint of the window: its changed rows go straight into the
// window's backing store, with no paint event for any widget and no repaint of the window, and
// what they leave there is what a full paint draws. Where the backing store cannot take them (a
// window hidden, or resized and not yet repainted), Qt's own repaint draws the meter right.
TEST_F(MeterWindow, OwnPaintsGoStraightToTheBackingStore)
{
    enum class Before { Nothing, Hide, Resize };
    struct Case {
        const char* what;
        Before before;
        bool bOwnPaint;   // the rows are painted by the meter's own paint, not by Qt's
    };
    const Case cases[] = {
        {"shown", Before::Nothing, true},
        {"hidden, then shown", Before::Hide, false},
        {"resized, not yet repainted", Before::Resize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProbeMeter meter;
        CreateMeter(meter, kExampleRect);
        ASSERT_TRUE(WaitExposed());
        QApplication::processEvents();
        QWidget* top = TopLevel(parent);
        ASSERT_NE(top, nullptr);
        QWidget* widget = top->childAt(kExampleRect.left + 2, kExampleRect.top + 2);
        ASSERT_NE(widget, nullptr);
        const EventCounter paintEvents(widget, QEvent::Paint);
        const EventCounter repaints(top, QEvent::UpdateRequest);
        const int nPaints = meter.m_nPaints;

        meter.SetLevels(-10, -30);
        if (c.before == Before::Hide)
            parent.ShowWindow(SW_HIDE);
        if (c.before == Before::Resize)
            top->resize(top->width() + 10, top->height() + 10);
        QApplication::processEvents();
        if (c.before == Before::Hide) {
            parent.ShowWindow(SW_SHOW);
            ASSERT_TRUE(WaitExposed());
            QApplication::processEvents();
        }
        if (c.bOwnPaint) {
            EXPECT_EQ(meter.m_nPaints - nPaints, 1);
            EXPECT_EQ(paintEvents.m_nEvents, 0) << "the meter was painted through a paint event";
            EXPECT_EQ(repaints.m_nEvents, 0) << "the window was repainted";
        } else {
            EXPECT_GE(paintEvents.m_nEvents, 1) << "Qt did not paint the meter";
        }

        CRect rcClient;
        meter.GetClientRect(&rcClient);
        const QPoint origin = widget->mapTo(top, QPoint((widget->width() - rcClient.Width()) / 2,
                                                        (widget->height() - rcClient.Height()) / 2));
        const QImage screen = QApplication::primaryScreen()
                                  ->grabWindow(top->winId(), origin.x(), origin.y(),
                                               rcClient.Width(), rcClient.Height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage full = Client(meter);
        ASSERT_EQ(screen.size(), full.size());
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                ASSERT_EQ(screen.pixel(x, y) & 0xFFFFFFu, full.pixel(x, y) & 0xFFFFFFu)
                    << "pixel (" << x << ", " << y << ") in the backing store differs from a full paint";
        meter.DestroyWindow();
    }
}

// Levels set by a call queued for the UI thread are painted as that call returns, before the next
// one runs: the paint takes no turn of the event loop of its own, which would have to wake it.
TEST_F(MeterWindow, LevelsOfAQueuedCallArePaintedAsItReturns)
{
    CProbeMeter meter;
    CreateMeter(meter, kExampleRect);
    ASSERT_TRUE(WaitExposed());
    QApplication::processEvents();
    const int nPaints = meter.m_nPaints;
    int nPaintsSeen = -1;
    PostToUiThread([&] { meter.SetLevels(-10, -30); });
    PostToUiThread([&] { nPaintsSeen = meter.m_nPaints; });
    ASSERT_TRUE(ServeUiCallsUntil([&] { return nPaintsSeen >= 0; }, 5000));
    EXPECT_EQ(nPaintsSeen - nPaints, 1) << "not painted when the call that set the levels returned";
    QApplication::processEvents();
    EXPECT_EQ(meter.m_nPaints - nPaints, 1);
}

// The levels of many blocks in one turn of the event loop reach the screen in one paint, each block
// still counted: the marks hold and fall by block, not by paint.
TEST_F(MeterWindow, BlocksOfOneTurnShareOnePaint)
{
    CProbeMeter meter;
    CreateMeter(meter, kExampleRect);
    ASSERT_TRUE(WaitExposed());
    QApplication::processEvents();
    const int nPaints = meter.m_nPaints;
    meter.SetLevels(-10, -10);
    // The mark holds while the -10 dB block is among the last five, then falls 1 dB a block.
    for (int i = 0; i < 4 + 7; ++i)
        meter.SetLevels(-45, -45);
    QApplication::processEvents();
    EXPECT_EQ(meter.m_nPaints - nPaints, 1);
    EXPECT_EQ(meter.GetLevels().nPeakLeft, -17);
    EXPECT_EQ(meter.GetLevels().nPeakRight, -17);
    const QImage shot = Client(meter);
    // -17 dB: row 2 + 90 x 17 / 50 = 32.
    ExpectShows(shot, dark, 1, 9, 2, 32, "above the left mark");
    ExpectShows(shot, lit, 1, 9, 32, 34, "left mark");
    ExpectShows(shot, dark, 1, 9, 34, 83, "between mark and bar");
    ExpectShows(shot, lit, 1, 9, 83, 92, "left bar at -45 dB");
}

}   // namespace
