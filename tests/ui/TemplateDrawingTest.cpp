// SPDX-License-Identifier: GPL-3.0-or-later
// The templates' controls as they are drawn: whole values in the info panel, group box titles on
// their frame lines, drop-down lists as tall as the templates say. Run at 1x and, by a second
// CTest entry, with QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WindowImpl.h"

namespace {

QWidget* Widget(CDialog& dlg, int id) { return dlg.m_hWnd->Child(static_cast<UINT>(id))->widget; }

template <typename W>
W* FindByText(CDialog& dlg, const QString& text) {
    for (W* w : dlg.m_hWnd->widget->findChildren<W*>()) {
        if constexpr (std::is_same_v<W, QGroupBox>) {
            if (w->title() == text) return w;
        } else if (w->text() == text) {
            return w;
        }
    }
    return nullptr;
}

CRect Units(CDialog& dlg, int x, int y, int cx, int cy) {
    CRect rc(x, y, x + cx, y + cy);
    dlg.MapDialogRect(rc);
    return rc;
}

// The dialog as the screen shows it, read in logical pixels whatever the scale.
class Shot {
public:
    explicit Shot(QWidget* window) : m_image(window->grab().toImage()) {
        m_scale = m_image.devicePixelRatio();
        m_background = window->palette().color(QPalette::Window).lightness();
    }

    // One widget alone, without its siblings, over the window's background.
    static Shot Alone(QWidget* w) {
        const qreal scale = w->devicePixelRatioF();
        QImage image((QSizeF(w->size()) * scale).toSize(), QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(w->window()->palette().color(QPalette::Window));
        w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return Shot(image, w->window()->palette().color(QPalette::Window).lightness());
    }

    // Ink: clearly darker than the window's background anywhere inside the logical pixel.
    bool Ink(int x, int y) const {
        const int x0 = static_cast<int>(x * m_scale);
        const int y0 = static_cast<int>(y * m_scale);
        const int n = std::max(1, static_cast<int>(m_scale));
        for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx) {
                if (x0 + dx >= m_image.width() || y0 + dy >= m_image.height()) continue;
                if (QColor(m_image.pixel(x0 + dx, y0 + dy)).lightness() < m_background - 40) return true;
            }
        return false;
    }

    // Left- and rightmost ink columns within [x0, x1) over rows [y0, y1).
    std::optional<std::pair<int, int>> InkColumns(int x0, int x1, int y0, int y1) const {
        std::optional<std::pair<int, int>> span;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (Ink(x, y)) {
                    if (!span) span = std::pair{x, x};
                    span->second = x;
                    break;
                }
        return span;
    }

    std::optional<std::pair<int, int>> InkRows(int x0, int x1, int y0, int y1) const {
        std::optional<std::pair<int, int>> span;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Ink(x, y)) {
                    if (!span) span = std::pair{y, y};
                    span->second = y;
                    break;
                }
        return span;
    }

    // Share of the columns [x0, x1) of row y that are ink.
    double Coverage(int y, int x0, int x1) const {
        int ink = 0;
        for (int x = x0; x < x1; ++x) ink += Ink(x, y) ? 1 : 0;
        return x1 > x0 ? static_cast<double>(ink) / (x1 - x0) : 0.0;
    }

private:
    Shot(QImage image, int background)
        : m_image(std::move(image)), m_scale(m_image.devicePixelRatio()), m_background(background) {}

    QImage m_image;
    double m_scale = 1.0;
    int m_background = 0;
};

TEST(DialogFont, HasTheMetricsTheTemplatesWereLaidOutFor) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    const QFontInfo info(dlg.m_hWnd->widget->font());
    EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans"))
        << "install fonts-liberation2 (scripts/install-deps.sh)";
    EXPECT_EQ(info.pointSize(), 8);
    // Six pixels a horizontal unit at 96 dpi, as the templates' 8-point face has.
    if (dlg.m_hWnd->widget->logicalDpiX() == 96) {
        EXPECT_EQ(dlg.GetBaseUnits().cx, 6);
    }
}

