// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder window on Qt's offscreen platform, recording from the test capture source.
#include "tests/app/WindowHarness.h"

#include <condition_variable>
#include <csignal>
#include <set>

#include "app/InfoPanel.h"
#include "app/ShutdownSignals.h"
#include "pipeline/DACapture.h"
#include "platform/ui/App.h"
#include "tests/support/Mp3File.h"

using namespace apptest;

namespace {

CWinApp g_testApp;

const WindowState kStopped{false, true, false, true, true, "outfile.mp3"};
const WindowState kRecording{true, false, false, false, false, "outfile.mp3"};
const WindowState kPaused{true, false, true, false, false, "outfile.mp3"};

void ExpectState(const WindowState& actual, const WindowState& expected, const char* where)
{
    EXPECT_EQ(actual.rec, expected.rec) << where << ": Rec";
    EXPECT_EQ(actual.stop, expected.stop) << where << ": Stop";
    EXPECT_EQ(actual.pause, expected.pause) << where << ": Pause";
    EXPECT_EQ(actual.fileNameEnabled, expected.fileNameEnabled) << where << ": file name box";
    EXPECT_EQ(actual.optionsEnabled, expected.optionsEnabled) << where << ": Options...";
    EXPECT_EQ(actual.fileName, expected.fileName) << where << ": file name";
}

// The file decodes to the tone for exactly the blocks the window counted.
void ExpectRecording(const std::string& path, std::uint32_t blocks)
{
    const tapvox::test::Decoded d = tapvox::test::DecodeMp3(path);
    ASSERT_TRUE(d.ok) << path << ": " << d.error;
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.sampleRate, 44100);
    const auto expected = static_cast<double>(blocks) * kBlockFrames;
    EXPECT_NEAR(static_cast<double>(d.SampleFrames()), expected, kBlockFrames) << path;
    if (blocks >= 20) {
        EXPECT_NEAR(tapvox::test::EstimateFrequency(d.pcm, d.channels, 0, d.sampleRate), 1000.0,
                    20.0);
    }
}

TEST_F(WindowTest, StartsStoppedWithTheZeroPanel)
{
    std::vector<std::string> dirs;
    RunWindow(
        [&](Driver& d) {
            ExpectState(d.State(), kStopped, "at start");
            EXPECT_EQ(d.Text(IDC_TIME), "00:00:00");
            EXPECT_EQ(d.Text(IDC_FILE_SIZE), "0.00 MB");
            EXPECT_EQ(d.Text(IDC_AVERAGE_BITRATE), "0 kbps");
            EXPECT_EQ(d.Text(IDC_CURRENT_BITRATE), "0 kbps");
            // The free space comes from the refresh thread.
            EXPECT_TRUE(Eventually([&] { return d.Text(IDC_TIME_LEFT) == "00:00"; }))
                << d.Text(IDC_TIME_LEFT);
            d.Ui([&] {
                CRecorderDlg& dlg = d.Dlg();
                EXPECT_NE(dlg.GetDlgItem(static_cast<int>(IDC_METER)), nullptr);
                EXPECT_EQ(dlg.m_meter.GetLevels().nPeakLeft, -50);
                ASSERT_NE(dlg.m_hIcon, nullptr);
                for (WPARAM which : {ICON_BIG, ICON_SMALL})
                    EXPECT_EQ(dlg.SendMessage(WM_GETICON, which),
                              reinterpret_cast<LRESULT>(dlg.m_hIcon));
                EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg.m_hIcon));
            });
        },
        [&](CRecorderDlg& dlg) {
            dlg.SetFreeSpaceSource([&](const char* dir) {
                dirs.emplace_back(dir == nullptr ? "<cwd>" : dir);
                return std::optional<std::uint64_t>(kFreeBytes);
            });
        });
    ASSERT_FALSE(dirs.empty());
    EXPECT_EQ(dirs.front(), "<cwd>");
}

