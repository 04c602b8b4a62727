// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows of the window layer: geometry types, styles, message maps and CWnd.
//
// A CWnd is a view of a window (HWND); the window itself lives in the layer over a Qt widget.
// Thread safety: every CWnd member runs on the user-interface thread only; other threads hand
// their work to it (platform/ui/UiThread.h).
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/kernel/Object.h"
#include "platform/kernel/Types.h"
#include "platform/ui/Gdi.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LRESULT = std::intptr_t;

struct WindowImpl;   // the layer's window; opaque outside it
using HWND = WindowImpl*;
struct InstanceHandle;
using HINSTANCE = InstanceHandle*;   // always null: resources come from the program's Qt resources

class CCreateContext;
class CRgn;

// ---- geometry ---------------------------------------------------------------------------------

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};

using LPRECT = RECT*;
using LPCRECT = const RECT*;

class CPoint : public POINT {
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(int initX, int initY) : POINT{initX, initY} {}
};

class CSize : public SIZE {
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(int initCX, int initCY) : SIZE{initCX, initCY} {}
};

class CRect : public RECT {
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& rc) : RECT(rc) {}   // NOLINT: converting, as RECT is used

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }
    constexpr void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    constexpr void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
    // This rectangle becomes the overlap of the two; false (and empty) when there is none.
    constexpr bool IntersectRect(LPCRECT a, LPCRECT b) {
        left = a->left > b->left ? a->left : b->left;
        top = a->top > b->top ? a->top : b->top;
        right = a->right < b->right ? a->right : b->right;
        bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
        if (!IsRectEmpty()) return true;
        *this = CRect();
        return false;
    }
    constexpr bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// ---- styles -----------------------------------------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;

constexpr DWORD WS_EX_TRANSPARENT = 0x00000020u;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;

// Window class styles.
constexpr UINT CS_VREDRAW = 0x0001u;
constexpr UINT CS_HREDRAW = 0x0002u;
constexpr UINT CS_DBLCLKS = 0x0008u;

// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001u;
constexpr UINT RDW_ERASE = 0x0004u;
constexpr UINT RDW_UPDATENOW = 0x0100u;
// The layer's own: with RDW_INVALIDATE, see CWnd::RedrawWindow.
constexpr UINT RDW_OWNFLUSH = 0x00010000u;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// ---- messages ---------------------------------------------------------------------------------

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;

constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Notification codes of WM_COMMAND (the high word of wParam; the low word is the control id).
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;

constexpr UINT ID_HELP = 0xE146;   // 57670

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr UINT LOWORD(WPARAM w) { return static_cast<UINT>(w & 0xFFFFu); }
constexpr UINT HIWORD(WPARAM w) { return static_cast<UINT>((w >> 16) & 0xFFFFu); }

// ---- window classes ---------------------------------------------------------------------------

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    UINT nID;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    DWORD style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// The arrow cursor; LoadCursor(nullptr, IDC_ARROW) gives its handle, other names give null.
inline constexpr LPCSTR IDC_ARROW = "#32512";
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);

// Registers a window class (class style, cursor, background brush, icon) and returns its name,
// valid for the life of the process. Equal arguments give the same name. Any thread.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                           HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);

// ---- message maps -----------------------------------------------------------------------------
//
//     class CMyWnd : public CWnd { ... DECLARE_MESSAGE_MAP() };
//     BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//         ON_WM_PAINT()
//         ON_BN_CLICKED(1005, &CMyWnd::OnRec)
//     END_MESSAGE_MAP()
//
// A message goes to the first matching entry of the most derived class's table, then of its
// bases' tables in turn; unmatched messages get the default handling. Handlers of WM_PAINT,
// WM_ERASEBKGND, WM_QUERYDRAGICON and WM_TIMER have the names and signatures OnPaint(), BOOL
// OnEraseBkgnd(CDC*), HCURSOR OnQueryDragIcon() and OnTimer(UINT_PTR); command handlers take
// and return nothing.

