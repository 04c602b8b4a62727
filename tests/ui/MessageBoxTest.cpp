// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes on a 640 x 480 screen: every box fits and shows its whole text, or a long line
// shortened in the middle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/App.h"
#include "platform/ui/MessageBoxText.h"

namespace {

// A name of exactly 259 bytes (without the quotes) under /tmp.
std::string NameOf259Bytes(const std::string& piece) {
    // The prefix of 5 bytes, padding up to 255 and the 4 of ".mp3" make 259. Pieces are added
    // whole, so a multi-byte character is not cut: "recordings/" (11 bytes) fits 22 times,
    // reaching 247, and 8 bytes of 'x' fill the rest.
    std::string name = "/tmp/";
    while (name.size() + piece.size() <= 259 - 4) name += piece;
    while (name.size() < 259 - 4) name += 'x';
    return name + ".mp3";
}

struct Seen {
    bool shown = false;
    QRect frame;
    QRect screen;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int labelWidth = 0;
    int widestLine = 0;
};

// Shows text through the installed presenter and looks at the box while it is open.
Seen Show(const std::string& text) {
    // AfxMessageBox does not return until the box is closed, so the looking is done from a timer
    // that fires while the box waits. If no visible box is found, seen keeps its initial values,
    // with shown false.
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            // Qt's own object name for the text label, used because QMessageBox has no accessor
            // for it.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            seen.shown = label != nullptr;
            seen.frame = box->frameGeometry();
            seen.screen = box->screen()->availableGeometry();
            seen.text = box->text();
            seen.format = box->textFormat();
            if (label != nullptr) {
                seen.labelWidth = label->contentsRect().width();
                // The lines as the label's word wrap lays them out in its width.
                QTextOption option;
                option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
                // QTextLayout does not break a line at '\n', so each paragraph is laid out by
                // itself, as the label shows them.
                for (const QString& paragraph : label->text().split(u'\n')) {
                    QTextLayout layout(paragraph, label->font());
                    layout.setTextOption(option);
                    layout.beginLayout();
                    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                        line.setLineWidth(seen.labelWidth);
                        // Rounded up, so a line of 300.2 pixels counts as 301 and fails against a
                        // label of 300.
                        seen.widestLine = std::max(seen.widestLine, static_cast<int>(std::ceil(line.naturalTextWidth())));
                    }
                    layout.endLayout();
                }
            }
            // Ends the modal call. The click comes even when the label was missing, so that the
            // caller fails on shown instead of waiting for the box to close.
            box->buttons().front()->click();
        }
    });
    poll.start(5);
    // The timer is already running here because AfxMessageBox blocks. The presenter is taken out
    // again afterwards so that it does not stay installed for other tests.
    InstallUiMessageBox();
    AfxMessageBox(text.c_str(), MB_ICONERROR);
    SetMessageBoxPresenter(nullptr);
    poll.stop();
    return seen;
}

// Breaks added to fit the box are removed from both sides of a comparison, which then checks the
// remaining characters and their order.
QString WithoutLineBreaks(QString text) { return text.remove(u'\n'); }