TEST_F(WindowTest, PauseWhileStoppedPopsBackUp)
{
    RunWindow([&](Driver& d) {
        d.Click("Pause");
        ExpectState(d.State(), kStopped, "after Pause");
    });
    EXPECT_FALSE(std::filesystem::exists(Path("outfile.mp3")));
}

TEST_F(WindowTest, RecPauseResumeStop)
{
    std::uint32_t blocks = 0;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ExpectState(d.State(), kRecording, "after Rec");
        ASSERT_TRUE(d.ProduceBlocks(100));
        // The refresh thread follows the blocks.
        EXPECT_TRUE(Eventually([&] { return d.Text(IDC_TIME) == "00:00:02"; }));
        EXPECT_NE(d.Text(IDC_FILE_SIZE), "0.00 MB");
        // The bitrates change at most four times a second.
        EXPECT_TRUE(Eventually([&] { return d.Text(IDC_AVERAGE_BITRATE) != "0 kbps"; }));
        d.Ui([&] { EXPECT_GT(d.Dlg().m_meter.GetLevels().nPeakLeft, -50); });

        d.Click("Pause");
        ExpectState(d.State(), kPaused, "after Pause");
        const std::uint32_t atPause = d.Blocks();
        d.Source().Produce(20 * kBlockFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(d.Blocks(), atPause) << "blocks were encoded while paused";

        d.Click("Pause");
        ExpectState(d.State(), kRecording, "after resume");
        EXPECT_TRUE(d.ProduceUntil(atPause + 50));

        d.Click("Stop");
        ExpectState(d.State(), kStopped, "after Stop");
        blocks = d.Blocks();
        d.Ui([&] {
            const CVolumeMeter::Levels levels = d.Dlg().m_meter.GetLevels();
            EXPECT_EQ(levels.nPeakLeft, -50);
            EXPECT_EQ(levels.nPeakRight, -50);
        });
    });
    ExpectRecording(Path("outfile.mp3"), blocks);
    EXPECT_TRUE(m_messages.Texts().empty());
}

// A refresh the refresh thread began before Stop, held in its free-space query until the Stop
// command has finished, must not bring back the levels of a block from before the Stop.
TEST_F(WindowTest, RefreshBegunBeforeStopShowsTheStoppedMeter)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id uiThread;
    bool armed = false;     // guarded by mutex: hold the next refresh-thread query
    bool held = false;      // guarded by mutex
    bool release = false;   // guarded by mutex
    int queries = 0;        // guarded by mutex: refresh-thread queries so far
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(10));
            // Shown at the panel's pace.
            EXPECT_TRUE(Eventually([&] {
                std::int32_t nPeak = -50;
                d.Ui([&] { nPeak = d.Dlg().m_meter.GetLevels().nPeakLeft; });
                return nPeak > -50;
            }));
            {
                const std::lock_guard lock(mutex);
                armed = true;
            }
            // The refresh thread asks for the free space at most once a second.
            std::this_thread::sleep_for(kFreeSpacePeriod);
            d.Source().Produce(kBlockFrames);
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return held; }));
            }
            d.Click("Stop");
            int queriesBefore = 0;
            {
                const std::lock_guard lock(mutex);
                release = true;
                queriesBefore = queries;
            }
            cv.notify_all();
            // One more refresh: its query comes only once the held refresh has shown its values.
            std::this_thread::sleep_for(kFreeSpacePeriod);
            d.Dlg().m_evUpdate.SetEvent();
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return queries > queriesBefore; }));
            }
            d.Ui([&] {
                const CVolumeMeter::Levels levels = d.Dlg().m_meter.GetLevels();
                EXPECT_EQ(levels.nLevelLeft, -50);
                EXPECT_EQ(levels.nLevelRight, -50);
                EXPECT_EQ(levels.nPeakLeft, -50);
                EXPECT_EQ(levels.nPeakRight, -50);
            });
        },
        [&](CRecorderDlg& dlg) {
            uiThread = std::this_thread::get_id();
            dlg.SetFreeSpaceSource([&](const char*) {
                if (std::this_thread::get_id() != uiThread) {
                    std::unique_lock lock(mutex);
                    ++queries;
                    if (armed) {
                        armed = false;
                        held = true;
                        cv.notify_all();
                        cv.wait_for(lock, kPatience, [&] { return release; });
                    }
                    cv.notify_all();
                }
                return std::optional<std::uint64_t>(kFreeBytes);
            });
        });
}

