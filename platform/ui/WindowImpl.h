// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layer's window behind an HWND: a Qt widget and what Win32 keeps about a window.
// Private to platform/ui. UI thread only.
#include <QElapsedTimer>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UiThread.h"
#include "platform/ui/Wnd.h"

class QLabel;
class QPainter;
struct WindowPixels;

enum class WindowKind { Generic, Dialog, Edit, Button, Static, ComboBox, Trackbar };

struct WindowImpl {
    WindowImpl(WindowKind k, WindowImpl* parentImpl);
    ~WindowImpl();   // destroys the children, then the widget; detaches every view
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    WindowKind kind;
    WindowImpl* parent;   // null for top-level windows
    std::vector<std::unique_ptr<WindowImpl>> children;   // template or creation order
    QPointer<QWidget> widget;

    UINT id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HBRUSH background;
    HCURSOR cursor = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    std::string text;   // generic windows only; controls keep theirs in the widget
    QRect templateRect;   // a dialog control's rectangle as its template gives it, in pixels
    std::string accessibleName;   // a generic window's, for screen readers
    AccessibleRole accessibleRole = AccessibleRole::None;
    std::string announcedValue;   // the value screen readers were last told of, if listening
    bool announcedKnown = false;  // announcedValue is what the window showed at its last paint
    QElapsedTimer announcedAt;    // when they were told; invalid before the first time
    bool announcePending = false; // a change waits for the end of the announcement interval

    CWnd* creator = nullptr;   // the object whose Create made this window; gets its messages
    std::vector<CWnd*> views;  // every CWnd attached to this window
    std::unique_ptr<CWnd> tempView;   // made by GetDlgItem when nothing is attached
    UiTargetRef life = std::make_shared<UiTarget>();

    QPainter* painter = nullptr;   // set while WM_ERASEBKGND and WM_PAINT are handled
    WindowPixels* pixels = nullptr;   // instead of painter: the paint goes straight into pixels
    RECT paintRect{};              // what that paint must cover, in client coordinates
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;   // SetTimer's, by id; stopped, not freed
    QRegion ownFlushRegion;    // marked by RedrawWindow with RDW_OWNFLUSH, widget coordinates
    bool ownFlushPosted = false;   // a FlushOwn is queued for the next turn of the event loop

    CWnd* MessageTarget() const;
    CWnd* PermanentView();
    int Edge() const;   // pixels each side that WS_BORDER and WS_EX_STATICEDGE take
    WindowImpl* Child(UINT nID) const;
    void CloseRecursively();

    // Erase, paint and edges of a generic window or a dialog for area (widget coordinates), with
    // p set up on widget coordinates of w: from the widget's paint event or from FlushOwn.
    void Paint(QPainter& p, QWidget* w, const QRect& area);
    // Paints ownFlushRegion straight into the top-level window's backing store and flushes only
    // that, or, where the store cannot take it, hands it to Qt's repaint (QWidget::update).
    // texts: labels of the same top-level window painted and flushed with the rows.
    void FlushOwn(const std::vector<QLabel*>& texts = {});
    // Sends WM_ERASEBKGND and WM_PAINT for area (client coordinates) with a DC on painter or on
    // pixels, whichever is given.
    void SendPaint(QPainter* p, WindowPixels* px, const QRect& area);

    static WindowImpl* FromWidget(const QWidget* w);
};

// Own-flush marks (RDW_OWNFLUSH) made while the layer dispatches a message of its own (a timer, a
// queued call) are painted when the outermost dispatch returns, or when a loop inside it is about
// to wait, rather than at a turn of the event loop of their own, which would have to wake it.
// UI thread only; nests.
class OwnFlushTurn {
public:
    OwnFlushTurn();
    ~OwnFlushTurn();
    OwnFlushTurn(const OwnFlushTurn&) = delete;
    OwnFlushTurn& operator=(const OwnFlushTurn&) = delete;
};

// Paints texts (labels of top, set within an OwnFlushTurn) into top's backing store and flushes
// only them. UI thread only.
void FlushOwnTexts(QWidget* top, const std::vector<QLabel*>& texts);

// Top-level windows are owned here until destroyed. UI thread only.
std::vector<std::unique_ptr<WindowImpl>>& TopLevelWindows();
// Removes impl from its owner (parent or the top-level list) and destroys it.
void DestroyWindowImpl(WindowImpl* impl);

// The widget of a generic window: paints through the window's message map.
class WndWidget : public QWidget {
public:
    WndWidget(QWidget* parentWidget, WindowImpl* impl);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowImpl* m_impl;
};

// Registers a modal loop for as long as it runs; end() makes it return. UI thread only.
class ModalLoopScope {
public:
    explicit ModalLoopScope(std::function<void()> end);
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// A trackbar's page, what PageUp, PageDown and a click on its groove move it by: a fifth of its
// range, at least one position.
int TrackbarPageSize(int nMin, int nMax);

// Whether the compositor may give a window another size than it asks for (maximize, tiling) and
// ends the client whose window keeps its own: on Wayland. There a window's size is only its least.
bool CompositorSizesWindows();

// Check state of a button control (BST_CHECKED / BST_UNCHECKED); 0 for other windows.
int ButtonGetCheck(const WindowImpl* impl);
void ButtonSetCheck(WindowImpl* impl, int nCheck);
