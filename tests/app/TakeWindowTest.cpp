// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of a take's safety: Rec asks before it replaces a take and refuses names that
// are not regular files; a take's dropouts show in the caption, on stderr, and once at its end.
#include "tests/app/WindowHarness.h"

#include <QMessageBox>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "platform/ui/App.h"
#include "tests/support/Mp3File.h"
#include "tests/support/WriteGate.h"

using namespace apptest;

namespace {

CWinApp g_testApp;

const std::vector<std::uint8_t> kPrecious{'t', 'a', 'k', 'e', ' ', 'o', 'n', 'e'};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Caption(Driver& d)
{
    std::string caption;
    d.Ui([&] {
        if (QWidget* w = d.Window())
            caption = w->windowTitle().toStdString();
    });
    return caption;
}

enum class Existing { None, Empty, Take };

struct ReplaceCase {
    const char* name;
    Existing existing;
    int answer;
    bool asks;
    bool records;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceTake : public WindowTest, public ::testing::WithParamInterface<ReplaceCase> {};

}   // namespace

TEST_P(ReplaceTake, IsAskedOnlyForATakeAndNoKeepsIt)
{
    const ReplaceCase c = GetParam();
    const std::string path = Path("outfile.mp3");
    if (c.existing != Existing::None) {
        ASSERT_TRUE(tapvox::test::WriteFileBytes(
            path, c.existing == Existing::Take ? kPrecious : std::vector<std::uint8_t>{}));
    }
    m_messages.AnswerQuestionsWith(c.answer);
    bool recording = false;
    // While asked, the window shows the stopped state: a reader must not hear Rec go down and up.
    std::vector<std::pair<bool, bool>> asked;   // Rec and Stop down, per box; UI thread
    CRecorderDlg* window = nullptr;
    m_messages.WhenShown([&] {
        asked.emplace_back(window->m_btnRec.GetCheck() == BST_CHECKED,
                           window->m_btnStop.GetCheck() == BST_CHECKED);
    });
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        recording = d.State().rec;
        if (recording) {
            ASSERT_TRUE(d.ProduceBlocks(20));
            // The take goes on into the same file: nothing more is asked.
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(5));
            d.Click("Stop");
        } else {
            EXPECT_TRUE(d.State().stop);
            EXPECT_TRUE(d.State().fileNameEnabled);
        }
    }, [&](CRecorderDlg& dlg) { window = &dlg; });
    EXPECT_EQ(recording, c.records);
    for (const auto& [rec, stop] : asked)
        EXPECT_TRUE(!rec && stop) << "while asked, Rec read " << rec << " and Stop " << stop;
    const auto texts = m_messages.Texts();
    const auto types = m_messages.Types();
    ASSERT_EQ(texts.size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_TRUE(Contains(texts[0], "\"outfile.mp3\"")) << texts[0];
        EXPECT_TRUE(Contains(texts[0], "exists")) << texts[0];
        EXPECT_TRUE(Contains(texts[0], "Replace it?")) << texts[0];
        EXPECT_EQ(types[0], MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    }
    if (c.records) {
        const auto decoded = tapvox::test::DecodeMp3(path);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), 25.0 * kBlockFrames,
                    kBlockFrames);
    } else {
        EXPECT_EQ(tapvox::test::ReadFileBytes(path), kPrecious) << "No touched the take";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ReplaceTake,
    ::testing::Values(ReplaceCase{"TakeAnsweredNo", Existing::Take, IDNO, true, false},
                      ReplaceCase{"TakeAnsweredYes", Existing::Take, IDYES, true, true},
                      ReplaceCase{"EmptyFileIsNotAsked", Existing::Empty, IDNO, false, true},
                      ReplaceCase{"NewFileIsNotAsked", Existing::None, IDNO, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

struct NonRegularCase {
    const char* name;
    bool (*make)(const std::string& path);
    const char* kind;
};

void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.name; }

class NonRegularName : public WindowTest, public ::testing::WithParamInterface<NonRegularCase> {
};

}   // namespace

TEST_P(NonRegularName, IsRefusedAtRecWithWhatItIs)
{
    const NonRegularCase c = GetParam();
    const std::string name = "target";
    ASSERT_TRUE(c.make(Path(name)));
    RunWindow([&](Driver& d) {
        d.SetFileName(name);
        d.Click("Rec");
        const WindowState s = d.State();
        EXPECT_FALSE(s.rec);
        EXPECT_TRUE(s.stop);
        EXPECT_TRUE(s.fileNameEnabled);
        d.Ui([&] { EXPECT_EQ(d.Dlg().m_encoder.m_pCapture, nullptr); });
    });
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "\"target\"")) << texts[0];
    EXPECT_TRUE(Contains(texts[0], c.kind)) << texts[0];
    EXPECT_TRUE(Contains(texts[0], "not a regular file")) << texts[0];
    EXPECT_EQ(m_messages.Types()[0] & MB_ICONMASK, MB_ICONERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Window, NonRegularName,
    ::testing::Values(
        NonRegularCase{"Directory",
                       [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; },
                       "a directory"},
        NonRegularCase{"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
                       "a FIFO"},
        NonRegularCase{"Device",
                       [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; },
                       "a device"},
        NonRegularCase{"Socket",
                       [](const std::string& p) { return tapvox::test::MakeSocketFile(p); },
                       "a socket"}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool replaces;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ReplaceQuestionKeys : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

QMessageBox* ShownMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

}   // namespace

// The real question box: No is the default, so Enter and Esc keep the take; Alt+Y replaces it.
TEST_P(ReplaceQuestionKeys, AnswerTheQuestion)
{
    const KeyCase c = GetParam();
    const std::string path = Path("outfile.mp3");
    ASSERT_TRUE(tapvox::test::WriteFileBytes(path, kPrecious));
    const MessageBoxPresenter log = SetMessageBoxPresenter(nullptr);
    InstallUiMessageBox();
    std::string title;
    std::string text;
    bool recording = false;
    RunWindow([&](Driver& d) {
        // The box runs its own loop inside the click, so the click is posted; the window's state
        // is read only once the click has returned, after Rec has acted on the answer.
        std::atomic<bool> clickReturned{false};
        PostToUiThread([&] {
            for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
                if (b->text().remove('&') == QStringLiteral("Rec"))
                    QTest::mouseClick(b, Qt::LeftButton);
            clickReturned = true;
        });
        bool shown = false;
        ASSERT_TRUE(Eventually([&] {
            RunOnUiThreadAndWait([&] {
                if (QMessageBox* box = ShownMessageBox()) {
                    shown = true;
                    title = box->windowTitle().toStdString();
                    text = box->text().toStdString();
                    // A button's Alt shortcut answers only in the active window, as on a desktop;
                    // the offscreen platform has no window manager to make the box active.
                    QApplication::setActiveWindow(box);
                }
            });
            return shown;
        })) << "no question was shown";
        // A box left open would keep its loop, and the test, running for ever.
        const auto closeBox = [] {
            RunOnUiThreadAndWait([] {
                if (QMessageBox* box = ShownMessageBox())
                    box->reject();
            });
        };
        const bool answered = Eventually([&] {
            bool active = false;
            RunOnUiThreadAndWait([&] {
                QMessageBox* box = ShownMessageBox();
                if (box != nullptr && QApplication::activeWindow() != box)
                    QApplication::setActiveWindow(box);
                active = box != nullptr && QApplication::activeWindow() == box;
                if (active)
                    QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box,
                                    c.key, c.modifiers);
            });
            return active;
        });
        if (!answered)
            closeBox();
        ASSERT_TRUE(answered) << "the question did not become the active window";
        const bool gone = Eventually([&] {
            bool none = false;
            RunOnUiThreadAndWait([&] { none = ShownMessageBox() == nullptr; });
            return none;
        });
        if (!gone)
            closeBox();
        ASSERT_TRUE(gone) << "the key did not answer the question";
        ASSERT_TRUE(Eventually([&] { return clickReturned.load(); })) << "Rec did not return";
        recording = d.State().rec;
        if (recording) {
            ASSERT_TRUE(d.ProduceBlocks(3));
            d.Click("Stop");
        }
    });
    SetMessageBoxPresenter(log);
    EXPECT_EQ(title, AfxGetAppName());
    EXPECT_TRUE(Contains(text, "Replace it?")) << text;
    EXPECT_EQ(recording, c.replaces);
    if (!c.replaces)
        EXPECT_EQ(tapvox::test::ReadFileBytes(path), kPrecious);
    else
        EXPECT_NE(tapvox::test::ReadFileBytes(path), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ReplaceQuestionKeys,
    ::testing::Values(KeyCase{"EnterKeeps", Qt::Key_Return, Qt::NoModifier, false},
                      KeyCase{"EscapeKeeps", Qt::Key_Escape, Qt::NoModifier, false},
                      KeyCase{"AltYReplaces", Qt::Key_Y, Qt::AltModifier, true}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

struct DropoutCase {
    const char* name;
    bool dropouts;
    bool endsByItself;   // the device goes away instead of Stop
};

void PrintTo(const DropoutCase& c, std::ostream* os) { *os << c.name; }

class TakeDropouts : public WindowTest, public ::testing::WithParamInterface<DropoutCase> {};

}   // namespace

TEST_P(TakeDropouts, ShowInTheCaptionOnStderrAndOnceAtTheEnd)
{
    const DropoutCase c = GetParam();
    std::vector<std::string> captions;
    ::testing::internal::CaptureStderr();
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(5));
        captions.push_back(Caption(d));
        if (c.dropouts) {
            // As the capture thread reports them: 5.4 s lost after 3 s, then 1 s after 10 s.
            d.Dlg().m_dropouts.Report(3 * 44100, 54 * 4410);
            ASSERT_TRUE(d.ProduceBlocks(1));
            ASSERT_TRUE(Eventually([&] { return Caption(d) != captions.back(); }));
            captions.push_back(Caption(d));
            d.Dlg().m_dropouts.Report(10 * 44100, 44100);
            ASSERT_TRUE(d.ProduceBlocks(1));
            ASSERT_TRUE(Eventually([&] { return Caption(d) != captions.back(); }));
            captions.push_back(Caption(d));
        } else {
            ASSERT_TRUE(d.ProduceBlocks(5));
            captions.push_back(Caption(d));
        }
        if (c.endsByItself) {
            d.Source().Fail();
            ASSERT_TRUE(Eventually([&] { return d.State().stop; }));
        } else {
            d.Click("Stop");
        }
        captions.push_back(Caption(d));
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions.front(), "Tapvox \u2014 recording");
    EXPECT_EQ(captions.back(), "Tapvox") << "the caption kept a finished take";
    std::vector<std::string> warnings;
    const auto texts = m_messages.Texts();
    const auto types = m_messages.Types();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if ((types[i] & MB_ICONMASK) == MB_ICONWARNING)
            warnings.push_back(texts[i]);
    if (!c.dropouts) {
        EXPECT_EQ(captions[1], "Tapvox \u2014 recording");
        EXPECT_TRUE(warnings.empty());
        EXPECT_FALSE(Contains(err, "dropout")) << err;
        return;
    }
    EXPECT_EQ(captions[1], "Tapvox \u2014 recording \u2014 1 dropout, 5.4 s lost");
    EXPECT_EQ(captions[2], "Tapvox \u2014 recording \u2014 2 dropouts, 6.4 s lost");
    ASSERT_EQ(warnings.size(), 1u) << "the user was not told exactly once";
    EXPECT_TRUE(Contains(warnings[0], "2 dropouts")) << warnings[0];
    EXPECT_TRUE(Contains(warnings[0], "6.4 s in all")) << warnings[0];
    EXPECT_TRUE(Contains(warnings[0], "(5.4 s) was at 00:00:03.0")) << warnings[0];
    EXPECT_TRUE(Contains(err, "dropout at 00:00:03.0 into the take: 5.4 s lost\n")) << err;
    EXPECT_TRUE(Contains(err, "dropout at 00:00:10.0 into the take: 1.0 s lost\n")) << err;
    EXPECT_EQ(err.find("dropout at 00:00:03.0"), err.rfind("dropout at 00:00:03.0"))
        << "a dropout was printed twice: " << err;
}