// A share that stops answering holds statfs as long as its writes: the UI thread never asks for
// the free space, so Stop answers at once while the refresh thread is held in the question, and
// the panel shows the last answer.
TEST_F(WindowTest, FreeSpaceHeldInTheFileSystemHoldsNoStop)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id uiThread;
    bool hung = false;      // guarded by mutex: every query waits until the share answers again
    int uiQueries = 0;      // guarded by mutex
    int heldQueries = 0;    // guarded by mutex
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(10));
            {
                const std::lock_guard lock(mutex);
                hung = true;
            }
            std::this_thread::sleep_for(kFreeSpacePeriod);
            d.Source().Produce(kBlockFrames);
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return heldQueries > 0; }));
            }
            const auto start = std::chrono::steady_clock::now();
            d.Click("Stop");
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(took, std::chrono::seconds(1)) << "Stop waited for the file system";
            ExpectState(d.State(), kStopped, "after Stop");
            EXPECT_NE(d.Text(IDC_TIME_LEFT), "Unknown") << "the last answer is not shown";
            {
                const std::lock_guard lock(mutex);
                hung = false;
            }
            cv.notify_all();
        },
        [&](CRecorderDlg& dlg) {
            uiThread = std::this_thread::get_id();
            dlg.SetFreeSpaceSource([&](const char*) {
                std::unique_lock lock(mutex);
                if (std::this_thread::get_id() == uiThread)
                    ++uiQueries;
                if (hung) {
                    ++heldQueries;
                    cv.notify_all();
                    cv.wait_for(lock, std::chrono::seconds(3), [&] { return !hung; });
                }
                return std::optional<std::uint64_t>(kFreeBytes);
            });
        });
    const std::lock_guard lock(mutex);
    EXPECT_EQ(uiQueries, 0) << "the UI thread asked the file system";
}

// A source that stops delivering shows in the caption while it lasts, though no block comes to
// refresh the window, and no longer once it delivers again.
TEST_F(WindowTest, StalledSourceShowsInTheCaptionWhileItLasts)
{
    RunWindow([&](Driver& d) {
        d.Source().SetManualClock(true);
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(10));
        const auto caption = [&] {
            std::string text;
            d.Ui([&] { d.Dlg().GetWindowText(text); });
            return text;
        };
        // Past the showings of the last blocks: from here only the watch refreshes the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        d.Source().AdvanceClock(std::chrono::seconds(4));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Eventually([&] {
            return caption().find("no audio from the source for 4 s") != std::string::npos;
        })) << caption();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        ASSERT_TRUE(d.ProduceBlocks(2));
        EXPECT_TRUE(Eventually([&] {
            return caption().find("no audio") == std::string::npos;
        })) << caption();
        d.Click("Stop");
    });
}

// The refresh thread hands each refresh to the UI thread without waiting for it: while the UI
// thread is busy the refresh thread still takes the blocks' events and asks for the free space
// once a second, and once the UI thread is free the panel shows the newest counters.
TEST_F(WindowTest, RefreshThreadDoesNotWaitForTheUiThread)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id uiThread;
    int queries = 0;   // guarded by mutex: refresh-thread queries so far
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(10));
            bool bKeptRefreshing = false;
            std::uint32_t nHeld = 0;
            d.Ui([&] {
                int before = 0;
                {
                    const std::lock_guard lock(mutex);
                    before = queries;
                }
                // Blocks encoded (so signalled) while this call holds the UI thread, for longer
                // than the free space may be left unasked.
                const auto until = std::chrono::steady_clock::now() + 2 * kFreeSpacePeriod;
                while (!bKeptRefreshing && std::chrono::steady_clock::now() < until) {
                    const std::uint32_t blocks = d.Blocks();
                    d.Source().Produce(kBlockFrames);
                    Eventually([&] { return d.Blocks() > blocks; });
                    ++nHeld;
                    std::unique_lock lock(mutex);
                    bKeptRefreshing = cv.wait_for(lock, std::chrono::milliseconds(20),
                                                  [&] { return queries > before; });
                }
            });
            EXPECT_TRUE(bKeptRefreshing) << "the refresh thread waited for the busy UI thread";
            EXPECT_EQ(d.Blocks(), 10u + nHeld);
            EXPECT_TRUE(Eventually([&] {
                return d.Text(IDC_FILE_SIZE) == FormatFileSize(d.Dlg().m_nBytes.load());
            }));
        },
        [&](CRecorderDlg& dlg) {
            uiThread = std::this_thread::get_id();
            dlg.SetFreeSpaceSource([&](const char*) {
                if (std::this_thread::get_id() != uiThread) {
                    const std::lock_guard lock(mutex);
                    ++queries;
                }
                cv.notify_all();
                return std::optional<std::uint64_t>(kFreeBytes);
            });
        });
}

