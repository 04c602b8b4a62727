// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog in-process on Qt's offscreen platform: what it shows for a record, which
// controls it enables, what OK stores and what the other ways out leave alone.
#include "tests/options/OptionsHarness.h"

#include <QAbstractItemView>
#include <QStyleOption>

#include <cstddef>
#include <functional>
#include <optional>

#include "options/OptionTables.h"

namespace optionstest {
namespace {

// Enabled states in the order of the enable rules: Bitrate, Max bitrate, Resample rate, Stereo
// mode, VBR, VBR header, VBR quality.
struct Enabled {
    // The order of these seven is a contract: EnabledOf and the three constants further down fill
    // them by position. All are bool, so two swapped members would still compile and would compare
    // the wrong controls.
    bool bitrate, maxBitrate, resampleRate, stereoMode, vbr, vbrHeader, vbrQuality;
    bool operator==(const Enabled&) const = default;
};
// GoogleTest prints both sides of a failed EXPECT_EQ through this operator; without it a mismatch
// would appear as raw bytes. States print as 1 and 0.
std::ostream& operator<<(std::ostream& os, const Enabled& e)
{
    return os << "{bitrate " << e.bitrate << ", max bitrate " << e.maxBitrate << ", resample "
              << e.resampleRate << ", mode " << e.stereoMode << ", VBR " << e.vbr
              << ", VBR header " << e.vbrHeader << ", VBR quality " << e.vbrQuality << "}";
}

// Snapshots the seven states in one value, so a test compares a whole rule outcome at once and a
// control nobody thought of still shows up. The initialisers follow the member order of Enabled.
// Qt's isEnabled also reports false when a parent is disabled.
Enabled EnabledOf(const OptionsView& v)
{
    return {v.List(IDC_BITRATE)->isEnabled(),      v.List(IDC_MAX_BITRATE)->isEnabled(),
            v.List(IDC_RESAMPLE_RATE)->isEnabled(), v.List(IDC_STEREO_MODE)->isEnabled(),
            v.Box("VBR")->isEnabled(),             v.Box("VBR header")->isEnabled(),
            v.Slider()->isEnabled()};
}

// The controls the enable rules never touch.
void ExpectAlwaysEnabled(const OptionsView& v)
{
    // These four and the seven in Enabled are disjoint, so a test that checks both covers eleven
    // controls. The enable tests call this next to their comparison to catch a rule that disables
    // too much.
    EXPECT_TRUE(v.List(IDC_SAMPLE_RATE)->isEnabled());
    EXPECT_TRUE(v.List(IDC_PRESET)->isEnabled());
    EXPECT_TRUE(v.Box("CRC")->isEnabled());
    EXPECT_TRUE(v.Box("Original flag")->isEnabled());
}

using OptionsDialogTest = OptionsTest;

TEST_F(OptionsDialogTest, FirstOpeningShowsTheEncoderDefaults)
{
    RunOptions([&](const OptionsView& v) {
        // Whole vectors are compared, so the count and the order of the entries are pinned along
        // with their texts.
        EXPECT_EQ(v.Entries(IDC_BITRATE),
                  (std::vector<std::string>{"32 kbps", "40 kbps", "48 kbps", "56 kbps", "64 kbps",
                                            "80 kbps", "96 kbps", "112 kbps", "128 kbps",
                                            "160 kbps", "192 kbps", "224 kbps", "256 kbps",
                                            "320 kbps"}));
        // The maximum has no list of its own to spell out: it must offer the same fourteen rates,
        // in the same order.
        EXPECT_EQ(v.Entries(IDC_MAX_BITRATE), v.Entries(IDC_BITRATE));
        EXPECT_EQ(v.Entries(IDC_SAMPLE_RATE),
                  (std::vector<std::string>{"32000 Hz", "44100 Hz", "48000 Hz"}));
        EXPECT_EQ(v.Entries(IDC_RESAMPLE_RATE),
                  (std::vector<std::string>{"Auto", "8000 Hz", "16000 Hz", "32000 Hz",
                                            "44100 Hz", "48000 Hz"}));
        EXPECT_EQ(v.Entries(IDC_STEREO_MODE),
                  (std::vector<std::string>{"Stereo", "Joint stereo", "Dual channel", "Mono"}));
        EXPECT_EQ(v.Entries(IDC_PRESET),
                  (std::vector<std::string>{"None", "Normal", "Low", "High", "Voice", "R3 mix",
                                            "Very high", "Preset.Phone", "Preset.SW",
                                            "Preset.AM", "Preset.FM", "Preset.Voice",
                                            "Preset.Radio", "Preset.Tape", "Preset.Hi-Fi",
                                            "Preset.CD", "Preset.Studio"}));

        EXPECT_EQ(v.Selected(IDC_BITRATE), "128 kbps");
        EXPECT_EQ(v.Selected(IDC_SAMPLE_RATE), "44100 Hz");
        EXPECT_EQ(v.Selected(IDC_MAX_BITRATE), "320 kbps");
        EXPECT_EQ(v.Selected(IDC_RESAMPLE_RATE), "Auto");
        EXPECT_EQ(v.Selected(IDC_STEREO_MODE), "Joint stereo");
        EXPECT_EQ(v.Selected(IDC_PRESET), "None");

        EXPECT_FALSE(v.Ticked("VBR"));
        EXPECT_FALSE(v.Ticked("CRC"));
        EXPECT_TRUE(v.Ticked("VBR header"));
        EXPECT_TRUE(v.Ticked("Original flag"));

        EXPECT_EQ(v.Slider()->minimum(), 0);
        EXPECT_EQ(v.Slider()->maximum(), 9);
        EXPECT_EQ(v.Slider()->value(), 5);

        // VBR starts unticked, which disables the maximum bitrate, the VBR header box and the
        // quality trackbar. The header box is nevertheless ticked, as checked above: a tick and
        // the enabled state are independent.
        EXPECT_EQ(EnabledOf(v), (Enabled{true, false, true, true, true, false, false}));
        ExpectAlwaysEnabled(v);
        // The null check has to come first because the later operands dereference the focused
        // widget. The focus must be on the dialog's first push button and that button must read
        // OK, so neither a moved focus nor a reordered template passes.
        EXPECT_TRUE(v.Dialog()->focusWidget() != nullptr &&
                    v.Dialog()->focusWidget() == v.Dialog()->findChild<QPushButton*>() &&
                    v.Dialog()->focusWidget()->property("text").toString() == "OK")
            << "the first tab stop, OK, has the focus";
    });
}

// Tab walks the enabled controls in template order, from OK round to OK.
TEST_F(OptionsDialogTest, TabFollowsTheTemplateOrder)
{
    RunOptions([&](const OptionsView& v) {
        // Eight stops, not eleven: with VBR unticked the maximum bitrate, the VBR header box and
        // the trackbar are disabled, and Qt's Tab skips disabled widgets. A default record that
        // enabled VBR would need a longer list here.
        QWidget* const expected[] = {
            v.List(IDC_BITRATE),     v.List(IDC_SAMPLE_RATE), v.List(IDC_RESAMPLE_RATE),
            v.List(IDC_STEREO_MODE), v.List(IDC_PRESET),      v.Box("VBR"),
            v.Box("CRC"),            v.Box("Original flag")};
        // Relies on the dialog opening with the focus on OK; the widget is kept to recognise the
        // end of the round.
        QWidget* ok = v.Dialog()->focusWidget();
        ASSERT_NE(ok, nullptr);
        QTest::keyClick(ok, Qt::Key_Tab);
        QWidget* cancel = v.Dialog()->focusWidget();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->property("text").toString(), "Cancel");
        for (QWidget* next : expected) {
            // The key goes to whatever has the focus now, not to the previous expected widget, so
            // the walk is the one a user would get. One Tab to Cancel, eight here and one back
            // make ten.
            QTest::keyClick(v.Dialog()->focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(v.Dialog()->focusWidget(), next);
        }
        QTest::keyClick(v.Dialog()->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(v.Dialog()->focusWidget(), ok);
    });
}

TEST_F(OptionsDialogTest, TrackbarEndsAreLabelledHighAndLowQuality)
{
    RunOptions([&](const OptionsView& v) {
        QSlider* slider = v.Slider();
        QLabel* high = v.Label("High quality");
        QLabel* low = v.Label("Low quality");
        // ASSERT in a lambda returns from the lambda only, not from the test body; here it guards
        // the dereferences below.
        ASSERT_TRUE(slider && high && low);
        EXPECT_NE(slider->tickPosition(), QSlider::NoTicks);
        EXPECT_EQ(slider->tickInterval(), 1) << "a tick at every position";
        // Geometry is relative to the parent widget, so comparing it with the labels' positions
        // assumes that the three share one parent. QRect::bottom() is the last row inside the
        // rectangle: a trackbar at y 100, 20 high, has bottom 119, and a label directly below
        // starts at 120.
        const QRect s = slider->geometry();
        // Under the trackbar, the first at its left end, the second at its right end.
        EXPECT_GE(high->y(), s.bottom());
        EXPECT_GE(low->y(), s.bottom());
        // The left label must end before the middle of the trackbar and the right one must start
        // after it, so the two cannot overlap or trade places.
        EXPECT_LT(high->geometry().right(), s.center().x());
        EXPECT_TRUE(high->alignment() & Qt::AlignLeft);
        EXPECT_GT(low->x(), s.center().x());
        EXPECT_TRUE(low->alignment() & Qt::AlignRight);
    });
}

TEST_F(OptionsDialogTest, CarriesItsRuntimeClass)
{
    // No window is created here: the runtime class and the initial member value must be right from
    // construction alone.
    CDlgOptions dlg;
    const CRuntimeClass* pClass = dlg.GetRuntimeClass();
    EXPECT_STREQ(pClass->m_lpszClassName, "CDlgOptions");
    // 0xFFFF is the schema MFC gives a class that has no serialization support.
    EXPECT_EQ(pClass->m_wSchema, 0xFFFFu);
    EXPECT_EQ(pClass->m_pBaseClass, RUNTIME_CLASS(CDialog));
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CDialog)));
    // The pointer must start as null rather than indeterminate, so code can tell that no recorder
    // dialog has been attached.
    EXPECT_EQ(dlg.m_pRecorderDlg, nullptr);
}