INSTANTIATE_TEST_SUITE_P(
    Window, TakeDropouts,
    ::testing::Values(DropoutCase{"NoneShowNothing", false, false},
                      DropoutCase{"TwoThenStop", true, false},
                      DropoutCase{"TwoThenTheDeviceGoes", true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A disk that stops taking writes: the loss shows in the caption as soon as it begins, Stop
// returns within a second and says the take is being finished, and once the disk takes writes
// again the file is whole and the user is told of the one dropout.
// The caption tells a take from the window's other states, so that the task bar does too.
TEST_F(WindowTest, CaptionSaysWhetherATakeRecordsOrIsPaused)
{
    std::vector<std::string> captions;
    RunWindow([&](Driver& d) {
        captions.push_back(Caption(d));
        d.Click("Rec");
        captions.push_back(Caption(d));
        ASSERT_TRUE(d.ProduceBlocks(3));
        d.Click("Pause");
        captions.push_back(Caption(d));
        d.Dlg().m_dropouts.Report(44100, 4410);
        ASSERT_TRUE(Eventually([&] { return Caption(d) != captions.back(); }));
        captions.push_back(Caption(d));
        d.Click("Pause");
        captions.push_back(Caption(d));
        d.Click("Stop");
        captions.push_back(Caption(d));
        d.Click("Pause");
        captions.push_back(Caption(d));
    });
    const std::vector<std::string> expected = {
        "Tapvox", "Tapvox \u2014 recording", "Tapvox \u2014 paused",
        "Tapvox \u2014 paused \u2014 1 dropout, 0.1 s lost",
        "Tapvox \u2014 recording \u2014 1 dropout, 0.1 s lost", "Tapvox", "Tapvox"};
    EXPECT_EQ(captions, expected);
}

TEST_F(WindowTest, StopDuringAWriteStallAnswersAtOnceAndFinishesAfter)
{
    // The writer's queue holds twelve seconds: 460 blocks.
    constexpr std::uint32_t kQueued = 455;
    std::string lossCaption;
    std::string finishingCaption;
    std::chrono::steady_clock::duration stopTook{};
    std::chrono::steady_clock::duration lossShownAfter{};
    std::uint32_t blocks = 0;
    bool stoppedState = false;
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(4));
            WriteGate::Shut(true);
            ASSERT_TRUE(d.ProduceBlocks(kQueued));
            // Blocks past the queue are lost: the window counts no more of them.
            std::uint32_t before = 0;
            do {
                before = d.Blocks();
                d.Source().Produce(kBlockFrames);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            } while (d.Blocks() != before && d.Blocks() < kQueued + 40);
            const auto lost = std::chrono::steady_clock::now();
            Eventually([&] { return Contains(Caption(d), "dropout"); });
            lossShownAfter = std::chrono::steady_clock::now() - lost;
            lossCaption = Caption(d);
            blocks = d.Blocks();
            const auto stop = std::chrono::steady_clock::now();
            d.Click("Stop");
            stopTook = std::chrono::steady_clock::now() - stop;
            finishingCaption = Caption(d);
            stoppedState = d.State().stop && d.State().fileNameEnabled;
            WriteGate::Shut(false);
            EXPECT_TRUE(Eventually([&] { return Caption(d) == "Tapvox"; })) << Caption(d);
        },
        [&](CRecorderDlg& dlg) { dlg.m_encoder.SetWriteProc(&WriteGate::Write); });
    WriteGate::Shut(false);
    EXPECT_LT(lossShownAfter, std::chrono::seconds(1)) << lossCaption;
    EXPECT_TRUE(Contains(lossCaption, "1 dropout")) << lossCaption;
    EXPECT_LT(stopTook, std::chrono::seconds(1));
    EXPECT_TRUE(Contains(finishingCaption, "finishing the take")) << finishingCaption;
    EXPECT_TRUE(stoppedState);
    std::vector<std::string> warnings;
    const auto texts = m_messages.Texts();
    const auto types = m_messages.Types();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if ((types[i] & MB_ICONMASK) == MB_ICONWARNING)
            warnings.push_back(texts[i]);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(Contains(warnings[0], "1 dropout")) << warnings[0];
    const auto decoded = tapvox::test::DecodeMp3(Path("outfile.mp3"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_NEAR(static_cast<double>(decoded.SampleFrames()), double(blocks) * kBlockFrames,
                kBlockFrames);
}

// Closing while the disk takes nothing waits at most ten seconds more, then says on stderr what
// was not written; the take, left to finish, is whole once the disk takes writes again.
TEST_F(WindowTest, CloseDuringAWriteStallWaitsTenSecondsThenSaysWhatIsMissing)
{
    std::uint32_t blocks = 0;
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point closed;
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(4));
            WriteGate::Shut(true);
            ASSERT_TRUE(d.ProduceBlocks(100));
            blocks = d.Blocks();
            closed = std::chrono::steady_clock::now();
            d.PressEscape();
        },
        [&](CRecorderDlg& dlg) { dlg.m_encoder.SetWriteProc(&WriteGate::Write); });
    const auto took = std::chrono::steady_clock::now() - closed;
    const std::string err = ::testing::internal::GetCapturedStderr();
    WriteGate::Shut(false);
    EXPECT_GT(closed, started);
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(12));
    EXPECT_TRUE(Contains(err, "\"outfile.mp3\" is not finished: ")) << err;
    EXPECT_TRUE(Contains(err, " bytes of the take had not been written")) << err;
    EXPECT_TRUE(Eventually([&] {
        const auto decoded = tapvox::test::DecodeMp3(Path("outfile.mp3"));
        return decoded.ok && decoded.SampleFrames() + kBlockFrames >= blocks * kBlockFrames;
    })) << "the take was not finished after the disk came back";
}

