// SPDX-License-Identifier: GPL-3.0-or-later
// The window, the options dialog and the message boxes in German, French and Spanish: no text
// shows as the English source, but for words those languages write the same; the C locale shows
// the English texts exactly.
#include "WindowHarness.h"

#include "lame_enc/BeConfig.h"
#include "pipeline/SettingsRefusal.h"
#include "platform/audio/CaptureBackendSelect.h"
#include "platform/audio/CaptureBackends.h"
#include "platform/audio/CaptureSources.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Translate.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/App.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstring>
#include <fstream>
#include <set>

namespace {

using apptest::Driver;
using apptest::Eventually;
using apptest::MessageLog;

// What one window shows: its title, then its children's texts and list entries in order.
void CollectTexts(QWidget* window, std::vector<std::string>& texts)
{
    // The title goes in even when it is empty. ExpectTranslated pairs two collections by index, so
    // each widget has to take the same places under every locale.
    texts.push_back(window->windowTitle().toStdString());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A widget is a label, a button or a group box, so the chain adds at most one text for it.
        // The '&' that marks a button's shortcut is dropped, which turns "&Rec" into "Rec", so
        // that a moved shortcut alone does not count as a translation.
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

// The words are compared whole and case-sensitively: "Stereo" in the set does not cover the
// "stereo" of "Joint stereo".
struct Language {
    const char* locale;
    // Words (and units) the language writes as English does.
    std::set<QString> same;
};

// A word added here exempts each text made up only of listed words, so it belongs only to the
// language that really writes it so. "44100 Hz" is exempt in all three through Hz; "128 kbps" is
// exempt in none, since no set holds kbps.
const Language kLanguages[] = {
    {"de_DE", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Info", "Pause", "Mono", "Normal", "Stereo",
               "Bitrate", "Hz", "MB", "Information"}},
    {"fr_FR", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Pause", "Options", "Mono", "Normal", "Hz",
               "Question", "Information"}},
    {"es_ES", {"Tapvox", "LAME", "VBR", "CRC", "OK", "Info", "Mono", "Normal", "Hz", "MB", "No",
               "Error"}},
};

// Fails for each text of shown that is its English text (at the same place), unless that text's
// words are all ones the language writes the same.
void ExpectTranslated(const Language& language, const std::vector<std::string>& english,
                      const std::vector<std::string>& shown)
{
    // Digits and punctuation are no words, so a text without letters, such as "00:00:00", gives no
    // match and may stay the same.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    // The pairing by index means nothing once one list is longer, so a missing box or widget ends
    // the comparison here.
    ASSERT_EQ(shown.size(), english.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // One unlisted word is enough to demand a translation. In German "VBR quality" passes on
        // VBR and fails on quality, so the whole text has to differ.
        bool onlySame = true;
        for (const QRegularExpressionMatch& m :
             word.globalMatch(QString::fromStdString(english[i])))
            onlySame = onlySame && language.same.count(m.captured()) != 0;
        if (!onlySame) {
            EXPECT_NE(shown[i], english[i]) << "untranslated: " << english[i];
        }
    }
}

// The settings record of the first recording, as the encoder object makes it.
BE_CONFIG FirstRecordingConfig()
{
    BE_CONFIG config;
    // Fields not set below stay 0, dwReSampleRate among them, so a refusal case that changes one
    // field leaves the others at known values.
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = config.format.LHV1;
    lhv1.dwStructVersion = 1;
    // The size is that of the whole BE_CONFIG, not of its LHV1 part alone.
    lhv1.dwStructSize = sizeof config;
    lhv1.dwSampleRate = 44100;
    lhv1.nMode = BE_MP3_MODE_JSTEREO;
    lhv1.dwBitrate = 128;
    lhv1.dwMaxBitrate = 320;
    lhv1.nPreset = LQP_NOPRESET;
    lhv1.dwMpegVersion = 1;
    lhv1.bOriginal = TRUE;
    lhv1.bWriteVBRHeader = TRUE;
    lhv1.nVBRQuality = 5;
    lhv1.bNoRes = TRUE;
    return config;
}

class TranslationTest : public apptest::WindowTest {
protected:
    void TearDown() override
    {
        // The last locale a test installed would otherwise stay in force for later tests in the
        // same process, which find buttons by their English captions.
        InstallTranslations("C");
        WindowTest::TearDown();
    }

