// SPDX-License-Identifier: GPL-3.0-or-later
// The window, the options dialog and the message boxes in German, French and Spanish: no text
// shows as the English source, but for words those languages write the same; the C locale shows
// the English texts exactly.
#include "WindowHarness.h"

#include "platform/kernel/Translate.h"
#include "platform/ui/App.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>

#include <fstream>
#include <set>

namespace {

using apptest::Driver;
using apptest::Eventually;
using apptest::MessageLog;

// What one window shows: its title, then its children's texts and list entries in order.
void CollectTexts(QWidget* window, std::vector<std::string>& texts)
{
    texts.push_back(window->windowTitle().toStdString());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.push_back(label->text().toStdString());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.push_back(button->text().remove('&').toStdString());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            texts.push_back(group->title().toStdString());
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts.push_back(combo->itemText(i).toStdString());
    }
}

class TranslationTest : public apptest::WindowTest {
protected:
    void TearDown() override
    {
        InstallTranslations("C");
        WindowTest::TearDown();
    }

    // Every text the window, its options dialog and three message boxes show under locale.
    std::vector<std::string> Shown(const std::string& locale)
    {
        InstallTranslations(locale);
        std::ofstream(Path("there.mp3")) << "a take";
        const std::string tooLong(300, 'n');
        std::vector<std::string> texts;
        MessageLog log;
        RunWindow([&](Driver& d) {
            d.Ui([&] { CollectTexts(d.Window(), texts); });
            // The options dialog runs its own modal loop inside the click, so the click is posted.
            const QString options = QString::fromStdString(Tr("Dialog102", "Options..."));
            PostToUiThread([&] {
                for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
                    if (b->text().remove('&') == options)
                        QTest::mouseClick(b, Qt::LeftButton);
            });
            const QString title = QString::fromStdString(Tr("Dialog129", "Options"));
            QWidget* dialog = nullptr;
            EXPECT_TRUE(Eventually([&] {
                RunOnUiThreadAndWait([&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->isVisible() && w->windowTitle() == title)
                            dialog = w;
                });
                return dialog != nullptr;
            })) << locale << ": no options dialog";
            if (dialog == nullptr)
                return;
            d.Ui([&] { CollectTexts(dialog, texts); });
            d.Ui([&] { QTest::keyClick(dialog, Qt::Key_Escape); });
            // A take that exists, a folder that does not, a name too long.
            const std::string rec = Tr("Dialog102", "Rec");
            const std::string stop = Tr("Dialog102", "Stop");
            for (const std::string& name :
                 {Path("there.mp3"), Path("no-such-folder/take.mp3"), tooLong}) {
                d.SetFileName(name);
                d.Click(rec.c_str());
                d.Click(stop.c_str());
            }
        });
        for (const std::string& text : log.Texts())
            texts.push_back(text);
        // The boxes' own buttons are Qt's.
        for (const char* button : {"&Yes", "&No", "OK"})
            texts.push_back(QCoreApplication::translate("QPlatformTheme", button).toStdString());
        return texts;
    }
};

TEST_F(TranslationTest, NoEnglishTextInGermanFrenchOrSpanish)
{
    const std::vector<std::string> english = Shown("C");
    ASSERT_GT(english.size(), 80u);
    struct Language {
        const char* locale;
        // Words (and units) the language writes as English does.
        std::set<QString> same;
    };
    const Language languages[] = {
        {"de_DE", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Info", "Pause", "Mono", "Normal",
                   "Stereo", "Bitrate", "Hz", "MB"}},
        {"fr_FR", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Pause", "Options", "Mono", "Normal",
                   "Hz"}},
        {"es_ES", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Info", "Mono", "Normal", "Hz", "MB",
                   "No"}},
    };
    const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (const Language& language : languages) {
        SCOPED_TRACE(language.locale);
        const std::vector<std::string> shown = Shown(language.locale);
        ASSERT_EQ(shown.size(), english.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            bool onlySame = true;
            for (const QRegularExpressionMatch& m :
                 word.globalMatch(QString::fromStdString(english[i])))
                onlySame = onlySame && language.same.count(m.captured()) != 0;
            if (!onlySame) {
                EXPECT_NE(shown[i], english[i]) << "untranslated: " << english[i];
            }
        }
    }
}

TEST_F(TranslationTest, TheCLocaleShowsTheEnglishTexts)
{
    const std::vector<std::string> shown = Shown("C");
    for (const char* text :
         {"Tapvox", "Rec", "Stop", "Pause", "Options...", "Filename", "Info", "Time", "File size",
          "Current bitrate", "Average bitrate", "Time left on drive", "Options", "OK", "Cancel",
          "Bitrate", "Sample rate", "Max bitrate", "Resample rate", "Stereo mode",
          "Quality preset", "VBR header", "Original flag", "VBR quality", "Joint stereo",
          "Preset.Studio", "Auto", "128 kbps", "44100 Hz"}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    }
    const std::string question = "\"" + Path("there.mp3") + "\" already exists.\n\nReplace it?";
    EXPECT_NE(std::find(shown.begin(), shown.end(), question), shown.end());
}

}   // namespace
