// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing of the window layer: device contexts, bitmaps, icons, colours.
//
// A CPaintDC draws into its window while the window handles WM_PAINT; memory DCs draw into the
// bitmap selected into them, so a frame can be composed off-screen and copied once (BitBlt).
// Coordinates are client coordinates of the window, or pixels of the selected bitmap.
// Thread safety: UI thread only, except that a CBitmap and a memory CDC not shared with another
// thread may be used on any thread (DrawIcon excepted).
#include <cstddef>
#include <memory>

#include "platform/kernel/Object.h"
#include "platform/kernel/Types.h"

class CWnd;
class CDC;

using COLORREF = DWORD;   // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFFu); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFFu); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFFu); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// System colour indexes.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNHIGHLIGHT = 20;
COLORREF GetSysColor(int nIndex);

// A background brush: a system colour given as its index + 1, as in HBRUSH(COLOR_WINDOW + 1),
// or none. Cast-free on purpose: it is a value, not a handle.
struct HBRUSH {
    int nSysColorPlusOne = 0;
    constexpr HBRUSH() = default;
    constexpr HBRUSH(std::nullptr_t) {}   // NOLINT: converting, as a null handle
    constexpr explicit HBRUSH(int sysColorPlusOne) : nSysColorPlusOne(sysColorPlusOne) {}
    constexpr explicit operator bool() const { return nSysColorPlusOne > 0; }
    constexpr bool operator==(const HBRUSH&) const = default;
};

struct IconImpl;   // the layer's icon; opaque outside it
using HICON = IconImpl*;   // owned by the layer for the life of the process; never freed
using HCURSOR = HICON;

struct DcHandle;
using HDC = DcHandle*;   // a CDC's handle: CDC::FromHandle gives the CDC back

constexpr DWORD SRCCOPY = 0x00CC0020u;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// Left and top edges inside, right and bottom edges outside.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct PAINTSTRUCT {
    RECT rcPaint;   // what the paint must cover; outside it the window keeps its pixels
};

struct BitmapImpl;
struct DcImpl;

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual BOOL DeleteObject() = 0;
};

class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;

    // A bitmap of nWidth x nHeight pixels in the format of pDC, initially black.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    // Bitmap resource nIDResource: the file ":/res/bitmap/<id>.bmp" of the program's Qt
    // resources (a .qrc in a folder below res/ with prefix /res/bitmap adds one). Decoded once
    // per process; every load shares those pixels until it is drawn into.
    BOOL LoadBitmap(UINT nIDResource);
    BOOL DeleteObject() override;
    int GetBitmap(BITMAP* pBitMap) const;   // fills the size; bmBits stays null
    bool IsNull() const;

    BitmapImpl* Impl() const { return m_impl.get(); }

private:
    std::unique_ptr<BitmapImpl> m_impl;
};

class CDC : public CObject {
public:
    CDC();
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory DC compatible with pDC (or the screen), holding a 1 x 1 bitmap until one is
    // selected.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    // Selects a bitmap into a memory DC; returns the one it held (null on failure).
    CBitmap* SelectObject(CBitmap* pBitmap);

    // Copies nWidth x nHeight pixels from (xSrc, ySrc) of pSrcDC, a memory DC, to (x, y). Only
    // SRCCOPY. Parts outside either side are left out.
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                DWORD dwRop);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    // Colour at (x, y) of a memory DC's bitmap; CLR_INVALID outside it or on other DCs.
    COLORREF GetPixel(int x, int y) const;

    HDC GetSafeHdc() const;
    static CDC* FromHandle(HDC hDC);

    DcImpl* Impl() const { return m_impl.get(); }

protected:
    std::unique_ptr<DcImpl> m_impl;
};

// Paints a window: valid inside the window's WM_PAINT handling, where it draws on the client area;
// created anywhere else it draws nothing and its rcPaint is empty.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    CWnd* m_pWnd;
    PAINTSTRUCT m_ps{};
};