class CCmdTarget;
using AFX_PMSGTHUNK = LRESULT (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;   // notification code of WM_COMMAND, else 0
    UINT nID;     // control or command id of WM_COMMAND, else 0
    AFX_PMSGTHUNK pfn;   // null ends a table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    {0, 0, 0, nullptr}};                                                                           \
    static_assert(std::is_base_of_v<TheBaseClass, ThisClass>);                                     \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                \
         static_cast<ThisClass*>(t)->OnPaint();                                                    \
         return 0;                                                                                 \
     }},

#define ON_WM_ERASEBKGND()                                                                         \
    {WM_ERASEBKGND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {                         \
         return static_cast<ThisClass*>(t)->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(w))); \
     }},

#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                        \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(t)->OnQueryDragIcon());          \
     }},

#define ON_WM_TIMER()                                                                              \
    {WM_TIMER, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {                              \
         static_cast<ThisClass*>(t)->OnTimer(static_cast<UINT_PTR>(w));                            \
         return 0;                                                                                 \
     }},

#define ON_CONTROL(code, id, memberFxn)                                                            \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id),                                   \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                                \
         (static_cast<ThisClass*>(t)->*(memberFxn))();                                             \
         return 0;                                                                                 \
     }},

#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)

// Receives messages through its class's message map.
class CCmdTarget : public CObject {
public:
    // Runs the first matching handler of the map chain; false when none matches.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- CWnd -------------------------------------------------------------------------------------

// What a window the program draws itself is to a screen reader.
enum class AccessibleRole { None, LevelBar };

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;   // destroys the window if this object created it
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates a child window: PreCreateWindow(cs) may change the class, styles and geometry first.
    // rect is the window rectangle in the parent's client coordinates. WS_BORDER and
    // WS_EX_STATICEDGE each draw a one-pixel edge that the client area gives up.
    virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID,
                        CCreateContext* pContext = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL DestroyWindow();

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Makes this object the view of a window it did not create; the window stays the layer's.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);

    CWnd* GetParent() const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;

    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;   // screen coordinates, edges included
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);

    // RDW_INVALIDATE marks the window for painting at the UI thread's next turn of its event loop,
    // where marks made meanwhile join into one paint (RDW_ERASE: with WM_ERASEBKGND first);
    // RDW_UPDATENOW paints it before returning. With RDW_OWNFLUSH that paint covers the marked
    // part of this window alone, drawn straight into its top-level window's backing store, and
    // only that part is flushed to the screen: nothing else of the window is composed or sent.
    // Where the backing store cannot take it (the window not exposed, a resize not painted yet)
    // the marks go the ordinary way. FALSE without a window or off the UI thread.
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    // Sends WM_TIMER with nIDEvent every nElapse milliseconds from the event loop until
    // KillTimer; setting a timer that runs starts its period again. 0 without a window.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;

    CWnd* GetDlgItem(int nID) const;
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, std::string& rString) const;

    BOOL EnableWindow(BOOL bEnable = TRUE);   // returns TRUE if the window was disabled before
    BOOL IsWindowEnabled() const;
    CWnd* SetFocus();
    void SetWindowText(LPCSTR lpszString);
    void GetWindowText(std::string& rString) const;
    int GetWindowTextLength() const;

    // WM_SETICON (wParam ICON_BIG or ICON_SMALL, lParam the HICON) and WM_GETICON are handled by
    // the layer; WM_COMMAND and the rest go through the message map.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    // Screen readers: the name and role of a window this object created. Its value is what
    // GetAccessibleValue returns, read on the UI thread whenever a reader asks, and announced as
    // changed when a paint shows a different one. UI thread.
    void SetAccessibleName(LPCSTR lpszName, AccessibleRole role);
    virtual std::string GetAccessibleValue() const;   // empty: the window has no value

    // The layer's entry for every message: the map first, then DefWindowProc.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);   // fills the client area with the class's brush

    DECLARE_MESSAGE_MAP()

    bool m_bOwnsWindow = false;   // this object created m_hWnd and destroys it
};