// Blocks faster than real time: the refresh thread asks for the free space once a second, not
// once a block, and Time left on drive changes no more often.
TEST_F(WindowTest, FreeSpaceIsAskedAtMostOnceASecond)
{
    std::mutex mutex;
    std::thread::id uiThread;
    std::vector<std::chrono::steady_clock::time_point> queries;   // guarded by mutex
    std::uint64_t nFree = kFreeBytes;                             // guarded by mutex
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            const auto start = std::chrono::steady_clock::now();
            std::set<std::string> shown;
            for (int i = 0; i < 40; ++i) {
                {
                    const std::lock_guard lock(mutex);
                    nFree -= 1'000'000'000;   // a disk filling fast: every block moves the figure
                }
                ASSERT_TRUE(d.ProduceBlocks(5));
                shown.insert(d.Text(IDC_TIME_LEFT));
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::lock_guard lock(mutex);
            ASSERT_FALSE(queries.empty());
            for (std::size_t i = 1; i < queries.size(); ++i)
                EXPECT_GE(queries[i] - queries[i - 1], kFreeSpacePeriod) << "query " << i;
            EXPECT_LE(static_cast<double>(shown.size()), seconds + 2) << "texts over " << seconds << " s";
        },
        [&](CRecorderDlg& dlg) {
            uiThread = std::this_thread::get_id();
            dlg.SetFreeSpaceSource([&](const char*) {
                const std::lock_guard lock(mutex);
                if (std::this_thread::get_id() != uiThread)
                    queries.push_back(std::chrono::steady_clock::now());
                return std::optional<std::uint64_t>(nFree);
            });
        });
}

TEST_F(WindowTest, SecondRecGoesOnIntoTheSameFile)
{
    std::uint32_t blocks = 0;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(30));
        d.Click("Rec");
        ExpectState(d.State(), kRecording, "after the second Rec");
        EXPECT_EQ(d.Blocks(), 30u) << "the statistics started again";
        ASSERT_TRUE(d.ProduceBlocks(30));
        d.Click("Stop");
        blocks = d.Blocks();
    });
    EXPECT_EQ(blocks, 60u);
    ExpectRecording(Path("outfile.mp3"), blocks);
}

TEST_F(WindowTest, StopWhilePausedReleasesPause)
{
    std::uint32_t blocks = 0;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(40));
        d.Click("Pause");
        ExpectState(d.State(), kPaused, "paused");
        d.Source().Produce(10 * kBlockFrames);
        d.Click("Stop");
        ExpectState(d.State(), kStopped, "after Stop");
        d.Ui([&] { EXPECT_EQ(d.Dlg().m_meter.GetLevels().nPeakLeft, -50); });
        blocks = d.Blocks();
    });
    EXPECT_EQ(blocks, 40u);
    ExpectRecording(Path("outfile.mp3"), blocks);
}