// The widest texts a long take puts in each field: ten-thousand megabytes, a thousand hours, the
// largest time left the panel shows (a 32-bit count of seconds), the largest bitrate.
struct WidestValue {
    int id;
    const char* caption;
    const char* text;
    int right;   // the template's right edge, dialog units
};

const WidestValue kWidest[] = {
    {1022, "Time", "999:59:59", 249},
    {1023, "File size", "9999.99 MB", 249},
    {1025, "Current bitrate", "320 kbps", 249},
    {1020, "Average bitrate", "320 kbps", 249},
    {1021, "Time left on drive", "596523:14", 249},
};

TEST(InfoPanel, EachFieldShowsItsWidestTextOnOneLine) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    QWidget* window = dlg.m_hWnd->widget;
    for (const WidestValue& v : kWidest) dlg.SetDlgItemText(v.id, v.text);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const Shot shot(window);
    const CRect group = Units(dlg, 141, 1, 113, 62);

    for (const WidestValue& v : kWidest) {
        SCOPED_TRACE(v.text);
        auto* value = qobject_cast<QLabel*>(Widget(dlg, v.id));
        QLabel* caption = FindByText<QLabel>(dlg, QString::fromUtf8(v.caption));
        ASSERT_NE(value, nullptr);
        ASSERT_NE(caption, nullptr);
        const QFontMetrics fm(value->font());
        const int advance = fm.horizontalAdvance(QString::fromUtf8(v.text));
        const QRect r = value->geometry();

        // Right-aligned on the template's right edge, within the group box's frame.
        EXPECT_EQ(r.x() + r.width(), Units(dlg, v.right, 0, 0, 0).left);
        EXPECT_GE(r.width(), advance);
        EXPECT_GT(r.left(), group.left);
        // Clear of its caption's text.
        EXPECT_LT(caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()),
                  r.x() + r.width() - advance);

        // On screen: one line whose ink runs the text's whole width, ending at the right edge.
        const auto columns = shot.InkColumns(r.x() + r.width() - advance - 2, r.x() + r.width() + 2,
                                             r.top(), r.bottom() + 1);
        ASSERT_TRUE(columns.has_value());
        EXPECT_LE(columns->first, r.x() + r.width() - advance + 3) << "the text's start is missing";
        EXPECT_GE(columns->second, r.x() + r.width() - 4) << "the text's end is missing";
        const auto rows = shot.InkRows(r.x(), r.x() + r.width(), r.top(), r.bottom() + 1);
        ASSERT_TRUE(rows.has_value());
        EXPECT_LE(rows->second - rows->first + 1, fm.height()) << "more than one line";
    }
}

// Short texts keep the template's rectangle exactly.
TEST(InfoPanel, FieldsThatFitKeepTheTemplateRectangle) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    dlg.SetDlgItemText(1023, "9999.99 MB");
    dlg.SetDlgItemText(1023, "0.00 MB");
    const CRect expected = Units(dlg, 222, 20, 27, 8);
    EXPECT_EQ(Widget(dlg, 1023)->geometry(),
              QRect(expected.left, expected.top, expected.Width(), expected.Height()));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++nPaints;
        return false;
    }
};

// The recorder's template shown and painted, with the paints of the window and of the Info group
// box counted from then on.
class ShownPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dlg.Create(102));
        window = dlg.m_hWnd->widget;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        windowPaints.emplace(window);
        groupPaints.emplace(Widget(dlg, 1024));
    }

    CDialog dlg{102};
    QWidget* window = nullptr;
    std::optional<PaintCounter> windowPaints;
    std::optional<PaintCounter> groupPaints;
};