struct FitCase {
    const char* name;
    std::string text;
    bool wordsFit;   // no run between two places a line may break is wider than the box
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxFit : public testing::TestWithParam<FitCase> {};

TEST_P(MessageBoxFit, FitsTheScreenAndShowsTheWholeText) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 480))
        << "the test runs on the 640 x 480 offscreen screen";
    const std::string& text = GetParam().text;
    const Seen seen = Show(text);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.screen.contains(seen.frame)) << "box " << seen.frame.x() << "," << seen.frame.y()
                                                  << " " << seen.frame.width() << "x" << seen.frame.height();
    EXPECT_LE(seen.widestLine, seen.labelWidth) << "a line is cut off";
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(WithoutLineBreaks(seen.text), WithoutLineBreaks(QString::fromUtf8(text.c_str())));
    // Where the words fit, the label's own wrapping is enough, so the text must come back without
    // a single added break.
    if (GetParam().wordsFit) {
        EXPECT_EQ(seen.text, QString::fromUtf8(text.c_str())) << "a line broken that the box wraps";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxFit,
    testing::Values(
        FitCase{"short", "No capture device\n\nThe program will be terminated", true},
        FitCase{"name_of_259_bytes_in_folders",
                "\"" + NameOf259Bytes("recordings/") + "\" cannot be opened for writing:\nNo such file or directory",
                true},
        FitCase{"library_search",
                "The encoder library lame_enc.dll was not found in /usr/lib/x86_64-linux-gnu/tapvox, "
                "/usr/local/lib/tapvox, /opt/tapvox-1.0/lib/x86_64-linux-gnu or the build directory "
                "/tmp/tapvox-build-XXXXXX/lame_enc.\n\nThe program will be terminated",
                true},
        FitCase{"name_of_259_bytes_without_a_break",
                "\"" + NameOf259Bytes("n") + "\" cannot be opened for writing:\nNo such file or directory", false},
        FitCase{"name_of_259_bytes_in_three_byte_characters",
                "\"" + NameOf259Bytes("\xe9\x8c\xb2") + "\" cannot be recorded:\nthe capture device does not start",
                false},
        FitCase{"name_that_looks_like_markup",
                "\"<b>take</b>&amp;.mp3\" cannot be opened for writing:\nPermission denied", true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(MessageBoxFit, TextTooTallForTheScreenKeepsTheStartAndEndOfEachLine) {
    const QString name = QString::fromStdString(NameOf259Bytes("n"));
    QStringList lines;
    // Twelve such lines, once wrapped, are too tall for the screen, so text has to be dropped. The
    // leading number ties what is shown back to its source line.
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("%1 %2").arg(i).arg(name);
    const std::string text = lines.join(u'\n').toStdString();

    const Seen seen = Show(text);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.screen.contains(seen.frame));
    EXPECT_LE(seen.widestLine, seen.labelWidth);
    const QStringList shown = seen.text.split(u'\n');
    // Shortening keeps one shown line for each source line. The loop below indexes both lists by
    // i, so a different count has to stop the test here.
    ASSERT_EQ(shown.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("%1 /tmp/n").arg(i))) << shown[i].toStdString();
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("nx.mp3")) || shown[i].endsWith(QStringLiteral("n.mp3")))
            << shown[i].toStdString();
        // U+2026 is the ellipsis that stands for the dropped middle.
        EXPECT_TRUE(shown[i].contains(QChar(0x2026))) << shown[i].toStdString();
    }
}

