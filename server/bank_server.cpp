/*
 * Runs the server from its arguments to its exit status: it parses the options, opens the command
 * source, prepares the data directory, catches stop signals, loads the plug-in and lets the
 * console carry out the commands. The order matters at both ends. What can fail without the module
 * is tried before loading it, and the module is unloaded before the final status is worked out.
 * The host is one shared object, set up before the module's initialization runs.
 */
#include "server/bank_server.h"

#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

#include "server/console.h"
#include "server/line_source.h"
#include "server/module_loader.h"
#include "server/stand_in_host.h"
#include "server/stop_signals.h"

namespace standin {

// Reads the arguments from left to right; a repeated option replaces the earlier value. It stops
// at the first bad argument with *error set, and the options read until then stay changed, so the
// caller must not use them after false.
bool Parse_Options(const std::vector<std::string>& args, ServerOptions* options,
                   std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        if (arg == "--time-commands") {
            options->time_commands = true;
            continue;
        }
        if (arg == "--data" || arg == "--module" || arg == "--script") {
            // A missing value and an empty one are refused alike. Any other text is taken as the
            // value, even one that looks like an option: "--data --help" names a directory
            // "--help".
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            // Steps over the value as well, so that the loop does not read it as an argument of
            // its own.
            const std::string& value = args[++i];
            if (arg == "--data") {
                options->data_directory = value;
            } else if (arg == "--module") {
                options->module = value;
            } else {
                options->script = value;
            }
            continue;
        }
        *error = "unknown argument \"" + arg + "\"";
        return false;
    }
    return true;
}

// Printed to out when asked for with --help and to err after a bad argument. The exit statuses
// listed here must be kept in step with what Run_Bank_Server returns.
std::string Usage_Text() {
    return "usage: bank-server [--data DIR] [--module FILE] [--script FILE] [--time-commands]\n"
           "\n"
           "Runs the stand-in game server with the bank plug-in loaded and carries out\n"
           "commands from FILE, or from standard input, one a line:\n"
           "  join ID SERIAL CREDITS NAME   a player joins (SERIAL - for none, \\t in NAME is a "
           "tab)\n"
           "  leave ID                      the player leaves\n"
           "  say ID TEXT                   the player types TEXT in chat\n"
           "  credits ID [VALUE]            show or set the player's credits\n"
           "  event TYPE                    the host raises an event: 0 settings read,\n"
           "                                12 level loaded, 16 game over\n"
           "  players                       list players: player ID SERIAL CREDITS NAME\n"
           "  quit                          unload the module and exit\n"
           "Blank lines and lines starting with # are skipped. SIGINT, SIGTERM and\n"
           "SIGHUP (Ctrl-C, Ctrl-Break and closing the console on Windows) stop the\n"
           "run as quit does; a second one ends the program at once.\n"
           "\n"
           "  --data DIR     data directory, created when missing (default: data)\n"
           "  --module FILE  plug-in module (default: the one beside this program)\n"
           "  --script FILE  read commands from FILE instead of standard input\n"
           "  --time-commands  after each say, a line \"time: N us\": how long the\n"
           "                 command held the server's thread, in microseconds\n"
           "\n"
           "Exit status: 0 when every line was carried out, 1 when any line failed,\n"
           "2 when the server could not start (bad option, data directory or script,\n"
           "or a module that fails to load), 128 plus the signal's number when a stop\n"
           "signal ended the run (130 SIGINT, 143 SIGTERM, 129 SIGHUP), 3 when a second\n"
           "one ended it before the module had unloaded and saved.\n";
}

