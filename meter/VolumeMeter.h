#pragma once
// Two-channel peak meter with peak hold, drawn from a dark and a lit gradient image.
//
// Thread safety: SetLevels may be called from any thread (the refresh thread calls it) and
// returns once the UI thread has painted the new levels. Create, PreCreateWindow, Reset and
// painting run on the UI thread. m_bStereo may be written from any thread.
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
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

private:
    // Guards the levels, the peak holds, the ring and its position, so that a paint or a Reset
    // never meets half a SetLevels.
    mutable std::mutex m_mutex;

    // Each of the next five: written by SetLevels (refresh thread) and Reset (UI thread) under
    // m_mutex; read under m_mutex by OnPaint (UI thread) through GetLevels.
    int m_nLevelLeft;
    int m_nLevelRight;
    int m_nPeakLeft;
    int m_nPeakRight;
    int m_nHistoryPos;

    // Constant after construction; read by any thread.
    const int m_nHistoryLen;
    const int m_nPeakFall;
    const int m_nScaleMin;
    const int m_nScaleMax;

public:
    // Written by the options dialog (UI thread); read by OnPaint (UI thread).
    std::atomic<bool> m_bStereo;

private:
    // Written by SetLevels (refresh thread) and Reset (UI thread) under m_mutex; read by SetLevels.
    std::array<std::pair<int, int>, METER_HISTORY_SIZE> m_history;

    // Constant after construction.
    const CRect m_rcMargin;

    // Both written by Create, read by OnPaint; UI thread only.
    CRect m_rcClient;
    CRect m_rcDraw;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};
