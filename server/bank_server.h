// The bank-server program as a function: options, data directory, module
// load and unload around the console. main() only supplies the process.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace standin {

class LineSource;

// Exit statuses of bank-server.
constexpr int EXIT_ALL_LINES_DONE = 0;
constexpr int EXIT_SOME_LINE_FAILED = 1;
constexpr int EXIT_NOT_STARTED = 2;  // bad options, no data directory or script, module not loaded
// A second stop signal ended the process at once, before the module had
// unloaded: what changed since the last save may be lost.
constexpr int EXIT_STOPPED_AT_ONCE = 3;
// A stop signal ended the run as quit does (the module unloaded and saved):
// 128 plus the signal's number, as shells show a signal.
constexpr int EXIT_STOPPED_BASE = 128;

struct ServerOptions {
    std::string data_directory = "data";
    std::optional<std::string> module;  // none: the module beside the executable
    std::optional<std::string> script;  // none: standard input
    bool time_commands = false;         // a "time" line after each say
    bool help = false;
};

// Reads the arguments after the program name. False with a message in *error
// for an unknown option or a missing value; *options is then unspecified.
bool Parse_Options(const std::vector<std::string>& args, ServerOptions* options,
                   std::string* error);

std::string Usage_Text();

// Runs bank-server: creates the data directory when missing, catches the stop
// signals, loads the module (from executable_directory unless --module names
// one), calls its Plugin_Init and raises event 0 as a host does once it has
// read the settings, carries out the commands from the script or from
// standard_input (with a prompt when interactive), and unloads the module at
// quit, at the end of input or at a stop signal. A null standard_input is the
// process's own. Returns the exit status.
int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    LineSource* standard_input, bool interactive, std::ostream& out,
                    std::ostream& err);
// The same with the commands from a stream in place of standard input.
int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    std::istream& in, bool interactive, std::ostream& out, std::ostream& err);

}  // namespace standin
