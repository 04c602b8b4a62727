// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two-channel peak meter with peak hold, drawn from a dark and a lit gradient image.
//
// Thread safety: UI thread only. SetLevels and Reset change the levels at once and mark the rows
// that moved for the next paint, made when the UI thread next turns its event loop, straight into
// the window's backing store and flushed alone: the levels of several calls in one turn reach the
// screen in one paint of only the rows that differ.
#include <array>
#include <atomic>
#include <string>
#include <utility>
#include "meter/MeterLayout.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Wnd.h"

constexpr int METER_HISTORY_SIZE = 20;

// Bitmap resources of the program.
constexpr UINT IDB_METER_LIT = 132;
constexpr UINT IDB_METER_DARK = 133;

class CVolumeMeter : public CWnd {
    DECLARE_DYNAMIC(CVolumeMeter)

public:
    CVolumeMeter();
    ~CVolumeMeter() override;

    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    BOOL SetLevels(int nLeft, int nRight);
    BOOL Reset();

    // The displayed state, taken at one instant.
    struct Levels {
        int nLevelLeft;
        int nLevelRight;
        int nPeakLeft;
        int nPeakRight;
    };
    Levels GetLevels() const;

    // For screen readers: the levels the bars show, "left −6 dB, right −7 dB", or the one bar's
    // level in mono. UI thread.
    std::string GetAccessibleValue() const override;

private:
    int m_nLevelLeft;    // written by SetLevels; read by OnPaint
    int m_nLevelRight;   // written by SetLevels; read by OnPaint
    int m_nPeakLeft;     // written by SetLevels and Reset; read by SetLevels, OnPaint
    int m_nPeakRight;    // written by SetLevels and Reset; read by SetLevels, OnPaint
    int m_nHistoryPos;   // written and read by SetLevels only

    // Constant after construction.
    const int m_nHistoryLen;
    const int m_nPeakFall;
    const int m_nScaleMin;
    const int m_nScaleMax;

public:
    // Written by the options dialog; read by OnPaint. Atomic, so that a write from elsewhere
    // stays safe.
    std::atomic<bool> m_bStereo;

private:
    // Written by SetLevels and Reset; read by SetLevels.
    std::array<std::pair<int, int>, METER_HISTORY_SIZE> m_history;

    const CRect m_rcMargin;   // constant after construction

    CRect m_rcClient;   // written by Create, read by OnPaint
    CRect m_rcDraw;     // written by Create, read by OnPaint
    CBitmap m_bmDark;   // loaded by Create, drawn by OnPaint
    CBitmap m_bmLit;    // loaded by Create, drawn by OnPaint
    CDC m_dcImage;      // the memory DC OnPaint draws the images from; set up by Create

    // What the screen shows once the paints already asked for are made: written by Redraw and
    // OnPaint, read by Redraw.
    struct Shown {
        MeterRows rows;
        bool bStereo;
        bool bValid;
    };
    Shown m_shown{};

    // Marks for painting what differs from m_shown: only the rows whose bars or marks moved
    // (nothing when none did). FALSE without a window.
    BOOL Redraw();
    // The rows of the drawing area the displayed levels fall on.
    MeterRows CurrentRows() const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};