// Closing the window during a recording finishes the file as Stop does.
class CloseDuringRecording : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseDuringRecording, FinishesTheFile)
{
    const bool bEscape = GetParam();
    std::uint32_t blocks = 0;
    const INT_PTR result = RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(50));
        blocks = d.Blocks();
        if (bEscape)
            d.PressEscape();
        else
            d.CloseBox();
    });
    EXPECT_EQ(result, IDCANCEL);
    ExpectRecording(Path("outfile.mp3"), blocks);
}

INSTANTIATE_TEST_SUITE_P(Window, CloseDuringRecording, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Escape" : "CloseBox");
                         });

// A recording that cannot start leaves the window stopped, with the reason shown once.
struct FailedStartCase {
    const char* name;
    const char* fileName;
    const char* inMessage;
};

void PrintTo(const FailedStartCase& c, std::ostream* os) { *os << c.name; }

class FailedStart : public WindowTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStart, ReturnsToStopped)
{
    const FailedStartCase& c = GetParam();
    std::string fileName = c.fileName;
    if (fileName.back() == '-')
        fileName.resize(300, 'x');
    RunWindow([&](Driver& d) {
        d.SetFileName(fileName);
        d.Click("Rec");
        WindowState expected = kStopped;
        expected.fileName = fileName;
        ExpectState(d.State(), expected, "after the failed Rec");
        d.Ui([&] { EXPECT_EQ(d.Dlg().m_encoder.m_pCapture, nullptr); });
    });
    const std::vector<std::string> texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.inMessage), std::string::npos) << texts[0];
}

const FailedStartCase kFailedStarts[] = {
    // The empty name goes to the encoder object as it is, which cannot open it.
    {"EmptyName", "", "\"\""},
    {"MissingDirectory", "no-such-dir/take.mp3", "no-such-dir/take.mp3"},
    {"NameTooLong", "a-name-of-three-hundred-characters-", "too long"},
};

INSTANTIATE_TEST_SUITE_P(Window, FailedStart, ::testing::ValuesIn(kFailedStarts),
                         [](const ::testing::TestParamInfo<FailedStartCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(WindowTest, OptionsButtonOpensTheOptionsDialog)
{
    RunWindow([&](Driver& d) {
        // The options dialog runs its own modal loop inside the click, so the click is posted.
        PostToUiThread([&] {
            for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
                if (b->text().remove('&') == QStringLiteral("Options..."))
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        QWidget* options = nullptr;
        EXPECT_TRUE(Eventually([&] {
            RunOnUiThreadAndWait([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == QStringLiteral("Options"))
                        options = w;
            });
            return options != nullptr;
        }));
        if (options != nullptr)
            d.Ui([&] { QTest::keyClick(options, Qt::Key_Escape); });
        ExpectState(d.State(), kStopped, "after the options dialog");
    });
}

TEST_F(WindowTest, DeviceLostStopsTheWindowAndTellsOnce)
{
    std::uint32_t blocks = 0;
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(40));
        d.Source().Fail();
        EXPECT_TRUE(Eventually([&] { return d.State().stop; }));
        ExpectState(d.State(), kStopped, "after the device went");
        blocks = d.Blocks();
    });
    const std::vector<std::string> texts = m_messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("capture device"), std::string::npos) << texts[0];
    ExpectRecording(Path("outfile.mp3"), blocks);
}

TEST_F(WindowTest, TimeLeftIsMeasuredWhereTheFileGoes)
{
    std::filesystem::create_directory(m_dir / "takes");
    std::mutex mutex;
    std::vector<std::string> dirs;   // guarded by mutex
    std::optional<std::uint64_t> freeBytes = kFreeBytes;   // guarded by mutex
    RunWindow(
        [&](Driver& d) {
            d.SetFileName("takes/one.mp3");
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(100));
            d.Click("Stop");
            // The last refresh ran at the end of the recording; its free space comes from the
            // refresh thread.
            EXPECT_EQ(d.Text(IDC_TIME), "00:00:02");
            EXPECT_TRUE(Eventually([&] {
                const std::string text = d.Text(IDC_TIME_LEFT);
                return text != "Unknown" && text != "00:00";
            }));
            {
                const std::lock_guard lock(mutex);
                ASSERT_FALSE(dirs.empty());
                EXPECT_EQ(dirs.back(), "takes");
                freeBytes.reset();
            }
            d.Ui([&] { d.Dlg().UpdateInfo(); });
            EXPECT_TRUE(Eventually([&] { return d.Text(IDC_TIME_LEFT) == "Unknown"; }));
        },
        [&](CRecorderDlg& dlg) {
            dlg.SetFreeSpaceSource([&](const char* dir) {
                const std::lock_guard lock(mutex);
                dirs.emplace_back(dir == nullptr ? "<cwd>" : dir);
                return freeBytes;
            });
        });
    EXPECT_TRUE(std::filesystem::exists(m_dir / "takes" / "one.mp3"));
}