// A value text the program sets (four times a second while recording) repaints its field alone:
// not the window or the group box beneath it. The field's background is the window's.
TEST_F(ShownPanel, ANewValueRepaintsOnlyItsField) {
    QWidget* value = Widget(dlg, 1022);
    const PaintCounter valuePaints(value);
    dlg.SetDlgItemText(1022, "00:00:01");
    QCoreApplication::processEvents();
    EXPECT_GE(valuePaints.nPaints, 1);
    EXPECT_EQ(windowPaints->nPaints, 0) << "the window beneath the field was repainted";
    EXPECT_EQ(groupPaints->nPaints, 0) << "the group box beneath the field was repainted";

    const QImage image = window->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const auto at = [&](int x, int y) {
        return image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // The field's left end holds no ink of its right-aligned text; the window's colour shows
    // between the group box's frame and the field.
    const QRect r = value->geometry();
    EXPECT_EQ(at(r.left() + 1, r.top() + 1), at(r.left() - 3, r.top() + 1));
}

// Values set by a call queued for the UI thread (the panel's showings are) reach the screen as
// that call returns, each drawn as Qt's own repaint draws it.
TEST_F(ShownPanel, ValuesOfAQueuedCallAreOnScreenAsItReturns) {
    std::optional<QImage> screen;
    PostToUiThread([&] {
        dlg.SetDlgItemText(1022, "01:23:45");
        dlg.SetDlgItemText(1023, "1.23 MB");
    });
    PostToUiThread([&] { screen = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage(); });
    ASSERT_TRUE(ServeUiCallsUntil([&] { return screen.has_value(); }, 5000));
    EXPECT_EQ(windowPaints->nPaints, 0);
    EXPECT_EQ(groupPaints->nPaints, 0);
    const QImage full = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = screen->convertToFormat(QImage::Format_RGB32);
    // The offscreen screen's grab is in logical pixels; a scaled window's compares no pixel.
    if (full.devicePixelRatio() != 1.0) return;
    ASSERT_EQ(shown.size(), full.size());
    for (const int id : {1022, 1023}) {
        SCOPED_TRACE(id);
        const QRect px = Widget(dlg, id)->geometry();
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x)
                ASSERT_EQ(shown.pixel(x, y), full.pixel(x, y))
                    << "pixel (" << x << ", " << y << ") on screen differs from a full paint";
    }
}

struct GroupCase {
    UINT dialog;
    const char* title;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << "dialog " << c.dialog << " " << c.title; }

class GroupBoxTitle : public ::testing::TestWithParam<GroupCase> {};

// The frame's top line runs through the title's band, breaks for the title, and crosses no
// control of the box; nothing else draws a line across the box's rows of controls.
TEST_P(GroupBoxTitle, SitsOnTheFrameLineWhichCrossesNoText) {
    const GroupCase& c = GetParam();
    CDialog dlg(c.dialog);
    ASSERT_TRUE(dlg.Create(c.dialog));
    QWidget* window = dlg.m_hWnd->widget;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QGroupBox* box = FindByText<QGroupBox>(dlg, QString::fromUtf8(c.title));
    ASSERT_NE(box, nullptr);
    const Shot shot = Shot::Alone(box);
    // The frame alone: the title drawn in the background's colour.
    const QPalette palette = box->palette();
    QPalette hidden = palette;
    hidden.setColor(QPalette::WindowText, window->palette().color(QPalette::Window));
    box->setPalette(hidden);
    const Shot frame = Shot::Alone(box);
    box->setPalette(palette);
    const QRect g = box->geometry();
    const QFontMetrics fm(box->font());
    const int titleWidth = fm.horizontalAdvance(QString::fromUtf8(c.title));

    // Rows drawn as a line: ink along the box's width right of where any title could end.
    const int lineFrom = 3 * titleWidth;
    const int lineTo = g.width() - 3;
    std::vector<int> lineRows;
    for (int y = 0; y < g.height(); ++y)
        if (frame.Coverage(y, lineFrom, lineTo) > 0.9) lineRows.push_back(y);
    ASSERT_FALSE(lineRows.empty()) << "no frame line found";
    const int top = lineRows.front();

    // The title's ink sits across the top line, and the line breaks under the title.
    const auto titleRows = shot.InkRows(2, titleWidth, 0, top + fm.height());
    ASSERT_TRUE(titleRows.has_value());
    EXPECT_LT(titleRows->first, top);
    EXPECT_GT(titleRows->second, top);
    const auto titleColumns = shot.InkColumns(2, lineFrom, 0, top);
    ASSERT_TRUE(titleColumns.has_value());
    EXPECT_EQ(frame.Coverage(top, titleColumns->first, titleColumns->second + 1), 0.0)
        << "the line runs through the title";
    EXPECT_GT(frame.Coverage(top, 0, titleColumns->first), 0.0) << "no line left of the title";

    // Every control inside the box keeps clear of every line row.
    int controls = 0;
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == box || !g.contains(w->geometry())) continue;
        ++controls;
        const QRect r = w->geometry().translated(-g.topLeft());
        for (int y : lineRows)
            EXPECT_TRUE(y < r.top() || y > r.bottom())
                << "a line at row " << y << " crosses the control at " << r.x() << "," << r.y()
                << " (" << w->metaObject()->className() << ")";
    }
    EXPECT_GT(controls, 4);
}