namespace {

// A question presenter that acts at the first question as someone else would meanwhile, then
// answers; later questions get No.
struct SwapAtQuestion {
    static inline std::function<void()> s_meanwhile;
    static inline int s_firstAnswer = IDYES;
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_texts;   // guarded by s_mutex

    static int Present(const char* text, UINT type)
    {
        const std::lock_guard lock(s_mutex);
        s_texts.emplace_back(text);
        if ((type & MB_TYPEMASK) != MB_YESNO)
            return IDOK;
        if (s_texts.size() > 1)
            return IDNO;
        if (s_meanwhile)
            s_meanwhile();
        return s_firstAnswer;
    }
};

}   // namespace

// The question names the file a link leads to, and Yes replaces that file; a name made to mean
// another file while the question is open is asked about again, and No then touches nothing.
TEST_F(WindowTest, ReplaceQuestionIsAboutTheFileThatIsOpened)
{
    const std::vector<std::uint8_t> kOther{'o', 't', 'h', 'e', 'r'};
    std::filesystem::create_directory(m_dir / "elsewhere");
    const std::string target = Path("elsewhere/take.mp3");
    const std::string other = Path("elsewhere/other.mp3");
    ASSERT_TRUE(tapvox::test::WriteFileBytes(target, kPrecious));
    ASSERT_TRUE(tapvox::test::WriteFileBytes(other, kOther));

    // A link: named with its target, which Yes replaces.
    std::filesystem::create_symlink(target, Path("link.mp3"));
    m_messages.AnswerQuestionsWith(IDYES);
    RunWindow([&](Driver& d) {
        d.SetFileName("link.mp3");
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(10));
        d.Click("Stop");
    });
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "\"link.mp3\" is a link to \"" +
                                       std::filesystem::canonical(target).string() + "\""))
        << texts[0];
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.mp3")));
    EXPECT_TRUE(tapvox::test::DecodeMp3(target).ok);

    // The take's name swapped for a link to another file while the question is open.
    ASSERT_TRUE(tapvox::test::WriteFileBytes(Path("outfile.mp3"), kPrecious));
    SwapAtQuestion::s_meanwhile = [&] {
        std::filesystem::remove(Path("outfile.mp3"));
        std::filesystem::create_symlink(other, Path("outfile.mp3"));
    };
    const MessageBoxPresenter previous = SetMessageBoxPresenter(&SwapAtQuestion::Present);
    bool recording = true;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        recording = d.State().rec;
    });
    SetMessageBoxPresenter(previous);
    EXPECT_FALSE(recording);
    ASSERT_EQ(SwapAtQuestion::s_texts.size(), 2u) << "the changed name was not asked about again";
    EXPECT_TRUE(Contains(SwapAtQuestion::s_texts[1],
                         std::filesystem::canonical(other).string()))
        << SwapAtQuestion::s_texts[1];
    EXPECT_EQ(tapvox::test::ReadFileBytes(other), kOther);
}

