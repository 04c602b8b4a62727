// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolTip>
#include <cstdlib>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/App.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/TemplateWidgets.h"
#include "platform/ui/WindowImpl.h"

// Builds dialogs from templates as Qt widgets and runs them, modal or not. CreateFromTemplate
// turns dialog units into pixels, makes one WindowImpl per control and attaches the window; Create
// and DoModal then call OnInitDialog before they show it. Clicks, list choices, Enter, Escape and
// the close box become WM_COMMAND messages through SendCommand, and OnOK and OnCancel answer with
// EndDialog. DialogState carries the base units and the outcome of a run between these calls, and
// EndModalLoops can stop the running loops from outside.
bool CompositorSizesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Multiplies in 64 bits so that the product cannot overflow, and rounds to the nearest, halves
// away from zero: MulDiv(7, 6, 4) is (42 + 2) / 4 = 11, and MulDiv(-7, 6, 4) is -11. A zero
// denominator gives -1.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) return -1;
    const long long product = static_cast<long long>(nNumber) * nNumerator;
    const long long half = std::llabs(static_cast<long long>(nDenominator)) / 2;
    const bool negative = (product < 0) != (nDenominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(nDenominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Belongs to the CDialog and not to its window, so DoModal can still read the result after
// DestroyWindow. loop points to a local variable of DoModal and is null outside the loop's run.
struct DialogState {
    CSize baseUnits{0, 0};
    QEventLoop* loop = nullptr;   // the running modal loop, if any
    bool ended = false;           // EndDialog was called for the current run
    int result = -1;              // what EndDialog was given
};

namespace {

// An empty face and the two shell dialog faces take the layer's own dialog font. Another face is
// used by name, at 8 points when the template gives no size.
QFont DialogFont(const DialogTemplate& t) {
    if (t.fontFace.empty() || t.fontFace == "MS Shell Dlg" || t.fontFace == "MS Shell Dlg 2")
        return TemplateDialogFont(t.fontPoints);
    QFont font(QString::fromStdString(t.fontFace));
    font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 8);
    return font;
}

CSize BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    // The horizontal unit is the mean width of the 52 letters, rounded. Dividing by 26 leaves
    // twice the mean, so adding 1 and halving rounds it: 338 pixels give (13 + 1) / 2 = 7.
    const int width =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return CSize((width / 26 + 1) / 2, fm.height());
}

// A dialog unit is a quarter of the horizontal base unit and an eighth of the vertical one. With
// base units of 7 by 16, a control of 50 by 14 units gets 350 / 4 = 87.5, so 88, by 224 / 8 = 28
// pixels.
QRect ToPixels(const CSize& units, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
                 MulDiv(cy, units.cy, 8));
}