INSTANTIATE_TEST_SUITE_P(Templates, GroupBoxTitle,
                         ::testing::Values(GroupCase{102, "Info"}, GroupCase{129, "LAME"}),
                         [](const auto& p) { return std::string(p.param.title); });

struct DropCase {
    int id;
    int entries;
    int current;
    const char* name;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedList : public ::testing::TestWithParam<DropCase> {};

// The list opens under its box, no taller than the template's height less the closed box, showing
// as many whole entries as fit there.
TEST_P(DroppedList, OpensBelowTheBoxWithTheTemplatesHeight) {
    const DropCase& c = GetParam();
    CDialog dlg(129);
    ASSERT_TRUE(dlg.Create(129));
    QWidget* window = dlg.m_hWnd->widget;
    window->move(40, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* combo = qobject_cast<QComboBox*>(Widget(dlg, c.id));
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < c.entries; ++i) combo->addItem(QStringLiteral("Entry %1").arg(i));
    combo->setCurrentIndex(c.current);

    combo->showPopup();
    QWidget* popup = combo->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const int dropped = Units(dlg, 0, 0, 0, 128).Height();
    const QPoint boxBottom = combo->mapToGlobal(QPoint(0, combo->height()));
    const QRect list = popup->frameGeometry();
    EXPECT_GE(list.top(), boxBottom.y() - 1) << "the list opens over or above its box";
    EXPECT_LE(list.height(), dropped - combo->height() + 4);

    const int entry = combo->view()->sizeHintForRow(0);
    ASSERT_GT(entry, 0);
    const int shown = combo->view()->viewport()->height() / entry;
    EXPECT_EQ(shown, std::min(c.entries, (dropped - combo->height()) / entry));
    EXPECT_LT(shown, c.entries);
    combo->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Options, DroppedList,
                         ::testing::Values(DropCase{1007, 14, 8, "BitrateAt128"},
                                           DropCase{1012, 17, 0, "PresetAtNone"},
                                           DropCase{1012, 17, 16, "PresetAtStudio"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// WCAG's relative luminance and contrast ratio, measured here on the pixels drawn.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

// The luminance of a button's face: the median over its rectangle less the frame, so the text
// drawn on it does not count.
double FaceLuminance(QWidget* button) {
    const QImage image = button->grab().toImage();
    const QRect face = image.rect().adjusted(4, 4, -4, -4);
    std::vector<double> values;
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x) values.push_back(Luminance(image.pixelColor(x, y)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct PaletteCase {
    const char* name;
    // Window, WindowText, Button, ButtonText, Highlight, HighlightedText; none: the style's own.
    std::optional<std::array<QRgb, 6>> colours;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class CheckedButton : public ::testing::TestWithParam<PaletteCase> {};

}  // namespace

// A checked Rec or Pause is plainly unlike an unchecked one: their faces differ by at least 3:1,
// what WCAG asks of the parts of a control that tell its state.
TEST_P(CheckedButton, StandsOutFromAnUncheckedOne) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create(102));
    if (const auto& c = GetParam().colours) {
        QPalette pal = dlg.m_hWnd->widget->palette();
        const QPalette::ColorRole roles[] = {QPalette::Window,    QPalette::WindowText,
                                             QPalette::Button,    QPalette::ButtonText,
                                             QPalette::Highlight, QPalette::HighlightedText};
        for (std::size_t i = 0; i < std::size(roles); ++i) pal.setColor(roles[i], QColor::fromRgb((*c)[i]));
        pal.setColor(QPalette::Base, QColor::fromRgb((*c)[0]));
        pal.setColor(QPalette::Text, QColor::fromRgb((*c)[1]));
        dlg.m_hWnd->widget->setPalette(pal);
    }
    dlg.m_hWnd->widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.m_hWnd->widget));
    for (int id : {1005, 1003}) {
        auto* button = qobject_cast<QAbstractButton*>(Widget(dlg, id));
        const double up = FaceLuminance(button);
        button->click();
        const double down = FaceLuminance(button);
        const double ratio = Contrast(up, down);
        std::printf("%s, %s: face luminance up %.3f, down %.3f, contrast %.2f:1\n", GetParam().name,
                    button->text().toUtf8().constData(), up, down, ratio);
        EXPECT_GE(ratio, 3.0) << button->text().toStdString() << " checked is hardly unlike unchecked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, CheckedButton,
    ::testing::Values(
        PaletteCase{"Default", std::nullopt},
        // qt6ct's "darker" colour scheme.
        PaletteCase{"Dark", std::array<QRgb, 6>{0xff222020, 0xffffffff, 0xff424245, 0xffffffff,
                                                0xff12608a, 0xfff9f9f9}},
        PaletteCase{"HighContrast", std::array<QRgb, 6>{0xff000000, 0xffffffff, 0xff000000,
                                                        0xffffffff, 0xff1aebff, 0xff000000}}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

// The application mirrored, as -reverse or a right-to-left locale makes it, while it lives.
class RightToLeft {
public:
    RightToLeft() { QGuiApplication::setLayoutDirection(Qt::RightToLeft); }
    ~RightToLeft() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
    RightToLeft(const RightToLeft&) = delete;
    RightToLeft& operator=(const RightToLeft&) = delete;
};

// The text drawn inside area of w: the smallest part of the grab holding every dark pixel,
// turned into ink (black) and paper (white).
QImage TextInk(QWidget* w, const QRect& area) {
    const QImage image = w->grab().toImage().copy(area);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 100) ink |= QRect(x, y, 1, 1);
    QImage text(ink.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            text.setPixel(x, y, image.pixelColor(ink.x() + x, ink.y() + y).lightness() < 100 ? 0 : 255);
    return text;
}

// The text as written, left to right, in w's font: its ink as TextInk gives it.
QImage WrittenInk(QWidget* w, const QString& text) {
    const QFontMetrics metrics(w->font());
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setLayoutDirection(Qt::LeftToRight);
    p.setFont(w->font());
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter | Qt::AlignAbsolute, text);
    p.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 100) ink |= QRect(x, y, 1, 1);
    QImage written(ink.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            written.setPixel(x, y, image.pixelColor(ink.x() + x, ink.y() + y).lightness() < 100 ? 0 : 255);
    return written;
}

QString TextOf(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    return {};
}

// Where a control draws its text: a list's edit field, or the control less its frame.
QRect TextArea(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    }
    if (qobject_cast<QLabel*>(w) != nullptr) return w->rect();
    return w->rect().adjusted(3, 3, -3, -3);
}

struct Mirrored {
    int templateId;
    std::vector<int> textIds;   // controls whose text a right-to-left paragraph would reorder
};

void PrintTo(const Mirrored& c, std::ostream* os) { *os << c.templateId; }

class MirroredDialog : public ::testing::TestWithParam<Mirrored> {};

}  // namespace

// Mirrored, a template's window is laid out from the right: every control where its mirror image
// is, each text still reading as written ("128 kbps", "Options..."), in the templates' font.
TEST_P(MirroredDialog, PlacesControlsMirroredWithTextsInTheirOwnOrder) {
    const Mirrored c = GetParam();
    CDialog plain(static_cast<UINT>(c.templateId));
    ASSERT_TRUE(plain.Create(static_cast<UINT>(c.templateId)));
    plain.m_hWnd->widget->setLayoutDirection(Qt::LeftToRight);   // stays so while mirrored below
    const RightToLeft mirrored;
    CDialog reversed(static_cast<UINT>(c.templateId));
    ASSERT_TRUE(reversed.Create(static_cast<UINT>(c.templateId)));
    for (CDialog* dlg : {&plain, &reversed}) {
        // The lists get an entry each, as the Options dialog fills them.
        for (const auto& [id, entry] : {std::pair{1007, "128 kbps"}, {1008, "44100 Hz"}, {1009, "320 kbps"}}) {
            if (dlg->m_hWnd->Child(static_cast<UINT>(id)) == nullptr) continue;
            CComboBox list;
            ASSERT_TRUE(list.Attach(dlg->m_hWnd->Child(static_cast<UINT>(id))));
            list.AddString(entry);
            list.SetCurSel(0);
            list.Detach();
        }
        dlg->m_hWnd->widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->m_hWnd->widget));
    }