// A file another recorder is recording (its lock held) is refused at Rec, saying so, and stays
// as it is.
TEST_F(WindowTest, FileBeingRecordedElsewhereIsRefused)
{
    const std::string path = Path("outfile.mp3");
    ASSERT_TRUE(tapvox::test::WriteFileBytes(path, kPrecious));
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    m_messages.AnswerQuestionsWith(IDYES);
    bool recording = true;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        recording = d.State().rec;
    });
    ::close(fd);
    EXPECT_FALSE(recording);
    // Refused before any question: replacing it is not the user's to choose.
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "being recorded by another Tapvox")) << texts[0];
    EXPECT_EQ(tapvox::test::ReadFileBytes(path), kPrecious);
}

// While a take is still being finished (its disk stalled past Stop), Rec refuses a new one, under
// another name too: nothing is created, and the first take is finished as if Rec had not been
// pressed, with its own final tag.
TEST_F(WindowTest, RecWhileATakeIsFinishingIsRefusedAndTheFirstTakeIsKept)
{
    bool finishing = false;
    bool recording = true;
    std::uint32_t blocks = 0;
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(20));
            WriteGate::Shut(true);
            ASSERT_TRUE(d.ProduceBlocks(10));
            blocks = d.Blocks();
            d.Click("Stop");
            finishing = Contains(Caption(d), "finishing the take");
            d.SetFileName("second.mp3");
            d.Click("Rec");
            recording = d.State().rec;
            WriteGate::Shut(false);
            EXPECT_TRUE(Eventually([&] { return Caption(d) == "Tapvox"; })) << Caption(d);
        },
        [&](CRecorderDlg& dlg) { dlg.m_encoder.SetWriteProc(&WriteGate::Write); });
    WriteGate::Shut(false);
    EXPECT_TRUE(finishing);
    EXPECT_FALSE(recording) << "Rec started a take while the last one was finishing";
    EXPECT_FALSE(std::filesystem::exists(Path("second.mp3")));
    const auto texts = m_messages.Texts();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "is still being finished")) << texts[0];
    const auto bytes = tapvox::test::ReadFileBytes(Path("outfile.mp3"));
    const auto layout = tapvox::test::ScanMp3(bytes);
    ASSERT_NE(layout.TagFrame(), nullptr);
    const auto& tag = *layout.TagFrame()->tag;
    EXPECT_EQ(tag.frames, layout.AudioFrames().size());
    EXPECT_EQ(tag.bytes, bytes.size());
    ASSERT_TRUE(tag.lame.has_value());
    EXPECT_GT(tag.lame->padding, 0) << "the first take lacks its final tag";
    EXPECT_NEAR(static_cast<double>(layout.AudioFrames().size()), blocks, 3.0);
}