// Calls the target's WindowProc directly, so the handler has finished when this returns. control
// is null for commands from the keyboard and the close box; without a target the command is
// dropped.
void SendCommand(WindowImpl* dialog, UINT id, UINT code, WindowImpl* control) {
    if (CWnd* target = dialog->MessageTarget())
        target->WindowProc(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

DWORD ButtonType(const WindowImpl* impl) { return impl->style & BS_TYPEMASK; }

bool IsPushButton(const WindowImpl* impl) {
    return impl != nullptr && impl->kind == WindowKind::Button &&
           (ButtonType(impl) == BS_PUSHBUTTON || ButtonType(impl) == BS_DEFPUSHBUTTON);
}

// An automatic radio button checks itself and clears the others of its group, a push-like check
// box toggles (Qt's own check box has toggled itself), then the command.
void OnButtonClicked(WindowImpl* control) {
    WindowImpl* dialog = control->parent;
    auto* button = qobject_cast<QAbstractButton*>(control->widget);
    if (auto* pushLike = dynamic_cast<TemplatePushLikeButton*>(button); pushLike && !pushLike->IsRadio())
        pushLike->SetChecked(!pushLike->IsChecked());
    if (ButtonType(control) == BS_AUTORADIOBUTTON && button != nullptr) {
        ButtonSetCheck(control, BST_CHECKED);
        auto& siblings = dialog->children;
        std::size_t i = 0;
        while (i < siblings.size() && siblings[i].get() != control) ++i;
        // The group runs from the nearest control at or before this one with WS_GROUP up to the
        // next one that has it. If controls 0 and 3 of five carry it, a click on 1 gives first = 0
        // and last = 3, so 0 to 2 are the group. Without any WS_GROUP it is the whole dialog.
        std::size_t first = i;
        while (first > 0 && (siblings[first]->style & WS_GROUP) == 0) --first;
        std::size_t last = i + 1;
        while (last < siblings.size() && (siblings[last]->style & WS_GROUP) == 0) ++last;
        for (std::size_t j = first; j < last; ++j) {
            WindowImpl* other = siblings[j].get();
            // Labels, edits and other buttons may stand inside a group; they are passed over.
            if (other == control || other->kind != WindowKind::Button ||
                ButtonType(other) != BS_AUTORADIOBUTTON)
                continue;
            ButtonSetCheck(other, BST_UNCHECKED);
        }
    }
    // Comes last so that a handler that calls UpdateData or GetCheck finds the whole group
    // settled.
    SendCommand(dialog, control->id, BN_CLICKED, control);
}

QWidget* MakeButton(const ControlTemplate& c, QWidget* parent, WindowImpl* impl) {
    const DWORD type = c.style & BS_TYPEMASK;
    const QString text = QString::fromStdString(c.text);
    // Returned early: a group box is no QAbstractButton and has no click to connect.
    if (type == BS_GROUPBOX) return new TemplateGroupBox(text, parent);
    QAbstractButton* button = nullptr;
    const bool pushLike = (c.style & BS_PUSHLIKE) != 0;
    if (type == BS_AUTOCHECKBOX && !pushLike) {
        button = new QCheckBox(text, parent);
    } else if (type == BS_AUTORADIOBUTTON && !pushLike) {
        auto* radio = new QRadioButton(text, parent);
        // Qt would otherwise treat all radio buttons of one parent as a single group, and a
        // dialog's controls share one parent. OnButtonClicked clears the others by WS_GROUP
        // instead.
        radio->setAutoExclusive(false);
        button = radio;
    } else {
        auto* push = type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON
                         ? new TemplatePushLikeButton(text, type == BS_AUTORADIOBUTTON, parent)
                         : new QPushButton(text, parent);
        // Keeps Qt from choosing a default button by itself; only BS_DEFPUSHBUTTON makes one.
        push->setAutoDefault(false);
        push->setDefault(type == BS_DEFPUSHBUTTON);
        button = push;
    }
    // impl is captured as a bare pointer, so the WindowImpl has to exist for as long as the button
    // can be clicked.
    QObject::connect(button, &QAbstractButton::clicked, button, [impl] { OnButtonClicked(impl); });
    return button;
}

// Dialog units of one line of text: the vertical base unit is the font's height.
constexpr int kLineUnits = 8;

QWidget* MakeStatic(const ControlTemplate& c, QWidget* parent) {
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_ETCHEDHORZ) {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    if (type == SS_BLACKFRAME) {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Plain);
        QPalette pal = frame->palette();
        // A plain frame is drawn in the palette's WindowText colour, so this keeps it black under
        // every theme.
        pal.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(pal);
        return frame;
    }
    auto* label = new QLabel(QString::fromStdString(c.text), parent);
    const Qt::Alignment horizontal = type == SS_RIGHT    ? Qt::AlignRight
                                     : type == SS_CENTER ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    // Wraps only where two lines fit, from 16 units up: a height of 15 stays on one line.
    label->setWordWrap(c.cy >= 2 * kLineUnits);
    // Left to itself, QLabel guesses the format and would render a text that looks like HTML as
    // markup.
    label->setTextFormat(Qt::PlainText);
    // A text the program sets (a static with an id) fills its own background, the window's
    // colour beneath it, so that a new text repaints the label alone and not what lies under it.
    if (c.id != -1) label->setAutoFillBackground(true);
    return label;
}

QWidget* MakeTrackbar(const ControlTemplate& c, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    slider->setPageStep(TrackbarPageSize(0, 100));
    if ((c.style & TBS_AUTOTICKS) != 0) {
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
    }
    if ((c.style & TBS_TOOLTIPS) != 0) {
        // Reads sliderPosition, which follows the thumb during a drag even if value were not
        // updated until release.
        auto showPosition = [slider] {
            QToolTip::showText(QCursor::pos(), QString::number(slider->sliderPosition()), slider);
        };
        QObject::connect(slider, &QSlider::sliderPressed, slider, showPosition);
        QObject::connect(slider, &QSlider::sliderMoved, slider, showPosition);
        QObject::connect(slider, &QSlider::sliderReleased, slider, [] { QToolTip::hideText(); });
    }
    return slider;
}

// clientWidth: the dialog's, in pixels; a right-to-left dialog places its controls mirrored in it.
std::unique_ptr<WindowImpl> MakeControl(const ControlTemplate& c, WindowImpl* dialog,
                                        const CSize& units, int clientWidth) {
    // Indexed by ControlKind, so the order must match that enumeration. A new kind needs an entry
    // here and a case in the switch, or w stays null and is dereferenced below.
    static constexpr WindowKind kinds[] = {WindowKind::Edit, WindowKind::Button,
                                           WindowKind::Static, WindowKind::ComboBox,
                                           WindowKind::Trackbar};
    // The click handler and the widget's property keep this object's address. It stays the same
    // when the unique_ptr is moved into the dialog's children.
    auto impl = std::make_unique<WindowImpl>(kinds[static_cast<int>(c.kind)], dialog);
    impl->id = static_cast<UINT>(c.id);
    impl->style = c.style;
    impl->exStyle = c.exStyle;
    QWidget* parent = dialog->widget;
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(QString::fromStdString(c.text), parent);
        edit->setFrame((c.style & WS_BORDER) != 0);
        w = edit;
        break;
    }
    case ControlKind::Button:
        w = MakeButton(c, parent, impl.get());
        break;
    case ControlKind::Static:
        w = MakeStatic(c, parent);
        break;
    case ControlKind::ComboBox:
        w = new TemplateComboBox(MulDiv(c.cy, units.cy, 8), parent);
        break;
    case ControlKind::Trackbar:
        w = MakeTrackbar(c, parent);
        break;
    }
    impl->widget = w;
    w->setProperty("tapvoxWindow", QVariant::fromValue(reinterpret_cast<quintptr>(impl.get())));
    if (qobject_cast<QComboBox*>(w) == nullptr) w->setStyle(OwnDirectionText());

    QRect r = ToPixels(units, c.x, c.y, c.cx, c.cy);
    // The distance from the left edge becomes the distance from the right one: in a client area
    // 400 wide, a control at 10 with width 80 moves to 400 - 10 - 80 = 310.
    if (parent->layoutDirection() == Qt::RightToLeft) r.moveLeft(clientWidth - r.left() - r.width());
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The template's height is the dropped-down list's; the closed box takes its own.
        r.setHeight(combo->sizeHint().height());
        // Qt emits activated only for a choice by the user, not for setCurrentIndex, so a
        // selection set by the program sends no command.
        QObject::connect(combo, &QComboBox::activated, combo, [dialog, raw = impl.get()](int) {
            SendCommand(dialog, raw->id, CBN_SELCHANGE, raw);
        });
    }
    w->setGeometry(r);
    // For a combo box this already has the height of the closed box, not the template's.
    impl->templateRect = r;
    FitOneLineText(impl.get());

    const bool tabStop = (c.style & WS_TABSTOP) != 0;
    // Labels, frames and group boxes take no focus. The other controls, without WS_TABSTOP, drop
    // out of the Tab order but still take it on a click.
    if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QFrame*>(w) != nullptr ||
        qobject_cast<QGroupBox*>(w) != nullptr)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    w->setEnabled((c.style & WS_DISABLED) == 0);
    w->setVisible((c.style & WS_VISIBLE) != 0);
    return impl;
}