    const int width = plain.m_hWnd->widget->width();
    ASSERT_EQ(reversed.m_hWnd->widget->width(), width);
    EXPECT_EQ(reversed.m_hWnd->widget->font(), plain.m_hWnd->widget->font());
    ASSERT_EQ(plain.m_hWnd->children.size(), reversed.m_hWnd->children.size());
    for (std::size_t i = 0; i < plain.m_hWnd->children.size(); ++i) {
        const QRect a = plain.m_hWnd->children[i]->widget->geometry();
        const QRect b = reversed.m_hWnd->children[i]->widget->geometry();
        const QRect mirror(width - a.x() - a.width(), a.y(), a.width(), a.height());
        EXPECT_EQ(b, mirror) << "control " << plain.m_hWnd->children[i]->id << " (#" << i << ")";
    }
    for (int id : c.textIds) {
        QWidget* b = reversed.m_hWnd->Child(static_cast<UINT>(id))->widget;
        const QImage written = WrittenInk(b, TextOf(b));
        const QImage shown = TextInk(b, TextArea(b));
        ASSERT_FALSE(written.isNull()) << id;
        // The same glyphs in the same order; a glyph may land a fraction of a pixel apart.
        ASSERT_LE(std::abs(shown.width() - written.width()), 2) << "control " << id;
        const auto ink = [](const QImage& image, int x, int y) {
            return x >= 0 && x < image.width() && qGray(image.pixel(x, y)) == 0;
        };
        int inked = 0, unmatched = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (!ink(shown, x, y)) continue;
                ++inked;
                if (!ink(written, x - 1, y) && !ink(written, x, y) && !ink(written, x + 1, y)) ++unmatched;
            }
        const double share = inked > 0 ? static_cast<double>(unmatched) / inked : 1.0;
        std::printf("control %d: %.0f%% of the text's ink has none within a pixel unmirrored\n", id, 100 * share);
        EXPECT_LT(share, 0.2) << "control " << id << " reads in another order mirrored";
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, MirroredDialog,
                         ::testing::Values(Mirrored{102, {1004}}, Mirrored{129, {1007, 1008, 1009}}),
                         [](const auto& p) { return "Dialog" + std::to_string(p.param.templateId); });
