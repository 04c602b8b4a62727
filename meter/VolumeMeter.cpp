// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/VolumeMeter.h"

#include "platform/kernel/Translate.h"
#include <algorithm>
#include <climits>

// Keeps two levels, each with a held and then falling peak, and paints them by copying parts of a
// lit image over a dark one. SetLevels and Reset change the numbers and end in Redraw, which
// compares the new rows with m_shown and invalidates only the band that differs. OnPaint maps the
// levels again, draws them and records what it drew. Create has to come before any painting, since
// it sets the drawing area, the images and the memory DC.
IMPLEMENT_DYNAMIC(CVolumeMeter, CWnd)

BEGIN_MESSAGE_MAP(CVolumeMeter, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// The ring starts at the bottom of the scale too, so that a SetLevels before the first Reset
// reads defined levels.
CVolumeMeter::CVolumeMeter()
    : m_nLevelLeft(-50),
      m_nLevelRight(-50),
      m_nPeakLeft(-50),
      m_nPeakRight(-50),
      m_nHistoryPos(0),
      m_nHistoryLen(5),
      m_nPeakFall(1),
      m_nScaleMin(-50),
      m_nScaleMax(0),
      m_bStereo(true),
      m_rcMargin(1, 2, 2, 2)
{
    m_history.fill({m_nScaleMin, m_nScaleMin});
}

CVolumeMeter::~CVolumeMeter() = default;

BOOL CVolumeMeter::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, CCreateContext* pContext)
{
    const BOOL bResult =
        CWnd::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, pContext);
    if (bResult)
        SetAccessibleName(Tr("CVolumeMeter", "Level").c_str(), AccessibleRole::LevelBar);
    GetClientRect(&m_rcClient);
    // A client area of 20 by 104 leaves columns 1 to 17 and rows 2 to 101 for drawing, a height of
    // 100.
    m_rcDraw = CRect(m_rcClient.left + m_rcMargin.left, m_rcClient.top + m_rcMargin.top,
                     m_rcClient.right - m_rcMargin.right, m_rcClient.bottom - m_rcMargin.bottom);
    // Loaded once: a paint only copies rows of them.
    if (m_bmDark.IsNull())
        m_bmDark.LoadBitmap(IDB_METER_DARK);
    if (m_bmLit.IsNull())
        m_bmLit.LoadBitmap(IDB_METER_LIT);
    m_dcImage.CreateCompatibleDC(nullptr);
    return bResult;
}

BOOL CVolumeMeter::PreCreateWindow(CREATESTRUCT& cs)
{
    // The meter has a sunken edge in place of a plain border, even when the caller asks for
    // WS_BORDER.
    cs.dwExStyle |= WS_EX_STATICEDGE;
    cs.style &= ~WS_BORDER;
    cs.lpszClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                       ::LoadCursor(nullptr, IDC_ARROW),
                                       HBRUSH(COLOR_WINDOW + 1), nullptr);
    return CWnd::PreCreateWindow(cs);
}

BOOL CVolumeMeter::SetLevels(int nLeft, int nRight)
{
    const auto accept = [this](int nLevel) {
        // A level off either end counts as the bottom of the scale, not as the nearer end: on -50
        // to 0, both 3 and -90 become -50.
        return nLevel > m_nScaleMax || nLevel < m_nScaleMin ? m_nScaleMin : nLevel;
    };
    m_nLevelLeft = accept(nLeft);
    m_nLevelRight = accept(nRight);

    m_history[m_nHistoryPos] = {m_nLevelLeft, m_nLevelRight};

    int nMaxLeft = m_nScaleMin;
    int nMaxRight = m_nScaleMin;
    // Only the first m_nHistoryLen entries serve as the ring, so the maximum covers this call and
    // the four before it.
    for (int i = 0; i < m_nHistoryLen; ++i) {
        nMaxLeft = std::max(nMaxLeft, m_history[i].first);
        nMaxRight = std::max(nMaxRight, m_history[i].second);
    }

    // The peak holds while its level is still in the ring, then falls by m_nPeakFall per call.
    // With -6 followed by a steady -30, it stays at -6 for four calls and drops to -7 on the
    // fifth, when -6 has been overwritten.
    m_nPeakLeft = nMaxLeft >= m_nPeakLeft ? nMaxLeft : m_nPeakLeft - m_nPeakFall;
    m_nPeakRight = nMaxRight >= m_nPeakRight ? nMaxRight : m_nPeakRight - m_nPeakFall;

    if (++m_nHistoryPos == m_nHistoryLen)
        m_nHistoryPos = 0;
    return Redraw();
}

BOOL CVolumeMeter::Reset()
{
    // The levels themselves stay, so the bars keep their height and only the marks drop.
    // m_nHistoryPos can stay too, as all entries are now equal.
    m_history.fill({m_nScaleMin, m_nScaleMin});
    m_nPeakLeft = m_nScaleMin;
    m_nPeakRight = m_nScaleMin;
    return Redraw();
}