void FocusFirstTabStop(WindowImpl* dialog) {
    for (const auto& c : dialog->children) {
        // Asks isHidden and not isVisible, because a child does not count as visible while its
        // dialog is not shown, and Create gets here with a hidden dialog when the template lacks
        // WS_VISIBLE.
        if ((c->style & WS_TABSTOP) != 0 && c->widget && c->widget->isEnabled() &&
            !c->widget->isHidden()) {
            c->widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// The dialog's top-level widget. Qt hands a key on to the parent when the focused control ignores
// it, so Enter and Escape arrive here only if the control had no use for them. m_impl is not owned
// and must exist while events can arrive.
class DialogWidget : public QWidget {
public:
    DialogWidget(QWidget* owner, WindowImpl* impl) : QWidget(owner), m_impl(impl) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        m_impl->Paint(p, this, event->rect());
    }

    void keyPressEvent(QKeyEvent* event) override {
        // The keypad flag is masked out because Qt sets it for the keypad's Enter, which would
        // otherwise count as modified.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            SendCommand(m_impl, EnterCommand(), BN_CLICKED, nullptr);
            return;
        }
        if (plain && event->key() == Qt::Key_Escape) {
            SendCommand(m_impl, IDCANCEL, BN_CLICKED, nullptr);
            return;
        }
        QWidget::keyPressEvent(event);
    }

    // The close box asks for Cancel; the dialog decides whether it goes.
    void closeEvent(QCloseEvent* event) override {
        // Refused first, so that Qt leaves the window open whatever the handler of IDCANCEL does.
        event->ignore();
        SendCommand(m_impl, IDCANCEL, BN_CLICKED, nullptr);
    }

private:
    // A focused push button that is a direct child wins, then the first BS_DEFPUSHBUTTON in
    // template order, then IDOK, even if no control has that id. A focused check box or radio
    // button does not count, so Enter there goes to the default button.
    UINT EnterCommand() const {
        WindowImpl* focused = WindowImpl::FromWidget(focusWidget());
        if (focused != nullptr && focused->parent == m_impl && IsPushButton(focused))
            return focused->id;
        for (const auto& c : m_impl->children)
            if (c->kind == WindowKind::Button && ButtonType(c.get()) == BS_DEFPUSHBUTTON)
                return c->id;
        return IDOK;
    }

    WindowImpl* m_impl;
};

}  // namespace

