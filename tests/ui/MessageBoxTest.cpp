// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes on a 640 x 480 screen: every box fits and shows its whole text, or a long line
// shortened in the middle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/kernel/MessageBox.h"
#include "platform/ui/App.h"
#include "platform/ui/MessageBoxText.h"

namespace {

// A name of exactly 259 bytes (without the quotes) under /tmp.
std::string NameOf259Bytes(const std::string& piece) {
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
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            seen.shown = label != nullptr;
            seen.frame = box->frameGeometry();
            seen.screen = box->screen()->availableGeometry();
            seen.text = box->text();
            seen.format = box->textFormat();
            if (label != nullptr) {
                seen.labelWidth = label->contentsRect().width();
                const QFontMetrics metrics(label->font());
                for (const QString& line : label->text().split(u'\n'))
                    seen.widestLine = std::max(seen.widestLine, metrics.horizontalAdvance(line));
            }
            box->buttons().front()->click();
        }
    });
    poll.start(5);
    InstallUiMessageBox();
    AfxMessageBox(text.c_str(), MB_ICONERROR);
    SetMessageBoxPresenter(nullptr);
    poll.stop();
    return seen;
}

QString WithoutLineBreaks(QString text) { return text.remove(u'\n'); }

struct FitCase {
    const char* name;
    std::string text;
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
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxFit,
    testing::Values(
        FitCase{"short", "No capture device\n\nThe program will be terminated"},
        FitCase{"name_of_259_bytes_in_folders",
                "\"" + NameOf259Bytes("recordings/") + "\" cannot be opened for writing:\nNo such file or directory"},
        FitCase{"name_of_259_bytes_without_a_break",
                "\"" + NameOf259Bytes("n") + "\" cannot be opened for writing:\nNo such file or directory"},
        FitCase{"name_of_259_bytes_in_three_byte_characters",
                "\"" + NameOf259Bytes("\xe9\x8c\xb2") + "\" cannot be recorded:\nthe capture device does not start"},
        FitCase{"name_that_looks_like_markup", "\"<b>take</b>&amp;.mp3\" cannot be opened for writing:\nPermission denied"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(MessageBoxFit, TextTooTallForTheScreenKeepsTheStartAndEndOfEachLine) {
    const QString name = QString::fromStdString(NameOf259Bytes("n"));
    QStringList lines;
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("%1 %2").arg(i).arg(name);
    const std::string text = lines.join(u'\n').toStdString();

    const Seen seen = Show(text);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.screen.contains(seen.frame));
    EXPECT_LE(seen.widestLine, seen.labelWidth);
    const QStringList shown = seen.text.split(u'\n');
    ASSERT_EQ(shown.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("%1 /tmp/n").arg(i))) << shown[i].toStdString();
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("nx.mp3")) || shown[i].endsWith(QStringLiteral("n.mp3")))
            << shown[i].toStdString();
        EXPECT_TRUE(shown[i].contains(QChar(0x2026))) << shown[i].toStdString();
    }
}

TEST(MessageBoxFit, BreaksAfterAFolderSeparatorAndNeverInsideACharacter) {
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(QStringLiteral("/tmp/recordings/record"));
    struct Case {
        const char* name;
        QString line;
        QString firstPiece;   // empty: not checked
    } const cases[] = {
        {"folders", QStringLiteral("/tmp/recordings/recordings/take.mp3"), QStringLiteral("/tmp/recordings/")},
        {"no_break", QString(60, u'n'), QString()},
        {"surrogate_pairs", QString::fromUtf8("\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xa4").repeated(12), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = FitMessageText(c.line, metrics, width, 10000);
        const QStringList pieces = fitted.split(u'\n');
        EXPECT_GT(pieces.size(), 1);
        EXPECT_EQ(pieces.join(QString()), c.line);
        if (!c.firstPiece.isEmpty()) {
            EXPECT_EQ(pieces.front(), c.firstPiece);
        }
        for (const QString& piece : pieces) {
            EXPECT_LE(metrics.horizontalAdvance(piece), width) << piece.toStdString();
            EXPECT_FALSE(piece.back().isHighSurrogate()) << "split inside a character";
        }
    }
}

}  // namespace
