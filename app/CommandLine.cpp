// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <algorithm>
#include <utility>

#ifndef TAPVOX_VERSION
#error "TAPVOX_VERSION must give the project's version"
#endif
#ifndef TAPVOX_APP_ID
#error "TAPVOX_APP_ID must give the desktop entry's id"
#endif

namespace {

// Qt's own options, as QApplication and its X11 and Wayland platforms take them.
struct ToolkitOption {
    const char* name;
    // True makes the parser consume a value, from after '=' or from the next argument; false makes
    // an attached value a usage error.
    bool takesValue;
};
// Names stand without dashes, since the parser strips one or two before the lookup. An option
// missing here is rejected as unrecognized, and one wrongly marked as taking no value would leave
// its value to be read as the file name.
constexpr ToolkitOption kToolkitOptions[] = {
    {"display", true},        {"dograb", false},         {"geometry", true},
    {"icon", true},           {"name", true},            {"nograb", false},
    {"platform", true},       {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},         {"qmljsdebugger", true},   {"qwindowgeometry", true},
    {"qwindowicon", true},    {"qwindowtitle", true},    {"reverse", false},
    {"session", true},        {"style", true},           {"stylesheet", true},
    {"testability", false},   {"title", true},           {"visual", true},
    {"widgetcount", false},
};

// Exact, case-sensitive match. The pointer refers to the static table, so it stays valid; nullptr
// means the name is not a toolkit option.
const ToolkitOption* FindToolkitOption(const std::string& name)
{
    for (const ToolkitOption& option : kToolkitOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Starts from a fresh result, so a file name, source or toolkit options gathered before the error
// are dropped.
CommandLine UsageError(std::string error)
{
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(error);
    return result;
}

}   // namespace

// One pass from left to right, ended by the first error or the first option that prints and exits:
// "--help --bogus" gives the help, "--bogus --help" a usage error.
CommandLine ParseCommandLineArgs(const std::vector<std::string>& args)
{
    CommandLine result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is swallowed; a second one is taken as a file name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is a file name: the recorder never writes to standard output.
        if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            // These three tests compare the whole argument, so "-help" and "--help=x" fall through
            // and end as unrecognized options.
            if (arg == "--help" || arg == "-h") {
                result.action = CommandLine::Action::Help;
                return result;
            }
            if (arg == "--version") {
                result.action = CommandLine::Action::Version;
                return result;
            }
            if (arg == "--list-sources") {
                result.action = CommandLine::Action::ListSources;
                return result;
            }
            // "-name", "--name", "-name=value" or "--name=value".
            const std::size_t dashes = arg.compare(0, 2, "--") == 0 ? 2 : 1;
            // The first '=' splits, so the value may itself contain '='.
            const std::size_t equals = arg.find('=');
            // For "--style=x", dashes is 2 and equals is 7, which gives the five characters
            // "style". Without '=', equals is npos and the huge count makes substr run to the end.
            const std::string name = arg.substr(dashes, equals - dashes);
            const bool inlineValue = equals != std::string::npos;
            const ToolkitOption* toolkit = FindToolkitOption(name);
            // Needs both dashes: "-source" is not in the table either, so it is rejected.
            const bool isSource = dashes == 2 && name == "source";
            if (!isSource && toolkit == nullptr)
                return UsageError("unrecognized option '" + arg + "'");
            // The option as typed, dashes included but without its value, for the messages.
            const std::string spelled = arg.substr(0, inlineValue ? equals : arg.size());
            if (toolkit != nullptr && !toolkit->takesValue) {
                if (inlineValue)
                    return UsageError("option '" + spelled + "' takes no value");
                // Handed on with a single dash, whichever form was typed.
                result.toolkitArgs.push_back("-" + name);
                continue;
            }
            std::string value;
            if (inlineValue) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it looks like: "--source --help" names a
                // source "--help". Advancing i keeps the loop from parsing it again.
                value = args[++i];
            } else {
                return UsageError("option '" + spelled + "' needs a value");
            }
            if (isSource) {
                // An empty source in the result stands for the default one, so an explicit empty
                // name must be refused here. Toolkit options may have an empty value.
                if (value.empty())
                    return UsageError("option '--source' needs a source name");
                // A repeated --source replaces the earlier one, whereas a second file name is an
                // error.
                result.source = value;
            } else if (name == "qmljsdebugger") {
                // Qt takes this one only with its value attached.
                result.toolkitArgs.push_back("-" + name + "=" + value);
            } else {
                result.toolkitArgs.push_back("-" + name);
                result.toolkitArgs.push_back(value);
            }
            continue;
        }
        // Tests the flag rather than the text, because an empty argument also counts as a file
        // name.
        if (result.hasFileName)
            return UsageError("more than one file name: '" + result.fileName + "' and '" + arg +
                              "'");
        result.hasFileName = true;
        result.fileName = arg;
    }
    return result;
}

