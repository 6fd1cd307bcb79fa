/*
 * Turns the argument list into an Invocation and judges that Invocation against one CommandEntry
 * of the table. Parse knows the syntax and needs no table entry, so it can accept an option the
 * command does not take; Use_Error refuses such a mix afterwards, and Store_Refusal adds the check
 * against the store in use. Usage_Text and Command_Help build their texts from the same entries,
 * so a command's synopsis is kept in one place. Nothing here prints or exits: problems come back
 * as text, and from Use_Error and Store_Refusal an empty string means there is none.
 */
#include "admin/command_line.h"

#include "admin/output/display_text.h"
#include "ledger/bank_settings.h"

namespace admin {

// Walks the arguments once, left to right; options may stand before, between or after the
// operands, and the first argument that is no option becomes the command. On false, what was read
// before the mistake stays in *invocation, so a caller must not act on it. An option given twice
// keeps its last value.
bool Parse(const std::vector<std::string>& args, Invocation* invocation, std::string* error) {
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The first "--" is dropped and makes the rest plain words, so a key such as "-abc" can be
        // given; a second "--" is then an operand itself.
        if (!options_done && arg == "--") {
            options_done = true;
            continue;
        }
        // A lone "-" and a dash followed by a digit are operands, not options. "give KEY -5"
        // therefore reaches the command's own amount check, which explains what is wrong with the
        // number, rather than ending here as an unknown option.
        if (!options_done && arg.size() > 1 && arg[0] == '-' &&
            !(arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9')) {
            // Parsing goes on after --help, so a mistake further along still makes Parse return
            // false.
            if (arg == "--help" || arg == "-h") {
                invocation->help = true;
                continue;
            }
            if (arg == "--tsv") {
                invocation->tsv = true;
                continue;
            }
            if (arg == "--skip-bad") {
                invocation->skip_bad = true;
                continue;
            }
            // import's own --again takes no value; any other change's takes
            // the id of the interrupted change it makes once more.
            if (arg == "--again" && invocation->command == "import") {
                invocation->again = true;
                continue;
            }
            if (arg == "--data" || arg == "--why" || arg == "--name" || arg == "--again") {
                // Without this test the read of args[++i] would run past the end when the option
                // is the last argument.
                if (i + 1 >= args.size()) {
                    *error = "option " + arg + " needs a value";
                    return false;
                }
                // The next argument is taken as it stands, even when it begins with a dash: "--why
                // --tsv" makes "--tsv" the reason and does not switch the output. Advancing i
                // keeps the value from being read again as an operand.
                const std::string& value = args[++i];
                if (arg == "--data") {
                    if (value.empty()) {
                        *error = "option --data needs a directory";
                        return false;
                    }
                    invocation->data = value;
                } else if (arg == "--why") {
                    invocation->why = value;
                } else if (arg == "--again") {
                    invocation->again_id = value;
                } else {
                    invocation->name = value;
                }
                continue;
            }
            *error = "unknown option \"" + Escaped(arg) + "\"";
            return false;
        }
        // An empty command string marks that none has been read yet, so an empty argument in this
        // place leaves the next word to become the command.
        if (invocation->command.empty()) {
            invocation->command = arg;
        } else {
            invocation->operands.push_back(arg);
        }
    }
    return true;
}

std::string Usage_Text() {
    std::string text =
        "usage: bank-admin [--data DIR] [--tsv] COMMAND ...\n"
        "\n"
        "Looks into, checks and corrects a bank's data directory without\n"
        "hand-editing its files. Commands:\n";
    // One line per table entry, in table order, so a command added there is listed here without a
    // change to this text.
    for (const CommandEntry& command : Commands()) {
        text += "  ";
        text += command.synopsis;
        text += "\n";
    }
    text +=
        "\n"
        "Options:\n"
        "  --data DIR   the data directory, as bank-server takes it (default: data)\n"
        "  --tsv        tab-separated output for scripts, without a header line;\n"
        "               control bytes in names and keys are shown as \\xNN\n"
        "  --help       this text; bank-admin COMMAND --help tells about one command\n"
        "  --again ID   make a change once more although the same one, interrupted,\n"
        "               took effect (ID as check lists it)\n"
        "\n"
        "Changes (set, give, take, move, repair) go through the bank's own load and\n"
        "save, only while no server holds the directory, and each is appended to\n"
        "mirt_bank.admin.log with the time, the user and the reason (--why).\n"        "Each change (set, give, take, move, repair, import, settle) is announced in\n"
        "mirt_bank.admin.log, flushed, before it is made, and its outcome follows.\n"
        "SIGINT, SIGTERM or SIGHUP (Ctrl-C) before that ends the tool with nothing\n"
        "changed (exit 128 + the signal); during the change it is held until the\n"
        "change has committed and been read back, which is then said. A change cut\n"
        "off by a kill or a power loss is listed by check, with whether it took\n"
        "effect; the same change right after one that took effect is refused unless\n"
        "--again ID names it.\n"
        "\n"
        "When the directory's mirt_bank.ini selects the database store\n"
        "(MirtBankStore=postgresql), the commands work on the database that\n"
        "MirtBankDatabase names, with the same output (or MirtBankAdminDatabase, the\n"
        "tool's own connection string for it, when the servers reach the database\n"
        "through a connection pooler): show, top and stats read the\n"
        "accounts in one streamed query; set, give, take and move each make one\n"
        "database transaction under the row lock the servers take, so they are safe\n"
        "while servers run (mirt_bank.lock is not taken), and record one audit row\n"
        "per account changed with the user and the reason; repair does not apply.\n"
        "The tool waits up to 10 seconds (or MirtBankDatabaseTimeout when longer)\n"
        "for the connection and for a row a server holds. The connection string is\n"
        "never printed.\n"
        "\n"
        "Exit status: 0 success, 1 check found problems (or nothing matched, or the\n"
        "journal listed is damaged or cut short), 2 bad use, 3 refused (a server holds\n"
        "the directory, or the change is not allowed), 4 the data directory or a file\n"
        "in it cannot be read or written (or is not a journal), or the database cannot\n"
        "be reached or used.\n";
    return text;
}

std::string Command_Help(const CommandEntry& command) {
    std::string text = std::string("usage: bank-admin [--data DIR] [--tsv] ") + command.synopsis +
                       "\n\n" + command.help;
    // The entry's help must end in a line end: the "\n" that opens this text then makes the blank
    // line before the options.
    if (command.takes_why) {
        text +=
            "\n  --why TEXT   the reason (required), kept in mirt_bank.admin.log, or in the\n"
            "               audit row on the database store\n";
    }
    if (command.takes_name) {
        // With --why listed above, the blank line is there already; a command that took --name
        // alone would need its own.
        text += std::string(command.takes_why ? "" : "\n") +
                "  --name NAME  the name of an account this opens\n";
    }
    return text;
}

// The tests run from the operand count to the single options, and the first that fails gives the
// answer, so one mistake is told at a time. Later tests rely on earlier ones having returned.
std::string Use_Error(const Invocation& invocation, const CommandEntry& command) {
    const int count = static_cast<int>(invocation.operands.size());
    // A negative most_operands lifts the upper limit: show (1, -1) takes one key or a hundred,
    // while set (2, 2) refuses both one operand and three.
    if (count < command.least_operands ||
        (command.most_operands >= 0 && count > command.most_operands)) {
        return std::string("wrong number of arguments\nusage: bank-admin ") + command.synopsis;
    }
    const bool import = invocation.command == "import";
    if (invocation.again && !import) return "takes no --again";
    // import's entry has takes_why false because its reason goes with --again alone; this
    // exception lets the two through together while a --why without --again is still refused.
    if (invocation.why && !command.takes_why && !(import && invocation.again)) {
        return import ? "takes --why only with --again" : "takes no --why";
    }
    // An --again on another command has returned above, so this concerns import. An empty --why ""
    // counts as no reason.
    if (invocation.again && (!invocation.why || invocation.why->empty())) {
        return "--again needs a reason: --why TEXT (it is kept in the import's audit rows)";
    }
    if (invocation.name && !command.takes_name) return "takes no --name";
    if (command.takes_why && (!invocation.why || invocation.why->empty())) {
        return "needs a reason: --why TEXT (it is kept with the change)";
    }
    if (invocation.skip_bad && !import) return "takes no --skip-bad";
    if (invocation.name && invocation.name->empty()) return "--name needs a name";
    return "";
}

// For example repair, FILE_ONLY, with database true gets the first text; settle, DATABASE_ONLY,
// with database false gets the second; show, BOTH, gets the empty string either way.
std::string Store_Refusal(const CommandEntry& command, bool database) {
    if (command.Runs_On(database)) return "";
    return database
               ? std::string("refused: the bank of this data directory is kept in a database (") +
                     BANK_SETTINGS_STORE_KEY + " in mirt_bank.ini); " + command.name +
                     " works on the file store only"
               : std::string("refused: the bank of this data directory is kept in its data "
                             "file; ") +
                     command.name + " works on the database store only";
}

}  // namespace admin
