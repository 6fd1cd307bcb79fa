#include "admin/run.h"

#include "admin/change_log/change_intent.h"
#include "admin/command_line.h"
#include "admin/command_table.h"
#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/output/display_text.h"
#include "admin/stop_hold.h"
#include "ledger/bank_settings.h"
#include "server/stand_in_host.h"

namespace admin {

namespace {

// Runs a change: a stop before its intent ends the tool at once (nothing
// has changed); after it, the change runs to its end and its outcome is
// logged before the stop is told.
int Run_Change(const CommandEntry& command, Context& context) {
    StopHold::Catch();
    int status = command.run(context);
    if (context.intent.Declared() && !context.intent.Finished()) {
        std::string mark = "-";
        std::string error;
        bool logged = context.database || Data_File_Mark(context.directory, &mark, &error);
        logged = logged && context.intent.Finish(
                               status == EXIT_DONE ? "done" : "failed " + std::to_string(status),
                               mark, &error);
        if (!logged) {
            context.Fail((status == EXIT_DONE ? "the change is made, but " : "") +
                         std::string("its outcome could not be logged: ") + error);
            if (status == EXIT_DONE) status = EXIT_UNREACHABLE;
        }
    }
    if (StopHold::Held() != 0) {
        context.Fail(status == EXIT_DONE ? "a stop signal was held until the change committed"
                                         : "a stop signal was held until the change ended");
    }
    StopHold::Finished();
    return status;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Invocation invocation;
    std::string error;
    if (!Parse(args, &invocation, &error)) {
        err << "bank-admin: " << error << "\n"
            << "Try bank-admin --help.\n";
        return EXIT_BAD_USE;
    }
    if (invocation.command.empty()) {
        if (invocation.help) {
            out << Usage_Text();
            return EXIT_DONE;
        }
        err << "bank-admin: no command given\n" << Usage_Text();
        return EXIT_BAD_USE;
    }
    const CommandEntry* command = Find_Command(invocation.command);
    if (command == nullptr) {
        err << "bank-admin: unknown command \"" << Escaped(invocation.command) << "\"\n"
            << "Try bank-admin --help.\n";
        return EXIT_BAD_USE;
    }
    if (invocation.help) {
        out << Command_Help(*command);
        return EXIT_DONE;
    }
    const std::string misuse = Use_Error(invocation, *command);
    if (!misuse.empty()) {
        err << "bank-admin: " << command->name << ": " << misuse << "\n";
        return EXIT_BAD_USE;
    }
    // The ledger runs over the host's interface; the stand-in host gives it
    // the data directory. Its console lines come to the context.
    standin::Host& host = standin::Host::Get();
    host.Reset();
    host.Set_Data_Directory(invocation.data);
    Context context(invocation, out, err);
    // The directory's settings say which store holds the bank: the data
    // file, or the database they name.
    context.settings.Read_File(context.directory.c_str(), context.bank_lines->Report());
    context.database = context.settings.Store == BANK_STORE_KIND_POSTGRESQL;
    const std::vector<std::string> setting_lines = context.bank_lines->Lines();
    context.bank_lines->Clear();
    // On the database store no bank loads to say it: a setting the bank
    // could not use is said here, as the bank says it.
    for (const std::string& line : context.database ? setting_lines : std::vector<std::string>()) {
        const std::string text = BankLines::Text_Of(line);
        if (!text.empty()) context.Fail("the bank says: " + text);
    }
    // A misnamed store names no bank the tool could work on: the data file
    // may not be the bank, and the database may not be meant.
    if (context.settings.Store == BANK_STORE_KIND_UNKNOWN) {
        for (const std::string& line : setting_lines) {
            const std::string text = BankLines::Text_Of(line);
            if (text.find(BANK_SETTINGS_STORE_KEY) != std::string::npos)
                context.Fail("refused: the bank says: " + text);
        }
        return EXIT_REFUSED;
    }
    if (invocation.again_id && (!command->changes || invocation.command == "import")) {
        context.Fail("takes no --again ID");
        return EXIT_BAD_USE;
    }
    const std::string refusal = Store_Refusal(*command, context.database);
    if (!refusal.empty()) {
        context.Fail(refusal);
        return EXIT_REFUSED;
    }
    if (!command->changes) return command->run(context);
    return Run_Change(*command, context);
}

}  // namespace admin
