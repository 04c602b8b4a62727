// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Wnd.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/ui/Accessibility.h"
#include "platform/ui/App.h"
#include "platform/ui/GdiImpl.h"
#include "platform/ui/TemplateWidgets.h"
#include "platform/ui/WindowImpl.h"

// ---- window classes ---------------------------------------------------------------------------

namespace {

struct WndClass {
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HICON icon;
    std::string name;
};

std::mutex g_classesMutex;
// A deque keeps existing elements in place when it grows at the end. Callers hold pointers to
// entries and to their name characters, which a container that relocates its elements would
// invalidate.
std::deque<WndClass> g_classes;   // guarded by g_classesMutex; entries never move or go

// Compares names by content, so a caller's own copy of a registered name matches too. The returned
// pointer is used after the lock is released, which works because entries stay in place and are
// not changed once registered.
const WndClass* FindClass(LPCSTR name) {
    std::lock_guard lock(g_classesMutex);
    for (const WndClass& c : g_classes)
        if (c.name == name) return &c;
    return nullptr;
}

// Only the address matters: it is the handle LoadCursor gives out, and CWnd::Create turns any
// non-null cursor into Qt's arrow.
IconImpl g_arrowCursor;

}  // namespace

HCURSOR LoadCursor(HINSTANCE, LPCSTR lpCursorName) {
    if (lpCursorName != nullptr && std::string_view(lpCursorName) == IDC_ARROW)
        return &g_arrowCursor;
    return nullptr;
}

// The lock spans both the search and the insertion, so two threads registering equal arguments at
// once cannot add two entries.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    std::lock_guard lock(g_classesMutex);
    for (const WndClass& c : g_classes)
        if (c.style == nClassStyle && c.cursor == hCursor && c.background == hbrBackground &&
            c.icon == hIcon)
            return c.name.c_str();
    WndClass& c = g_classes.emplace_back(WndClass{nClassStyle, hCursor, hbrBackground, hIcon, {}});
    // The entry is already in the list when its name is made, so the first class is "Afx:1" and
    // the second "Afx:2". Since nothing is removed, the count never repeats and the names stay
    // unique.
    c.name = "Afx:" + std::to_string(g_classes.size());
    return c.name.c_str();
}

// ---- WindowImpl -------------------------------------------------------------------------------

WindowImpl::WindowImpl(WindowKind k, WindowImpl* parentImpl) : kind(k), parent(parentImpl) {}

// The order matters. Children go first, while this window's widget still exists as the parent of
// theirs. Views are then cut loose, so that tempView, one of them, finds a null m_hWnd in its
// destructor and does not call back into this window. The widget goes last, and its pointer is
// null if Qt has deleted it already.
WindowImpl::~WindowImpl() {
    children.clear();
    for (CWnd* v : views) v->m_hWnd = nullptr;
    views.clear();
    tempView.reset();
    delete widget.data();
}

// The object that created the window gets its messages even when other views are attached. Without
// a creator the earliest attached view gets them, and null means that nobody is listening.
CWnd* WindowImpl::MessageTarget() const {
    if (creator != nullptr) return creator;
    return views.empty() ? nullptr : views.front();
}

CWnd* WindowImpl::PermanentView() {
    for (CWnd* v : views)
        if (v != tempView.get()) return v;
    if (!tempView) {
        tempView = std::make_unique<CWnd>();
        tempView->Attach(this);
    }
    return tempView.get();
}

// The total width taken from each side: 0, 1 or 2 pixels. Every conversion between widget and
// client coordinates in the layer goes through this value; windows of other kinds have no edge of
// their own.
int WindowImpl::Edge() const {
    if (kind != WindowKind::Generic) return 0;
    return ((style & WS_BORDER) != 0 ? 1 : 0) + ((exStyle & WS_EX_STATICEDGE) != 0 ? 1 : 0);
}

// Looks at direct children only, and the first one created wins if two share an id.
WindowImpl* WindowImpl::Child(UINT nID) const {
    for (const auto& c : children)
        if (c->id == nID) return c.get();
    return nullptr;
}

void WindowImpl::CloseRecursively() {
    CloseUiTarget(life);
    for (const auto& c : children) c->CloseRecursively();
}

// Reads back the pointer that CWnd::Create stored as a property on the widget. A widget without
// the property yields zero and therefore null.
WindowImpl* WindowImpl::FromWidget(const QWidget* w) {
    if (w == nullptr) return nullptr;
    return reinterpret_cast<WindowImpl*>(w->property("tapvoxWindow").value<quintptr>());
}

