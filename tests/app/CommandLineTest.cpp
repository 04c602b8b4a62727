// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// One command line and what parsing it must give. The last two members have defaults, so a row
// that leaves them out expects an empty source and no toolkit options.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    // Tells no file name from an empty one: no arguments give false, while a single empty argument
    // gives true, both with an empty fileName.
    bool hasFileName;
    std::string fileName;
    std::string errorMentions;   // for UsageError: a part of the one-line error
    std::string source = {};
    // The options as they are handed on, not as typed: "--style=fusion" becomes "-style",
    // "fusion", and "-qmljsdebugger", "port:3768" becomes the single "-qmljsdebugger=port:3768".
    std::vector<std::string> toolkitArgs = {};
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. A failure then shows the row's name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesTheActionTheFileNameTheSourceAndQtsOptions)
{
    const ParseCase& c = GetParam();
    const CommandLine line = ParseCommandLineArgs(c.args);
    EXPECT_EQ(line.action, c.action);
    // These members are compared only for Run. The HelpAfterFile row therefore says false for
    // hasFileName although a file was given, and nothing checks it.
    if (c.action == Action::Run) {
        EXPECT_EQ(line.hasFileName, c.hasFileName);
        EXPECT_EQ(line.fileName, c.fileName);
        EXPECT_EQ(line.source, c.source);
        EXPECT_EQ(line.toolkitArgs, c.toolkitArgs);
    }
    // A usage error needs only to contain the row's fragment, but the other actions must leave the
    // error empty. A UsageError row needs a non-empty fragment, because find of an empty string
    // succeeds on any text.
    if (c.action == Action::UsageError)
        EXPECT_NE(line.error.find(c.errorMentions), std::string::npos) << line.error;
    else
        EXPECT_EQ(line.error, "");
}

using Args = std::vector<std::string>;

// Order matters in several rows: "--help --bogus" is Help, but "--bogus --help" is a usage error,
// so the earlier argument decides. In SourceNameLikeAnOption, "--source" takes "-odd" as its value
// despite the dash, then "--" ends the options and "-take.mp3" becomes the file. Keep the array
// above the instantiation that reads it.
const ParseCase kParseCases[] = {
    {"Nothing", {}, Action::Run, false, "", ""},
    {"FileName", {"take.mp3"}, Action::Run, true, "take.mp3", ""},
    {"PathWithSpaces", {"/tmp/my take.mp3"}, Action::Run, true, "/tmp/my take.mp3", ""},
    {"EmptyFileName", {""}, Action::Run, true, "", ""},
    {"LoneDashIsAFile", {"-"}, Action::Run, true, "-", ""},
    {"DashDashThenDashFile", {"--", "-take.mp3"}, Action::Run, true, "-take.mp3", ""},
    {"DashDashThenHelpIsAFile", {"--", "--help"}, Action::Run, true, "--help", ""},
    {"DashDashAlone", {"--"}, Action::Run, false, "", ""},
    {"Help", {"--help"}, Action::Help, false, "", ""},
    {"ShortHelp", {"-h"}, Action::Help, false, "", ""},
    {"HelpAfterFile", {"take.mp3", "--help"}, Action::Help, false, "", ""},
    {"HelpBeforeUnknown", {"--help", "--bogus"}, Action::Help, false, "", ""},
    {"Version", {"--version"}, Action::Version, false, "", ""},
    {"VersionBeforeHelp", {"--version", "--help"}, Action::Version, false, "", ""},
    {"ListSources", {"--list-sources"}, Action::ListSources, false, "", ""},
    {"ListSourcesWithAFile", {"take.mp3", "--list-sources"}, Action::ListSources, false, "", ""},
    {"UnknownLong", {"--bogus"}, Action::UsageError, false, "", "'--bogus'"},
    {"UnknownShort", {"-x"}, Action::UsageError, false, "", "'-x'"},
    {"VersionWithValue", {"--version=2"}, Action::UsageError, false, "", "'--version=2'"},
    {"UnknownBeforeHelp", {"--bogus", "--help"}, Action::UsageError, false, "", "'--bogus'"},
    {"TwoFiles", {"a.mp3", "b.mp3"}, Action::UsageError, false, "", "'a.mp3' and 'b.mp3'"},
    {"TwoFilesAfterDashDash", {"--", "a.mp3", "b.mp3"}, Action::UsageError, false, "", "'b.mp3'"},

    {"Source", {"--source", "mic", "take.mp3"}, Action::Run, true, "take.mp3", "", "mic"},
    {"SourceWithEquals", {"--source=out.monitor"}, Action::Run, false, "", "", "out.monitor"},
    {"SourceNameLikeAnOption", {"--source", "-odd", "--", "-take.mp3"}, Action::Run, true,
     "-take.mp3", "", "-odd"},
    {"SourceWithoutName", {"--source"}, Action::UsageError, false, "", "'--source' needs a value"},
    {"SourceEmpty", {"--source="}, Action::UsageError, false, "", "needs a source name"},
    {"SourceWithOneDash", {"-source", "mic"}, Action::UsageError, false, "", "'-source'"},
    {"SourceAfterDashDashIsAFile", {"--", "--source"}, Action::Run, true, "--source", ""},

    {"QtOptionWithValue", {"-platform", "offscreen"}, Action::Run, false, "", "", "",
     Args{"-platform", "offscreen"}},
    {"QtOptionsAroundTheFile", {"-style", "fusion", "take.mp3", "-reverse"}, Action::Run, true,
     "take.mp3", "", "", Args{"-style", "fusion", "-reverse"}},
    {"QtOptionWithEqualsAndTwoDashes", {"--style=fusion", "--reverse"}, Action::Run, false, "", "",
     "", Args{"-style", "fusion", "-reverse"}},
    {"QtOptionTakingItsValueAttached", {"-qmljsdebugger", "port:3768"}, Action::Run, false, "", "",
     "", Args{"-qmljsdebugger=port:3768"}},
    {"QtOptionsAndSource", {"-platform", "xcb", "--source", "mic", "-stylesheet", "a.qss"},
     Action::Run, false, "", "", "mic", Args{"-platform", "xcb", "-stylesheet", "a.qss"}},
    {"QtOptionAfterDashDashIsAFile", {"--", "-style"}, Action::Run, true, "-style", ""},
    {"QtOptionWithoutValue", {"take.mp3", "-style"}, Action::UsageError, false, "",
     "'-style' needs a value"},
    {"QtFlagWithValue", {"-reverse=1"}, Action::UsageError, false, "", "'-reverse' takes no value"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) {
                             // The row's name becomes part of the test's name, so GoogleTest needs
                             // it to be unique and made of letters, digits or underscores.
                             return std::string(param.param.name);
                         });

