// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/kernel/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/TemplateWidgets.h"
#include "platform/ui/WindowImpl.h"

namespace {

QString WithoutMnemonics(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Every push button reads as a push button; a push-like radio button (Rec, Stop) as a radio button
// and a push-like check box (Pause) as a check box, checked while down, as readers speak them. A
// press is queued: what it opens (a modal dialog, a question) runs a loop of its own, and the
// reader's call returns at once rather than when that closes.
class PushButtonAccessible : public QAccessibleWidget {
public:
    explicit PushButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutMnemonics(Button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* pushLike = dynamic_cast<const TemplatePushLikeButton*>(Button());
        s.checkable = pushLike != nullptr;
        s.checked = pushLike != nullptr && pushLike->IsChecked();
        s.pressed = Button()->isDown();
        if (const auto* push = qobject_cast<const QPushButton*>(Button()); push && push->isDefault())
            s.defaultButton = true;
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        QAbstractButton* button = Button();
        QTimer::singleShot(0, button, [button] {
            if (button->isEnabled()) button->click();
        });
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QAccessible::Role role() const override {
        const auto* pushLike = dynamic_cast<const TemplatePushLikeButton*>(Button());
        if (pushLike == nullptr) return QAccessible::Button;
        return pushLike->IsRadio() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A window the program draws itself: the role and name it set, the value it reports. AT-SPI
// carries text values only for windows with a Value interface, so the text is the description.
// It has no Value interface: Qt's bridge gives any object with one Increase and Decrease actions,
// which a reading offers to no one.
class DrawnWindowAccessible : public QAccessibleWidget {
public:
    explicit DrawnWindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}

    QAccessible::Role role() const override {
        const WindowImpl* impl = WindowImpl::FromWidget(widget());
        // Qt 6.4 has no level bar role; a progress bar is the bar readers know.
        if (impl != nullptr && impl->accessibleRole == AccessibleRole::LevelBar)
            return QAccessible::ProgressBar;
        return QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const WindowImpl* impl = WindowImpl::FromWidget(widget());
        if (impl == nullptr) return QAccessibleWidget::text(t);
        if (t == QAccessible::Name && !impl->accessibleName.empty())
            return QString::fromStdString(impl->accessibleName);
        if ((t == QAccessible::Value || t == QAccessible::Description) && impl->creator != nullptr)
            return QString::fromStdString(impl->creator->GetAccessibleValue());
        return QAccessibleWidget::text(t);
    }
};

// A frame that only draws a line or a box (an etched separator, the meter's frame) is no object
// of its own to a reader.
bool IsDecoration(const QWidget* w) { return w->metaObject() == &QFrame::staticMetaObject; }

// The order a reader meets a dialog's children in: the template's, except that what lies inside
// a group box follows the box, row by row from the top, each row from the left.
std::vector<QWidget*> ReadingOrder(const QWidget* dialog) {
    std::vector<QWidget*> children;
    for (QObject* o : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && !w->isWindow() && !IsDecoration(w)) children.push_back(w);
    }
    std::vector<QWidget*> order;
    std::vector<bool> placed(children.size(), false);
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (placed[i]) continue;
        order.push_back(children[i]);
        placed[i] = true;
        if (qobject_cast<QGroupBox*>(children[i]) == nullptr) continue;
        const QRect box = children[i]->geometry();
        std::vector<QWidget*> inside;
        for (std::size_t j = 0; j < children.size(); ++j) {
            if (!placed[j] && box.contains(children[j]->geometry().center())) {
                inside.push_back(children[j]);
                placed[j] = true;
            }
        }
        std::stable_sort(inside.begin(), inside.end(),
                         [](const QWidget* l, const QWidget* r) { return l->y() < r->y(); });
        // A row: what begins above the vertical middle of its topmost member.
        for (std::size_t first = 0; first < inside.size();) {
            const int middle = inside[first]->geometry().center().y();
            std::size_t end = first + 1;
            while (end < inside.size() && inside[end]->y() <= middle) ++end;
            std::stable_sort(inside.begin() + static_cast<std::ptrdiff_t>(first),
                             inside.begin() + static_cast<std::ptrdiff_t>(end),
                             [](const QWidget* l, const QWidget* r) { return l->x() < r->x(); });
            first = end;
        }
        order.insert(order.end(), inside.begin(), inside.end());
    }
    return order;
}

// A dialog made from a template is a dialog, named by its caption, whose children come in
// reading order; Qt makes a plain window a filler.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(ReadingOrder(widget()).size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> order = ReadingOrder(widget());
        if (index < 0 || static_cast<std::size_t>(index) >= order.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(order[static_cast<std::size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        const std::vector<QWidget*> order = ReadingOrder(widget());
        const auto it = std::find(order.begin(), order.end(), child->object());
        return it != order.end() ? static_cast<int>(it - order.begin()) : -1;
    }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QPushButton")) {
        if (auto* w = qobject_cast<QWidget*>(object)) return new PushButtonAccessible(w);
    }
    if (auto* w = dynamic_cast<WndWidget*>(object)) return new DrawnWindowAccessible(w);
    if (auto* w = qobject_cast<QWidget*>(object); w != nullptr && w->isWindow()) {
        const WindowImpl* impl = WindowImpl::FromWidget(w);
        if (impl != nullptr && impl->kind == WindowKind::Dialog) return new DialogAccessible(w);
    }
    return nullptr;
}

// Captions: static texts the program never addresses (id -1) that carry a text.
bool IsCaption(const ControlTemplate& c) {
    return c.kind == ControlKind::Static && c.id == -1 && !c.text.empty() &&
           (c.style & SS_TYPEMASK) <= SS_RIGHT;
}

// Controls a caption names: those without a text of their own, and the value fields.
bool IsNamedByCaption(const ControlTemplate& c) {
    switch (c.kind) {
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::Trackbar:
        return true;
    case ControlKind::Static:
        return c.id != -1 && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    case ControlKind::Button:
        return false;
    }
    return false;
}

constexpr int kLineUnits = 8;   // dialog units of one line of text

std::optional<std::size_t> CaptionOf(const DialogTemplate& t, const ControlTemplate& target) {
    // A list's template height is its dropped height; its closed box is about a line and a half.
    const int rowHeight = target.kind == ControlKind::ComboBox ? 2 * kLineUnits - 2 : target.cy;
    std::optional<std::size_t> left, above;
    int leftGap = 0, aboveGap = 0;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (!IsCaption(c)) continue;
        const bool sameRow = c.y < target.y + rowHeight && target.y < c.y + c.cy;
        if (sameRow && c.x + c.cx <= target.x) {
            const int gap = target.x - (c.x + c.cx);
            if (!left || gap < leftGap) {
                left = i;
                leftGap = gap;
            }
        }
        const bool sameColumn = c.x < target.x + target.cx && target.x < c.x + c.cx;
        if (sameColumn && c.y + c.cy <= target.y && target.y - (c.y + c.cy) <= kLineUnits) {
            const int gap = target.y - (c.y + c.cy);
            if (!above || gap < aboveGap) {
                above = i;
                aboveGap = gap;
            }
        }
    }
    return left ? left : above;
}

}  // namespace