// Draws the edges in widget coordinates, then moves the painter's origin to the client area and
// clips to it, so handlers work in client coordinates and cannot draw over the edges. A 100 by 40
// widget with both edges leaves a client area of 96 by 36 starting at (2, 2).
void WindowImpl::Paint(QPainter& p, QWidget* w, const QRect& area) {
    const int edge = Edge();
    const int width = w->width();
    const int height = w->height();
    // A paint of rows inside the client area (the meter's, on every block) leaves the edges be.
    const bool bEdges = !QRect(edge, edge, width - 2 * edge, height - 2 * edge).contains(area);
    int outer = 0;
    if ((style & WS_BORDER) != 0) {
        if (bEdges) {
            p.setPen(QColor::fromRgb(GetSysColorRgb(COLOR_WINDOWFRAME)));
            p.drawRect(0, 0, width - 1, height - 1);
        }
        // Set even when the edges are not redrawn, and it moves the static edge one pixel inward,
        // inside the border.
        outer = 1;
    }
    if ((exStyle & WS_EX_STATICEDGE) != 0 && bEdges) {
        const int l = outer;
        const int t = outer;
        const int r = width - 1 - outer;
        const int b = height - 1 - outer;
        p.setPen(QColor::fromRgb(GetSysColorRgb(COLOR_BTNSHADOW)));
        p.drawLine(l, t, r, t);
        p.drawLine(l, t, l, b);
        // The light lines come after the dark ones, so the bottom-left and top-right corner
        // pixels, which both pairs touch, end up light.
        p.setPen(QColor::fromRgb(GetSysColorRgb(COLOR_BTNHIGHLIGHT)));
        p.drawLine(l, b, r, b);
        p.drawLine(r, t, r, b);
    }
    p.translate(edge, edge);
    const QRect client(0, 0, width - 2 * edge, height - 2 * edge);
    p.setClipRect(client, Qt::IntersectClip);

    SendPaint(&p, nullptr, area.translated(-edge, -edge).intersected(client));
}

// Sends the erase and paint messages synchronously. One of p and px is null: Paint passes a
// painter, the direct path of FlushOwn passes pixels. Both are left on the window for the handlers
// to find and are cleared afterwards, since they belong to the caller and end with its paint.
void WindowImpl::SendPaint(QPainter* p, WindowPixels* px, const QRect& area) {
    CWnd* target = MessageTarget();
    if (target == nullptr) return;
    painter = p;
    pixels = px;
    // QRect's right() and bottom() name the last pixel inside, while RECT's edges lie one past it.
    // An area at (0, 4), 10 wide and 3 high, has right() 9 and bottom() 6 and becomes {0, 4, 10,
    // 7}.
    paintRect = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    CDC dc;
    dc.Impl()->painter = p;
    dc.Impl()->pixels = px;
    // Watches the widget in place of the window: ~WindowImpl deletes the widget, so a null pointer
    // after the handlers means that this object may no longer be touched.
    const QPointer<QWidget> alive(widget);
    target->WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    target->WindowProc(WM_PAINT, 0, 0);
    // The handlers may have destroyed the window, and its widget with it; only the painter is
    // ours to reset then.
    if (alive) {
        painter = nullptr;
        pixels = nullptr;
    }
}

// Owns the windows that have no parent; every other window is owned by its parent's children list.
std::vector<std::unique_ptr<WindowImpl>>& TopLevelWindows() {
    static std::vector<std::unique_ptr<WindowImpl>> windows;
    return windows;
}

// Closes the whole subtree first, then takes the window out of its owner's list. A window found in
// no list is left undestroyed, and CWnd::DestroyWindow detaches from it instead.
void DestroyWindowImpl(WindowImpl* impl) {
    impl->CloseRecursively();
    auto& owner = impl->parent != nullptr ? impl->parent->children : TopLevelWindows();
    auto it = std::find_if(owner.begin(), owner.end(),
                           [impl](const std::unique_ptr<WindowImpl>& p) { return p.get() == impl; });
    if (it == owner.end()) return;
    // Ownership moves to a local before the erase, so the destructor, which reaches into views and
    // children, runs only after the owner's list is whole again.
    std::unique_ptr<WindowImpl> doomed = std::move(*it);
    owner.erase(it);
}

WndWidget::WndWidget(QWidget* parentWidget, WindowImpl* impl) : QWidget(parentWidget), m_impl(impl) {
    // The window paints every pixel it is asked for: Qt neither clears it nor paints what lies
    // beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void WndWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The value is announced after the paint, so a reader hears of a change once the screen shows
    // it. FlushOwn does the same for paints that bypass this event.
    m_impl->Paint(p, this, event->rect());
    AnnounceValueChange(m_impl);
}

