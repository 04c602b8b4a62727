// SPDX-License-Identifier: GPL-3.0-or-later
// Settings chosen in the options dialog, opened from the recorder window's Options... button,
// as they show in the next recording from the test capture source.
#include "tests/app/WindowHarness.h"
#include "tests/options/OptionsHarness.h"
#include "tests/support/Mp3File.h"

#include <algorithm>
#include <functional>

#include "platform/ui/App.h"

using apptest::Driver;
using apptest::Eventually;
using optionstest::OpenOptionsDialog;
using optionstest::OptionsView;

namespace {

// The count has to leave room for the check on more than 20 audio frames. At 16 kHz an MPEG-2
// frame holds 576 samples, so two seconds give about 55 frames.
constexpr std::uint32_t kBlocks = 80;   // about two seconds at every rate used here

bool OptionsOpen(Driver& d)
{
    // The lambda writes this local by reference and it is read straight after, which relies on Ui
    // returning only once the lambda has run.
    bool bOpen = false;
    d.Ui([&] { bOpen = OpenOptionsDialog() != nullptr; });
    return bOpen;
}

// Opens the options dialog with the Options... button, applies choose and ends it with OK.
void ChooseOptions(Driver& d, const std::function<void(const OptionsView&)>& choose)
{
    // The click runs the dialog's modal loop, so it is posted rather than waited for.
    PostToUiThread([&d] {
        for (QAbstractButton* b : d.Window()->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("Options..."))
                QTest::mouseClick(b, Qt::LeftButton);
    });
    // The click is only queued at this point, so the dialog appears some time later and has to be
    // polled for. A failed ASSERT here returns from this function alone; the caller's script
    // carries on.
    ASSERT_TRUE(Eventually([&] { return OptionsOpen(d); })) << "Options... opened nothing";
    d.Ui([&] {
        // The view holds raw pointers to the widgets of this one dialog, so it is built on the UI
        // thread once the dialog is open and dropped before the dialog is waited out.
        const OptionsView v(OpenOptionsDialog());
        choose(v);
        v.Press("OK");
    });
    // Returning earlier would let the caller's next click arrive while the dialog is still modal
    // over the recorder window.
    ASSERT_TRUE(Eventually([&] { return !OptionsOpen(d); })) << "OK left the dialog open";
}

using OptionsWindowTest = apptest::WindowTest;

// One row of the table: choose runs on the UI thread while the dialog is open, check runs in the
// test body on the finished file after RunWindow has returned.
struct RecordingCase {
    const char* name;
    std::function<void(const OptionsView&)> choose;
    std::function<void(const tapvox::test::Mp3Layout&, const tapvox::test::Decoded&)> check;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class OptionsRecordingTest : public apptest::WindowTest,
                             public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(OptionsRecordingTest, NextRecordingFollowsTheOptions)
{
    const RecordingCase& c = GetParam();
    RunWindow(
        [&](Driver& d) {
            ChooseOptions(d, c.choose);
            d.Click("Rec");
            // EXPECT rather than ASSERT, so that Stop is still clicked when too few blocks arrive.
            EXPECT_TRUE(d.ProduceUntil(kBlocks));
            d.Click("Stop");
        },
        [](CRecorderDlg& dlg) { AfxGetApp()->m_pMainWnd = &dlg; });
    // The app object outlives this run, so the window address stored by the lambda above is
    // cleared before another case starts.
    AfxGetApp()->m_pMainWnd = nullptr;

    const auto layout = tapvox::test::ScanMp3(tapvox::test::ReadFileBytes(Path("outfile.mp3")));
    const auto decoded = tapvox::test::DecodeMp3(Path("outfile.mp3"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // AllFrames is true for an empty list and AverageKbps gives 0 for one, so without this minimum
    // a recording with no audio could satisfy several of the checks.
    ASSERT_GT(layout.AudioFrames().size(), 20u);
    c.check(layout, decoded);
    EXPECT_TRUE(m_messages.Texts().empty());
}

// True when every audio frame satisfies pred.
bool AllFrames(const tapvox::test::Mp3Layout& layout,
               const std::function<bool(const tapvox::test::FrameHeader&)>& pred)
{
    // One local list supplies both iterators, since begin and end must come from the same
    // container.
    const auto frames = layout.AudioFrames();
    return std::all_of(frames.begin(), frames.end(),
                       [&](const tapvox::test::Frame& f) { return pred(f.header); });
}

// Plain mean over the frames: 16, 16 and 24 kbps give about 18.7. Frames of one sample rate last
// equally long, so this is also the average over time. An empty list gives 0 instead of dividing
// by zero.
double AverageKbps(const tapvox::test::Mp3Layout& layout)
{
    const auto frames = layout.AudioFrames();
    double sum = 0;
    for (const auto& f : frames)
        sum += f.header.bitrateKbps;
    return frames.empty() ? 0 : sum / static_cast<double>(frames.size());
}

using Layout = tapvox::test::Mp3Layout;
using Decoded = tapvox::test::Decoded;
using Header = tapvox::test::FrameHeader;

// The names become part of the test names, as in NextRecordingFollowsTheOptions/Mono64, so they
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, OptionsRecordingTest,
    ::testing::Values(
        RecordingCase{"Mono64",
                      [](const OptionsView& v) {
                          v.Pick(IDC_STEREO_MODE, "Mono");
                          v.Pick(IDC_BITRATE, "64 kbps");
                      },
                      [](const Layout& l, const Decoded& d) {
                          EXPECT_EQ(d.channels, 1);
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) {
                              // Mode 3 is the single channel code of the MPEG audio header. The
                              // version is held times ten: 10 is MPEG-1, and 20 in the resampling
                              // case is MPEG-2.
                              return h.mode == 3 && h.bitrateKbps == 64 && h.version == 10;
                          }));
                          // Stops this check before the tag is read through a null pointer.
                          ASSERT_NE(l.TagFrame(), nullptr);
                          EXPECT_FALSE(l.TagFrame()->tag->vbr) << "a CBR stream's tag is Info";
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) {
                              return !h.crc && h.original;
                          })) << "the defaults: no CRC, original flag set";
                      }},
        RecordingCase{"VBRQuality0Within128To320",
                      [](const OptionsView& v) {
                          // Pick and Slide assert that their widget is enabled, so a control that
                          // depends on VBR can be used only after this click.
                          v.Click("VBR");
                          v.Pick(IDC_BITRATE, "128 kbps");
                          v.Pick(IDC_MAX_BITRATE, "320 kbps");
                          v.Slide(0);
                      },
                      [](const Layout& l, const Decoded& d) {
                          EXPECT_EQ(d.channels, 2);
                          ASSERT_NE(l.TagFrame(), nullptr);
                          EXPECT_TRUE(l.TagFrame()->tag->vbr) << "a VBR stream's tag is Xing";
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) {
                              return h.bitrateKbps >= 128 && h.bitrateKbps <= 320;
                          }));
                      }},
        RecordingCase{"Resample16000",
                      [](const OptionsView& v) { v.Pick(IDC_RESAMPLE_RATE, "16000 Hz"); },
                      [](const Layout& l, const Decoded& d) {
                          EXPECT_EQ(d.sampleRate, 16000);
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) {
                              return h.sampleRate == 16000 && h.version == 20;
                          })) << "MPEG-2 at 16 kHz";
                      }},
        RecordingCase{"CRC",
                      [](const OptionsView& v) { v.Click("CRC"); },
                      [](const Layout& l, const Decoded&) {
                          // Click toggles, and the Mono64 case shows that CRC starts off, so one
                          // click turns it on. The original flag starts set, so one click in the
                          // next case clears it.
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) { return h.crc; }));
                      }},
        RecordingCase{"OriginalFlagOff",
                      [](const OptionsView& v) { v.Click("Original flag"); },
                      [](const Layout& l, const Decoded&) {
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) { return !h.original; }));
                      }},
        RecordingCase{"VBRHeaderOff",
                      [](const OptionsView& v) {
                          // The two clicks on VBR cancel out, leaving only the header box changed.
                          // The recording is therefore constant bitrate again, which the check for
                          // 128 kbps in every frame confirms.
                          v.Click("VBR");
                          v.Click("VBR header");
                          v.Click("VBR");
                      },
                      [](const Layout& l, const Decoded&) {
                          EXPECT_EQ(l.TagFrame(), nullptr) << "no tag frame";
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) {
                              return h.bitrateKbps == 128;
                          }));
                      }},
        RecordingCase{"PresetPhone",
                      [](const OptionsView& v) { v.Pick(IDC_PRESET, "Preset.Phone"); },
                      [](const Layout& l, const Decoded& d) {
                          EXPECT_EQ(d.channels, 1);
                          EXPECT_TRUE(AllFrames(l, [](const Header& h) { return h.mode == 3; }));
                          // The limit applies to the mean, so single frames may lie above 24 kbps.
                          EXPECT_LE(AverageKbps(l), 24.0) << "its 16 kbps class";
                          EXPECT_LE(d.sampleRate, 16000);
                      }}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