// The enable rules over the preset list, with 6 ("Very high") and 7 ("Preset.Phone") as the
// boundary, and the VBR box.
struct EnableCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    const char* name;
    bool tickVBR;          // clicked before the preset is picked
    const char* preset;
    Enabled expected;
};

// GoogleTest calls this to describe the parameter in listings and failures, instead of dumping the
// bytes of the struct.
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class EnableRulesTest : public OptionsTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableRulesTest, FollowThePresetAndTheVBRBox)
{
    const EnableCase& c = GetParam();
    RunOptions([&](const OptionsView& v) {
        // The tick has to come before the preset, because a preset from "Preset.Phone" on disables
        // the VBR box.
        if (c.tickVBR)
            v.Click("VBR");
        v.Pick(IDC_PRESET, c.preset);
        EXPECT_EQ(EnabledOf(v), c.expected);
        ExpectAlwaysEnabled(v);
        // Locking must only grey the box out. If it also cleared the tick, going back to an
        // unlocked preset could not restore the VBR settings.
        EXPECT_EQ(v.Ticked("VBR"), c.tickVBR) << "the VBR box keeps its state";
    });
}

// The two unlocked states differ in three members: maximum bitrate, VBR header and VBR quality
// follow the VBR box, while bitrate, resample rate, stereo mode and the box itself stay enabled.
constexpr Enabled kUnlocked{true, false, true, true, true, false, false};
constexpr Enabled kUnlockedVBR{true, true, true, true, true, true, true};
// A named preset outranks the VBR box, so one constant serves for both states of the tick.
constexpr Enabled kLocked{false, false, false, false, false, false, false};

