// handled FILE|ID --why TEXT: the operator's word that a side file's
// contents are taken in or decided against (the file moves into
// mirt_bank.handled/, where check does not count it), or that an
// interrupted change is seen to (its outcome becomes "handled"). Logged in
// mirt_bank.admin.log either way.
#include <filesystem>
#include <system_error>

#include "admin/change_log/admin_log.h"
#include "admin/change_log/change_intent.h"
#include "admin/commands/commands.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_session.h"
#include "admin/file_store/side_files.h"
#include "admin/output/display_text.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

int Handle_Intent(Context& context, const Intent& intent) {
    AdminLog log;
    std::string error;
    if (!log.Open(context.directory, &error) ||
        !log.Append_Records({{"outcome", intent.id, "handled", "-", *context.invocation.why}},
                            &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    context.out << "the interrupted change " << intent.id << " is marked handled\n";
    return EXIT_DONE;
}

}  // namespace

int Handled_Command(Context& context) {
    if (!context.Directory_Is_There()) return EXIT_UNREACHABLE;
    const std::string& operand = context.invocation.operands[0];
    std::vector<Intent> intents;
    std::string error;
    if (!Read_Intents(context.directory, &intents, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    for (const Intent& intent : intents) {
        if (intent.id == operand && !intent.finished) return Handle_Intent(context, intent);
    }
    // A name in the data directory, or a path whose last part is one: only
    // that name is used, so nothing outside the directory is moved.
    namespace fs = std::filesystem;
    const std::string name = fs::path(operand).filename().string();
    bool journal = false;
    bool set_aside = false;
    if (!Is_Side_File_Name(name, &journal, &set_aside) || !set_aside) {
        context.Fail("\"" + Escaped(operand) +
                     "\" is neither a side file holding what the bank does not have (" +
                     "mirt_bank.rejected, mirt_bank.tsv.edited-..., .replaced-..., "
                     "mirt_bank.journal.unapplied-..., .damaged-..., .torn-...) nor an "
                     "interrupted change's id");
        return EXIT_BAD_USE;
    }
    const std::string path = context.directory + name;
    std::error_code code;
    if (!fs::is_regular_file(path, code)) {
        context.Fail("\"" + Escaped(path) + "\" is not there");
        return EXIT_UNREACHABLE;
    }
    // On the file store the bank may append to mirt_bank.rejected as it
    // loads: not while a server holds the directory.
    BankSession session(context);
    if (!context.database) {
        const int locked = session.Take_Lock();
        if (locked != EXIT_DONE) return locked;
    }
    const std::string folder = context.directory + BANK_HANDLED_FOLDER;
    fs::create_directory(folder, code);
    if (code || !fs::is_directory(folder)) {
        context.Fail("cannot make the folder \"" + Escaped(folder) + "\": " + code.message());
        return EXIT_UNREACHABLE;
    }
    // Under its own name, or with -2, -3 ... when one of that name was
    // handled before.
    std::string target = name;
    for (int n = 2; fs::exists(folder + "/" + target, code); ++n) {
        target = name + "-" + std::to_string(n);
    }
    fs::rename(path, folder + "/" + target, code);
    if (code) {
        context.Fail("cannot move \"" + Escaped(path) + "\" into \"" + Escaped(folder) +
                     "\": " + code.message());
        return EXIT_UNREACHABLE;
    }
    const std::string moved = std::string(BANK_HANDLED_FOLDER) + "/" + target;
    AdminLog log;
    if (!log.Open(context.directory, &error) ||
        !log.Append_Line("handled", name, "-", moved, *context.invocation.why, &error)) {
        context.Fail(Escaped(name) + " is moved to " + Escaped(moved) + ", but " + error);
        return EXIT_UNREACHABLE;
    }
    context.out << Escaped(name) << " is marked handled: moved to " << Escaped(moved) << "\n";
    return EXIT_DONE;
}

}  // namespace admin