namespace {

// Where a generic window's own paint may go into its top-level window's backing store: the
// window shown and exposed and the store already of its size (a resize is painted by Qt first).
QBackingStore* OwnFlushStore(QWidget* w) {
    // Each test that fails sends the caller back to Qt's ordinary update path. The size test
    // matters because a store still of the old size would be drawn with coordinates that no longer
    // fit it.
    if (!w->isVisible()) return nullptr;
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (window == nullptr || !window->isExposed() || store == nullptr ||
        store->size() != top->size())
        return nullptr;
    return store;
}

// The backing store's pixels where a paint may write them without a painter: an image of 32-bit
// pixels, one device pixel per pixel, that an opaque pixel is copied into unchanged.
QImage* PlainPixels(QPaintDevice* device) {
    if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (image->devicePixelRatio() != 1.0 ||
        (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
         f != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    return image;
}

// UI thread only: the depth of OwnFlushTurn scopes, the windows marked inside them and the texts
// set inside them that are painted with the marks.
int g_turnDepth = 0;
// The bare WindowImpl pointer may be used only while its QPointer is set: a destroyed window
// deletes its widget, which nulls the QPointer.
std::vector<std::pair<QPointer<QWidget>, WindowImpl*>> g_turnMarked;
std::vector<QPointer<QLabel>> g_turnTexts;

// Runs when the outermost turn ends and also just before the event loop waits, which can happen
// with a turn still open. With nothing marked it returns at once.
void FlushTurnMarks() {
    if (g_turnMarked.empty() && g_turnTexts.empty()) return;
    // The list is emptied before painting, because paint handlers may mark windows again. Those
    // marks go to the fresh list and do not disturb the loop below.
    const auto marked = std::exchange(g_turnMarked, {});
    std::vector<QLabel*> texts;
    for (const QPointer<QLabel>& label : std::exchange(g_turnTexts, {}))
        if (label) texts.push_back(label);
    // Each window's rows go with the texts of its top-level window in one flush.
    const auto takeTexts = [&texts](const QWidget* top) {
        std::vector<QLabel*> taken;
        std::erase_if(texts, [&](QLabel* label) {
            if (label->window() != top) return false;
            taken.push_back(label);
            return true;
        });
        return taken;
    };
    for (const auto& [alive, impl] : marked)
        if (alive) impl->FlushOwn(takeTexts(alive->window()));
    // What is left belongs to top-level windows that had no marked window to carry it. Each pass
    // takes at least the front label, so the loop ends.
    while (!texts.empty()) {
        QWidget* top = texts.front()->window();
        FlushOwnTexts(top, takeTexts(top));
    }
}

// A handler that runs a nested event loop keeps its turn open until that loop returns. Flushing
// before each wait keeps the marked rows from staying unpainted meanwhile. The flag is set only
// once a dispatcher exists, so an earlier call is simply tried again later.
void WatchForLoopWaits() {
    static bool bWatching = false;
    if (bWatching) return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, &FlushTurnMarks);
        bWatching = true;
    }
}

// Marks impl's rows for the end of the current turn; false outside one.
bool MarkForTurn(WindowImpl* impl) {
    if (g_turnDepth == 0) return false;
    WatchForLoopWaits();
    g_turnMarked.emplace_back(impl->widget, impl);
    return true;
}

// Inside a turn, sets the text of a label that fills its own background and keeps its geometry
// without Qt's repaint: it is painted with the turn's marked rows and flushed with them. False
// (nothing done) where that cannot be.
bool SetTextForTurn(QLabel* label, const QString& text, WindowImpl* impl) {
    // The background test is there because the label is painted alone over its old pixels and has
    // to cover the old text itself. A label whose updates are already disabled is refused, since
    // the code below would turn them on again.
    if (g_turnDepth == 0 || !label->autoFillBackground() || !label->isVisible() ||
        !label->updatesEnabled() || OwnFlushStore(label) == nullptr)
        return false;
    const QRect before = label->geometry();
    // The attribute is set directly because QWidget::setUpdatesEnabled(true) would schedule the
    // very repaint that is being avoided.
    label->setAttribute(Qt::WA_UpdatesDisabled, true);
    label->setText(text);
    FitOneLineText(impl);
    label->setAttribute(Qt::WA_UpdatesDisabled, false);
    // If the label moved or changed size, the pixels it uncovered must be redrawn as well, so Qt's
    // own repaint is used. The result is still true because the text has been set and the caller
    // must not set it again.
    if (label->geometry() != before) {
        label->update();
        return true;
    }
    WatchForLoopWaits();
    // A label set several times in one turn is listed once and painted with its last text.
    if (std::find(g_turnTexts.begin(), g_turnTexts.end(), label) == g_turnTexts.end())
        g_turnTexts.emplace_back(label);
    return true;
}

// The labels' own pixels, as their paint event draws them, into the store being painted.
void PaintTexts(QBackingStore* store, QWidget* top, const std::vector<QLabel*>& texts) {
    for (QLabel* label : texts) {
        QPainter p(store->paintDevice());
        label->render(&p, label->mapTo(top, QPoint(0, 0)), QRegion(), QWidget::DrawWindowBackground);
    }
}

QRegion TextsRegion(QWidget* top, const std::vector<QLabel*>& texts) {
    QRegion region;
    for (const QLabel* label : texts)
        region += QRect(label->mapTo(top, QPoint(0, 0)), label->size()).intersected(top->rect());
    return region;
}

}  // namespace