    // Every text the window, its options dialog and three message boxes show under locale.
    std::vector<std::string> Shown(const std::string& locale)
    {
        // This comes before RunWindow makes the dialog, so the captions on the widgets and the Tr
        // lookups below agree on the language.
        InstallTranslations(locale);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the window meets it.
        std::ofstream(Path("there.mp3")) << "a take";
        const std::string tooLong(300, 'n');
        std::vector<std::string> texts;
        // The log answers a question with No unless told otherwise, and it has to outlive
        // RunWindow, whose boxes report to it.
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
            // The exact title is compared, since the button's caption "Options..." differs from
            // the dialog's "Options" and each has its own Tr context.
            const QString title = QString::fromStdString(Tr("Dialog129", "Options"));
            QWidget* dialog = nullptr;
            // The search runs on the UI thread, which the dialog's own loop keeps serving, and is
            // repeated until the posted click has opened the dialog.
            EXPECT_TRUE(Eventually([&] {
                RunOnUiThreadAndWait([&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->isVisible() && w->windowTitle() == title)
                            dialog = w;
                });
                return dialog != nullptr;
            })) << locale << ": no options dialog";
            // Returning ends only the script; RunWindow then closes the window, and the list comes
            // back without the dialog's texts.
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
                // Click waits for the handler, and the log answers a box without a loop of its
                // own, so the box's text is recorded before Stop is pressed.
                d.Click(rec.c_str());
                d.Click(stop.c_str());
            }
        });
        // The driver has been joined by now, so the log is complete; its texts follow the widgets'
        // in the order the boxes came.
        for (const std::string& text : log.Texts())
            texts.push_back(text);
        // The boxes' own buttons are Qt's.
        for (const char* button : {"&Yes", "&No", "OK"})
            texts.push_back(QCoreApplication::translate("QPlatformTheme", button).toStdString());
        return texts;
    }

    // The start-failure findings of the real capture backends, the encoder library's search and
    // refused settings, and the names of a message box's parts, under locale.
    std::vector<std::string> FailureTexts(const std::string& locale)
    {
        InstallTranslations(locale);
        // The order is fixed, as the tests use indexes: 0 and 1 are the backends, 2 the library
        // search, 3 to 8 the refusals, 9 to 16 the message box parts.
        std::vector<std::string> texts;
        SelectCaptureSource("tapvox-no-such-source");
        for (const CaptureBackend backend : {CaptureBackend::Pulse, CaptureBackend::Alsa}) {
            EXPECT_EQ(OpenCaptureBackend(backend), nullptr);
            texts.push_back(GetCaptureCreateFailure());
        }
        // The made-up source is dropped again so that later captures do not look for it.
        SelectCaptureSource({});
        texts.push_back(DescribeLibrarySearch("tapvox_no_such.dll"));

        const HMODULE lame = LoadLibraryA("lame_enc.dll");
        const auto init = reinterpret_cast<BEINITSTREAM>(GetProcAddress(lame, TEXT_BEINITSTREAM));
        const auto close = reinterpret_cast<BECLOSESTREAM>(GetProcAddress(lame, TEXT_BECLOSESTREAM));
        // An ASSERT cannot be used in a function that returns a value. Without the entry points
        // the six refusals are left out, and the callers' count of 17 fails with 11.
        EXPECT_TRUE(init != nullptr && close != nullptr);
        if (init != nullptr && close != nullptr) {
            // The error code is given by the table, not taken from a failed call. The first three
            // cases spoil one field each, which the text can name; the fourth spoils two and gets
            // only the general wording.
            const std::pair<BE_ERR, void (*)(BE_CONFIG&)> refusals[] = {
                {BE_ERR_INVALID_FORMAT_PARAMETERS,
                 [](BE_CONFIG& c) { c.format.LHV1.dwBitrate = 1000; }},
                {BE_ERR_INVALID_FORMAT_PARAMETERS, [](BE_CONFIG& c) { c.format.LHV1.nMode = 7; }},
                {BE_ERR_INVALID_FORMAT_PARAMETERS,
                 [](BE_CONFIG& c) { c.format.LHV1.dwReSampleRate = 12345; }},
                {BE_ERR_INVALID_FORMAT_PARAMETERS,
                 [](BE_CONFIG& c) {
                     c.format.LHV1.dwBitrate = 1000;
                     c.format.LHV1.dwSampleRate = 12345;
                 }},
                {BE_ERR_INVALID_FORMAT, [](BE_CONFIG& c) { c.dwConfig = 0; }},
                {BE_ERR_NO_MORE_HANDLES, [](BE_CONFIG&) {}},
            };
            for (const auto& [error, change] : refusals) {
                // Each case starts from a fresh record, so one change does not carry over into the
                // next.
                BE_CONFIG config = FirstRecordingConfig();
                change(config);
                texts.push_back(ExplainRefusedSettings(config, error, init, close).text);
            }
        }

        RunOnUiThreadAndWait([&] {
            for (const QMessageBox::Icon icon : {QMessageBox::Critical, QMessageBox::Question,
                                                 QMessageBox::Warning, QMessageBox::Information}) {
                // The box is never shown. Its text is "-" rather than empty so that the search for
                // an empty label below passes over it and finds the icon's label.
                QMessageBox box(icon, QStringLiteral("Tapvox"), QStringLiteral("-"),
                                QMessageBox::Ok);
                NameMessageBoxParts(box);
                for (QLabel* label : box.findChildren<QLabel*>())
                    if (label->text().isEmpty())
                        texts.push_back(label->accessibleName().toStdString());
                for (QDialogButtonBox* row : box.findChildren<QDialogButtonBox*>())
                    texts.push_back(row->accessibleName().toStdString());
            }
        });
        return texts;
    }
};