TEST_F(WindowTest, PanelShowsTheCountersPastFourGiB)
{
    RunWindow([&](Driver& d) {
        d.Ui([&] {
            CRecorderDlg& dlg = d.Dlg();
            dlg.m_nBlocks = 11'962'891;
            dlg.m_nBytes = 5'000'000'000ULL;
            dlg.ResetBlockCount(11'962'891, 5'000'000'000ULL);
            dlg.m_nSamplesPerBlock = 1152;
            dlg.m_nSampleRate = 44100;
            dlg.UpdateInfo();
        });
        EXPECT_EQ(d.Text(IDC_TIME), "86:48:20");
        EXPECT_EQ(d.Text(IDC_FILE_SIZE), "4768.37 MB");
        EXPECT_EQ(d.Text(IDC_AVERAGE_BITRATE), "128 kbps");
        EXPECT_EQ(d.Text(IDC_CURRENT_BITRATE), "128 kbps");
        // The free space comes from the refresh thread, which the refresh had ask again.
        EXPECT_TRUE(Eventually([&] { return d.Text(IDC_TIME_LEFT) == "277:46"; }))
            << d.Text(IDC_TIME_LEFT);
    });
}

// A CBR take's bitrates read its bitrate: the current one over the last second of blocks, a
// pause inside it or not, and the average without the tag frame or the bytes that finish the
// file, however short the take.
TEST_F(WindowTest, CbrBitratesReadTheBitrate)
{
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        ASSERT_TRUE(d.ProduceBlocks(50));
        d.Click("Pause");
        d.Click("Pause");
        ASSERT_TRUE(d.ProduceUntil(d.Blocks() + 3));
        d.Click("Stop");
        EXPECT_EQ(d.Text(IDC_CURRENT_BITRATE), "128 kbps");
        EXPECT_EQ(d.Text(IDC_AVERAGE_BITRATE), "128 kbps");
    });
}

// A signal that asks the program to end closes the window as the close box does.
class EndingSignal : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, FinishesTheRecordingAndCloses)
{
    std::uint32_t blocks = 0;
    std::optional<CShutdownSignals> watcher;
    const INT_PTR result = RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            ASSERT_TRUE(d.ProduceBlocks(30));
            blocks = d.Blocks();
            kill(getpid(), GetParam());
            EXPECT_TRUE(d.WaitForWindowGone());
        },
        [&](CRecorderDlg& dlg) {
            watcher.emplace([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
        });
    watcher.reset();
    EXPECT_EQ(result, IDCANCEL);
    ExpectRecording(Path("outfile.mp3"), blocks);
}

INSTANTIATE_TEST_SUITE_P(Window, EndingSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                             switch (p.param) {
                             case SIGTERM: return std::string("SIGTERM");
                             case SIGINT: return std::string("SIGINT");
                             default: return std::string("SIGHUP");
                             }
                         });

// A signal ends the program whatever modal box is open over the window: the box gives its safe
// answer (a replace question answered so touches nothing) and the window closes within 2 s.
enum class OpenBox { Options, ReplaceQuestion };

struct BoxSignalCase {
    const char* name;
    OpenBox box;
    int signo;
};

void PrintTo(const BoxSignalCase& c, std::ostream* os) { *os << c.name; }

class SignalUnderABox : public WindowTest, public ::testing::WithParamInterface<BoxSignalCase> {};