// Turns nest: only the depth is counted here, and the destructor that brings it back to zero does
// the flush.
OwnFlushTurn::OwnFlushTurn() { ++g_turnDepth; }

OwnFlushTurn::~OwnFlushTurn() {
    if (--g_turnDepth == 0) FlushTurnMarks();
}

// Used for texts that travel without a window's rows. The region given to beginPaint and to flush
// is the same, so only the labels' rectangles reach the screen.
void FlushOwnTexts(QWidget* top, const std::vector<QLabel*>& texts) {
    QBackingStore* store = OwnFlushStore(top);
    if (store == nullptr) {
        for (QLabel* label : texts) label->update();
        return;
    }
    const QRegion region = TextsRegion(top, texts);
    store->beginPaint(region);
    PaintTexts(store, top, texts);
    store->endPaint();
    store->flush(region, top->windowHandle());
}

void WindowImpl::FlushOwn(const std::vector<QLabel*>& texts) {
    // Cleared before any handler runs, as is the region below, so that a RedrawWindow made while
    // painting queues a new flush rather than being lost.
    ownFlushPosted = false;
    QWidget* w = widget;
    if (w == nullptr) return;
    // One band of rows, less what a sibling or a parent's edge covers.
    const QRegion region = QRegion(ownFlushRegion.boundingRect()).intersected(w->visibleRegion());
    ownFlushRegion = QRegion();
    QBackingStore* store = OwnFlushStore(w);
    // Nothing is dropped when the store cannot be used: the rows and the labels are handed to Qt's
    // update instead.
    if (store == nullptr) {
        if (!region.isEmpty()) w->update(region);
        for (QLabel* label : texts) label->update();
        return;
    }
    QWidget* top = w->window();
    // The window's own rows may be wholly covered or out of view, yet the labels that came along
    // still need painting.
    if (region.isEmpty()) {
        if (!texts.empty()) FlushOwnTexts(top, texts);
        return;
    }
    const QPoint offset = w->mapTo(top, QPoint(0, 0));
    const QRegion topRegion = region.translated(offset) + TextsRegion(top, texts);
    const QRect band = region.boundingRect();
    const int edge = Edge();
    // In widget coordinates, like band, so the test below tells whether the rows stay clear of the
    // edges.
    const QRect client(edge, edge, w->width() - 2 * edge, w->height() - 2 * edge);
    const QPointer<QWidget> alive(w);
    store->beginPaint(topRegion);
    // The labels are painted first and inside the same beginPaint, so both parts reach the screen
    // in the single flush below.
    PaintTexts(store, top, texts);
    // Rows inside the client area (the meter's, on every block) are copied straight into the
    // store's pixels; a paint that reaches the edges, or a store of other pixels, takes a painter.
    if (QImage* image = PlainPixels(store->paintDevice());
        image != nullptr && region.rectCount() == 1 && client.contains(band)) {
        // The origin is the client area's corner within the store, and the clip is in client
        // coordinates. For a window at (30, 50) with an edge of 1 and a band at (1, 10) of 98 by
        // 4, the origin is (31, 51) and the clip starts at (0, 9). There is room for one clip
        // rectangle only, hence the rectCount test above.
        WindowPixels px{image, offset + QPoint(edge, edge), band.translated(-edge, -edge)};
        SendPaint(nullptr, &px, px.clip);
    } else {
        QPainter p(store->paintDevice());
        p.translate(offset);
        p.setClipRegion(region);
        Paint(p, w, band);
    }
    store->endPaint();
    // The handlers may have destroyed the window, its widget with it.
    if (!alive) return;
    store->flush(topRegion, top->windowHandle());
    AnnounceValueChange(this);
}

