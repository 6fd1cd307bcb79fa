// check on the database store: changes nothing, and reports what the servers
// would meet: whether the database can be reached, its schema's version,
// accounts whose balance is not the sum of their audit rows (both tables
// read at once and matched up by key here), negative balances, transaction ids given twice,
// the transactions this directory's mirt_bank.unsettled leaves open, and the
// side files beside it (the imported data files among them).
#include <map>
#include <memory>
#include <vector>

#include "admin/commands/check_report.h"
#include "admin/commands/check_store.h"
#include "admin/database/audit_reconciliation.h"
#include "admin/database/binary_copy_reader.h"
#include "admin/database/copy_out_together.h"
#include "admin/database/database_bank.h"
#include "admin/database/shared_snapshot.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/output/display_text.h"
#include "ledger/bank_names.h"
#include "postgresql/postgres_read_sql.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/unsettled_file.h"

namespace admin {

namespace {

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// Below this many pages a table is read in one COPY; above it, in two
// ranges of its pages at once.
constexpr long long SPLIT_PAGES = 2048;

// The COPY statements that read a table's key and one number column, as the
// table lies on disk: the whole table, or the pages below its middle page
// and those from it.
struct TableReads {
    const char* whole;
    const char* below_head;
    const char* from_head;
};
const TableReads ACCOUNTS_READS = {POSTGRES_CHECK_ACCOUNTS_COPY_SQL,
                                   POSTGRES_CHECK_ACCOUNTS_BELOW_HEAD_SQL,
                                   POSTGRES_CHECK_ACCOUNTS_FROM_HEAD_SQL};
const TableReads AUDIT_READS = {POSTGRES_CHECK_AUDIT_COPY_SQL, POSTGRES_CHECK_AUDIT_BELOW_HEAD_SQL,
                                POSTGRES_CHECK_AUDIT_FROM_HEAD_SQL};

// For a large table, two ranges of its pages (a scan of a range of row
// addresses reads only those pages).
void Add_Table_Reads(const TableReads& reads, long long pages,
                     std::vector<std::string>* statements) {
    if (pages < SPLIT_PAGES) {
        statements->push_back(reads.whole);
        return;
    }
    // A number the program computed from the table's size.
    const std::string middle = std::to_string(pages / 2);
    for (const char* head : {reads.below_head, reads.from_head}) {
        statements->push_back(head + middle + POSTGRES_CHECK_PAGES_TAIL_SQL);
    }
}

// Every account whose balance differs from the sum of its audit rows, and
// every key whose rows sum to something other than 0 without an account
// (one dropped while its rows said otherwise); negative balances as well.
// Both tables are read in one snapshot, over several connections at once,
// and matched up here; the counts of their rows come with them.
bool Check_Sums(DatabaseLink& link, const std::string& directory, Report* report) {
    std::string error;
    const auto unreadable = [&] {
        Add_Problem(report, 0, "unreadable",
                    "the accounts and audit rows cannot be read: " + error);
        report->unreadable = true;
        return false;
    };
    if (!link.Execute(READ_ONLY_SNAPSHOT_SQL, {}, &error)) return unreadable();
    SqlResult sizes = link.Run(POSTGRES_CHECK_TABLE_PAGES_SQL);
    if (!sizes.Ok() || sizes.Rows() != 1) {
        error = sizes.Raw() != nullptr ? sizes.Error() : link.Connection_Error();
        link.Rollback();
        return unreadable();
    }
    std::vector<std::string> statements;
    Add_Table_Reads(ACCOUNTS_READS, sizes.Number(0, 0), &statements);
    const size_t audit_first = statements.size();
    Add_Table_Reads(AUDIT_READS, sizes.Number(0, 1), &statements);

    AuditReconciliation sums(static_cast<int>(statements.size()));
    std::vector<std::unique_ptr<BinaryCopyReader>> readers;
    std::vector<std::string> faults(statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        const bool account = i < audit_first;
        const int stream = static_cast<int>(i);
        readers.emplace_back(
            new BinaryCopyReader(2, [&sums, &faults, account, stream](const CopyField* fields) {
                int64_t value = 0;
                if (fields[0].size < 0 || !BinaryCopyReader::Int8(fields[1], &value)) {
                    faults[static_cast<size_t>(stream)] =
                        account ? "an account's row cannot be read" : "an audit row cannot be read";
                    return false;
                }
                const size_t size = static_cast<size_t>(fields[0].size);
                if (account) {
                    sums.Add_Account(stream, fields[0].data, size, value);
                } else {
                    sums.Add_Audit_Row(stream, fields[0].data, size, value);
                }
                return true;
            }));
    }
    bool read = Copy_Out_Together(
        link, directory, statements,
        [&](size_t i, const char* row, size_t size) {
            return readers[i]->Feed(row, size, &faults[i]);
        },
        &error);
    link.Rollback();
    for (size_t i = 0; i < statements.size(); ++i) {
        if (read && !readers[i]->Finish(&faults[i])) read = false;
        sums.End_Stream(static_cast<int>(i));
        if (!faults[i].empty() && error.empty()) error = faults[i];
    }
    if (!read) return unreadable();

    report->facts.push_back({"accounts", std::to_string(sums.Accounts())});
    report->facts.push_back({"audit-rows", std::to_string(sums.Audit_Rows())});
    for (const AuditReconciliation::Finding& found : sums.Findings()) {
        if (found.accounts == 0) {
            Add_Problem(report, 0, "sum",
                        "key " + Quoted(found.key) + " has no account, but its audit rows sum to " +
                            found.total + " credits");
            continue;
        }
        if (found.accounts > 1) {
            Add_Problem(report, 0, "same-key",
                        "key " + Quoted(found.key) + " is held by " +
                            std::to_string(found.accounts) +
                            " accounts (the accounts table has lost its key's uniqueness); their "
                            "audit rows sum to " +
                            found.total + " credits");
        }
        if (found.sum_differs) {
            Add_Problem(report, 0, "sum",
                        "account " + Quoted(found.key) + " holds " + Credits_Text(found.balance) +
                            " credits, but its audit rows sum to " + found.total);
        }
        if (found.balance < 0) {
            Add_Problem(report, 0, "negative",
                        "account " + Quoted(found.key) + " holds a negative balance (" +
                            Credits_Text(found.balance) + ")");
        }
    }
    return true;
}

// Transaction ids are the audit table's key: given twice only where that key
// is missing (a restore without its constraints).
void Check_Ids(DatabaseLink& link, Report* report) {
    SqlResult keyed = link.Run(POSTGRES_CHECK_AUDIT_KEYED_SQL);
    if (keyed.Ok() && keyed.Rows() == 1 && keyed.Number(0, 0) > 0) {
        report->facts.push_back({"transaction-ids", "unique (the audit table's key)"});
        return;
    }
    Add_Problem(report, 0, "no-key", "the audit table has lost its key on the transaction id");
    std::string error;
    const bool read = link.Stream(
        POSTGRES_CHECK_SAME_IDS_SQL, {},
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

struct OpenEntry {
    std::string id;
    std::string key;
    int64_t amount;
};

void Collect_Open(void* context, const char* id, const char* key, const char*, int64_t amount) {
    static_cast<std::vector<OpenEntry>*>(context)->push_back({id, key, amount});
}

// What the settlements table says of an open id: who settled it, with the
// settler's path beside its identity, or what to run for an earlier build's
// settlement under a path; empty when nobody settled it (or it cannot be
// read: unsettled says more).
std::string Settled_Text(DatabaseLink* link, const std::string& id) {
    if (link == nullptr) return "";
    std::string bytes;
    for (size_t i = 0; i + 1 < id.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16)));
    SqlResult by = link->Run(POSTGRES_SETTLER_SQL, {SqlValue::Bytes(bytes)});
    if (!by.Ok() || by.Rows() != 1) return "";
    if (by.Bytes(0, 4) == "true")
        return "settled by " + Escaped(by.Bytes(0, 0)) +
               ": if that was this directory, run `bank-admin settle " + id + "`";
    return "settled by " + Escaped(by.Bytes(0, 0)) +
           (by.Is_Null(0, 3) ? "" : " (" + Escaped(by.Bytes(0, 3)) + ")") + " at " +
           by.Bytes(0, 2) + ": " + (by.Bytes(0, 1) == "true" ? "recorded" : "not recorded");
}

void Check_Unsettled(const std::string& path, DatabaseLink* link, Report* report) {
    std::vector<OpenEntry> open;
    int unreadable = 0;
    if (!Read_Open_Unsettled(path.c_str(), &Collect_Open, &open, &unreadable)) {
        Add_Problem(report, 0, "unsettled", "mirt_bank.unsettled cannot be read");
        return;
    }
    if (unreadable > 0) {
        Add_Problem(report, 0, "unsettled",
                    "mirt_bank.unsettled holds " + std::to_string(unreadable) +
                        " line(s) that cannot be read");
    }
    std::map<std::string, int> seen;
    for (const OpenEntry& entry : open) {
        if (++seen[entry.id] == 2) {
            Add_Problem(report, 0, "same-id",
                        "transaction " + entry.id +
                            " is listed open more than once in "
                            "mirt_bank.unsettled");
        }
        const std::string settled = Settled_Text(link, entry.id);
        Add_Problem(report, 0, "unsettled",
                    "transaction " + entry.id + " (" +
                        (entry.amount < 0 ? "withdrawal" : "deposit") + " of " +
                        Credits_Text(entry.amount < 0 ? -entry.amount : entry.amount) +
                        " credits, account " + Quoted(entry.key) + ") is still open: " +
                        (settled.empty() ? "bank-admin unsettled tells what the database says"
                                         : settled));
    }
    report->facts.push_back({"unsettled", std::to_string(open.size()) + " open"});
}

}  // namespace

IntentJudge Check_Database_Store(Context& context, Report* report_out) {
    Report& report = *report_out;
    report.facts.push_back({"store", "postgresql (MirtBankStore in mirt_bank.ini)"});
    // Kept by the judge of interrupted changes.
    const std::shared_ptr<DatabaseLink> kept = std::make_shared<DatabaseLink>();
    DatabaseLink& link = *kept;
    std::string error;
    // Only a schema of this version has the settlements' paths and tokens.
    bool settlements_readable = false;
    if (!link.Open(context.directory, context.settings, &error)) {
        Add_Problem(&report, 0, "database", error);
        report.unreadable = true;
    } else {
        SqlResult server = link.Run(POSTGRES_SERVER_VERSION_SQL);
        report.facts.push_back({"database", "connected (PostgreSQL " +
                                                (server.Ok() && server.Rows() == 1
                                                     ? server.Bytes(0, 0)
                                                     : std::string("of unknown version")) +
                                                ")"});
        int version = 0;
        if (!link.Schema_Version(&version, &error)) {
            Add_Problem(&report, 0, "schema", error);
            report.unreadable = true;
        } else if (version == 0) {
            report.facts.push_back(
                {"schema", "none yet (bank-admin init, a server's load or a change creates it)"});
        } else if (version > POSTGRES_SCHEMA_VERSION) {
            Add_Problem(&report, 0, "schema",
                        "the bank schema is of version " + std::to_string(version) +
                            ", which this build does not know: its servers refuse it");
            report.unreadable = true;
        } else {
            report.facts.push_back(
                {"schema", "version " + std::to_string(version) +
                               (version < POSTGRES_SCHEMA_VERSION
                                    ? " (bank-admin upgrade, a change or a server's next load upgrades it to " +
                                          std::to_string(POSTGRES_SCHEMA_VERSION) + ")"
                                    : std::string())});
            settlements_readable = version == POSTGRES_SCHEMA_VERSION;
            if (Check_Sums(link, context.directory, &report)) Check_Ids(link, &report);
        }
    }
    Check_Unsettled(context.directory + BANK_UNSETTLED_FILE, settlements_readable ? &link : nullptr,
                    &report);
    // An interrupted change took effect when its audit row is there.
    const bool connected = !report.unreadable;
    return [kept, connected](const std::vector<Intent>& intents, size_t index) {
        return connected ? Audit_Row_Effect(*kept, intents[index]) : Effect::UNKNOWN;
    };
}

}  // namespace admin
