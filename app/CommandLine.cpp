// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#ifndef TAPVOX_VERSION
#error "TAPVOX_VERSION must give the project's version"
#endif
#ifndef TAPVOX_APP_ID
#error "TAPVOX_APP_ID must give the desktop entry's id"
#endif

CommandLine ParseCommandLineArgs(const std::vector<std::string>& args)
{
    CommandLine result;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is a file name: the recorder never writes to standard output.
        if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            if (arg == "--help" || arg == "-h") {
                result.action = CommandLine::Action::Help;
                return result;
            }
            if (arg == "--version") {
                result.action = CommandLine::Action::Version;
                return result;
            }
            result.action = CommandLine::Action::UsageError;
            result.error = "unrecognized option '" + arg + "'";
            return result;
        }
        if (result.hasFileName) {
            result.action = CommandLine::Action::UsageError;
            result.error = "more than one file name: '" + result.fileName + "' and '" + arg + "'";
            return result;
        }
        result.hasFileName = true;
        result.fileName = arg;
    }
    return result;
}

std::string CommandLineHelpText(const std::string& prog)
{
    return "Usage: " + prog + " [OPTION]... [FILE]\n"
           "Record from the default capture device straight to an MP3 file.\n"
           "\n"
           "FILE fills the file-name box (default: outfile.mp3, in the directory the recorder\n"
           "was started in). Rec starts the recording; Enter or Esc closes the window and\n"
           "finishes a running recording.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}

std::string CommandLineVersionText()
{
    return std::string("Tapvox ") + TAPVOX_VERSION + "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string CommandLineUsageErrorText(const std::string& prog, const std::string& error)
{
    return prog + ": " + error + "\n"
           "Usage: " + prog + " [OPTION]... [FILE]\n"
           "Try '" + prog + " --help' for more information.\n";
}

const char* TapvoxVersion() { return TAPVOX_VERSION; }
const char* TapvoxAppId() { return TAPVOX_APP_ID; }
