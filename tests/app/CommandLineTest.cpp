// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    bool hasFileName;
    std::string fileName;
    std::string errorMentions;   // for UsageError: a part of the one-line error
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesTheActionAndTheFileName)
{
    const ParseCase& c = GetParam();
    const CommandLine line = ParseCommandLineArgs(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::Run) {
        EXPECT_EQ(line.hasFileName, c.hasFileName);
        EXPECT_EQ(line.fileName, c.fileName);
    }
    if (c.action == Action::UsageError)
        EXPECT_NE(line.error.find(c.errorMentions), std::string::npos) << line.error;
    else
        EXPECT_EQ(line.error, "");
}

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
    {"UnknownLong", {"--bogus"}, Action::UsageError, false, "", "'--bogus'"},
    {"UnknownShort", {"-x"}, Action::UsageError, false, "", "'-x'"},
    {"VersionWithValue", {"--version=2"}, Action::UsageError, false, "", "'--version=2'"},
    {"UnknownBeforeHelp", {"--bogus", "--help"}, Action::UsageError, false, "", "'--bogus'"},
    {"QtStyleOption", {"-platform", "offscreen"}, Action::UsageError, false, "", "'-platform'"},
    {"TwoFiles", {"a.mp3", "b.mp3"}, Action::UsageError, false, "", "'a.mp3' and 'b.mp3'"},
    {"TwoFilesAfterDashDash", {"--", "a.mp3", "b.mp3"}, Action::UsageError, false, "", "'b.mp3'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(CommandLineText, HelpNamesTheProgramAndEveryOption)
{
    const std::string help = CommandLineHelpText("tapvox");
    EXPECT_EQ(help.rfind("Usage: tapvox [OPTION]... [FILE]\n", 0), 0u) << help;
    for (const char* option : {"-h, --help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLineText, VersionStartsWithTheBuildsVersion)
{
    const std::string text = CommandLineVersionText();
    EXPECT_EQ(text.rfind(std::string("Tapvox ") + TapvoxVersion() + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("GPL version 3 or later"), std::string::npos);
    EXPECT_STRNE(TapvoxVersion(), "");
}

TEST(CommandLineText, UsageErrorSaysWhatAndWhereToLook)
{
    const std::string text = CommandLineUsageErrorText("rec", "unrecognized option '--x'");
    EXPECT_EQ(text, "rec: unrecognized option '--x'\n"
                    "Usage: rec [OPTION]... [FILE]\n"
                    "Try 'rec --help' for more information.\n");
}

}   // namespace
