#include "server/bank_server.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <system_error>

#include "server/console.h"
#include "server/module_loader.h"
#include "server/stand_in_host.h"

namespace standin {

bool Parse_Options(const std::vector<std::string>& args, ServerOptions* options,
                   std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            continue;
        }
        if (arg == "--data" || arg == "--module" || arg == "--script") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "option " + arg + " needs a value";
                return false;
            }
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

std::string Usage_Text() {
    return "usage: bank-server [--data DIR] [--module FILE] [--script FILE]\n"
           "\n"
           "Runs the stand-in game server with the bank plug-in loaded and carries out\n"
           "commands from FILE, or from standard input, one a line:\n"
           "  join ID SERIAL CREDITS NAME   a player joins (SERIAL - for none, \\t in NAME is a "
           "tab)\n"
           "  leave ID                      the player leaves\n"
           "  say ID TEXT                   the player types TEXT in chat\n"
           "  credits ID [VALUE]            show or set the player's credits\n"
           "  event TYPE                    raise a host event (0, 12, 16 drive the bank)\n"
           "  players                       list players: player ID SERIAL CREDITS NAME\n"
           "  quit                          unload the module and exit\n"
           "Blank lines and lines starting with # are skipped.\n"
           "\n"
           "  --data DIR     data directory, created when missing (default: data)\n"
           "  --module FILE  plug-in module (default: the one beside this program)\n"
           "  --script FILE  read commands from FILE instead of standard input\n"
           "\n"
           "Exit status: 0 when every line was carried out, 1 when any line failed,\n"
           "2 when the server could not start (bad option, data directory or script,\n"
           "or a module that fails to load).\n";
}

int Run_Bank_Server(const std::vector<std::string>& args, const std::string& executable_directory,
                    std::istream& in, bool interactive, std::ostream& out, std::ostream& err) {
    ServerOptions options;
    std::string error;
    if (!Parse_Options(args, &options, &error)) {
        err << "bank-server: " << error << "\n" << Usage_Text();
        return EXIT_NOT_STARTED;
    }
    if (options.help) {
        out << Usage_Text();
        return EXIT_ALL_LINES_DONE;
    }

    std::ifstream script;
    if (options.script) {
        script.open(*options.script, std::ios::binary);
        if (!script) {
            err << "bank-server: cannot open script " << *options.script << '\n';
            return EXIT_NOT_STARTED;
        }
    }

    namespace fs = std::filesystem;
    std::error_code code;
    fs::create_directories(options.data_directory, code);
    if (!fs::is_directory(options.data_directory, code)) {
        err << "bank-server: cannot create data directory " << options.data_directory
            << (code ? ": " + code.message() : std::string()) << '\n';
        return EXIT_NOT_STARTED;
    }

    Host& host = Host::Get();
    host.Set_Data_Directory(options.data_directory);
    host.Set_Echo(true);

    const std::string module_path =
        options.module ? *options.module : PluginModule::Default_Path(executable_directory);
    out.flush();
    std::unique_ptr<PluginModule> module = PluginModule::Load(module_path, &error);
    if (!module) {
        err << "bank-server: cannot load module " << module_path << ": " << error << '\n';
        return EXIT_NOT_STARTED;
    }
    module->Plugin_Init();

    Console console(out, err);
    const int status = options.script ? console.Run(script, false) : console.Run(in, interactive);
    out.flush();
    module.reset();  // the module's static destruction runs here
    out.flush();
    return status;
}

}  // namespace standin
