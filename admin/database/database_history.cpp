// history KEY on the database store: the account's audit rows, newest first,
// in the same table as on the file store (time, source, balance after,
// detail). A row of this tool's names its user and reason; a settlement's
// marker row moves nothing and says so.
#include "admin/change_log/change_intent.h"
#include "admin/commands/history_store.h"
#include "admin/database/database_bank.h"
#include "admin/exit_status.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
#include "ledger/account_index.h"
#include "postgresql/postgres_read_sql.h"

namespace admin {

namespace {

std::string Signed_Credits(int64_t amount) {
    return amount > 0 ? "+" + Credits_Text(amount) : Credits_Text(amount);
}

}  // namespace

int Database_History(Context& context) {
    int status = EXIT_DONE;
    int version = 0;
    std::unique_ptr<DatabaseLink> link =
        Open_Database(context, SchemaUse::UPGRADED, &status, &version);
    if (!link) return status;
    const std::string& key = context.invocation.operands[0];
    // SOURCE: a server's data directory identity (or its path, in rows of
    // builds before identities), bank-admin or archived; PATH: the path the
    // server was given, where the row keeps it.
    Table table({"WHEN", "SOURCE", "PATH", "BALANCE", "DETAIL"}, {false, false, false, true, false});
    std::string error;
    // A change of this tool cut off before its outcome was logged in the
    // directory's mirt_bank.admin.log, first: whether it took effect, its
    // audit row tells (and is listed below when it did).
    std::vector<Intent> intents;
    if (!Read_Intents(context.directory, &intents, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const std::string wanted = Escaped(key);
    for (const Intent& intent : intents) {
        if (intent.finished) continue;
        for (const IntentAccount& account : intent.accounts) {
            if (!AccountIndexClass::Same_Key(account.key.c_str(), wanted.c_str())) continue;
            table.Add({intent.time, "bank-admin", account.after,
                       Cut_Off_Detail(intent, account,
                                      version == 0 ? Effect::NONE
                                                   : Audit_Row_Effect(*link, intent))});
        }
    }
    // Rows of one transaction share its time; the later inserted shows first.
    // No schema yet: no moves at all.
    const bool read =
        version == 0 ||
        link->Stream(
            POSTGRES_HISTORY_SQL, {SqlValue::Bytes(Database_Key(key))},
            [&](const SqlResult& rows, int row) {
                const int64_t amount = rows.Int8(row, 2);
                const std::string id = rows.Bytes(row, 4);
                std::string detail;
                if (rows.Is_Null(row, 3)) {
                    detail = "settlement of transaction " + id + " (moves nothing)";
                } else {
                    detail = Signed_Credits(amount) + ", transaction " + id;
                }
                if (!rows.Is_Null(row, 6)) detail += ", by " + Escaped(rows.Bytes(row, 6));
                if (!rows.Is_Null(row, 5)) detail += ": " + Escaped(rows.Bytes(row, 5));
                table.Add({rows.Bytes(row, 0), Escaped(rows.Bytes(row, 1)),
                           rows.Is_Null(row, 7) ? "-" : Escaped(rows.Bytes(row, 7)),
                           rows.Is_Null(row, 3) ? "-" : Credits_Text(rows.Int8(row, 3)), detail});
                return true;
            },
            &error);
    if (!read) {
        context.Fail("the audit rows cannot be read: " + error);
        return EXIT_UNREACHABLE;
    }
    if (table.Size() == 0) {
        context.Fail("no moves of \"" + Escaped(key) + "\" are known");
        return EXIT_PROBLEMS;
    }
    table.Print(context.out, context.invocation.tsv);
    return EXIT_DONE;
}

}  // namespace admin
