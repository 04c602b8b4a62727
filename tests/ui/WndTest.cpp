// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "platform/ui/WindowImpl.h"
#include "platform/ui/Wnd.h"

namespace {

// Records which handler of which class a message reached.
class CBaseWnd : public CWnd {
public:
    // One list for both classes: the derived handlers append to it too, so it shows which class
    // was reached and in what order.
    std::vector<std::string> calls;
    afx_msg void OnPaint() { calls.push_back("base paint"); }
    afx_msg void OnFirst() { calls.push_back("base first"); }
    afx_msg void OnSecond() { calls.push_back("base second"); }
    DECLARE_MESSAGE_MAP()
};

// Button 10 is mapped again in the derived table, while button 11 and WM_PAINT are mapped only
// here and are reached from a derived window through the chain.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_WM_PAINT()
    ON_BN_CLICKED(10, &CBaseWnd::OnFirst)
    ON_BN_CLICKED(11, &CBaseWnd::OnSecond)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    // Not virtual: it merely hides the base method. What makes it win for button 10 is its own
    // entry in the derived message map.
    afx_msg void OnFirst() { calls.push_back("derived first"); }
    afx_msg void OnSelChange() { calls.push_back("derived selchange"); }
    afx_msg BOOL OnEraseBkgnd(CDC*) {
        calls.push_back("derived erase");
        return FALSE;
    }
    afx_msg HCURSOR OnQueryDragIcon() {
        calls.push_back("derived drag icon");
        return LoadCursor(nullptr, IDC_ARROW);
    }
    DECLARE_MESSAGE_MAP()
};

// Id 10 appears twice with different notification codes, so a lookup has to match both the code
// and the id.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_BN_CLICKED(10, &CDerivedWnd::OnFirst)
    ON_CBN_SELCHANGE(10, &CDerivedWnd::OnSelChange)
    ON_WM_ERASEBKGND()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST(MessageMap, MostDerivedEntryWinsAndBaseTablesFollow) {
    // A null reached means that no handler may run, and goes with handled being false.
    struct Case {
        UINT message;
        WPARAM wParam;
        bool handled;
        const char* reached;
    };
    // MAKEWPARAM puts the control id in the low word and the notification code in the high word.
    // BN_CLICKED is 0 and CBN_SELCHANGE is 1, so id 10 gives 0x0000000A for the click and
    // 0x0001000A for the selection change. The last two rows each miss on one half: id 12 is
    // mapped nowhere, and id 11 is mapped for clicks only.
    const Case cases[] = {
        {WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), true, "derived first"},
        {WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), true, "base second"},
        {WM_COMMAND, MAKEWPARAM(10, CBN_SELCHANGE), true, "derived selchange"},
        {WM_PAINT, 0, true, "base paint"},
        {WM_COMMAND, MAKEWPARAM(12, BN_CLICKED), false, nullptr},
        {WM_COMMAND, MAKEWPARAM(11, CBN_SELCHANGE), false, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh window for each case keeps calls down to what that one message caused.
        CDerivedWnd wnd;
        LRESULT result = -7;
        EXPECT_EQ(wnd.OnWndMsg(c.message, c.wParam, 0, &result), c.handled) << c.wParam;
        if (c.reached != nullptr)
            EXPECT_EQ(wnd.calls, std::vector<std::string>{c.reached});
        else
            EXPECT_TRUE(wnd.calls.empty());
    }
    // Create is not called on this window, so the messages must reach the handlers through the C++
    // object alone, and the handlers' return values must come back as the results of SendMessage.
    CDerivedWnd wnd;
    EXPECT_EQ(wnd.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(LoadCursor(nullptr, IDC_ARROW)));
    EXPECT_EQ(wnd.SendMessage(WM_ERASEBKGND), FALSE);   // handled: no default erase
    EXPECT_EQ(wnd.calls, (std::vector<std::string>{"derived drag icon", "derived erase"}));
}