MeterRows CVolumeMeter::CurrentRows() const
{
    return {MeterLevelToRow(m_rcDraw, m_nScaleMin, m_nScaleMax, m_nLevelLeft),
            MeterLevelToRow(m_rcDraw, m_nScaleMin, m_nScaleMax, m_nLevelRight),
            MeterLevelToRow(m_rcDraw, m_nScaleMin, m_nScaleMax, m_nPeakLeft),
            MeterLevelToRow(m_rcDraw, m_nScaleMin, m_nScaleMax, m_nPeakRight)};
}

BOOL CVolumeMeter::Redraw()
{
    if (GetSafeHwnd() == nullptr)
        return FALSE;
    constexpr UINT kFlags = RDW_INVALIDATE | RDW_OWNFLUSH;
    const MeterRows rows = CurrentRows();
    // Read once, so that the comparison and the record below use the same mode.
    const bool bStereo = m_bStereo;
    // With nothing recorded yet, or after a change between mono and stereo, old and new rows
    // cannot be compared and the whole window is marked.
    if (!m_shown.bValid || bStereo != m_shown.bStereo) {
        m_shown = Shown{rows, bStereo, true};
        return RedrawWindow(nullptr, nullptr, kFlags);
    }

    // What moved, from its old to its new row and nBelow rows under each: a bar's top (the rows
    // between them change), a peak mark (both places, two rows tall).
    int nTop = INT_MAX;
    int nBottom = INT_MIN;
    // Widens one common band, its bottom row excluded. A bar going from row 14 to 20 marks rows 14
    // to 19; a mark making the same move needs 14 to 21.
    const auto moved = [&](int nOld, int nNew, int nBelow) {
        if (nOld == nNew)
            return;
        nTop = std::min({nTop, nOld, nNew});
        nBottom = std::max({nBottom, nOld + nBelow, nNew + nBelow});
    };
    const MeterRows& old = m_shown.rows;
    moved(old.yL, rows.yL, 0);
    moved(old.pL, rows.pL, 2);
    // In mono the right channel is not shown.
    if (bStereo) {
        moved(old.yR, rows.yR, 0);
        moved(old.pR, rows.pR, 2);
    }
    // Nothing moved: the start values still stand crossed.
    if (nTop > nBottom)
        return TRUE;
    // Recorded at the request, not at the paint, so the next call in the same turn adds only its
    // own difference to the area already marked.
    m_shown.rows = rows;
    const CRect rc(0, nTop, m_rcClient.Width(), nBottom);
    return RedrawWindow(&rc, nullptr, kFlags);
}

CVolumeMeter::Levels CVolumeMeter::GetLevels() const
{
    return {m_nLevelLeft, m_nLevelRight, m_nPeakLeft, m_nPeakRight};
}

std::string CVolumeMeter::GetAccessibleValue() const
{
    // Read out, not parsed: a real minus sign (U+2212) before the magnitude.
    const auto dB = [](int nLevel) {
        return (nLevel < 0 ? "\xE2\x88\x92" + std::to_string(-nLevel) : std::to_string(nLevel)) + " dB";
    };
    if (!m_bStereo.load())
        return dB(m_nLevelLeft);
    return FormatText(Tr("CVolumeMeter", "left %1, right %2"),
                      {dB(m_nLevelLeft), dB(m_nLevelRight)});
}

void CVolumeMeter::OnPaint()
{
    CPaintDC dc(this);
    const CRect rcPaint(dc.m_ps.rcPaint);
    const MeterRows rows = CurrentRows();
    const bool bStereo = m_bStereo;
    const MeterLayout layout = MeterLayoutFor(m_rcDraw, rows, bStereo);
    const int B = m_rcDraw.bottom;

    // Straight into the window, the dark image first and the lit parts over it, only within
    // rcPaint: the window's own buffer keeps the rest and shows the result at once.
    const auto copy = [&](CBitmap& bm, const CRect& rc) {
        CRect part;
        // Source and target positions are the same, so the images must be laid out in the window's
        // client coordinates.
        if (!part.IntersectRect(&rc, &rcPaint) || m_dcImage.SelectObject(&bm) == nullptr)
            return;
        dc.BitBlt(part.left, part.top, part.Width(), part.Height(), &m_dcImage, part.left,
                  part.top, SRCCOPY);
    };
    // Also wipes the lit rows that a falling bar or mark has left.
    copy(m_bmDark, rcPaint);
    copy(m_bmLit, layout.rcBarLeft);
    if (bStereo)
        copy(m_bmLit, layout.rcBarRight);
    // The bottom of the scale maps to row B, just below the drawing area; a mark there would show
    // in the margin.
    if (rows.pL != B)
        copy(m_bmLit, layout.rcMarkLeft);
    if (bStereo && rows.pR != B)
        copy(m_bmLit, layout.rcMarkRight);
    m_shown = Shown{rows, bStereo, true};
}

BOOL CVolumeMeter::OnEraseBkgnd(CDC*)
{
    // Nothing is erased, since OnPaint covers the whole of rcPaint with the dark image; erasing
    // first could flicker.
    return FALSE;
}