// ---- CCmdTarget -------------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Only commands carry a code and an id. Other messages use zeros, which is what their entries
    // hold. A wParam of 66541 is 1 * 65536 + 1005, so code 1 (CBN_SELCHANGE) from control 1005.
    const UINT code = message == WM_COMMAND ? HIWORD(wParam) : 0;
    const UINT id = message == WM_COMMAND ? LOWORD(wParam) : 0;
    // GetMessageMap is virtual, so the walk starts at the most derived class and a derived entry
    // hides a base entry for the same message.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
            // The entry's id is cut to 16 bits because the id in wParam has no more than that; an
            // entry written with -1 matches 0xFFFF.
            if (e->nMessage == message && e->nCode == code && (e->nID & 0xFFFFu) == id) {
                const LRESULT r = e->pfn(this, wParam, lParam);
                if (pResult != nullptr) *pResult = r;
                return true;
            }
        }
    }
    return false;
}

// ---- CWnd -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWnd, CObject)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

namespace {

// The application must not keep pointing at a window that is gone.
void ForgetMainWindow(const CWnd* pWnd) {
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == pWnd)
        app->m_pMainWnd = nullptr;
}

}  // namespace

// Only the creating object destroys the window; an attached view just lets go. By now the derived
// parts are gone, so an override of DestroyWindow does not run from here.
CWnd::~CWnd() {
    ForgetMainWindow(this);
    if (m_hWnd == nullptr) return;
    if (m_bOwnsWindow)
        CWnd::DestroyWindow();
    else
        Detach();
}

// The default accepts cs as it is. An override that returns FALSE stops Create before anything has
// been made.
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

// Fills cs from the arguments, lets PreCreateWindow change it, and from then on reads cs alone, so
// the override's changes take effect. Each failure returns before a window exists. On success the
// parent's list, or the top-level list, owns the window and this object is its creator and a view.
BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext*) {
    if (m_hWnd != nullptr) return FALSE;
    CREATESTRUCT cs{};
    cs.nID = nID;
    cs.hwndParent = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.style = dwStyle;
    cs.lpszName = lpszWindowName;
    cs.lpszClass = lpszClassName;
    if (!PreCreateWindow(cs)) return FALSE;
    // Checked after PreCreateWindow because an override may supply a parent handle. Without the
    // check, a child of a windowless parent would turn into a top-level window.
    if (pParentWnd != nullptr && cs.hwndParent == nullptr) return FALSE;   // parent has no window

    HBRUSH background;
    HCURSOR cursor = LoadCursor(nullptr, IDC_ARROW);
    // Without a class name the arrow cursor stays. A named class must be registered, and its
    // cursor replaces the arrow even when it is null.
    if (cs.lpszClass != nullptr) {
        const WndClass* c = FindClass(cs.lpszClass);
        if (c == nullptr) return FALSE;
        background = c->background;
        cursor = c->cursor;
    }

    InstallAccessibility();
    WindowImpl* parentImpl = cs.hwndParent;
    auto impl = std::make_unique<WindowImpl>(WindowKind::Generic, parentImpl);
    impl->id = cs.nID;
    impl->style = cs.style;
    impl->exStyle = cs.dwExStyle;
    impl->background = background;
    impl->cursor = cursor;
    impl->text = cs.lpszName != nullptr ? cs.lpszName : "";
    impl->creator = this;
    QWidget* parentWidget = parentImpl != nullptr ? parentImpl->widget.data() : nullptr;
    const int parentEdge = parentImpl != nullptr ? parentImpl->Edge() : 0;
    auto* w = new WndWidget(parentWidget, impl.get());
    impl->widget = w;
    w->setProperty("tapvoxWindow", QVariant::fromValue(reinterpret_cast<quintptr>(impl.get())));
    // Positions are in the parent's client coordinates while Qt counts from the parent widget's
    // corner, so the parent's edge is added: x 5 under an edge of 1 becomes 6. Negative sizes
    // count as zero.
    w->setGeometry(cs.x + parentEdge, cs.y + parentEdge, std::max(cs.cx, 0), std::max(cs.cy, 0));
    if (cursor != nullptr) w->setCursor(Qt::ArrowCursor);
    if (parentImpl == nullptr) w->setWindowTitle(QString::fromStdString(impl->text));
    w->setEnabled((cs.style & WS_DISABLED) == 0);
    // The explicit hide matters: Qt shows children along with their parent unless they were hidden
    // explicitly.
    if ((cs.style & WS_VISIBLE) != 0)
        w->show();
    else
        w->hide();

    // Kept because the move into the owner's list empties impl, and Attach still needs the
    // pointer.
    WindowImpl* raw = impl.get();
    (parentImpl != nullptr ? parentImpl->children : TopLevelWindows()).push_back(std::move(impl));
    Attach(raw);
    m_bOwnsWindow = true;
    return TRUE;
}