// A window that paints its client area one colour and records its paints.
class CSolidWnd : public CWnd {
public:
    // The two counters are compared after a grab to check that each paint came with one erase.
    int paints = 0;
    int erases = 0;
    COLORREF colour = RGB(10, 200, 30);
    afx_msg void OnPaint() {
        ++paints;
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        // A client rectangle starts at (0, 0), so its width and height cover the whole client area
        // and leave the edges around it untouched.
        dc.FillSolidRect(0, 0, rc.Width(), rc.Height(), colour);
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) {
        ++erases;
        // TRUE reports the background as erased, so the colour seen in the client area comes from
        // OnPaint.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSolidWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

QImage Grab(const CWnd& wnd) {
    // Grabbing renders the whole widget, edges included, which also makes the window paint. The
    // RGB32 format has opaque alpha, so its pixels compare directly with qRgb values.
    return wnd.m_hWnd->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(WindowEdges, BorderAndStaticEdgeTakeOnePixelEachFromTheClientArea) {
    // Here edge is the expected total thickness on each side, so the two styles together give 2.
    struct Case {
        DWORD style;
        DWORD exStyle;
        int edge;
    };
    const Case cases[] = {{0, 0, 0},
                          {WS_BORDER, 0, 1},
                          {0, WS_EX_STATICEDGE, 1},
                          {WS_BORDER, WS_EX_STATICEDGE, 2}};
    for (const Case& c : cases) {
        // Has no message map of its own and so paints through the one of CSolidWnd. Set ex before
        // Create, because PreCreateWindow reads it during creation.
        class CEdged : public CSolidWnd {
        public:
            DWORD ex = 0;
            BOOL PreCreateWindow(CREATESTRUCT& cs) override {
                cs.dwExStyle |= ex;
                return TRUE;
            }
        };
        CWnd parent;
        ASSERT_TRUE(parent.Create(nullptr, "parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 120),
                                  nullptr, 0));
        CEdged wnd;
        wnd.ex = c.exStyle;
        ASSERT_TRUE(wnd.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | c.style,
                               CRect(5, 7, 30, 67), &parent, 1));
        CRect client;
        wnd.GetClientRect(&client);
        // The window is 30 - 5 = 25 wide and 67 - 7 = 60 high. With both styles the edge is 2,
        // which leaves a client area of 21 by 56.
        EXPECT_EQ(client, CRect(0, 0, 25 - 2 * c.edge, 60 - 2 * c.edge));
        CRect window;
        wnd.GetWindowRect(&window);
        // GetWindowRect answers in screen coordinates; converted to the parent's, it must equal
        // the rectangle given to Create, as the edges are taken from the inside.
        parent.ScreenToClient(&window);
        EXPECT_EQ(window, CRect(5, 7, 30, 67));

        const QImage image = Grab(wnd);
        const QRgb inside = qRgb(10, 200, 30);
        // Checks the first and last client pixels, then the edge pixels diagonally next to them.
        // With an edge of 1, (1, 1) and (23, 58) carry the fill colour, while (0, 0) and (24, 59)
        // must not.
        EXPECT_EQ(image.pixel(c.edge, c.edge), inside);
        EXPECT_EQ(image.pixel(24 - c.edge, 59 - c.edge), inside);
        if (c.edge > 0) {
            EXPECT_NE(image.pixel(c.edge - 1, c.edge - 1), inside);
            EXPECT_NE(image.pixel(25 - c.edge, 60 - c.edge), inside);
        }
        // Also holds for the row with both styles, so the black border is the outer ring and the
        // static edge lies within it.
        if (c.style == WS_BORDER) {
            EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
        }
        EXPECT_GE(wnd.erases, 1);
        // Equal counts mean that no paint went without its erase and none erased twice.
        EXPECT_EQ(wnd.erases, wnd.paints);
    }
}

TEST(WindowEdges, PreCreateWindowCanTradeBorderForStaticEdge) {
    class CTrader : public CSolidWnd {
    public:
        // Changes made to cs here must end up in the created window: Create is asked for
        // WS_BORDER, yet the window must come out with only the static edge.
        BOOL PreCreateWindow(CREATESTRUCT& cs) override {
            cs.dwExStyle |= WS_EX_STATICEDGE;
            cs.style &= ~WS_BORDER;
            cs.lpszClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                               LoadCursor(nullptr, IDC_ARROW),
                                               HBRUSH(COLOR_WINDOW + 1));
            return CWnd::PreCreateWindow(cs);
        }
    };
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
    CTrader wnd;
    ASSERT_TRUE(wnd.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 20, 40),
                           &parent, 0xE900));
    EXPECT_EQ(wnd.GetStyle() & WS_BORDER, 0u);
    EXPECT_NE(wnd.GetExStyle() & WS_EX_STATICEDGE, 0u);
    CRect client;
    wnd.GetClientRect(&client);
    // One edge pixel on each side turns 20 by 40 into 18 by 38. Had the border stayed as well, it
    // would be 16 by 36.
    EXPECT_EQ(client, CRect(0, 0, 18, 38));
    // 0xE900 is above 0x7FFF, so an id cut to a signed 16-bit value would come back negative and
    // fail here.
    EXPECT_EQ(wnd.GetDlgCtrlID(), 0xE900);
    // Compares addresses: the lookup has to return this very C++ object, not another wrapper for
    // the same window.
    EXPECT_EQ(parent.GetDlgItem(0xE900), &wnd);
}

