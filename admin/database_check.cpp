// check on the database store: changes nothing, and reports what the servers
// would meet: whether the database can be reached, its schema's version,
// accounts whose balance is not the sum of their audit rows (one set-based
// query over both tables), negative balances, transaction ids given twice,
// the transactions this directory's mirt_bank.unsettled leaves open, and the
// side files beside it (the imported data files among them).
#include <map>

#include "admin/admin_program.h"
#include "admin/bank_view.h"
#include "admin/check_report.h"
#include "admin/database_bank.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/unsettled_file.h"

namespace admin {

namespace {

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// Every account whose balance differs from the sum of its audit rows, and
// every key whose rows sum to something other than 0 without an account
// (one dropped while its rows said otherwise); negative balances as well.
bool Check_Sums(DatabaseLink& link, Report* report) {
    // Returns whether the query could be read, not whether the sums agree: the caller goes on to
    // the transaction ids only after a readable scan.
    std::string error;
    // The balance is selected as it is because Int8 reads its eight binary bytes. The total is
    // selected as text and stays text up to the message, so a sum too large for 64 bits is still
    // shown in full.
    const bool read = link.Stream(
        "SELECT coalesce(a.key, s.key), a.balance, s.total::text, a.key IS NULL"
        " FROM mirt_bank_accounts AS a FULL JOIN"
        " (SELECT key, sum(amount) AS total FROM mirt_bank_audit GROUP BY key) AS s"
        " ON s.key = a.key"
        " WHERE coalesce(a.balance, 0) <> coalesce(s.total, 0) OR a.balance < 0",
        {},
        [&](const SqlResult& rows, int row) {
            const std::string key = rows.Bytes(row, 0);
            // An account without audit rows has a null total from the outer join; it counts as 0,
            // as in the query's coalesce.
            const std::string total = rows.Is_Null(row, 2) ? "0" : rows.Bytes(row, 2);
            // No account matched this key. Int8 would answer 0 for the null and the message would
            // then speak of an account that holds 0, so this case leaves before it.
            if (rows.Is_Null(row, 1)) {
                Add_Problem(report, 0, "sum",
                            "key " + Quoted(key) + " has no account, but its audit rows sum to " +
                                total + " credits");
                return true;
            }
            const int64_t balance = rows.Int8(row, 1);
            // A row can be here for its negative balance alone, so the sums are compared again.
            // With a balance of -5 and a total of -5 only the negative balance is reported; with
            // -5 and 3 both problems are. The comparison is of texts, so Credits_Text must write a
            // number just as the database does.
            if (total != Credits_Text(balance)) {
                Add_Problem(report, 0, "sum",
                            "account " + Quoted(key) + " holds " + Credits_Text(balance) +
                                " credits, but its audit rows sum to " + total);
            }
            if (balance < 0) {
                Add_Problem(report, 0, "negative",
                            "account " + Quoted(key) + " holds a negative balance (" +
                                Credits_Text(balance) + ")");
            }
            // Goes on to the next row; false would end the stream at the first problem.
            return true;
        },
        &error);
    // The stream can fail after some rows were handed over; what they added to the report stays
    // beside this problem.
    if (!read) {
        Add_Problem(report, 0, "unreadable",
                    "the accounts and audit rows cannot be read: " + error);
        report->unreadable = true;
    }
    return read;
}

// Transaction ids are the audit table's key: given twice only where that key
// is missing (a restore without its constraints).
void Check_Ids(DatabaseLink& link, Report* report) {
    // to_regclass gives null for a table it cannot find, where a plain cast to regclass would
    // raise an error; the count is then 0.
    SqlResult keyed = link.Run(
        "SELECT count(*)::text FROM pg_constraint"
        " WHERE conrelid = to_regclass('mirt_bank_audit') AND contype = 'p'");
    if (keyed.Ok() && keyed.Rows() == 1 && keyed.Number(0, 0) > 0) {
        report->facts.push_back({"transaction-ids", "unique (the audit table's key)"});
        return;
    }
    Add_Problem(report, 0, "no-key", "the audit table has lost its key on the transaction id");
    std::string error;
    // Groups the whole audit table, so it runs only when no key was found. The ids are bytes and
    // are turned into hex to be printable.
    const bool read = link.Stream(
        "SELECT encode(id, 'hex'), count(*)::text FROM mirt_bank_audit"
        " GROUP BY id HAVING count(*) > 1",
        {},
        [&](const SqlResult& rows, int row) {
            Add_Problem(
                report, 0, "same-id",
                "transaction " + rows.Bytes(row, 0) + " has " + rows.Bytes(row, 1) + " audit rows");
            return true;
        },
        &error);
    if (!read) {
        Add_Problem(report, 0, "unreadable", "the audit rows cannot be read: " + error);
        report->unreadable = true;
    }
}

// One entry of the unsettled file, with its own copies of the texts so that it outlasts the
// callback that delivered it.
struct OpenEntry {
    std::string id;
    std::string key;
    int64_t amount;
};

// The callback for Read_Open_Unsettled. The context must be the address of a vector of OpenEntry,
// as the cast cannot check it; the unnamed text is not needed here.
void Collect_Open(void* context, const char* id, const char* key, const char*, int64_t amount) {
    static_cast<std::vector<OpenEntry>*>(context)->push_back({id, key, amount});
}

// Reads only the file, so it works without a connection.
void Check_Unsettled(const std::string& path, Report* report) {
    std::vector<OpenEntry> open;
    int unreadable = 0;
    if (!Read_Open_Unsettled(path.c_str(), &Collect_Open, &open, &unreadable)) {
        Add_Problem(report, 0, "unsettled", "mirt_bank.unsettled cannot be read");
        return;
    }
    // Lines that cannot be read are one problem with their count, and the entries that were read
    // are still looked at below.
    if (unreadable > 0) {
        Add_Problem(report, 0, "unsettled",
                    "mirt_bank.unsettled holds " + std::to_string(unreadable) +
                        " line(s) that cannot be read");
    }
    std::map<std::string, int> seen;
    for (const OpenEntry& entry : open) {
        // Equal to 2, not above 1, so a repeated id is reported once: an id listed three times
        // gives one "same-id" problem, and still three "unsettled" ones.
        if (++seen[entry.id] == 2) {
            Add_Problem(report, 0, "same-id",
                        "transaction " + entry.id +
                            " is listed open more than once in "
                            "mirt_bank.unsettled");
        }
        // The amount's sign carries the direction: -250 is shown as a withdrawal of 250 credits,
        // 250 as a deposit of 250.
        Add_Problem(report, 0, "unsettled",
                    "transaction " + entry.id + " (" +
                        (entry.amount < 0 ? "withdrawal" : "deposit") + " of " +
                        Credits_Text(entry.amount < 0 ? -entry.amount : entry.amount) +
                        " credits, account " + Quoted(entry.key) +
                        ") is still open: bank-admin unsettled tells what the database says");
    }
    // Counts entries, not distinct ids, and is given even when it is 0.
    report->facts.push_back({"unsettled", std::to_string(open.size()) + " open"});
}

}  // namespace

// Only a missing directory ends the check early. Other failures are put in the report and the
// check goes on to whatever can still be read.
int Database_Check_Command(Context& context) {
    if (!context.Directory_Is_There()) return EXIT_UNREACHABLE;
    Report report;
    report.facts.push_back({"store", "postgresql (MirtBankStore in mirt_bank.ini)"});
    DatabaseLink link;
    std::string error;
    if (!link.Open(context.directory, context.settings, &error)) {
        Add_Problem(&report, 0, "database", error);
        report.unreadable = true;
    } else {
        // A failure here costs only the version in the text; the connection itself is already
        // made.
        SqlResult server = link.Run("SELECT current_setting('server_version')");
        report.facts.push_back({"database", "connected (PostgreSQL " +
                                                (server.Ok() && server.Rows() == 1
                                                     ? server.Bytes(0, 0)
                                                     : std::string("of unknown version")) +
                                                ")"});
        int version = 0;
        // The order of these cases matters: the tables are queried only in the last one, when a
        // schema exists and is not newer than this build knows. Schema_Version is used and not
        // Prepare_Schema, which would create or upgrade the schema.
        if (!link.Schema_Version(&version, &error)) {
            Add_Problem(&report, 0, "schema", error);
            report.unreadable = true;
        } else if (version == 0) {
            report.facts.push_back(
                {"schema", "none yet (the first server or change to connect creates it)"});
        } else if (version > POSTGRES_SCHEMA_VERSION) {
            Add_Problem(&report, 0, "schema",
                        "the bank schema is of version " + std::to_string(version) +
                            ", which this build does not know: its servers refuse it");
            report.unreadable = true;
        } else {
            report.facts.push_back(
                {"schema", "version " + std::to_string(version) +
                               (version < POSTGRES_SCHEMA_VERSION
                                    ? " (the next server or change to connect upgrades it to " +
                                          std::to_string(POSTGRES_SCHEMA_VERSION) + ")"
                                    : std::string())});
            // Two subqueries in one statement give a single row, with both counts seen in the same
            // snapshot.
            SqlResult counts = link.Run(
                "SELECT (SELECT count(*) FROM mirt_bank_accounts)::text,"
                " (SELECT count(*) FROM mirt_bank_audit)::text");
            if (counts.Ok() && counts.Rows() == 1) {
                report.facts.push_back({"accounts", counts.Bytes(0, 0)});
                report.facts.push_back({"audit-rows", counts.Bytes(0, 1)});
            }
            if (Check_Sums(link, &report)) Check_Ids(link, &report);
        }
    }
    // Done whether or not the database answered. The path is joined without a separator because
    // the directory's text ends in one.
    Check_Unsettled(context.directory + "mirt_bank.unsettled", &report);
    return Finish_Check(context, &report);
}

}  // namespace admin