TEST(CommandLineText, HelpNamesTheProgramAndEveryOption)
{
    const std::string help = CommandLineHelpText("tapvox");
    // Searching backwards from position 0 can match only at index 0, so this checks how the text
    // starts.
    EXPECT_EQ(help.rfind("Usage: tapvox [OPTION]... [FILE]\n", 0), 0u) << help;
    for (const char* option :
         {"-h, --help", "--version", "--list-sources", "--source NAME", "monitor", "-style"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLineText, VersionStartsWithTheBuildsVersion)
{
    const std::string text = CommandLineVersionText();
    // The newline belongs to the expected start, so nothing may follow the version on the first
    // line.
    EXPECT_EQ(text.rfind(std::string("Tapvox ") + TapvoxVersion() + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("GPL version 3 or later"), std::string::npos);
    // Compares characters, not pointers. Without it an empty version would still satisfy the first
    // check, with "Tapvox " and a newline.
    EXPECT_STRNE(TapvoxVersion(), "");
}

TEST(CommandLineText, UsageErrorSaysWhatAndWhereToLook)
{
    // A program name other than the one in the help test shows that all three lines take it from
    // the argument.
    const std::string text = CommandLineUsageErrorText("rec", "unrecognized option '--x'");
    EXPECT_EQ(text, "rec: unrecognized option '--x'\n"
                    "Usage: rec [OPTION]... [FILE]\n"
                    "Try 'rec --help' for more information.\n");
}

TEST(CommandLineText, SourcesListedWithTheirMarksInColumns)
{
    CaptureSourceList list;
    list.system = CaptureSystem::Server;
    // The first flag marks a monitor and the second the default source, as the expected marks
    // show; the text names them the other way round, "default, monitor".
    list.sources = {{"mic", "Microphone", false, true},
                    {"speakers.monitor", "Monitor of Speakers", true, false},
                    {"out.monitor", "Monitor of Out", true, true}};
    // Names are padded to the longest one plus two spaces: "speakers.monitor" has 16 characters,
    // so descriptions start 18 after the name does and "mic" is followed by 15 spaces.
    EXPECT_EQ(CaptureSourcesText(list),
              "Capture sources of the sound server (PulseAudio or PipeWire):\n"
              "  mic               Microphone  (default)\n"
              "  speakers.monitor  Monitor of Speakers  (monitor)\n"
              "  out.monitor       Monitor of Out  (default, monitor)\n");
    // The same list is reused with another system, which changes the heading. The column width
    // follows the new 17-character name, and a source with neither flag ends right after its
    // description, with no trailing spaces.
    list.system = CaptureSystem::Alsa;
    list.sources = {{"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog", false, false}};
    EXPECT_EQ(CaptureSourcesText(list),
              "Capture sources of ALSA (no sound server is reachable):\n"
              "  hw:CARD=PCH,DEV=0  HDA Intel PCH, ALC3246 Analog\n");
}

}   // namespace
