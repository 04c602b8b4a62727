// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPushButton>
#include <optional>

#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/WindowImpl.h"

namespace {

QString WithoutMnemonics(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Every push button, checkable or not, reads as a push button; a checked one is pressed. Qt's own
// interface makes a checkable push button a check box.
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
        s.pressed = Button()->isDown() || Button()->isChecked();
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
        if (widget()->isEnabled()) Button()->click();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A window the program draws itself: the role and name it set, the value it reports. AT-SPI
// carries text values only for windows with a numeric one, so the value is the description too.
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

// A dialog made from a template is a dialog, named by its caption; Qt makes a plain window a filler.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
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
    }
}

void AnnounceValueChange(WindowImpl* impl) {
    // Kept up to date whether or not a reader listens: Qt drops the events when none does.
    if (impl == nullptr || impl->accessibleRole == AccessibleRole::None || impl->creator == nullptr ||
        !impl->widget)
        return;
    std::string value = impl->creator->GetAccessibleValue();
    if (value == impl->announcedValue) return;
    impl->announcedValue = std::move(value);
    QAccessibleValueChangeEvent changed(impl->widget, QString::fromStdString(impl->announcedValue));
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent described(impl->widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

void AnnouncePressedChange(QAbstractButton* button) {
    if (button == nullptr || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.pressed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void RenewInterface(QWidget* w) {
    if (w == nullptr) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface != nullptr && dynamic_cast<DrawnWindowAccessible*>(iface) == nullptr &&
        dynamic_cast<PushButtonAccessible*>(iface) == nullptr &&
        dynamic_cast<DialogAccessible*>(iface) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}