void InstallAccessibility() {
    // Qt keeps a factory once however often it is installed, and forgets it with its application.
    QAccessible::installFactory(&Factory);
}

void TieCaptionsToControls(const DialogTemplate& t, WindowImpl* dialog) {
    if (dialog == nullptr || dialog->children.size() != t.controls.size()) return;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        if (!IsNamedByCaption(t.controls[i])) continue;
        const std::optional<std::size_t> caption = CaptionOf(t, t.controls[i]);
        if (!caption) continue;
        auto* label = qobject_cast<QLabel*>(dialog->children[*caption]->widget.data());
        QWidget* target = dialog->children[i]->widget;
        if (label == nullptr || target == nullptr) continue;
        label->setBuddy(target);   // the Label relation readers follow
        if (qobject_cast<QLabel*>(target) == nullptr)
            target->setAccessibleName(WithoutMnemonics(label->text()));
        // A list's entries are a child of its own to a reader, named as the list is.
        if (auto* list = qobject_cast<QComboBox*>(target))
            list->view()->setAccessibleName(WithoutMnemonics(label->text()));
    }
}

void AnnounceValueChange(WindowImpl* impl) {
    if (impl == nullptr || impl->accessibleRole == AccessibleRole::None || impl->creator == nullptr ||
        !impl->widget)
        return;
    // With no reader listening the value is not even made; the first one made once a reader
    // listens is taken as known, so that a reader that starts hears only changes.
    if (!QAccessible::isActive()) {
        impl->announcedKnown = false;
        return;
    }
    std::string value = impl->creator->GetAccessibleValue();
    if (!impl->announcedKnown) {
        impl->announcedKnown = true;
        impl->announcedValue = std::move(value);
        return;
    }
    if (value == impl->announcedValue) return;
    // A reader that is told of every block speaks nothing else: a change within the interval
    // after the last announcement is told once, when the interval ends, as it then stands.
    const qint64 since = impl->announcedAt.isValid() ? impl->announcedAt.elapsed() : kAnnounceIntervalMs;
    if (since < kAnnounceIntervalMs) {
        if (!impl->announcePending) {
            impl->announcePending = true;
            QTimer::singleShot(static_cast<int>(kAnnounceIntervalMs - since), impl->widget, [impl] {
                impl->announcePending = false;
                AnnounceValueChange(impl);
            });
        }
        return;
    }
    impl->announcedAt.start();
    impl->announcedValue = std::move(value);
    QAccessibleEvent described(impl->widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

void AnnounceCheckedChange(QAbstractButton* button) {
    if (button == nullptr || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void NameMessageBoxParts(QMessageBox& box) {
    QString icon;
    switch (box.icon()) {
    case QMessageBox::Critical: icon = QString::fromStdString(Tr("MessageBox", "Error")); break;
    case QMessageBox::Question: icon = QString::fromStdString(Tr("MessageBox", "Question")); break;
    case QMessageBox::Warning: icon = QString::fromStdString(Tr("MessageBox", "Warning")); break;
    case QMessageBox::Information: icon = QString::fromStdString(Tr("MessageBox", "Information")); break;
    case QMessageBox::NoIcon: break;
    }
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text().isEmpty() && label->accessibleName().isEmpty() && !icon.isEmpty())
            label->setAccessibleName(icon);
    }
    for (QDialogButtonBox* row : box.findChildren<QDialogButtonBox*>())
        if (row->accessibleName().isEmpty()) row->setAccessibleName(QString::fromStdString(Tr("MessageBox", "Buttons")));
}

void RenewInterface(QWidget* w) {
    if (w == nullptr) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface != nullptr && dynamic_cast<DrawnWindowAccessible*>(iface) == nullptr &&
        dynamic_cast<PushButtonAccessible*>(iface) == nullptr &&
        dynamic_cast<DialogAccessible*>(iface) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}