TEST_F(TranslationTest, NoEnglishTextInGermanFrenchOrSpanish)
{
    const std::vector<std::string> english = Shown("C");
    // ExpectTranslated is content with two lists that are equally short, so this floor catches a
    // collection that missed most of the window.
    ASSERT_GT(english.size(), 80u);
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.locale);
        ExpectTranslated(language, english, Shown(language.locale));
    }
}

TEST_F(TranslationTest, FailureTextsAndMessageBoxPartsInGermanFrenchOrSpanish)
{
    const std::vector<std::string> english = FailureTexts("C");
    // Two backends, one library search, six refusals and two parts for each of four boxes make 17.
    ASSERT_EQ(english.size(), 17u);
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.locale);
        ExpectTranslated(language, english, FailureTexts(language.locale));
    }
}

TEST_F(TranslationTest, TheCLocaleKeepsTheEnglishFailureTexts)
{
    const std::vector<std::string> shown = FailureTexts("C");
    ASSERT_EQ(shown.size(), 17u);
    EXPECT_EQ(shown[1], "ALSA cannot open the capture device \"tapvox-no-such-source\". Start the "
                        "desktop's sound server (pipewire-pulse or pulseaudio), or choose a PCM "
                        "that ALSA has.");
    // The directories are asked for rather than written out, so the expected text follows wherever
    // the search looks in this run.
    const LibrarySearchPath search = GetLibrarySearch("tapvox_no_such.dll");
    ASSERT_EQ(search.directories.size(), 2u);
    EXPECT_EQ(shown[2], "libtapvox_no_such.so (looked for in " + search.directories[0] + ", " +
                            search.directories[1] + " and on the system's library path)");
    // Only the start is compared, since the list of accepted bitrates goes on after 24.
    EXPECT_NE(shown[3].find("the encoder does not accept Bitrate 1000 kbps with these settings "
                            "(error 2);\nit accepts 8, 16, 24, "),
              std::string::npos)
        << shown[3];
    EXPECT_NE(shown[4].find("Stereo mode 7 with these settings (error 2);\nit accepts Stereo, "
                            "Joint stereo, Dual channel, Mono"),
              std::string::npos)
        << shown[4];
    EXPECT_NE(shown[5].find("it accepts Auto, 8000, "), std::string::npos) << shown[5];
    // With both bitrate and sample rate wrong, no single field is named and no accepted values are
    // listed.
    EXPECT_EQ(shown[6], "the encoder does not accept these settings (error 2)");
    EXPECT_EQ(shown[7], "the encoder does not accept this kind of settings record (error 1)");
    EXPECT_EQ(shown[8], "the encoder has no stream to spare (error 3)");
    const std::vector<std::string> parts(shown.begin() + 9, shown.end());
    EXPECT_EQ(parts, (std::vector<std::string>{"Error", "Buttons", "Question", "Buttons",
                                               "Warning", "Buttons", "Information", "Buttons"}));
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
        // A whole entry has to match, at any position, so "Rec" is not satisfied by a longer text
        // that contains it.
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    }
    const std::string question = "\"" + Path("there.mp3") + "\" already exists.\n\nReplace it?";
    EXPECT_NE(std::find(shown.begin(), shown.end(), question), shown.end());
}

}   // namespace