TEST(WindowClasses, EqualArgumentsGiveOneClassAndUnknownNamesFail) {
    LPCSTR a = AfxRegisterWndClass(CS_HREDRAW, nullptr, HBRUSH(COLOR_WINDOW + 1));
    LPCSTR b = AfxRegisterWndClass(CS_HREDRAW, nullptr, HBRUSH(COLOR_WINDOW + 1));
    LPCSTR c = AfxRegisterWndClass(CS_VREDRAW, nullptr, HBRUSH(COLOR_WINDOW + 1));
    // Compares the pointers themselves, so equal arguments must give the same string. The next
    // check compares text, since two different pointers could still hold the same name.
    EXPECT_EQ(a, b);
    EXPECT_STRNE(a, c);
    CWnd wnd;
    EXPECT_FALSE(wnd.Create("NoSuchClass", nullptr, WS_POPUP, CRect(0, 0, 5, 5), nullptr, 0));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

// Composes its frame in a memory DC from a second one, then copies it to the window once.
class CComposer : public CWnd {
public:
    // Pixels sampled from the memory DC during painting. OnPaint assigns the whole list, so
    // repeated paints don't make it grow.
    std::vector<COLORREF> seen;
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        CBitmap frame;
        frame.CreateCompatibleBitmap(&dc, 8, 6);
        // The earlier bitmap is kept so it can be put back at the end. frame is declared after mem
        // and is destroyed first, so without that step it would go while still selected. The same
        // holds for patch and src.
        CBitmap* old = mem.SelectObject(&frame);
        mem.FillSolidRect(0, 0, 8, 6, RGB(0, 0, 255));
        CDC src;
        src.CreateCompatibleDC(&dc);
        CBitmap patch;
        patch.CreateCompatibleBitmap(&dc, 2, 2);
        CBitmap* oldSrc = src.SelectObject(&patch);
        src.FillSolidRect(0, 0, 2, 2, RGB(255, 0, 0));
        // The frame is 8 by 6, so its last pixel is (7, 5) and the other three pixels of this copy
        // fall outside.
        mem.BitBlt(7, 5, 2, 2, &src, 0, 0, SRCCOPY);   // the destination clips it to one pixel
        // Starting at (1, 1) in a 2 by 2 patch leaves one source pixel. It lands on (1, 1), and
        // (2, 2) keeps the blue fill.
        mem.BitBlt(1, 1, 2, 2, &src, 1, 1, SRCCOPY);   // the source clips it to one pixel
        // The last probe, (8, 0), is one column past the frame and must give CLR_INVALID.
        seen = {mem.GetPixel(7, 5), mem.GetPixel(6, 5), mem.GetPixel(1, 1), mem.GetPixel(2, 2),
                mem.GetPixel(8, 0)};
        dc.BitBlt(0, 0, 8, 6, &mem, 0, 0, SRCCOPY);
        src.SelectObject(oldSrc);
        mem.SelectObject(old);
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CComposer, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(Drawing, FrameComposedOffScreenIsCopiedToTheWindowClipped) {
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 40), nullptr, 0));
    CComposer wnd;
    ASSERT_TRUE(wnd.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 12, 10),
                           &parent, 1));
    // Must come before the check of seen, which is filled only when the window paints.
    const QImage image = Grab(wnd);
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF blue = RGB(0, 0, 255);
    EXPECT_EQ(wnd.seen, (std::vector<COLORREF>{red, blue, red, blue, CLR_INVALID}));
    // Client (x, y) is widget (x + 1, y + 1) under the border.
    EXPECT_EQ(image.pixel(8, 6), qRgb(255, 0, 0));
    // Widget (2, 2) is client (1, 1), the red pixel of the second copy. Its diagonal neighbours
    // are client (0, 0) and (2, 2), both still blue.
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 255));
}