// Destroying the window nulls m_hWnd in every view through ~WindowImpl, so the handle is copied
// first. Returns FALSE when there is no window.
BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    WindowImpl* impl = m_hWnd;
    m_bOwnsWindow = false;
    ForgetMainWindow(this);
    DestroyWindowImpl(impl);
    if (m_hWnd != nullptr) Detach();   // the window was not in any owner's list
    return TRUE;
}

// A window may have several views, but a CWnd views one window at a time. Appending keeps earlier
// views first in MessageTarget and PermanentView. Ownership is not taken; only Create does that.
BOOL CWnd::Attach(HWND hWndNew) {
    if (m_hWnd != nullptr || hWndNew == nullptr) return FALSE;
    m_hWnd = hWndNew;
    hWndNew->views.push_back(this);
    return TRUE;
}

// The window lives on with its owner's list, and this object will no longer destroy it. Clearing
// creator sends later messages to the first remaining view.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h != nullptr) {
        std::erase(h->views, this);
        if (h->creator == this) h->creator = nullptr;
    }
    m_hWnd = nullptr;
    m_bOwnsWindow = false;
    return h;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (pParent == nullptr || pParent->m_hWnd == nullptr) return FALSE;
    WindowImpl* child = pParent->m_hWnd->Child(nID);
    return child != nullptr ? Attach(child) : FALSE;
}

CWnd* CWnd::GetParent() const {
    if (m_hWnd == nullptr || m_hWnd->parent == nullptr) return nullptr;
    return m_hWnd->parent->PermanentView();
}

int CWnd::GetDlgCtrlID() const { return m_hWnd != nullptr ? static_cast<int>(m_hWnd->id) : 0; }
DWORD CWnd::GetStyle() const { return m_hWnd != nullptr ? m_hWnd->style : 0; }
DWORD CWnd::GetExStyle() const { return m_hWnd != nullptr ? m_hWnd->exStyle : 0; }

namespace {

// Screen position of the client area's origin.
QPoint ClientOrigin(const WindowImpl* impl) {
    const int edge = impl->Edge();
    return impl->widget->mapToGlobal(QPoint(edge, edge));
}

}  // namespace

void CWnd::SetAccessibleName(LPCSTR lpszName, AccessibleRole role) {
    if (m_hWnd == nullptr) return;
    InstallAccessibility();
    m_hWnd->accessibleName = lpszName != nullptr ? lpszName : "";
    m_hWnd->accessibleRole = role;
    if (!m_hWnd->widget) return;
    m_hWnd->widget->setAccessibleName(QString::fromUtf8(m_hWnd->accessibleName.c_str()));
    RenewInterface(m_hWnd->widget);
}

std::string CWnd::GetAccessibleValue() const { return {}; }

// Gives an empty rectangle without a window. A 100 by 40 widget with an edge of 2 gives {0, 0, 96,
// 36}, and a widget smaller than its edges gives zero instead of a negative size.
void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const int edge = m_hWnd->Edge();
    lpRect->right = std::max(0, m_hWnd->widget->width() - 2 * edge);
    lpRect->bottom = std::max(0, m_hWnd->widget->height() - 2 * edge);
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QWidget* w = m_hWnd->widget;
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    *lpRect = RECT{tl.x(), tl.y(), tl.x() + w->width(), tl.y() + w->height()};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QPoint o = ClientOrigin(m_hWnd);
    lpPoint->x -= o.x();
    lpPoint->y -= o.y();
}

// All four sides move by the same origin, so the size is kept.
void CWnd::ScreenToClient(LPRECT lpRect) const {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QPoint o = ClientOrigin(m_hWnd);
    lpRect->left -= o.x();
    lpRect->right -= o.x();
    lpRect->top -= o.y();
    lpRect->bottom -= o.y();
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QPoint o = ClientOrigin(m_hWnd);
    lpPoint->x += o.x();
    lpPoint->y += o.y();
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QPoint o = ClientOrigin(m_hWnd);
    lpRect->left += o.x();
    lpRect->right += o.x();
    lpRect->top += o.y();
    lpRect->bottom += o.y();
}

// Takes client coordinates of the parent, as Create does, and adds the parent's edge in the same
// way.
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const int parentEdge = m_hWnd->parent != nullptr ? m_hWnd->parent->Edge() : 0;
    m_hWnd->widget->setGeometry(x + parentEdge, y + parentEdge, nWidth, nHeight);
    if (bRepaint) m_hWnd->widget->update();
}