// standard_input is borrowed and may be null, in which case the process's own standard input is
// opened. A script given in the options takes precedence over both.
int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    LineSource* standard_input, bool interactive, std::ostream& out,
                    std::ostream& err) {
    ServerOptions options;
    std::string error;
    if (!Parse_Options(args, &options, &error)) {
        err << "bank-server: " << error << "\n" << Usage_Text();
        return EXIT_NOT_STARTED;
    }
    // Answered before anything is opened or created. A bad argument beside --help still counts as
    // an error, since parsing has already failed by then.
    if (options.help) {
        out << Usage_Text();
        return EXIT_ALL_LINES_DONE;
    }

    namespace fs = std::filesystem;
    std::error_code code;
    std::unique_ptr<LineSource> script;
    // Opened before the data directory is made, so a wrong script name leaves no new directory
    // behind.
    if (options.script) {
        // A directory opens as a file on POSIX and then reads as nothing.
        if (fs::is_directory(*options.script, code)) {
            err << "bank-server: cannot open script " << *options.script << ": it is a directory\n";
            return EXIT_NOT_STARTED;
        }
        script = StopSignals::Open_Lines(*options.script, &error);
        if (!script) {
            err << "bank-server: cannot open script " << *options.script << '\n';
            return EXIT_NOT_STARTED;
        }
    }

    fs::create_directories(options.data_directory, code);
    // The result is judged by whether the directory is there now: create_directories also answers
    // false when it existed already, which is no failure.
    if (!fs::is_directory(options.data_directory, code)) {
        err << "bank-server: cannot create data directory " << options.data_directory
            << (code ? ": " + code.message() : std::string()) << '\n';
        return EXIT_NOT_STARTED;
    }

    // Caught before the module loads, so that a stop during a long load
    // still unloads and saves. Gone only after the module is.
    const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
    if (!stop) {
        err << "bank-server: cannot catch stop signals: " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    // Declared out here, not inside the branch that fills it, because input points to it until the
    // console has finished.
    std::unique_ptr<LineSource> own_input;
    LineSource* input = script ? script.get() : standard_input;
    if (input == nullptr) {
        own_input = StopSignals::Open_Lines("", &error);
        if (!own_input) {
            err << "bank-server: cannot read standard input: " << error << '\n';
            return EXIT_NOT_STARTED;
        }
        input = own_input.get();
    }

    Host& host = Host::Get();
    // Set before the module is loaded, so that its initialization already finds the chosen
    // directory.
    host.Set_Data_Directory(options.data_directory);
    host.Set_Echo(true);

    const std::string module_path =
        options.module ? *options.module : PluginModule::Default_Path(executable_directory);
    // Writes out what is still buffered before any of the module's code runs.
    out.flush();
    std::unique_ptr<PluginModule> module = PluginModule::Load(module_path, &error);
    if (!module) {
        err << "bank-server: cannot load module " << module_path << ": " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    // Initialization comes before the first event, so the plug-in is set up when the host raises
    // it.
    module->Plugin_Init();
    // A host reads the settings after loading its plug-ins and says so with
    // event 0: the limit in mirt_bank.ini holds from the first command.
    host.Raise_Event(0);

    Console console(out, err);
    console.Set_Time_Commands(options.time_commands);
    // Commands from a script are never treated as interactive, even when the program was started
    // from a terminal.
    const int status = console.Run(*input, options.script ? false : interactive);
    out.flush();
    // Unloaded here and not at the end of the function, so that the flush and the signal check
    // below come after it.
    module.reset();  // the module's static destruction runs here
    out.flush();
    // Read after unloading, so a stop signal that arrived meanwhile still decides the status.
    const int signal = StopSignals::Received();
    // A signal outweighs the console's own result: SIGINT, number 2, gives 130 even when a line
    // had failed before.
    return signal != 0 ? EXIT_STOPPED_BASE + signal : status;
}

int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    std::istream& in, bool interactive, std::ostream& out, std::ostream& err) {
    // The adapter lives on this stack frame, which is long enough because the call below returns
    // only when the run is over.
    StreamLines lines(in);
    return Run_Bank_Server(args, executable_directory, &lines, interactive, out, err);
}

}  // namespace standin