std::string CommandLineHelpText(const std::string& prog)
{
    return "Usage: " + prog + " [OPTION]... [FILE]\n"
           "Record from a capture source (the default one unless --source names another)\n"
           "straight to an MP3 file.\n"
           "\n"
           "FILE fills the file-name box (default: outfile.mp3, in the directory the recorder\n"
           "was started in). Rec starts the recording, and asks first when the file exists;\n"
           "Enter or Esc closes the window and finishes a running recording.\n"
           "\n"
           "  -h, --help          show this help and exit\n"
           "      --version       show the version and exit\n"
           "      --list-sources  list the capture sources and exit: the sound server's\n"
           "                      (PulseAudio or PipeWire) or, without one, ALSA's\n"
           "      --source NAME   record from the source NAME, as --list-sources names it\n"
           "\n"
           "To record what the computer plays, choose the monitor of its output, e.g.\n"
           "  " + prog + " --source alsa_output.pci-0000_00_1f.3.analog-stereo.monitor\n"
           "The desktop's sound settings can also move a running recording to another source.\n"
           "\n"
           "Qt's own options work as well, e.g. -style NAME, -platform NAME, -reverse.\n";
}

std::string CommandLineVersionText()
{
    // The std::string comes first so that + joins text; two plain C strings cannot be added.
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

std::string CaptureSourcesText(const CaptureSourceList& list)
{
    if (list.sources.empty())
        return "No capture sources.\n";
    std::size_t nameWidth = 0;
    for (const CaptureSource& source : list.sources)
        nameWidth = std::max(nameWidth, source.name.size());
    // Any system but ALSA gets the second heading; ParseCommandLine returns before this call when
    // there is none.
    std::string text = list.system == CaptureSystem::Alsa
                           ? "Capture sources of ALSA (no sound server is reachable):\n"
                           : "Capture sources of the sound server (PulseAudio or PipeWire):\n";
    for (const CaptureSource& source : list.sources) {
        std::string marks;
        if (source.bDefault)
            marks += "default";
        if (source.bMonitor)
            marks += std::string(marks.empty() ? "" : ", ") + "monitor";
        // Pads names to one column: with a longest name of 10 bytes, a 4-byte name gets 10 - 4 + 2
        // = 8 spaces. nameWidth is the maximum over the same list, so the unsigned subtraction
        // cannot wrap.
        text += "  " + source.name + std::string(nameWidth - source.name.size() + 2, ' ') +
                source.description + (marks.empty() ? "" : "  (" + marks + ")") + "\n";
    }
    return text;
}

std::string UnknownSourceText(const std::string& prog, const std::string& source)
{
    return prog + ": no capture source named '" + source + "'\n"
           "Try '" + prog + " --list-sources' for the sources there are.\n";
}

const char* TapvoxVersion() { return TAPVOX_VERSION; }
// Called from the constructor of the global theApp, before main runs, so it must not rely on
// another global that needs run-time initialization.
const char* TapvoxAppId() { return TAPVOX_APP_ID; }