TEST_P(SignalUnderABox, ClosesTheBoxAndTheWindow)
{
    const BoxSignalCase c = GetParam();
    const std::vector<std::uint8_t> precious(5000, 0x5a);
    ASSERT_TRUE(tapvox::test::WriteFileBytes(Path("outfile.mp3"), precious));
    // The real boxes, with their own modal loops.
    InstallUiMessageBox();
    std::optional<CShutdownSignals> watcher;
    const INT_PTR result = RunWindow(
        [&](Driver& d) {
            // The click's handler runs the box's loop, so the driver does not wait for it.
            PostToUiThread([&d, c] {
                for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
                    if (b->text().remove('&') ==
                        (c.box == OpenBox::Options ? QStringLiteral("Options...")
                                                   : QStringLiteral("Rec")))
                        QTest::mouseClick(b, Qt::LeftButton);
            });
            ASSERT_TRUE(Eventually([&] {
                bool open = false;
                RunOnUiThreadAndWait([&] {
                    QWidget* m = QApplication::activeModalWidget();
                    open = m != nullptr && m != d.Window();
                });
                return open;
            })) << "no box opened";
            const auto sent = std::chrono::steady_clock::now();
            kill(getpid(), c.signo);
            EXPECT_TRUE(Eventually([&] { return !d.IsShown(); }));
            EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
        },
        [&](CRecorderDlg& dlg) {
            watcher.emplace([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
        });
    watcher.reset();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(tapvox::test::ReadFileBytes(Path("outfile.mp3")), precious);
}

INSTANTIATE_TEST_SUITE_P(
    Window, SignalUnderABox,
    ::testing::Values(BoxSignalCase{"OptionsSigterm", OpenBox::Options, SIGTERM},
                      BoxSignalCase{"OptionsSighup", OpenBox::Options, SIGHUP},
                      BoxSignalCase{"ReplaceQuestionSigterm", OpenBox::ReplaceQuestion, SIGTERM},
                      BoxSignalCase{"ReplaceQuestionSigint", OpenBox::ReplaceQuestion, SIGINT}),
    [](const auto& p) { return std::string(p.param.name); });

// A script that leaves a box open over the window (as an assertion failing halfway does) still
// ends the window, rather than leaving its modal loop running.
TEST_F(WindowTest, ScriptLeavingABoxOpenStillEndsTheWindow)
{
    const auto started = std::chrono::steady_clock::now();
    const INT_PTR result = RunWindow([&](Driver& d) {
        PostToUiThread([&d] {
            for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
                if (b->text().remove('&') == QStringLiteral("Options..."))
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        EXPECT_TRUE(Eventually([&] {
            bool open = false;
            RunOnUiThreadAndWait([&] {
                QWidget* m = QApplication::activeModalWidget();
                open = m != nullptr && m->windowTitle() == QStringLiteral("Options");
            });
            return open;
        }));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPatience);
}

// A source that delivers as fast as it can (an ALSA device without real timing) must not keep the
// capture thread from seeing the stop: the close box and SIGTERM still end the take at once.
enum class EndBy { CloseBox, Sigterm };

class EndUnderFlood : public WindowTest, public ::testing::WithParamInterface<EndBy> {};

TEST_P(EndUnderFlood, TheWindowClosesWhileSegmentsKeepArriving)
{
    constexpr auto kFloodLimit = std::chrono::seconds(10);
    std::atomic<bool> flooding{true};
    std::atomic<bool> ranOut{false};
    std::thread flood;
    std::optional<CShutdownSignals> watcher;
    RunWindow(
        [&](Driver& d) {
            d.Click("Rec");
            flood = std::thread([&, source = m_source] {
                const auto end = std::chrono::steady_clock::now() + kFloodLimit;
                while (flooding.load() && std::chrono::steady_clock::now() < end)
                    source->Produce(4 * kBlockFrames);
                ranOut.store(flooding.load());
            });
            ASSERT_TRUE(Eventually([&] { return d.Blocks() >= 5; }));
            if (GetParam() == EndBy::CloseBox)
                d.CloseBox();
            else
                kill(getpid(), SIGTERM);
            EXPECT_TRUE(Eventually([&] { return !d.IsShown() || ranOut.load(); }));
            EXPECT_FALSE(ranOut.load()) << "the window stayed until the source ran dry";
        },
        [&](CRecorderDlg& dlg) {
            watcher.emplace([&dlg](int) { dlg.CloseForSignal(); }, dlg.GetUiTarget());
        });
    flooding.store(false);
    if (flood.joinable())
        flood.join();
    watcher.reset();
    EXPECT_TRUE(tapvox::test::DecodeMp3(Path("outfile.mp3")).ok);
}

INSTANTIATE_TEST_SUITE_P(Window, EndUnderFlood,
                         ::testing::Values(EndBy::CloseBox, EndBy::Sigterm),
                         [](const ::testing::TestParamInfo<EndBy>& p) {
                             return std::string(p.param == EndBy::CloseBox ? "CloseBox"
                                                                           : "Sigterm");
                         });

// Closing while the refresh thread is busy with blocks and text updates never hangs, and the
// refresh thread has ended before the window object goes.
TEST_F(WindowTest, ClosingWhileRefreshingNeverHangs)
{
    std::atomic<bool> gone{false};
    std::atomic<int> lateRefreshes{0};
    // Every round records into the take of the round before.
    m_messages.AnswerQuestionsWith(IDYES);
    for (int round = 0; round < 25; ++round) {
        std::atomic<bool> pumping{true};
        std::thread pump;
        gone.store(false);
        RunWindow(
            [&](Driver& d) {
                d.Click("Rec");
                // A quarter block a millisecond: several times as fast as a real device.
                pump = std::thread([&pumping, source = m_source] {
                    while (pumping.load()) {
                        source->Produce(kBlockFrames / 4);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                EXPECT_TRUE(Eventually([&] { return d.Blocks() >= 3; }));
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
                if (round % 2 == 0)
                    d.PressEscape();
                else
                    d.CloseBox();
            },
            [&](CRecorderDlg& dlg) {
                // Each refresh dwells in the free-space query, so a close meets one in progress.
                dlg.SetFreeSpaceSource([&](const char*) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    if (gone.load())
                        lateRefreshes.fetch_add(1);
                    return std::optional<std::uint64_t>(kFreeBytes);
                });
            });
        gone.store(true);
        pumping.store(false);
        if (pump.joinable())
            pump.join();
        EXPECT_TRUE(tapvox::test::DecodeMp3(Path("outfile.mp3")).ok) << "round " << round;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lateRefreshes.load(), 0) << "refreshes ran on after their window was gone";
}

// The refresh thread alone, over a window object that counts its refreshes.
class CountingDlg : public CRecorderDlg {
public:
    void UpdateInfo() override { m_nRefreshes.fetch_add(1); }
    std::atomic<int> m_nRefreshes{0};
};

DWORD RunInfoThread(LPVOID param)
{
    CWinThreadRef thread = AfxBeginThread(InfoThreadProc, param);
    EXPECT_TRUE(thread);
    if (!thread)
        return STILL_ACTIVE;
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    return code;
}

TEST(InfoThreadProc, WithoutWindowReturnsOne)
{
    EXPECT_EQ(RunInfoThread(nullptr), 1u);
}

TEST(InfoThreadProc, BothEventsSetGiveOneMoreRefreshThenZero)
{
    CountingDlg dlg;
    dlg.m_hWait[0] = dlg.m_evUpdate;
    dlg.m_hWait[1] = dlg.m_evQuit;
    // Signals that pile up while no refresh runs make one refresh.
    dlg.m_evUpdate.SetEvent();
    dlg.m_evUpdate.SetEvent();
    dlg.m_evQuit.SetEvent();
    EXPECT_EQ(RunInfoThread(static_cast<CRecorderDlg*>(&dlg)), 0u);
    EXPECT_EQ(dlg.m_nRefreshes.load(), 1);
}

}   // namespace