// The flags are tried in order: RDW_UPDATENOW wins over the rest, then RDW_INVALIDATE with
// RDW_OWNFLUSH, then plain RDW_INVALIDATE. The region argument is ignored. A null rectangle means
// the whole widget with its edges, while a given one is in client coordinates and is shifted by
// the edge.
BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, CRgn*, UINT flags) {
    if (m_hWnd == nullptr || !IsUiThread()) return FALSE;
    QWidget* w = m_hWnd->widget;
    if (w == nullptr) return FALSE;
    const int edge = m_hWnd->Edge();
    const QRect r = lpRectUpdate == nullptr
                        ? w->rect()
                        : QRect(lpRectUpdate->left + edge, lpRectUpdate->top + edge,
                                lpRectUpdate->right - lpRectUpdate->left,
                                lpRectUpdate->bottom - lpRectUpdate->top);
    if ((flags & RDW_UPDATENOW) != 0) {
        w->repaint(r);
    } else if ((flags & RDW_INVALIDATE) != 0 && (flags & RDW_OWNFLUSH) != 0) {
        m_hWnd->ownFlushRegion += r;
        // Only the first mark arranges a flush; later ones merely widen the region until FlushOwn
        // clears the flag.
        if (!m_hWnd->ownFlushPosted) {
            m_hWnd->ownFlushPosted = true;
            HWND h = m_hWnd;
            // Outside a turn the flush waits in the event queue. The widget is the call's context,
            // so Qt drops the call if the widget is destroyed first and h is not used after its
            // window.
            if (!MarkForTurn(h))
                QMetaObject::invokeMethod(w, [h] { h->FlushOwn(); }, Qt::QueuedConnection);
        }
    } else if ((flags & RDW_INVALIDATE) != 0) {
        w->update(r);
    }
    return TRUE;
}

// Reuses the timer object of a known id, so calling again restarts it with the new period without
// connecting a second time.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    if (m_hWnd == nullptr || !m_hWnd->widget) return 0;
    std::unique_ptr<QTimer>& timer = m_hWnd->timers[nIDEvent];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        HWND h = m_hWnd;
        QObject::connect(timer.get(), &QTimer::timeout, [h, nIDEvent] {
            // Everything the handler redraws or retitles in this tick is flushed together when
            // turn goes out of scope at the end of the lambda.
            const OwnFlushTurn turn;
            // The target is looked up at each tick, so views attached or detached since SetTimer
            // are respected.
            if (CWnd* target = h->MessageTarget()) target->WindowProc(WM_TIMER, nIDEvent, 0);
        });
    }
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

// Stops the timer but keeps the object for SetTimer to start again. This also lets a WM_TIMER
// handler kill its own timer without deleting the object that is emitting the signal.
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    if (m_hWnd == nullptr) return FALSE;
    const auto it = m_hWnd->timers.find(nIDEvent);
    if (it == m_hWnd->timers.end() || !it->second->isActive()) return FALSE;
    it->second->stop();
    return TRUE;
}

// Schedules a paint of the whole widget through Qt, where UpdateWindow paints it before returning.
void CWnd::Invalidate(BOOL) {
    if (m_hWnd != nullptr && m_hWnd->widget) m_hWnd->widget->update();
}

void CWnd::UpdateWindow() {
    if (m_hWnd != nullptr && m_hWnd->widget) m_hWnd->widget->repaint();
}

// Returns the earlier state, not success. A window under a hidden parent counts as not visible.
BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_hWnd == nullptr || !m_hWnd->widget) return FALSE;
    const BOOL wasVisible = m_hWnd->widget->isVisible() ? TRUE : FALSE;
    m_hWnd->widget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_hWnd != nullptr && m_hWnd->widget && m_hWnd->widget->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && m_hWnd->widget && m_hWnd->widget->isWindow() &&
                   m_hWnd->widget->isMinimized()
               ? TRUE
               : FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (m_hWnd == nullptr) return nullptr;
    WindowImpl* child = m_hWnd->Child(static_cast<UINT>(nID));
    return child != nullptr ? child->PermanentView() : nullptr;
}

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString) {
    if (m_hWnd == nullptr) return;
    if (WindowImpl* child = m_hWnd->Child(static_cast<UINT>(nID)))
        child->PermanentView()->SetWindowText(lpszString);
}