// A reader hears every word whole: the text is broken only inside runs with no place a line may
// break that are wider than the box, never inside a character.
TEST(MessageBoxFit, BreaksOnlyRunsWiderThanTheBoxAndNeverInsideACharacter) {
    const QFontMetrics metrics(QApplication::font());
    // Measured in the current font instead of being given in pixels, so the cases do not hang on
    // one face: a run such as "recordings/" fits this width, while sixty n's do not.
    const int width = metrics.horizontalAdvance(QStringLiteral("/tmp/recordings/record"));
    struct Case {
        const char* name;
        QString line;
        bool broken;
    } const cases[] = {
        {"folders", QStringLiteral("/tmp/recordings/recordings/take.mp3"), false},
        {"words", QStringLiteral("cannot be opened for writing: No such file or directory"), false},
        {"no_break", QString(60, u'n'), true},
        {"letters_in_surrogate_pairs", QString::fromUtf8("\xf0\x9d\x90\xa7").repeated(40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = FitMessageText(c.line, metrics, width, 10000);
        const QStringList pieces = fitted.split(u'\n');
        EXPECT_EQ(pieces.size() > 1, c.broken) << fitted.toStdString();
        EXPECT_EQ(pieces.join(QString()), c.line);
        for (const QString& piece : pieces) {
            // A line left whole may be wider than width, since wrapping at its ordinary break
            // places is left to the label; 100000 is just a bound it does not reach.
            EXPECT_LE(metrics.horizontalAdvance(piece), c.broken ? width : 100000) << piece.toStdString();
            // A letter of the surrogate case takes two UTF-16 units, so a piece that ended in the
            // first of them would have cut the pair.
            EXPECT_FALSE(piece.back().isHighSurrogate()) << "split inside a character";
        }
    }
}

}  // namespace

namespace {

// Ink of an image: the pixels clearly darker than its paper, as black on white, cropped to them.
QImage Ink(const QImage& image) {
    // Starts empty and grows by union with each dark pixel. Cropping to it drops the position on
    // the paper, so two drawings can be compared from their own top left corners. An image with no
    // dark pixel gives a null result.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 100) ink |= QRect(x, y, 1, 1);
    QImage out(ink.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            out.setPixel(x, y, image.pixelColor(ink.x() + x, ink.y() + y).lightness() < 100 ? 0 : 255);
    return out;
}

}  // namespace

// Mirrored (-reverse, a right-to-left locale), a box is laid out from the right, its icon right of
// its text, and its text reads as written: "Replace "take.mp3"?", not "?Replace "take.mp3"".
TEST(MessageBoxMirrored, PutsTheIconRightAndReadsTheTextAsWritten) {
    const QString text = QStringLiteral("Replace \"take.mp3\"?");
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    bool shown = false;
    QRect icon, label;
    QImage ink;
    QFont font;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            auto* textLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            auto* iconLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
            if (textLabel == nullptr || iconLabel == nullptr) continue;
            shown = true;
            icon = iconLabel->geometry();
            label = textLabel->geometry();
            font = textLabel->font();
            // The picture has to be taken while the box is open, because the click that follows
            // closes it.
            ink = Ink(textLabel->grab().toImage());
            box->buttons().front()->click();
        }
    });
    poll.start(5);
    InstallUiMessageBox();
    AfxMessageBox(text.toUtf8().constData(), MB_ICONERROR);
    SetMessageBoxPresenter(nullptr);
    poll.stop();
    // Restored before the first assertion, because a failing ASSERT returns from the test at once
    // and would leave later tests mirrored.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(shown);
    EXPECT_GE(icon.left(), label.right()) << "the icon is not right of the text";

    const QFontMetrics metrics(font);
    // The reference picture: the same text in the label's font, drawn left to right, with 8 spare
    // pixels in each direction so that glyphs at the edge are not cut off.
    QImage written(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    written.fill(Qt::white);
    QPainter p(&written);
    p.setLayoutDirection(Qt::LeftToRight);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(written.rect(), Qt::AlignCenter | Qt::AlignAbsolute, text);
    p.end();
    const QImage expected = Ink(written);
    ASSERT_LE(std::abs(ink.width() - expected.width()), 2);
    int inked = 0, unmatched = 0;
    for (int y = 0; y < std::min(ink.height(), expected.height()); ++y)
        for (int x = 0; x < ink.width(); ++x) {
            if (qGray(ink.pixel(x, y)) != 0) continue;
            ++inked;
            bool near = false;
            // A dark pixel counts as matched if the reference has one on the same row at most one
            // column away, since a glyph may land a fraction of a pixel apart.
            for (int dx = -1; dx <= 1; ++dx)
                near = near || (x + dx >= 0 && x + dx < expected.width() && qGray(expected.pixel(x + dx, y)) == 0);
            unmatched += near ? 0 : 1;
        }
    // Guards the division below and keeps an empty picture from passing.
    ASSERT_GT(inked, 0);
    // With 1000 dark pixels, 150 unmatched give 0.15 and pass, while 250 fail. A question mark
    // moved to the front would shift the letters after it and leave much of their ink unmatched.
    EXPECT_LT(static_cast<double>(unmatched) / inked, 0.2) << "the text reads in another order";
}