// The cases sit on the ends of both ranges: entries 0 ("None") and 6 ("Very high") leave the
// controls unlocked, entries 7 ("Preset.Phone") and 16 ("Preset.Studio") lock them. The lambda at
// the end turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Presets, EnableRulesTest,
    ::testing::Values(EnableCase{"None", false, "None", kUnlocked},
                      EnableCase{"VeryHigh", false, "Very high", kUnlocked},
                      EnableCase{"VeryHighVBR", true, "Very high", kUnlockedVBR},
                      EnableCase{"Phone", false, "Preset.Phone", kLocked},
                      EnableCase{"PhoneVBR", true, "Preset.Phone", kLocked},
                      EnableCase{"Studio", false, "Preset.Studio", kLocked},
                      EnableCase{"StudioVBR", true, "Preset.Studio", kLocked}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(OptionsDialogTest, LeavingANamedPresetAndTogglingVBRReappliesTheRules)
{
    RunOptions([&](const OptionsView& v) {
        v.Click("VBR");
        EXPECT_EQ(EnabledOf(v), kUnlockedVBR);
        v.Pick(IDC_PRESET, "Preset.Phone");
        EXPECT_EQ(EnabledOf(v), kLocked);
        // Unlocking must work out the state again from the tick, which is still set, rather than
        // return to the opening state. That is why the expected value is kUnlockedVBR here and
        // kUnlocked after the next click.
        v.Pick(IDC_PRESET, "Very high");
        EXPECT_EQ(EnabledOf(v), kUnlockedVBR) << "back to the VBR box's rules";
        v.Click("VBR");
        EXPECT_EQ(EnabledOf(v), kUnlocked);
        // A second round trip, now with VBR unticked: the same path back must leave the three VBR
        // controls disabled.
        v.Pick(IDC_PRESET, "Preset.SW");
        v.Pick(IDC_PRESET, "None");
        EXPECT_EQ(EnabledOf(v), kUnlocked);
    });
}

TEST_F(OptionsDialogTest, OpensLockedOnARecordWithANamedPreset)
{
    // The record is filled before the dialog opens, so the lock has to come from the dialog's own
    // start-up and not from a selection made by the user. VBR is on as well, to show that the
    // preset wins at that point too.
    Lhv1().nPreset = LQP_CD;
    Lhv1().bEnableVBR = TRUE;
    RunOptions([&](const OptionsView& v) {
        EXPECT_EQ(v.Selected(IDC_PRESET), "Preset.CD");
        EXPECT_TRUE(v.Ticked("VBR"));
        EXPECT_EQ(EnabledOf(v), kLocked);
        ExpectAlwaysEnabled(v);
    });
}

TEST_F(OptionsDialogTest, TickedVBRIsKeptThroughANamedPresetAndStoredAtOK)
{
    auto before = RecordBytes();
    ASSERT_EQ(RunOptions([&](const OptionsView& v) {
                  // The order matters: ticking VBR enables the maximum bitrate and the trackbar,
                  // which are changed next, and the preset goes last because it disables the
                  // controls set before it.
                  v.Click("VBR");
                  v.Pick(IDC_BITRATE, "96 kbps");
                  v.Pick(IDC_MAX_BITRATE, "192 kbps");
                  v.Pick(IDC_STEREO_MODE, "Mono");
                  v.Slide(2);
                  v.Pick(IDC_PRESET, "Preset.Phone");
                  EXPECT_TRUE(v.Ticked("VBR"));
                  EXPECT_FALSE(v.Box("VBR")->isEnabled());
                  v.Press("OK");
              }),
              IDOK);
    // The literal pins the number stored for "Preset.Phone": the record holds the encoder's value,
    // not the entry's position 7 in the list.
    EXPECT_EQ(Lhv1().nPreset, 1000);
    EXPECT_EQ(Lhv1().bEnableVBR, TRUE);
    // The disabled controls' values are stored like any other.
    EXPECT_EQ(Lhv1().dwBitrate, 96u);
    EXPECT_EQ(Lhv1().dwMaxBitrate, 192u);
    EXPECT_EQ(Lhv1().nMode, BE_MP3_MODE_MONO);
    EXPECT_EQ(Lhv1().nVBRQuality, 2);
    // Mono was picked before the preset disabled the mode list, and OK still passes it on to the
    // meter.
    EXPECT_FALSE(MeterStereo());
}

// One change in the dialog, then OK: the field it stands for gets the table's value and no other
// byte of the record changes.
struct StoreCase {
    const char* name;
    // May be left empty, as most cases do with {}. The test checks for that, since calling an
    // empty std::function throws.
    std::function<void(BE_CONFIG&)> prepare;   // the record before the dialog opens
    // This one and expect are called without a check, so each case must supply both.
    std::function<void(const OptionsView&)> change;
    std::function<void(BE_CONFIG&)> expect;    // what OK does to the record
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreTest : public OptionsTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTest, OKStoresTheChangedFieldOnly)
{
    const StoreCase& c = GetParam();
    if (c.prepare)
        c.prepare(Config());
    // Copied after prepare and before the dialog runs, so the expected record differs from the
    // opening one only by what expect writes.
    BE_CONFIG expected = Config();
    c.expect(expected);
    ASSERT_EQ(RunOptions([&](const OptionsView& v) {
                  c.change(v);
                  v.Press("OK");
              }),
              IDOK);
    // Comparing the raw bytes catches a stray write to any part of the record, not just to the
    // fields a case names. memcmp cannot say which field differs, hence the long message.
    EXPECT_EQ(std::memcmp(&Config(), &expected, sizeof expected), 0)
        << "dwBitrate " << Lhv1().dwBitrate << ", dwMaxBitrate " << Lhv1().dwMaxBitrate
        << ", dwSampleRate " << Lhv1().dwSampleRate << ", dwReSampleRate "
        << Lhv1().dwReSampleRate << ", nMode " << Lhv1().nMode << ", nPreset " << Lhv1().nPreset
        << ", VBR " << Lhv1().bEnableVBR << ", VBR header " << Lhv1().bWriteVBRHeader
        << ", CRC " << Lhv1().bCRC << ", original " << Lhv1().bOriginal << ", VBR quality "
        << Lhv1().nVBRQuality;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, StoreTest,
    ::testing::Values(
        StoreCase{"Bitrate", {},
                  [](const OptionsView& v) { v.Pick(IDC_BITRATE, "64 kbps"); },
                  [](BE_CONFIG& r) { r.format.LHV1.dwBitrate = 64; }},
        StoreCase{"MaxBitrate", {},
                  [](const OptionsView& v) {
                      // The maximum bitrate is disabled until VBR is ticked, so this case changes
                      // two fields and expects both.
                      v.Click("VBR");
                      v.Pick(IDC_MAX_BITRATE, "160 kbps");
                  },
                  [](BE_CONFIG& r) {
                      r.format.LHV1.bEnableVBR = TRUE;
                      r.format.LHV1.dwMaxBitrate = 160;
                  }},
        StoreCase{"SampleRate", {},
                  [](const OptionsView& v) { v.Pick(IDC_SAMPLE_RATE, "48000 Hz"); },
                  [](BE_CONFIG& r) { r.format.LHV1.dwSampleRate = 48000; }},
        StoreCase{"ResampleAutoFrom16000",
                  [](BE_CONFIG& r) { r.format.LHV1.dwReSampleRate = 16000; },
                  [](const OptionsView& v) {
                      // Confirms that the prepared value was really shown. Otherwise "Auto" might
                      // already be selected and the pick below would change nothing.
                      EXPECT_EQ(v.Selected(IDC_RESAMPLE_RATE), "16000 Hz");
                      v.Pick(IDC_RESAMPLE_RATE, "Auto");
                  },
                  [](BE_CONFIG& r) { r.format.LHV1.dwReSampleRate = 0; }},
        StoreCase{"Resample8000", {},
                  [](const OptionsView& v) { v.Pick(IDC_RESAMPLE_RATE, "8000 Hz"); },
                  [](BE_CONFIG& r) { r.format.LHV1.dwReSampleRate = 8000; }},
        StoreCase{"Mono", {}, [](const OptionsView& v) { v.Pick(IDC_STEREO_MODE, "Mono"); },
                  [](BE_CONFIG& r) { r.format.LHV1.nMode = 3; }},
        StoreCase{"DualChannelFromMono", [](BE_CONFIG& r) { r.format.LHV1.nMode = 3; },
                  [](const OptionsView& v) {
                      EXPECT_EQ(v.Selected(IDC_STEREO_MODE), "Mono");
                      v.Pick(IDC_STEREO_MODE, "Dual channel");
                  },
                  [](BE_CONFIG& r) { r.format.LHV1.nMode = 2; }},
        StoreCase{"NoneFromStudio", [](BE_CONFIG& r) { r.format.LHV1.nPreset = 10000; },
                  [](const OptionsView& v) {
                      // Starts from a named preset so that picking "None" is a real change: 10000
                      // must become -1, the value for no preset.
                      EXPECT_EQ(v.Selected(IDC_PRESET), "Preset.Studio");
                      v.Pick(IDC_PRESET, "None");
                  },
                  [](BE_CONFIG& r) { r.format.LHV1.nPreset = -1; }},
        StoreCase{"Studio", {}, [](const OptionsView& v) { v.Pick(IDC_PRESET, "Preset.Studio"); },
                  [](BE_CONFIG& r) { r.format.LHV1.nPreset = 10000; }},
        StoreCase{"R3mix", {}, [](const OptionsView& v) { v.Pick(IDC_PRESET, "R3 mix"); },
                  [](BE_CONFIG& r) { r.format.LHV1.nPreset = 4; }},
        StoreCase{"CRC", {}, [](const OptionsView& v) { v.Click("CRC"); },
                  [](BE_CONFIG& r) { r.format.LHV1.bCRC = TRUE; }},
        StoreCase{"VBRHeaderOffThenVBROff", {},
                  [](const OptionsView& v) {
                      // The header box can be used only while VBR is ticked. The last click puts
                      // VBR back to off, leaving the header flag as the sole difference and
                      // showing that a disabled box is stored too.
                      v.Click("VBR");
                      v.Click("VBR header");
                      v.Click("VBR");
                  },
                  [](BE_CONFIG& r) { r.format.LHV1.bWriteVBRHeader = FALSE; }},
        StoreCase{"OriginalOff", {}, [](const OptionsView& v) { v.Click("Original flag"); },
                  [](BE_CONFIG& r) { r.format.LHV1.bOriginal = FALSE; }},
        StoreCase{"VBRQualityHigh", {},
                  [](const OptionsView& v) {
                      v.Click("VBR");
                      // The scale runs backwards: 0 is the "High quality" end of the trackbar and
                      // 9 the "Low quality" end. VBR is ticked first because the trackbar is
                      // disabled without it.
                      v.Slide(0);
                  },
                  [](BE_CONFIG& r) {
                      r.format.LHV1.bEnableVBR = TRUE;
                      r.format.LHV1.nVBRQuality = 0;
                  }},
        StoreCase{"VBRQualityLow", {},
                  [](const OptionsView& v) {
                      v.Click("VBR");
                      v.Slide(9);
                  },
                  [](BE_CONFIG& r) {
                      r.format.LHV1.bEnableVBR = TRUE;
                      r.format.LHV1.nVBRQuality = 9;
                  }}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(OptionsDialogTest, OKSwitchesTheMeterToOneBarForMonoOnly)
{
    // "Mono" stands before each of the other modes, so every run has to flip the meter's flag. A
    // dialog that only ever switched to one bar, or never did, would fail.
    const struct {
        const char* mode;
        bool stereo;
    } cases[] = {{"Mono", false}, {"Stereo", true}, {"Mono", false},
                 {"Joint stereo", true}, {"Mono", false}, {"Dual channel", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(RunOptions([&](const OptionsView& v) {
                      v.Pick(IDC_STEREO_MODE, c.mode);
                      v.Press("OK");
                  }),
                  IDOK);
        EXPECT_EQ(MeterStereo(), c.stereo);
    }
}

// Every value the tables hold opens as its own entry, and OK without a change keeps the record
// byte for byte: a value never selects a neighbour whose text it begins ("32" and "320 kbps").
TEST_F(OptionsDialogTest, EveryTableValueOpensAsItsEntryAndSurvivesOK)
{
    // One list under test: its control, a setter that writes table value i into the record, and
    // the texts in the same order, so that entries[i] is what the list must show for value i.
    struct Probe {
        int nID;
        std::function<void(BE_CONFIG&, std::size_t)> set;
        std::vector<std::string> entries;
    };
    std::vector<Probe> probes;
    // Builds the expected texts from the program's own table: 320 with " kbps" gives "320 kbps".
    // With bAuto set, a 0 becomes "Auto"; this is meant for the resample rates, where 0 stands for
    // no fixed rate.
    auto rates = [](const auto& table, const char* unit, bool bAuto) {
        std::vector<std::string> texts;
        for (const auto value : table)
            texts.push_back(bAuto && value == 0 ? "Auto" : std::to_string(value) + unit);
        return texts;
    };
    probes.push_back({IDC_BITRATE,
                      [](BE_CONFIG& r, std::size_t i) { r.format.LHV1.dwBitrate = g_nBitrates[i]; },
                      rates(g_nBitrates, " kbps", false)});
    probes.push_back({IDC_MAX_BITRATE,
                      [](BE_CONFIG& r, std::size_t i) { r.format.LHV1.dwMaxBitrate = g_nBitrates[i]; },
                      rates(g_nBitrates, " kbps", false)});
    probes.push_back({IDC_SAMPLE_RATE,
                      [](BE_CONFIG& r, std::size_t i) {
                          r.format.LHV1.dwSampleRate = g_nSampleRates[i];
                      },
                      rates(g_nSampleRates, " Hz", false)});
    probes.push_back({IDC_RESAMPLE_RATE,
                      [](BE_CONFIG& r, std::size_t i) {
                          r.format.LHV1.dwReSampleRate = g_nResampleRates[i];
                      },
                      rates(g_nResampleRates, " Hz", true)});
    // Values and texts come from two parallel tables. The loop runs over the number of texts and
    // indexes the values with it, so both tables must keep the same length and order. The presets
    // below work the same way.
    probes.push_back({IDC_STEREO_MODE,
                      [](BE_CONFIG& r, std::size_t i) { r.format.LHV1.nMode = g_nStereoModes[i]; },
                      {g_strStereoModes.begin(), g_strStereoModes.end()}});
    probes.push_back({IDC_PRESET,
                      [](BE_CONFIG& r, std::size_t i) { r.format.LHV1.nPreset = g_nPresets[i]; },
                      {g_strPresets.begin(), g_strPresets.end()}});

    for (const Probe& probe : probes) {
        for (std::size_t i = 0; i < probe.entries.size(); ++i) {
            SCOPED_TRACE("list " + std::to_string(probe.nID) + ", " + probe.entries[i]);
            // The record is not restored between rounds: while one list is probed, the lists
            // before it keep their last table value, for example dwBitrate at 320.
            probe.set(Config(), i);
            // Taken after the setter, so the comparison shows only what opening the dialog and
            // pressing OK did.
            const auto before = RecordBytes();
            EXPECT_EQ(RunOptions([&](const OptionsView& v) {
                          EXPECT_EQ(v.Selected(probe.nID), probe.entries[i]);
                          v.Press("OK");
                      }),
                      IDOK);
            EXPECT_EQ(RecordBytes(), before);
        }
    }
}

// A record holding values outside the tables: the three rate lists show no selection and OK keeps
// those fields; resample rate, mode and preset fall back to their first entries and the trackbar
// to its range, and OK stores what they show.
TEST_F(OptionsDialogTest, ValuesOutsideTheTables)
{
    Lhv1().dwBitrate = 100;
    // 3 is not a bitrate in the table, but "32 kbps" and "320 kbps" both begin with it, so a
    // lookup by the start of the text would wrongly select one of them.
    Lhv1().dwMaxBitrate = 3;
    Lhv1().dwSampleRate = 22050;
    Lhv1().dwReSampleRate = 11025;
    Lhv1().nMode = 7;
    Lhv1().nPreset = LQP_STANDARD;
    Lhv1().nVBRQuality = 42;
    // Copied with the odd values in place; then only the four fields that fall back are replaced.
    // The rates 100, 3 and 22050 therefore stay in the expected record.
    BE_CONFIG expected = Config();
    expected.format.LHV1.dwReSampleRate = 0;
    expected.format.LHV1.nMode = BE_MP3_MODE_STEREO;
    expected.format.LHV1.nPreset = LQP_NOPRESET;
    expected.format.LHV1.nVBRQuality = 9;

    EXPECT_EQ(RunOptions([&](const OptionsView& v) {
        // -1 is Qt's index for a combo box without a selection. OK must take it as "leave the
        // field alone" and not use it as a table index.
        EXPECT_EQ(v.List(IDC_BITRATE)->currentIndex(), -1);
        EXPECT_EQ(v.List(IDC_MAX_BITRATE)->currentIndex(), -1);
        EXPECT_EQ(v.List(IDC_SAMPLE_RATE)->currentIndex(), -1);
        EXPECT_EQ(v.Selected(IDC_RESAMPLE_RATE), "Auto");
        EXPECT_EQ(v.Selected(IDC_STEREO_MODE), "Stereo");
        EXPECT_EQ(v.Selected(IDC_PRESET), "None");
        // 42 lies beyond the range 0 to 9 and is cut to its upper end, which OK then stores.
        EXPECT_EQ(v.Slider()->value(), 9);
        v.Press("OK");
    }), IDOK);
    EXPECT_EQ(std::memcmp(&Config(), &expected, sizeof expected), 0)
        << "dwBitrate " << Lhv1().dwBitrate << ", dwMaxBitrate " << Lhv1().dwMaxBitrate
        << ", dwSampleRate " << Lhv1().dwSampleRate;
}

// Cancel, Esc and the close box after changes: the record and the meter stay as they were.
TEST_F(OptionsDialogTest, EveryOtherWayOutChangesNothing)
{
    const struct {
        const char* name;
        std::function<void(const OptionsView&)> leave;
    } ways[] = {
        {"Cancel", [](const OptionsView& v) { v.Press("Cancel"); }},
        {"Esc", [](const OptionsView& v) { QTest::keyClick(v.Dialog(), Qt::Key_Escape); }},
        {"close box", [](const OptionsView& v) { v.Dialog()->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Taken anew for each way out, so a failure in one does not spoil the comparison in the
        // next.
        const auto before = RecordBytes();
        const bool bStereo = MeterStereo();
        const INT_PTR result = RunOptions([&](const OptionsView& v) {
            v.Pick(IDC_STEREO_MODE, "Mono");
            v.Pick(IDC_BITRATE, "32 kbps");
            v.Pick(IDC_RESAMPLE_RATE, "16000 Hz");
            // Ticked before the trackbar is moved, which is disabled otherwise; the preset comes
            // last because it locks most of the controls changed above.
            v.Click("VBR");
            v.Slide(0);
            v.Click("CRC");
            v.Click("Original flag");
            v.Pick(IDC_PRESET, "Preset.AM");
            way.leave(v);
        });
        // The three ways must be indistinguishable to the caller, which sees IDCANCEL for each.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(RecordBytes(), before);
        EXPECT_EQ(MeterStereo(), bStereo);
    }
}

TEST_F(OptionsDialogTest, EnterIsOK)
{
    EXPECT_EQ(RunOptions([&](const OptionsView& v) {
                  v.Pick(IDC_STEREO_MODE, "Mono");
                  // The key is sent to the list and not to the OK button, so Return has to get
                  // from an ordinary control to the dialog's default action.
                  v.List(IDC_STEREO_MODE)->setFocus();
                  QTest::keyClick(v.List(IDC_STEREO_MODE), Qt::Key_Return);
              }),
              IDOK);
    EXPECT_EQ(Lhv1().nMode, BE_MP3_MODE_MONO);
    EXPECT_FALSE(MeterStereo());
}

}   // namespace
}   // namespace optionstest

namespace optionstest {
namespace {

// Each preset's whole name shows in the open list and, once picked, in the closed box.
TEST_F(OptionsDialogTest, PresetNamesShowWhole)
{
    RunOptions([&](const OptionsView& v) {
        QComboBox* list = v.List(IDC_PRESET);
        ASSERT_NE(list, nullptr);
        // The list must be open before it is measured, because its viewport gets its final width
        // when it is shown.
        list->showPopup();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(view->isVisible());
        for (int i = 0; i < list->count(); ++i) {
            const QString text = list->itemText(i);
            SCOPED_TRACE(text.toStdString());
            QStyleOptionViewItem item;
            item.initFrom(view);
            // The delegate measures text with the option's own font and metrics, so both are set
            // to the view's explicitly.
            item.font = view->font();
            item.fontMetrics = view->fontMetrics();
            // The delegate's size hint is the width a row needs to show its text in full. A
            // viewport narrower than that makes Qt cut the text with an ellipsis.
            const int needed = view->itemDelegate()->sizeHint(item, list->model()->index(i, 0)).width();
            EXPECT_LE(needed, view->viewport()->width()) << "the open list elides it";
        }
        list->hidePopup();
        for (int i = 0; i < list->count(); ++i) {
            const QString text = list->itemText(i);
            SCOPED_TRACE(text.toStdString());
            list->setCurrentIndex(i);
            QStyleOptionComboBox box;
            // Built by hand because QComboBox::initStyleOption is protected and cannot be called
            // from a test.
            box.initFrom(list);
            box.currentText = text;
            box.editable = false;
            // The edit field is the part of the box left for the text once the style has taken the
            // frame and the arrow, so the text is measured against this and not against the
            // widget's width.
            const QRect field =
                list->style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, list);
            // A list's label keeps a pixel clear at each end of its field.
            EXPECT_LE(list->fontMetrics().horizontalAdvance(text) + 2, field.width())
                << "the closed box clips it";
            // Keeps the box from getting its room for long names by running past the dialog's
            // right edge.
            EXPECT_LE(list->geometry().right(), v.Dialog()->width()) << "the box leaves the dialog";
        }
    });
}

// A page of the VBR quality trackbar is a fifth of its range, at least one step: PageUp,
// PageDown and a click on the groove move the thumb by one position.
TEST_F(OptionsDialogTest, VBRQualityTrackbarPagesByOneStep)
{
    // Without VBR the trackbar is disabled and would ignore the keys and clicks. Starting at 5
    // leaves room on both sides, so no step is stopped by an end of the range.
    Lhv1().bEnableVBR = TRUE;
    Lhv1().nVBRQuality = 5;
    RunOptions([&](const OptionsView& v) {
        QSlider* slider = v.Slider();
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(slider->isEnabled());
        slider->setFocus();
        struct Step {
            const char* what;
            std::function<void()> act;
            int expected;
        };
        // Returns an action instead of clicking at once: the thumb's place is worked out when the
        // step runs, after the earlier steps have moved it. The direction is captured by value
        // because the parameter is gone by then.
        const auto grooveClick = [slider](bool right) {
            return [slider, right] {
                QStyleOptionSlider option;
                option.initFrom(slider);
                option.orientation = slider->orientation();
                option.minimum = slider->minimum();
                option.maximum = slider->maximum();
                // The style places the thumb by sliderPosition and the range, so these must mirror
                // the live trackbar for the rectangle below to match what is drawn.
                option.sliderPosition = slider->sliderPosition();
                option.sliderValue = slider->value();
                option.tickPosition = slider->tickPosition();
                option.tickInterval = slider->tickInterval();
                option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
                const QRect thumb = slider->style()->subControlRect(
                    QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
                // Halfway between the thumb and the groove's end.
                const int x = right ? (thumb.right() + slider->width()) / 2 : thumb.left() / 2;
                // A press on the thumb would start a drag; only one beside it pages. With a thumb
                // from x 60 to 70 in a trackbar 120 wide, the right click lands at (70 + 120) / 2
                // = 95 and the left one at 30.
                QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, thumb.center().y()));
            };
        };
        // The steps form a chain, each starting where the last one ended: 5, 6, 7, 6, 7, 6. Adding
        // or moving one changes the expected values after it.
        const Step steps[] = {
            {"PageUp", [slider] { QTest::keyClick(slider, Qt::Key_PageUp); }, 6},
            {"PageUp", [slider] { QTest::keyClick(slider, Qt::Key_PageUp); }, 7},
            {"PageDown", [slider] { QTest::keyClick(slider, Qt::Key_PageDown); }, 6},
            {"a click on the groove right of the thumb", grooveClick(true), 7},
            {"a click on the groove left of the thumb", grooveClick(false), 6},
        };
        for (const Step& step : steps) {
            step.act();
            EXPECT_EQ(slider->value(), step.expected) << "after " << step.what;
        }
    });
}

}   // namespace
}   // namespace optionstest
