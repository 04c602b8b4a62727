// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/TemplateWidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <algorithm>

#include "platform/ui/WindowImpl.h"

QFont TemplateDialogFont(int points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const QString& face : {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}) {
        if (QFontDatabase::hasFamily(face)) {
            font = QFont(face);
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points > 0 ? points : 8);
    return font;
}

// ---- group box --------------------------------------------------------------------------------

namespace {

constexpr int kTitleGap = 2;   // pixels of broken line either side of the title

}  // namespace

TemplateGroupBox::TemplateGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect TemplateGroupBox::TitleRect() const {
    if (title().isEmpty()) return {};
    const QFontMetrics fm = fontMetrics();
    const QString shown = QString(title()).remove(QLatin1Char('&'));
    // Inset by one average character from the frame's left edge, as a dialog's group box is.
    return QRect(fm.averageCharWidth() + kTitleGap, 0, fm.horizontalAdvance(shown), fm.height());
}

int TemplateGroupBox::FrameTop() const { return fontMetrics().height() / 2; }

void TemplateGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect title = TitleRect();
    // Drawn here, not by the style: styles that put the title above the frame (Fusion does) also
    // move the frame's top line down by a title's height.
    p.save();
    if (!title.isEmpty())
        p.setClipRegion(QRegion(rect()).subtracted(QRegion(title.adjusted(-kTitleGap, 0, kTitleGap, 0))));
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor window = palette().color(QPalette::Window);
    const QRect frame(0, FrameTop(), width() - 1, height() - FrameTop() - 1);
    p.setPen(window.darker(140));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    p.restore();
    if (!title.isEmpty())
        style()->drawItemText(&p, title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                              palette(), isEnabled(), this->title(), QPalette::WindowText);
}

// ---- drop-down list ---------------------------------------------------------------------------

namespace {

// Styles that open the list over the current entry (Fusion does) ignore the list's height and may
// open it above the dialog; this one opens it below the box, maxVisibleItems tall.
class DropBelowStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* DropBelow() {
    static QPointer<DropBelowStyle> style;
    if (!style) {
        style = new DropBelowStyle;
        style->setParent(qApp);   // lives as long as the application's widgets
    }
    return style;
}

}  // namespace

TemplateComboBox::TemplateComboBox(int droppedHeight, QWidget* parent)
    : QComboBox(parent), m_droppedHeight(droppedHeight) {
    setStyle(DropBelow());
    setMaxVisibleItems(VisibleEntries());
}

int TemplateComboBox::VisibleEntries() const {
    int entry = count() > 0 ? view()->sizeHintForRow(0) : 0;
    if (entry <= 0) entry = fontMetrics().height() + 2;
    return std::max(1, (m_droppedHeight - sizeHint().height()) / entry);
}

void TemplateComboBox::showPopup() {
    setMaxVisibleItems(VisibleEntries());
    QComboBox::showPopup();
}

// ---- one-line static text ---------------------------------------------------------------------

void FitOneLineText(WindowImpl* impl) {
    if (impl == nullptr || impl->templateRect.isEmpty()) return;
    auto* label = qobject_cast<QLabel*>(impl->widget.data());
    if (label == nullptr || label->wordWrap()) return;
    const QRect r = impl->templateRect;
    const QString shown = label->text();
    const int needed =
        std::max(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(shown));
    const int width = std::max(r.width(), needed);
    const Qt::Alignment align = label->alignment() & Qt::AlignHorizontal_Mask;
    int left = r.left();
    if (align & Qt::AlignRight)
        left = r.left() + r.width() - width;
    else if (align & Qt::AlignHCenter)
        left = r.left() - (width - r.width()) / 2;
    label->setGeometry(left, r.top(), width, r.height());
}
