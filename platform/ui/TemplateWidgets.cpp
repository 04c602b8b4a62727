// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/TemplateWidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/ui/Accessibility.h"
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

// ---- push-like buttons ------------------------------------------------------------------------

TemplatePushLikeButton::TemplatePushLikeButton(const QString& text, bool bRadio, QWidget* parent)
    : QPushButton(text, parent), m_bRadio(bRadio) {}

void TemplatePushLikeButton::SetChecked(bool bChecked) {
    if (bChecked == m_bChecked) return;
    m_bChecked = bChecked;
    update();
    AnnounceWhenIdle();
}

void TemplatePushLikeButton::AnnounceWhenIdle() {
    if (m_bAnnouncePending) return;
    m_bAnnouncePending = true;
    QTimer::singleShot(0, this, [this] {
        m_bAnnouncePending = false;
        if (m_bAnnounced == m_bChecked) return;
        m_bAnnounced = m_bChecked;
        AnnounceCheckedChange(this);
    });
}

void TemplatePushLikeButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (m_bChecked) {
        option.state |= QStyle::State_On;
        option.palette = CheckedFacePalette(option.palette);
    }
    p.drawControl(QStyle::CE_PushButton, option);
}

namespace {

double RelativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A face this far from the unchecked one stays plainly unlike it once the style's gradient and
// the text are drawn over it (WCAG's ratio for text).
constexpr double kPlainContrast = 4.5;

QColor MostContrasting(const QColor& against, std::initializer_list<QColor> candidates) {
    QColor best = *candidates.begin();
    for (const QColor& c : candidates)
        if (ContrastRatio(c, against) > ContrastRatio(best, against)) best = c;
    return best;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette CheckedFacePalette(const QPalette& palette) {
    QPalette checked = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor face = palette.color(group, QPalette::Button);
        const QColor faceText = palette.color(group, QPalette::ButtonText);
        // The highlight's hue, darkened on a light face or lightened on a dark one until it stands
        // out; where it cannot, the text colour.
        const bool bLightFace = RelativeLuminance(face) > RelativeLuminance(faceText);
        QColor down = palette.color(group, QPalette::Highlight);
        for (int i = 0; i < 12 && ContrastRatio(down, face) < kPlainContrast; ++i)
            down = bLightFace ? down.darker(115) : down.lighter(115);
        if (ContrastRatio(down, face) < kPlainContrast) down = faceText;
        checked.setColor(group, QPalette::Button, down);
        checked.setColor(group, QPalette::ButtonText,
                         MostContrasting(down, {palette.color(group, QPalette::HighlightedText), faceText, face}));
    }
    return checked;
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
    // Inset by one average character from the frame's leading edge, as a dialog's group box is.
    return QStyle::visualRect(layoutDirection(), rect(),
                              QRect(fm.averageCharWidth() + kTitleGap, 0, fm.horizontalAdvance(shown), fm.height()));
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

// ---- texts in their own direction --------------------------------------------------------------

namespace {

// A mirrored window lays its controls out from the right, but each text still reads in its own
// direction: the painter's direction (the widget's, which places the text) would otherwise make
// an English text a right-to-left paragraph, "kbps 128" for "128 kbps". The alignment the styles
// hand over is already visual.
class OwnDirectionTextStyle : public QProxyStyle {
public:
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal,
                      bool enabled, const QString& text, QPalette::ColorRole textRole) const override {
        const Qt::LayoutDirection was = painter->layoutDirection();
        painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
        painter->setLayoutDirection(was);
    }
};

// One style of kind S for the whole application, made at first use; it lives as long as the
// application's widgets.
template <class S>
QStyle* ApplicationStyle() {
    static QPointer<S> style;
    if (!style) {
        style = new S;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

QStyle* OwnDirectionText() { return ApplicationStyle<OwnDirectionTextStyle>(); }

// ---- drop-down list ---------------------------------------------------------------------------

namespace {

constexpr int kBoxFrame = 2;   // pixels of the closed box's frame each side

// Styles that open the list over the current entry (Fusion does) ignore the list's height and may
// open it above the dialog; this one opens it below the box, maxVisibleItems tall. The closed
// box's arrow is a scroll bar's width, as in the templates' drop-down lists, and its text runs
// from the frame to the arrow: the styles' wider arrow and margins clip entries the templates'
// boxes were sized to show.
class DropBelowStyle : public OwnDirectionTextStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return OwnDirectionTextStyle::styleHint(hint, option, widget, returnData);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl sub, const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control != CC_ComboBox || box == nullptr || box->editable ||
            (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField))
            return OwnDirectionTextStyle::subControlRect(control, option, sub, widget);
        const QRect inner =
            option->rect.adjusted(kBoxFrame, kBoxFrame, -kBoxFrame, -kBoxFrame);
        const int arrow = std::min(pixelMetric(PM_ScrollBarExtent, option, widget), inner.width());
        const QRect r = sub == SC_ComboBoxArrow
                            ? QRect(inner.right() + 1 - arrow, inner.top(), arrow, inner.height())
                            : QRect(inner.left(), inner.top(), inner.width() - arrow, inner.height());
        return visualRect(option->direction, option->rect, r);
    }
};

QStyle* DropBelow() { return ApplicationStyle<DropBelowStyle>(); }

}  // namespace

TemplateComboBox::TemplateComboBox(int droppedHeight, QWidget* parent)
    : QComboBox(parent), m_droppedHeight(droppedHeight) {
    setStyle(DropBelow());
    setMaxVisibleItems(VisibleEntries());
    // A reader reaches the entries through the list whether it is open or not, and its action on
    // an entry selects it there; with the list closed nothing else would make that the choice.
    connect(view()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (view()->isVisible()) return;
        const QModelIndexList chosen = view()->selectionModel()->selectedIndexes();
        if (chosen.isEmpty() || chosen.front().row() == currentIndex()) return;
        const int row = chosen.front().row();
        setCurrentIndex(row);
        emit activated(row);
        emit textActivated(itemText(row));
    });
}

int TemplateComboBox::VisibleEntries() const {
    int entry = count() > 0 ? view()->sizeHintForRow(0) : 0;
    if (entry <= 0) entry = fontMetrics().height() + 2;
    return std::max(1, (m_droppedHeight - sizeHint().height()) / entry);
}

void TemplateComboBox::showPopup() {
    setMaxVisibleItems(VisibleEntries());
    // The open list is at least as wide as its widest entry, so that none is elided.
    QAbstractItemView* list = view();
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, list->sizeHintForIndex(model()->index(i, modelColumn())).width());
    const int scrollBar = count() > maxVisibleItems() ? list->verticalScrollBar()->sizeHint().width() : 0;
    list->setMinimumWidth(widest + 2 * list->frameWidth() + scrollBar);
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
    const Qt::Alignment align =
        QStyle::visualAlignment(label->layoutDirection(), label->alignment()) & Qt::AlignHorizontal_Mask;
    int left = r.left();
    if (align & Qt::AlignRight)
        left = r.left() + r.width() - width;
    else if (align & Qt::AlignHCenter)
        left = r.left() - (width - r.width()) / 2;
    label->setGeometry(left, r.top(), width, r.height());
}