TEST(Drawing, PaintDcOutsidePaintingDrawsNothingAndLoadsNoMissingBitmap) {
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    // Built outside any paint handler. It must still serve as a model for a memory DC, but a copy
    // to it has to report failure.
    CPaintDC dc(&parent);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&dc));
    EXPECT_FALSE(dc.BitBlt(0, 0, 1, 1, &mem, 0, 0, SRCCOPY));
    CBitmap missing;
    EXPECT_FALSE(missing.LoadBitmap(4242));
    // The failed load left this object without a bitmap, so there is nothing to select and the
    // result is null.
    EXPECT_EQ(mem.SelectObject(&missing), nullptr);
}

// Loads of one resource share its decoded pixels; drawing into one loaded bitmap changes neither
// the others nor later loads.
TEST(Drawing, LoadedBitmapDrawnIntoLeavesTheResourceAlone) {
    // Read straight through Qt to get the expected pixel without going through LoadBitmap, the
    // function under test.
    const QImage file(QStringLiteral(":/res/bitmap/132.bmp"));
    ASSERT_FALSE(file.isNull());
    // QRgb keeps red in the higher bits and COLORREF keeps it in the lowest byte, so the colour is
    // rebuilt from its components instead of being compared as a number.
    const COLORREF top = RGB(static_cast<BYTE>(qRed(file.pixel(3, 0))),
                             static_cast<BYTE>(qGreen(file.pixel(3, 0))),
                             static_cast<BYTE>(qBlue(file.pixel(3, 0))));
    // Flipping all 24 colour bits gives a colour that is sure to differ from top: 0x00102030 would
    // become 0x00EFDFCF. The high byte stays 0, as in a plain RGB value.
    const COLORREF mark = top ^ 0x00FFFFFFu;

    CBitmap drawn;
    CBitmap kept;
    ASSERT_TRUE(drawn.LoadBitmap(132));
    ASSERT_TRUE(kept.LoadBitmap(132));
    // Each bitmap gets its own DC, because both must stay selected at the same time for the
    // comparison.
    CDC dcDrawn;
    CDC dcKept;
    ASSERT_TRUE(dcDrawn.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dcKept.CreateCompatibleDC(nullptr));
    ASSERT_NE(dcDrawn.SelectObject(&drawn), nullptr);
    ASSERT_NE(dcKept.SelectObject(&kept), nullptr);
    dcDrawn.FillSolidRect(0, 0, 10, 10, mark);
    EXPECT_EQ(dcDrawn.GetPixel(3, 0), mark);
    // Must be read before the copy below overwrites this bitmap too.
    EXPECT_EQ(dcKept.GetPixel(3, 0), top);

    // The drawn bitmap as a copy's destination, too.
    CBitmap source;
    ASSERT_TRUE(source.CreateCompatibleBitmap(nullptr, 10, 10));
    CDC dcSource;
    ASSERT_TRUE(dcSource.CreateCompatibleDC(nullptr));
    ASSERT_NE(dcSource.SelectObject(&source), nullptr);
    ASSERT_TRUE(dcKept.BitBlt(0, 0, 10, 10, &dcSource, 0, 0, SRCCOPY));
    // The new source bitmap was never drawn into and is expected to be black, so black here shows
    // that the copy arrived.
    EXPECT_EQ(dcKept.GetPixel(3, 0), RGB(0, 0, 0));

    // Loaded only after both earlier bitmaps were changed, one by a fill and one by a copy, so a
    // change that leaked into the shared pixels would show up in this one.
    CBitmap later;
    ASSERT_TRUE(later.LoadBitmap(132));
    CDC dcLater;
    ASSERT_TRUE(dcLater.CreateCompatibleDC(nullptr));
    ASSERT_NE(dcLater.SelectObject(&later), nullptr);
    EXPECT_EQ(dcLater.GetPixel(3, 0), top);
    BITMAP bm{};
    // GetBitmap returns 0 on failure, and the sizes below mean something only once bm has been
    // filled.
    ASSERT_NE(later.GetBitmap(&bm), 0);
    EXPECT_EQ(bm.bmWidth, file.width());
    EXPECT_EQ(bm.bmHeight, file.height());
}

}  // namespace
