// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder's command line: "tapvox [OPTION]... [FILE]". FILE fills the file-name box;
// --help and --version print and end the process with 0; --list-sources prints the capture
// sources; --source NAME records from that source. Qt's own options (-style, -platform, -reverse,
// ...) go to Qt; anything else that looks like an option is a usage error (exit code 2). "--"
// ends the options, so a file name may start with '-'.
#include <string>
#include <vector>

#include "platform/audio/CaptureSources.h"

struct CommandLine {
    enum class Action { Run, Help, Version, ListSources, UsageError };
    Action action = Action::Run;
    bool hasFileName = false;
    std::string fileName;   // when hasFileName
    std::string source;     // from --source; empty: the default source
    // Qt's options with their values, each "-name" then its value if it takes one.
    std::vector<std::string> toolkitArgs;
    std::string error;      // when UsageError: what was wrong, one line
};

// args: the arguments after the program's name.
CommandLine ParseCommandLineArgs(const std::vector<std::string>& args);

// The texts, each ending in a newline; prog is the name the user typed.
std::string CommandLineHelpText(const std::string& prog);
std::string CommandLineVersionText();
std::string CommandLineUsageErrorText(const std::string& prog, const std::string& error);
// One source a line: its name, its description, and whether it is the default or a monitor.
std::string CaptureSourcesText(const CaptureSourceList& list);
std::string UnknownSourceText(const std::string& prog, const std::string& source);

// The build's version ("1.0.0") and the desktop entry's id.
const char* TapvoxVersion();
const char* TapvoxAppId();

// Exit codes of the ways the command line ends the process.
constexpr int kExitHelpOrVersion = 0;
constexpr int kExitNoSoundSystem = 1;
constexpr int kExitUsage = 2;