// Mono switches the meter to one bar, and the next recording is captured in one channel.
TEST_F(OptionsWindowTest, MonoSwitchesTheMeterAndTheCapture)
{
    bool bStereoBefore = true;
    // This starts as true and the block size below as 0, values the final checks reject, so a
    // script that stops before reading them fails the test.
    bool bStereoAfter = true;
    std::uint32_t nSamplesPerBlock = 0;
    RunWindow([&](Driver& d) {
        d.Ui([&] { bStereoBefore = d.Dlg().m_meter.m_bStereo; });
        ChooseOptions(d, [](const OptionsView& v) { v.Pick(IDC_STEREO_MODE, "Mono"); });
        // Read before Rec is clicked, so the change can only come from closing the dialog with OK.
        d.Ui([&] { bStereoAfter = d.Dlg().m_meter.m_bStereo; });
        d.Click("Rec");
        EXPECT_TRUE(d.ProduceUntil(10));
        // Read through an atomic load, so it needs no trip to the UI thread, and taken while the
        // recording is still running.
        nSamplesPerBlock = d.Dlg().m_nSamplesPerBlock.load();
        d.Click("Stop");
    });
    EXPECT_TRUE(bStereoBefore);
    EXPECT_FALSE(bStereoAfter);
    // 1152 is one channel's share of an MPEG-1 Layer III frame; samples counted over two channels
    // would make 2304.
    EXPECT_EQ(nSamplesPerBlock, 1152u);
    EXPECT_EQ(tapvox::test::DecodeMp3(Path("outfile.mp3")).channels, 1);
}

// The Options command that reaches the window during a recording (its button is disabled then)
// opens nothing, and the recording keeps the settings it started with.
TEST_F(OptionsWindowTest, OptionsCommandDuringARecordingOpensNothing)
{
    RunWindow([&](Driver& d) {
        d.Click("Rec");
        EXPECT_TRUE(d.ProduceUntil(10));
        d.Ui([&] {
            // Sent straight to the window, the command does not pass through the button, so the
            // button's disabled state cannot hold it back.
            d.Dlg().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPTIONS, BN_CLICKED), 0);
            EXPECT_EQ(OpenOptionsDialog(), nullptr);
        });
        // A higher target than before the command, so the recording has to keep running after it.
        EXPECT_TRUE(d.ProduceUntil(20));
        d.Click("Stop");
    });
    const auto decoded = tapvox::test::DecodeMp3(Path("outfile.mp3"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // Two channels is what a recording gets when nobody picks Mono.
    EXPECT_EQ(decoded.channels, 2);
}

}   // namespace