// ---- CDataExchange ----------------------------------------------------------------------------

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

// Runs on every exchange, in both directions, but attaches only once: a control that already has a
// window is left alone.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || rControl.m_hWnd != nullptr) return;
    rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

// Saving stores BST_CHECKED or BST_UNCHECKED; loading checks the button only for BST_CHECKED.
// value keeps its content when the dialog has no window or no such control.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || pDX->m_pDlgWnd->m_hWnd == nullptr) return;
    WindowImpl* control = pDX->m_pDlgWnd->m_hWnd->Child(static_cast<UINT>(nIDC));
    if (control == nullptr) return;
    if (pDX->m_bSaveAndValidate != FALSE)
        value = ButtonGetCheck(control);
    else
        ButtonSetCheck(control, value);
}

// ---- CDialog ----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd),
      m_state(std::make_unique<DialogState>()) {}

CDialog::~CDialog() {
    // Has to happen here, while m_state still exists, because DestroyWindow reads it. The call
    // names the class, since a derived class's override can no longer run in this destructor.
    if (m_hWnd != nullptr && m_bOwnsWindow) CDialog::DestroyWindow();
}

// Leaves the window hidden; showing it is up to the caller. Returns FALSE before creating anything
// if a window is attached already or the template cannot be loaded.
BOOL CDialog::CreateFromTemplate(CWnd* pOwner) {
    if (m_hWnd != nullptr) return FALSE;
    const std::optional<DialogTemplate> t = LoadDialogTemplate(m_nIDTemplate);
    if (!t) return FALSE;
    InstallAccessibility();

    auto impl = std::make_unique<WindowImpl>(WindowKind::Dialog, nullptr);
    impl->style = t->style;
    impl->exStyle = t->exStyle;
    impl->background = HBRUSH(COLOR_BTNFACE + 1);
    impl->creator = this;
    impl->text = t->caption;

    // window() climbs from a child control to its top-level window, so any CWnd with a widget can
    // serve as owner.
    QWidget* ownerWidget =
        pOwner != nullptr && pOwner->m_hWnd != nullptr && pOwner->m_hWnd->widget
            ? pOwner->m_hWnd->widget->window()
            : nullptr;
    auto* w = new DialogWidget(ownerWidget, impl.get());
    impl->widget = w;
    w->setProperty("tapvoxWindow", QVariant::fromValue(reinterpret_cast<quintptr>(impl.get())));
    // CustomizeWindowHint switches off Qt's default title bar, so that only the parts listed here
    // are asked for.
    w->setWindowFlags((ownerWidget != nullptr ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                      Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    w->setWindowTitle(QString::fromStdString(t->caption));
    RenewInterface(w);
    // Qt no longer clears the background before paintEvent, so Paint must cover the whole
    // rectangle it is given.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    const QFont font = DialogFont(*t);
    w->setFont(font);
    // Set before the controls are made, which are measured with it; MapDialogRect and GetBaseUnits
    // use it later.
    m_state->baseUnits = BaseUnitsOf(font);
    const QRect client = ToPixels(m_state->baseUnits, t->x, t->y, t->cx, t->cy);
    // Qt's own title bar offers maximize even to a fixed-size window. Where the compositor may
    // size it, the template's size is only the least: a larger window holds the controls where
    // they are, at its top left.
    if (CompositorSizesWindows())
        w->setMinimumSize(client.size());
    else
        w->setFixedSize(client.size());

    // children keeps the template's order. Radio groups, the first tab stop and the search for the
    // default button all depend on it.
    for (const ControlTemplate& c : t->controls)
        impl->children.push_back(MakeControl(c, impl.get(), m_state->baseUnits, client.width()));
    TieCaptionsToControls(*t, impl.get());

    // Taken before the move: TopLevelWindows becomes the owner, and impl is null afterwards.
    WindowImpl* raw = impl.get();
    TopLevelWindows().push_back(std::move(impl));
    Attach(raw);
    m_bOwnsWindow = true;
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    if (!CreateFromTemplate(pParentWnd)) return FALSE;
    HWND h = m_hWnd;
    const BOOL focus = OnInitDialog();
    // OnInitDialog may have destroyed the window or replaced it; h must not be used then.
    if (m_hWnd != h) return FALSE;
    if ((h->style & WS_VISIBLE) != 0) h->widget->show();
    if (focus != FALSE) FocusFirstTabStop(h);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    CWnd* owner = m_pParentWnd;
    if (owner == nullptr) {
        CWnd* main = AfxGetMainWnd();
        // A dialog that is itself the main window cannot be its own owner.
        if (main != this && main != nullptr && main->m_hWnd != nullptr) owner = main;
    }
    if (!CreateFromTemplate(owner)) return -1;
    // Otherwise closing this dialog could quit the application when no other window is open, for
    // example before the main window exists. It is not switched back on here.
    if (QGuiApplication* app = qGuiApp) app->setQuitOnLastWindowClosed(false);

    // Reset before OnInitDialog, which may call EndDialog itself; the dialog is then neither shown
    // nor run.
    m_state->ended = false;
    HWND h = m_hWnd;
    const BOOL focus = OnInitDialog();
    if (m_hWnd == h && !m_state->ended) {
        h->widget->setWindowModality(Qt::ApplicationModal);
        h->widget->show();
        if (focus != FALSE) FocusFirstTabStop(h);
        QEventLoop loop;
        m_state->loop = &loop;
        const ModalLoopScope scope([this] { EndDialog(IDCANCEL); });
        // Showing the window and setting the focus can run handlers that call EndDialog. Qt
        // ignores a quit that comes before exec, so without this second test the loop would start
        // and go on waiting.
        if (!m_state->ended) loop.exec();
        // Cleared before loop goes out of scope, so that a later EndDialog or DestroyWindow does
        // not reach a dead object.
        m_state->loop = nullptr;
    }
    if (m_hWnd == h) {
        // Calls from other threads are refused from here on, so DestroyWindow may wait for them.
        h->CloseRecursively();
        h->widget->hide();
    }
    DestroyWindow();
    return m_state->result;
}

namespace {

// scope serves only as the key by which the destructor finds its entry; end is what stops the
// loop.
struct ModalLoop {
    const ModalLoopScope* scope;
    std::function<void()> end;
};

std::vector<ModalLoop>& RunningModalLoops() {
    static std::vector<ModalLoop> loops;   // UI thread only; innermost last
    return loops;
}

}  // namespace

ModalLoopScope::ModalLoopScope(std::function<void()> end) {
    RunningModalLoops().push_back({this, std::move(end)});
}

ModalLoopScope::~ModalLoopScope() {
    auto& loops = RunningModalLoops();
    // Removes the entry by identity and not simply the last one, so the list stays right in
    // whatever order scopes end.
    std::erase_if(loops, [this](const ModalLoop& l) { return l.scope == this; });
}

// Walks a copy of the list, so an end function may add or remove loops meanwhile. For a dialog,
// end is EndDialog(IDCANCEL), as if the user had cancelled it.
void EndModalLoops() {
    // Each loop returns only once the loops inside it have: all are told now, innermost first.
    const std::vector<ModalLoop> loops = RunningModalLoops();
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) it->end();
}

// Only records the result and asks the loop to stop; the window lives on until DoModal destroys
// it. Without a running loop just the record is made, so a dialog opened with Create stays open
// until DestroyWindow.
void CDialog::EndDialog(int nResult) {
    m_state->result = nResult;
    m_state->ended = true;
    if (m_state->loop != nullptr) m_state->loop->quit();
}

// Fills the controls from the members. TRUE lets Create or DoModal focus the first tab stop; an
// override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// Both directions go through the same DoDataExchange: FALSE loads the controls, TRUE reads them
// back.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::DestroyWindow() {
    // Destroying the dialog during its modal run must also end the loop, or DoModal would not
    // return. The result stays as last stored. DoModal's own call finds loop null and skips this.
    if (m_state->loop != nullptr) {
        m_state->ended = true;
        m_state->loop->quit();
    }
    return CWnd::DestroyWindow();
}

// Converts each edge by itself, so a width can differ by a pixel from that of ToPixels. With a
// base unit of 7, edges 1 and 3 become 2 and 5, a width of 3, while a width of 2 units gives 14 /
// 4 = 3.5, so 4. Before the window is created the base units are 0, and so is the whole rectangle.
void CDialog::MapDialogRect(LPRECT lpRect) const {
    const CSize& u = m_state->baseUnits;
    lpRect->left = MulDiv(lpRect->left, u.cx, 4);
    lpRect->right = MulDiv(lpRect->right, u.cx, 4);
    lpRect->top = MulDiv(lpRect->top, u.cy, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, u.cy, 8);
}

CSize CDialog::GetBaseUnits() const { return m_state->baseUnits; }
