// The bank-server program as a function: options, data directory, module
// load and unload around the console. main() only supplies the process.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Exit statuses of bank-server.
enum : int {
    EXIT_ALL_LINES_DONE = 0,
    EXIT_SOME_LINE_FAILED = 1,
    EXIT_NOT_STARTED = 2,  // bad options, no data directory or script, module not loaded
};

struct ServerOptions {
    std::string data_directory = "data";
    std::optional<std::string> module;  // none: the module beside the executable
    std::optional<std::string> script;  // none: standard input
    bool help = false;
};

// Reads the arguments after the program name. False with a message in *error
// for an unknown option or a missing value; *options is then unspecified.
bool Parse_Options(const std::vector<std::string>& args, ServerOptions* options,
                   std::string* error);

std::string Usage_Text();

// Runs bank-server: creates the data directory when missing, loads the module
// (from executable_directory unless --module names one) and calls its
// Plugin_Init, carries out the commands from the script or from in (with a
// prompt when interactive), and unloads the module at quit or end of input.
// Returns the exit status.
int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    std::istream& in, bool interactive, std::ostream& out, std::ostream& err);

}  // namespace standin
