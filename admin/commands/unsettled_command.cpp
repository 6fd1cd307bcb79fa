// unsettled and settle: the transactions a server of this data directory
// could not tell the outcome of ("mirt_bank.unsettled"), as the database
// tells them, and settling one for a player who never came back. A
// settlement goes through the store's own statement on the settlements
// table, so of a server and this tool only the first settler moves anything;
// the correction and its audit row commit with it, and only then is the
// settled line appended (the file is never rewritten).
#include <algorithm>

#include "admin/change_log/admin_log.h"
#include "admin/commands/commands.h"
#include "admin/commands/settlement_plan.h"
#include "admin/database/database_bank.h"
#include "admin/exit_status.h"
#include "admin/output/account_cells.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
#include "postgresql/postgres_read_sql.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/transaction_id.h"
#include "postgresql/unsettled_file.h"

namespace admin {

namespace {

struct OpenEntry {
    std::string id;  // 32 lower-case hex digits
    std::string key;
    std::string name;
    int64_t amount;  // below 0: a withdrawal
};

void Collect(void* context, const char* id, const char* key, const char* name, int64_t amount) {
    static_cast<std::vector<OpenEntry>*>(context)->push_back({id, key, name, amount});
}

// The open entries of the directory's file; false after saying why.
bool Read_Open(Context& context, const std::string& path, std::vector<OpenEntry>* open) {
    int unreadable = 0;
    if (!Read_Open_Unsettled(path.c_str(), &Collect, open, &unreadable)) {
        context.Fail("mirt_bank.unsettled cannot be read");
        return false;
    }
    if (unreadable > 0) {
        context.Fail("mirt_bank.unsettled holds " + std::to_string(unreadable) +
                     " line(s) that cannot be read; they are left out");
    }
    return true;
}

std::string Move_Text(int64_t amount) {
    return std::string(amount < 0 ? "withdrawal" : "deposit") + " of " +
           Credits_Text(amount < 0 ? -amount : amount);
}

std::string Id_Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Tries of a settlement whose correction met an account opened meanwhile.
const int ATTEMPTS = 3;

// A binary boolean of the database: one byte, 1 for true.
bool Is_True(const SqlResult& rows, int row, int column) {
    const std::string_view value = rows.View(row, column);
    return value.size() == 1 && value[0] != 0;
}

// The settlement announced once, before its first try writes, naming the
// audit row it writes. EXIT_DONE, or the status of its refusal or failure
// (said).
int Declare_Settlement(Context& context, DatabaseLink& link, const std::string& key,
                        const std::string& before, const std::string& after,
                        std::string* audit_id) {
    if (context.intent.Declared()) return EXIT_DONE;
    std::string hex;
    std::string error;
    if (!New_Audit_Id(audit_id, &hex, &error)) {
        context.Fail("nothing was changed: " + error);
        return EXIT_UNREACHABLE;
    }
    return context.intent.Declare(context, {{key, before, after}}, "-", hex,
                                  [&](const Intent& earlier) {
                                      return Audit_Row_Effect(link, earlier);
                                  });
}

enum class Attempt { DONE, CONFLICT, FAILED };

// What a settlement found and did; the audit id is kept across tries.
struct Settling {
    bool recorded = false;  // the database recorded the transaction
    int64_t owed = 0;
    Before before;          // the account, when something is owed
    int64_t after = 0;
    // The earlier build's settler whose settlement this takes over, if any.
    std::string taken_over;
    std::string audit_id;
};

// Begins a transaction and claims the settlement of id for this tool
// through the settlements table: EXIT_DONE with the transaction open and
// *settled its one row (whether the database recorded the transaction), or
// the status after rolling back and saying why. An earlier build's server's
// settlement under a path is taken over, naming it in *taken_over.
int Claim_Settlement(Context& context, DatabaseLink& link, const std::string& id,
                     const std::string& key, SqlResult* settled, std::string* taken_over) {
    const SqlValue id_value = SqlValue::Bytes(Id_Bytes(id));
    std::string error;
    taken_over->clear();
    if (!link.Begin(&error)) {
        context.Fail("the database cannot be used: " + error);
        return EXIT_UNREACHABLE;
    }
    *settled = link.Run(POSTGRES_SETTLE_SQL, {id_value, SqlValue::Bytes(POSTGRES_ADMIN_SERVER),
                                              SqlValue::Bytes(key), SqlValue::Null(),
                                              SqlValue::Null()});
    if (settled->Ok() && settled->Rows() == 1) return EXIT_DONE;
    const std::string sqlstate = settled->Sqlstate();
    const std::string why = settled->Raw() != nullptr ? settled->Error() : link.Connection_Error();
    link.Rollback();
    if (sqlstate == "55P03") {
        context.Fail("transaction " + id +
                     " is still being committed by its server; nothing was changed, try again");
        return EXIT_UNREACHABLE;
    }
    if (sqlstate != "23505") {
        context.Fail("nothing was changed: " + why);
        return EXIT_UNREACHABLE;
    }
    SqlResult by = link.Run(POSTGRES_SETTLER_SQL, {id_value});
    std::string who = "another settler";
    if (by.Ok() && by.Rows() == 1) {
        who = "\"" + Escaped(by.Bytes(0, 0)) + "\"" +
              (by.Is_Null(0, 3) ? "" : " (" + Escaped(by.Bytes(0, 3)) + ")") + " at " +
              by.Bytes(0, 2) + " (" +
              (by.Bytes(0, 1) == "true" ? "found recorded" : "found not recorded") + ")";
    }
    if (!(by.Ok() && by.Rows() == 1 && by.Bytes(0, 4) == "true")) {
        context.Fail("refused: transaction " + id + " is settled already, by " + who +
                     "; nothing was changed");
        return EXIT_REFUSED;
    }
    // An earlier build's server settled it under a path, which no server of
    // this directory can take for its own for sure; the operator running
    // this says it was this directory's. Taken over once, in the
    // correction's transaction: the row becomes this tool's, with a token.
    unsigned char token[TRANSACTION_ID_SIZE];
    if (!Make_Transaction_Id(token)) {
        context.Fail("nothing was changed: the system gave no random bits for a token");
        return EXIT_UNREACHABLE;
    }
    if (!link.Begin(&error)) {
        context.Fail("the database cannot be used: " + error);
        return EXIT_UNREACHABLE;
    }
    *settled = link.Run(POSTGRES_ADMIN_TAKE_OVER_SQL,
                        {id_value, SqlValue::Bytes(POSTGRES_ADMIN_SERVER),
                         SqlValue::Bytes(std::string(reinterpret_cast<const char*>(token),
                                                     TRANSACTION_ID_SIZE))});
    if (!settled->Ok() || settled->Rows() != 1) {
        const bool ran = settled->Ok();
        const std::string failed =
            settled->Raw() != nullptr ? settled->Error() : link.Connection_Error();
        link.Rollback();
        if (ran) {
            context.Fail("refused: transaction " + id +
                         " was taken over by another settler meanwhile; nothing was changed");
            return EXIT_REFUSED;
        }
        context.Fail("nothing was changed: " + failed);
        return EXIT_UNREACHABLE;
    }
    *taken_over = who;
    return EXIT_DONE;
}

// One try of the settlement in one transaction: claimed, the account
// credited what is owed (or a note kept when nothing is), committed. A
// conflict with an account opened meanwhile is tried again unless this is
// the last try; FAILED with *status after saying why.
Attempt Try_Settle(Context& context, DatabaseLink& link, const OpenEntry& entry,
                   const std::string& id, bool last_try, Settling* settling, int* status) {
    const std::string& reason = *context.invocation.why;
    const std::string key = Database_Key(entry.key);
    std::string error;
    SqlResult settled;
    *status = Claim_Settlement(context, link, id, key, &settled, &settling->taken_over);
    if (*status != EXIT_DONE) return Attempt::FAILED;
    settling->recorded = Is_True(settled, 0, 0);
    settling->owed = Owed(entry.amount, settling->recorded);
    settling->before = Before();
    const Before& before = settling->before;
    if (settling->owed > 0) {
        std::string sqlstate;
        if (!Lock_Account(link, key, &settling->before, &error, &sqlstate)) {
            link.Rollback();
            context.Fail(Lock_Failure(entry.key, error, sqlstate));
            *status = EXIT_UNREACHABLE;
            return Attempt::FAILED;
        }
        if (!Credited(before.found ? before.balance : 0, settling->owed, &settling->after)) {
            link.Rollback();
            context.Fail("refused: \"" + Escaped(entry.key) + "\" would hold more than " +
                         Credits_Text(INT64_MAX) + " credits; nothing was changed");
            *status = EXIT_REFUSED;
            return Attempt::FAILED;
        }
        *status = Declare_Settlement(context, link, entry.key,
                                     before.found ? Credits_Text(before.balance) : "-",
                                     Credits_Text(settling->after), &settling->audit_id);
        if (*status != EXIT_DONE) {
            link.Rollback();
            return Attempt::FAILED;
        }
        if (!Write_Account(link, key, entry.name, before, settling->after, reason, &error,
                           settling->audit_id)) {
            // An account a server opened meanwhile: all of it once more.
            const bool conflict = link.Last_Failure_Was_Conflict();
            link.Rollback();
            if (conflict && !last_try) return Attempt::CONFLICT;
            context.Fail("nothing was changed: " + error);
            *status = EXIT_UNREACHABLE;
            return Attempt::FAILED;
        }
    } else if ((*status = Declare_Settlement(context, link, entry.key, "-", "-",
                                             &settling->audit_id)) != EXIT_DONE) {
        link.Rollback();
        return Attempt::FAILED;
    } else if (!Record_Note(link, key, reason, &error, settling->audit_id)) {
        link.Rollback();
        context.Fail("nothing was changed: " + error);
        *status = EXIT_UNREACHABLE;
        return Attempt::FAILED;
    }
    if (!link.Commit(&error)) {
        if (link.Last_Failure_Was_Conflict() && !last_try) return Attempt::CONFLICT;
        context.Fail("the database did not confirm the settlement (" + error +
                     "); bank-admin unsettled tells whether it was recorded");
        *status = EXIT_UNREACHABLE;
        return Attempt::FAILED;
    }
    return Attempt::DONE;
}

// What the settlement did, for people or, with --tsv, for scripts.
void Print_Settlement(Context& context, const std::string& id, const OpenEntry& entry,
                      const Settling& settling) {
    const Before& before = settling.before;
    if (context.invocation.tsv) {
        context.out << id << '\t' << (settling.recorded ? "recorded" : "not-recorded") << '\t'
                    << Escaped(entry.key) << '\t'
                    << (before.found ? Credits_Text(before.balance) : "-") << '\t'
                    << (settling.owed > 0 ? Credits_Text(settling.after) : "-") << '\n';
        return;
    }
    context.out << "settle " << id << ": " << Move_Text(entry.amount) << " credits, "
                << (settling.recorded ? "recorded" : "not recorded");
    if (!settling.taken_over.empty()) {
        context.out << " (taken over from the settlement by " << settling.taken_over << ")";
    }
    if (settling.owed > 0) {
        context.out << "; " << Escaped(entry.key) << " is credited " << Credits_Text(settling.owed)
                    << ": " << (before.found ? Credits_Text(before.balance) : "no account")
                    << " -> " << Credits_Text(settling.after) << "\n";
    } else {
        context.out << "; nothing is owed, no balance changes\n";
    }
}

}  // namespace

int Unsettled_Command(Context& context) {
    int status = EXIT_DONE;
    int version = 0;
    std::unique_ptr<DatabaseLink> link =
        Open_Database(context, SchemaUse::UPGRADED, &status, &version);
    if (!link) return status;
    std::vector<OpenEntry> open;
    if (!Read_Open(context, link->Unsettled_Path(), &open)) return EXIT_UNREACHABLE;
    if (open.empty()) {
        if (!context.invocation.tsv)
            context.out << "no transaction is open in mirt_bank.unsettled\n";
        return EXIT_DONE;
    }
    // One query for every id: the ids are hex digits, passed as one array.
    std::string ids = "{";
    for (const OpenEntry& entry : open) ids += (ids.size() > 1 ? "," : "") + entry.id;
    ids += "}";
    // Without a schema yet the database holds none of them.
    SqlResult rows = version == 0 ? link->Run(POSTGRES_NO_ROWS_SQL)
                                  : link->Run(POSTGRES_UNSETTLED_SQL, {SqlValue::Text(ids)});
    if (!rows.Ok()) {
        context.Fail("the database cannot tell about them: " + rows.Error());
        return EXIT_UNREACHABLE;
    }
    const bool tsv = context.invocation.tsv;
    Table table({"ID", "KEY", "NAME", "MOVE", "DATABASE"}, {false, false, false, false, false});
    for (const OpenEntry& entry : open) {
        std::string said = tsv ? "not-committed" : "not committed, not settled";
        for (int row = 0; row < rows.Rows(); ++row) {
            if (rows.Bytes(row, 0) != entry.id) continue;
            const bool committed = Is_True(rows, row, 1);
            if (!rows.Is_Null(row, 2) && Is_True(rows, row, 5)) {
                // An earlier build's server, named by its path: perhaps this
                // directory spelled otherwise. Its server leaves it open.
                const bool recorded = Is_True(rows, row, 3);
                said = tsv ? std::string("settled-by-path\t") + Escaped(rows.Bytes(row, 2)) +
                                 "\t" + (recorded ? "recorded" : "not-recorded")
                           : "settled by " + Escaped(rows.Bytes(row, 2)) +
                                 ": if that was this directory, run `bank-admin settle " +
                                 entry.id + "`";
            } else if (!rows.Is_Null(row, 2)) {
                const bool recorded = Is_True(rows, row, 3);
                const std::string path =
                    rows.Is_Null(row, 4) ? std::string() : Escaped(rows.Bytes(row, 4));
                said = tsv ? std::string("settled\t") + Escaped(rows.Bytes(row, 2)) + "\t" +
                                 (path.empty() ? "-" : path) + "\t" +
                                 (recorded ? "recorded" : "not-recorded")
                           : "settled by " + Escaped(rows.Bytes(row, 2)) +
                                 (path.empty() ? "" : " (" + path + ")") + ": " +
                                 (recorded ? "recorded" : "not recorded");
            } else {
                said = tsv ? (committed ? "committed" : "not-committed")
                           : (committed ? "committed, not settled" : "not committed, not settled");
            }
        }
        table.Add({entry.id, Escaped(entry.key), Escaped(entry.name),
                   tsv ? std::string(entry.amount < 0 ? "withdrawal\t" : "deposit\t") +
                             Credits_Text(entry.amount < 0 ? -entry.amount : entry.amount)
                       : Move_Text(entry.amount),
                   said});
    }
    table.Print(context.out, tsv);
    return EXIT_PROBLEMS;
}

int Settle_Command(Context& context) {
    std::string id;
    if (!Settle_Id(context.invocation.operands[0], &id)) {
        context.Fail("ID must be a transaction id of mirt_bank.unsettled (32 hex digits), not \"" +
                     Escaped(context.invocation.operands[0]) + "\"");
        return EXIT_BAD_USE;
    }
    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link = Open_Database(context, SchemaUse::PREPARE, &status);
    if (!link) return status;
    std::vector<OpenEntry> open;
    if (!Read_Open(context, link->Unsettled_Path(), &open)) return EXIT_UNREACHABLE;
    const auto found = std::find_if(open.begin(), open.end(),
                                    [&](const OpenEntry& entry) { return entry.id == id; });
    if (found == open.end()) {
        context.Fail("refused: transaction " + id +
                     " is not open in mirt_bank.unsettled (not listed, or settled there already)");
        return EXIT_REFUSED;
    }
    const OpenEntry entry = *found;
    Settling settling;
    Attempt attempt = Attempt::CONFLICT;
    for (int tries = 1; attempt == Attempt::CONFLICT; ++tries) {
        attempt = Try_Settle(context, *link, entry, id, tries >= ATTEMPTS, &settling, &status);
    }
    if (attempt == Attempt::FAILED) return status;
    if (!Append_Settled_Line(link->Unsettled_Path().c_str(), id.c_str(), settling.recorded)) {
        context.Fail("transaction " + id +
                     " is settled in the database, but its settled line could not be appended "
                     "to mirt_bank.unsettled; append it by hand: settled<TAB>" +
                     id + "<TAB>" + (settling.recorded ? "recorded" : "not recorded"));
        return EXIT_UNREACHABLE;
    }
    Print_Settlement(context, id, entry, settling);
    return EXIT_DONE;
}

}  // namespace admin