// The result is the length in bytes, 0 for a missing control as well as for an empty text.
int CWnd::GetDlgItemText(int nID, std::string& rString) const {
    rString.clear();
    if (const CWnd* item = GetDlgItem(nID)) item->GetWindowText(rString);
    return static_cast<int>(rString.size());
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (m_hWnd == nullptr || !m_hWnd->widget) return FALSE;
    // Qt's effective state, so a window inside a disabled parent also counts as disabled.
    const BOOL wasDisabled = m_hWnd->widget->isEnabled() ? FALSE : TRUE;
    m_hWnd->widget->setEnabled(bEnable != FALSE);
    // The style bit is kept in step with the widget because GetStyle reads only the stored style.
    if (bEnable != FALSE)
        m_hWnd->style &= ~WS_DISABLED;
    else
        m_hWnd->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd != nullptr && m_hWnd->widget && m_hWnd->widget->isEnabled() ? TRUE : FALSE;
}

// The window that had the focus is not reported: the result is null in every case.
CWnd* CWnd::SetFocus() {
    if (m_hWnd == nullptr || !m_hWnd->widget) return nullptr;
    m_hWnd->widget->setFocus(Qt::OtherFocusReason);
    return nullptr;
}

// Labels, edits, buttons and group boxes keep the text in their Qt widget, while other windows
// keep it in the window's own text field, which is also the title of a top-level one. A null
// string counts as empty.
void CWnd::SetWindowText(LPCSTR lpszString) {
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QString s = QString::fromUtf8(lpszString != nullptr ? lpszString : "");
    QWidget* w = m_hWnd->widget;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!SetTextForTurn(label, s, m_hWnd)) {
            label->setText(s);
            FitOneLineText(m_hWnd);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(s);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(s);
    else {
        m_hWnd->text = s.toStdString();
        if (w->isWindow()) w->setWindowTitle(s);
    }
}

// Reads from where the text lives: the Qt widget for the listed kinds, the window's own field for
// the rest. The result is UTF-8 and is empty without a window.
void CWnd::GetWindowText(std::string& rString) const {
    rString.clear();
    if (m_hWnd == nullptr || !m_hWnd->widget) return;
    const QWidget* w = m_hWnd->widget;
    if (auto* label = qobject_cast<const QLabel*>(w))
        rString = label->text().toStdString();
    else if (auto* edit = qobject_cast<const QLineEdit*>(w))
        rString = edit->text().toStdString();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        rString = button->text().toStdString();
    else if (auto* group = qobject_cast<const QGroupBox*>(w))
        rString = group->title().toStdString();
    else if (auto* combo = qobject_cast<const QComboBox*>(w))
        rString = combo->currentText().toStdString();
    else
        rString = m_hWnd->text;
}

// Counts UTF-8 bytes, not characters: "é" counts as 2.
int CWnd::GetWindowTextLength() const {
    std::string s;
    GetWindowText(s);
    return static_cast<int>(s.size());
}

// Each size has its own slot, and the return value is what that slot held before. A top-level
// window shows the big icon if there is one, else the small one, so setting the small icon may
// change nothing on screen.
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (m_hWnd == nullptr) return nullptr;
    HICON& slot = bBigIcon != FALSE ? m_hWnd->iconBig : m_hWnd->iconSmall;
    HICON previous = slot;
    slot = hIcon;
    if (QWidget* w = m_hWnd->widget; w != nullptr && w->isWindow()) {
        HICON shown = m_hWnd->iconBig != nullptr ? m_hWnd->iconBig : m_hWnd->iconSmall;
        w->setWindowIcon(shown != nullptr ? shown->icon : QIcon());
    }
    return previous;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

// A matching handler ends the matter even if it returns 0; the default handling runs only when no
// entry in the chain matches.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

// Reached for messages without a map entry. OnEraseBkgnd is not virtual, so the call here runs
// CWnd's version; a derived class's version is reached through ON_WM_ERASEBKGND.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    case WM_SETICON:
        return reinterpret_cast<LRESULT>(
            SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG ? TRUE : FALSE));
    case WM_GETICON:
        if (m_hWnd == nullptr) return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? m_hWnd->iconBig : m_hWnd->iconSmall);
    default:
        return 0;
    }
}

void CWnd::OnPaint() {}

// Without a class brush it paints nothing and returns FALSE. The brush stores a system colour
// index plus one, so a stored 6 stands for index 5.
BOOL CWnd::OnEraseBkgnd(CDC* pDC) {
    if (pDC == nullptr || m_hWnd == nullptr || !m_hWnd->background) return FALSE;
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(0, 0, rc.Width(), rc.Height(),
                       GetSysColor(m_hWnd->background.nSysColorPlusOne - 1));
    return TRUE;
}