namespace {

// An fdatasync(2) that works for the take's first sync and fails with EIO after it.
struct FailingSync {
    static inline std::atomic<int> s_calls{0};
    static int Sync(int fd)
    {
        if (s_calls.fetch_add(1) == 0)
            return ::fdatasync(fd);
        errno = EIO;
        return -1;
    }
};

}   // namespace

// A tag that can no longer be brought up to date is told as it happens, once: a line on stderr
// and the caption. After Stop the box says how much of the take that tag counts.
TEST_F(WindowTest, TagThatFallsBehindIsToldAsItHappensAndAtTheEnd)
{
    FailingSync::s_calls = 0;
    std::string caption;
    ::testing::internal::CaptureStderr();
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            // Blocks in real time for 2.5 s: a sync that works, then one that fails.
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 96; ++i) {
                std::this_thread::sleep_until(start + i * std::chrono::microseconds(26122));
                ASSERT_TRUE(d.ProduceBlocks(1));
            }
            EXPECT_TRUE(Eventually([&] { return Contains(Caption(d), "tag behind the file"); }))
                << Caption(d);
            caption = Caption(d);
            d.Click("Stop");
        },
        [&](CRecorderDlg& dlg) { dlg.m_encoder.SetSyncProc(&FailingSync::Sync); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "could not be brought up to date (Input/output error)";
    EXPECT_TRUE(Contains(err, line)) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "told more than once: " << err;
    const auto texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "The final tag could not be written")) << texts[0];
    // The first sync made about a second durable; the file holds 2.5 s.
    EXPECT_TRUE(Contains(texts[0], "counts only 1.0 s of the 2.")) << texts[0];
}

// A name that is not UTF-8 is recorded into as given, shown with a replacement character.
TEST_F(WindowTest, FileNameIsBytes)
{
    const std::string name = "caf\xe9.mp3";
    std::string shown;
    RunWindow([&](Driver& d) {
        d.Ui([&] { d.Dlg().SetFileName(name); });
        shown = d.State().fileName;
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(10));
        d.Click("Stop");
    });
    EXPECT_EQ(shown, "caf\xef\xbf\xbd.mp3");
    EXPECT_TRUE(tapvox::test::DecodeMp3(Path(name)).ok);
    EXPECT_FALSE(std::filesystem::exists(Path(shown)));
}
