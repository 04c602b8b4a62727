// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two-channel peak meter with peak hold, drawn from a dark and a lit gradient image.
//
// Thread safety: SetLevels and Reset may be called from any thread (the recorder window calls
// both on the UI thread); off the UI thread they return once the UI thread has painted the new
// state, or at once with FALSE when the window is gone or closing. GetLevels may be called from
// any thread.
// Create, PreCreateWindow and painting run on the UI thread.
#include <array>
#include <atomic>
#include <mutex>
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
    // The louder bar's level in dB on the meter's scale (the one bar's in mono). UI thread.
    bool GetAccessibleNumber(AccessibleNumber& number) const override;

private:
    // Guards the levels, the peak holds, the ring and its position, so that a paint or a Reset
    // never meets half a SetLevels. Never held while waiting for a paint.
    mutable std::mutex m_mutex;

    // Under m_mutex, each of these five:
    int m_nLevelLeft;    // written by SetLevels (its caller's thread); read by OnPaint (UI thread)
    int m_nLevelRight;   // written by SetLevels (its caller's thread); read by OnPaint (UI thread)
    int m_nPeakLeft;     // written by SetLevels and Reset (callers); read by SetLevels, OnPaint
    int m_nPeakRight;    // written by SetLevels and Reset (callers); read by SetLevels, OnPaint
    int m_nHistoryPos;   // written and read by SetLevels only (its caller's thread)

    // Constant after construction; read by any thread.
    const int m_nHistoryLen;
    const int m_nPeakFall;
    const int m_nScaleMin;
    const int m_nScaleMax;

public:
    // Written by the options dialog (UI thread); read by OnPaint (UI thread). Atomic, so that a
    // write from elsewhere stays safe.
    std::atomic<bool> m_bStereo;

private:
    // Written by SetLevels and Reset (their callers' threads); read by SetLevels; m_mutex.
    std::array<std::pair<int, int>, METER_HISTORY_SIZE> m_history;

    const CRect m_rcMargin;   // constant after construction

    CRect m_rcClient;   // written by Create, read by OnPaint; UI thread only
    CRect m_rcDraw;     // written by Create, read by OnPaint; UI thread only

    // What the last paint drew; UI thread only (written by OnPaint, read by Redraw).
    struct Painted {
        MeterRows rows;
        bool bStereo;
        bool bValid;
    };
    Painted m_painted{};

    // Repaints at once what differs from the last paint: on the UI thread only the rows whose
    // bars or marks moved (nothing when none did), elsewhere the whole control.
    BOOL Redraw();
    // The rows of the drawing area the displayed levels fall on; UI thread.
    MeterRows CurrentRows() const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};
