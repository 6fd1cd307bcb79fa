// import PATH: a file-store server's accounts moved into the shared bank in
// one database transaction. The rows go in by COPY into a temporary table
// and from there, in one statement, into the accounts (a balance added to
// an account the bank already holds for that key) with one import audit
// row each, so every balance stays the sum of its audit rows. The data
// file's SHA-256 goes in with them: the same file is refused the next time.
// Only after the commit is the data file renamed.
#include <string.h>

#include "admin/admin_log.h"
#include "admin/admin_program.h"
#include "admin/copy_rows.h"
#include "admin/database_copy.h"
#include "admin/database_link.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "admin/import_source.h"
#include "admin/sha256.h"
#include "admin/wide_sum.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/transaction_id.h"
#include "server/stand_in_host.h"

namespace admin {

namespace {

// clang-format off
const char CREATE_ROWS_SQL[] =
    "CREATE TEMPORARY TABLE mirt_bank_import ("
    " ord bigint NOT NULL, key bytea NOT NULL, name bytea NOT NULL,"
    " balance bigint NOT NULL, id bytea NOT NULL) ON COMMIT DROP";
// The column order here is the order in which the block callback in Import_Command appends each
// row's fields; change one and the other must follow.
const char COPY_ROWS_SQL[] = "COPY mirt_bank_import (ord, key, name, balance, id) FROM STDIN";
// A temporary table just filled has no statistics, and autovacuum cannot reach it. Without this
// the planner would guess its size when HELD_SQL and MERGE_SQL join it to the accounts.
const char ANALYZE_ROWS_SQL[] = "ANALYZE mirt_bank_import";
// The accounts the bank already holds for the file's keys, locked until the
// commit, so that the report names exactly what the merge adds to.
const char HELD_SQL[] =
    "SELECT a.key, a.name, a.balance::text, t.balance::text"
    " FROM mirt_bank_import t JOIN mirt_bank_accounts a ON a.key = t.key"
    " ORDER BY t.ord FOR UPDATE OF a";
// One set-based merge: balances added to the accounts held, the others
// opened in the file's order (their ids, the order of opening, follow it),
// and an audit row for each with the balance after.
const char MERGE_SQL[] =
    "WITH added AS ("
    "  UPDATE mirt_bank_accounts a SET balance = a.balance + t.balance"
    "  FROM mirt_bank_import t WHERE a.key = t.key RETURNING a.key, a.balance),"
    " opened AS ("
    "  INSERT INTO mirt_bank_accounts (key, name, balance)"
    "  SELECT t.key, t.name, t.balance FROM mirt_bank_import t"
    "  WHERE NOT EXISTS (SELECT 1 FROM mirt_bank_accounts a WHERE a.key = t.key)"
    "  ORDER BY t.ord RETURNING key, balance)"
    " INSERT INTO mirt_bank_audit (id, server, key, amount, balance, reason, os_user)"
    " SELECT t.id, $1::bytea, t.key, t.balance, c.balance, $2::bytea, $3::bytea"
    " FROM mirt_bank_import t JOIN"
    " (SELECT key, balance FROM added UNION ALL SELECT key, balance FROM opened) c"
    " ON c.key = t.key";
// Import_Command reads the columns by position: 0 the path, 1 the time in UTC, 2 the account
// count.
const char IMPORTED_SQL[] =
    "SELECT path, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " accounts::text FROM mirt_bank_imports WHERE digest = $1::bytea";
// The credits column takes a numeric, not a bigint, since the sum of many balances can pass 64
// bits; it is sent as text from Credits_Sum.
const char RECORD_SQL[] =
    "INSERT INTO mirt_bank_imports (digest, path, accounts, credits, os_user)"
    " VALUES ($1::bytea, $2::bytea, $3::bigint, $4::numeric, $5::bytea)";
// clang-format on

const char UNIQUE_VIOLATION[] = "23505";
// PostgreSQL's SQLSTATE for a number out of range, which the bigint addition in MERGE_SQL raises
// instead of wrapping round.
const char OUT_OF_RANGE[] = "22003";

// One row of HELD_SQL: an account the bank held before the merge. balance is what it held then,
// added is what the file brings; the balance after the merge is their sum.
struct HeldAccount {
    std::string key;
    std::string name;
    int64_t balance = 0;
    int64_t added = 0;
};

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// The caller picks the stream: standard error when the lines stop the import, standard output when
// they are only skipped. With tsv, what becomes the first column, and an unknown line number stays
// 0.
void Report_Bad_Lines(Context& context, const ImportSource& source, std::ostream& stream,
                      const char* what) {
    for (const BadLine& line : source.Bad_Lines()) {
        if (context.invocation.tsv) {
            stream << what << '\t' << line.number << '\t' << Escaped(line.bytes) << '\n';
        } else {
            stream << what << " line " << (line.number > 0 ? std::to_string(line.number) : "?")
                   << ": " << Escaped(line.bytes) << '\n';
        }
    }
}

// The report's sum of every imported balance, which may pass a balance's
// range: kept as text by the database.
std::string Credits_Sum(const std::vector<ImportAccount>& accounts) {
    // Two balances of 9223372036854775807 already make 18446744073709551614, which an int64_t
    // cannot hold.
    WideSum sum;
    for (const ImportAccount& account : accounts) sum.Add(account.balance);
    return sum.Text();
}

}  // namespace

// Works in a fixed order: read the source, report what it holds, stage the rows, lock and list the
// held accounts, merge, record the digest, commit, rename. A failure before the commit leaves the
// bank's accounts and the data file unchanged.
int Import_Command(Context& context) {
    const std::string& path = context.invocation.operands[0];
    ImportSource source(context);
    // source lives until the command returns, so the directory's lock covers the database work and
    // the rename as well as the reading.
    const int opened = source.Open(path);
    if (opened != EXIT_DONE) return opened;

    if (!source.Bad_Lines().empty()) {
        if (!context.invocation.skip_bad) {
            context.Fail(std::to_string(source.Bad_Lines().size()) + " line(s) of " +
                         Quoted(source.Data_Path()) +
                         " cannot be read, so nothing was imported: mend them (bank-admin "
                         "check tells why), or import without them with --skip-bad");
            Report_Bad_Lines(context, source, context.err, "cannot read");
            return EXIT_REFUSED;
        }
        // Skipped, never lost: they stay in the renamed file.
        Report_Bad_Lines(context, source, context.out, "skipped");
    }
    // These merges happened inside the file, between its own keys, and are told before the
    // database is opened; the lines can therefore appear even when the import fails later.
    for (const ImportMerge& merge : source.Merges()) {
        if (context.invocation.tsv) {
            context.out << "merged\t" << Escaped(merge.merged_key) << '\t'
                        << Credits_Text(merge.merged_balance) << '\t' << Escaped(merge.key) << '\t'
                        << Credits_Text(merge.balance) << '\n';
        } else {
            context.out << "merged " << Quoted(merge.merged_key) << " ("
                        << Escaped(merge.merged_name) << ", " << Credits_Text(merge.merged_balance)
                        << ") into " << Quoted(merge.key) << " (" << Escaped(merge.name) << ", "
                        << Credits_Text(merge.balance)
                        << "): keys that differ only in case are one account\n";
        }
    }

    DatabaseLink link;
    std::string error;
    // The schema is prepared before Begin, so it is no part of the import's transaction, and a
    // failure here has nothing to roll back.
    if (!link.Open(context.directory, &error) || !link.Prepare_Schema(&error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    // The digest goes to the database as its 32 raw bytes, while messages and the audit reason
    // show it in hex. IMPORTED_SQL and RECORD_SQL must be given the same form, or the earlier
    // import would not be found.
    const std::string digest(reinterpret_cast<const char*>(source.Digest().data()),
                             source.Digest().size());
    const std::string user = Os_User();
    // The common way out between Begin and Commit: the rollback undoes the temporary table and the
    // merge, and releases the row locks. It must not be used once Commit has been tried, because
    // its message promises that nothing was imported.
    auto failed = [&](const std::string& what) {
        link.Rollback();
        context.Fail(what + "; nothing was imported, and " + Quoted(source.Data_Path()) +
                     " is as it was");
        return EXIT_UNREACHABLE;
    };
    if (!link.Begin(&error)) return failed(error);
    {
        SqlResult earlier = link.Run(IMPORTED_SQL, {SqlValue::Bytes(digest)});
        if (!earlier.Ok()) return failed(earlier.Error());
        if (earlier.Rows() > 0) {
            // Rolled back by hand, not through failed, because a repeated file is a refusal with
            // its own status and message.
            link.Rollback();
            context.Fail("refused: " + Quoted(source.Data_Path()) + " (SHA-256 " +
                         Hex_Text(source.Digest()) + ") was imported already, on " +
                         earlier.Bytes(0, 1) + " from " + Quoted(earlier.Bytes(0, 0)) + " (" +
                         earlier.Bytes(0, 2) +
                         " accounts): importing it again would credit every account twice");
            return EXIT_REFUSED;
        }
    }
    if (!link.Execute(CREATE_ROWS_SQL, {}, &error)) return failed(error);

    const std::vector<ImportAccount>& accounts = source.Accounts();
    context.progress.Begin("importing " + std::to_string(accounts.size()) + " accounts",
                           accounts.size());
    // next, rows and id live outside the callback because Copy_In calls it once per block, and
    // each call goes on from the row where the last one stopped.
    size_t next = 0;
    CopyRows rows;
    unsigned char id[TRANSACTION_ID_SIZE];
    // The callback returns false both at the normal end of the rows and when no id could be made.
    // This flag tells the two apart.
    bool random_failed = false;
    const bool copied = Copy_In(
        link, COPY_ROWS_SQL,
        [&](std::string* block) {
            if (next >= accounts.size() || random_failed) return false;
            // Fills one block, then hands it over; the last block may be partly full. With no
            // accounts the first call returns false and no row is sent.
            while (next < accounts.size() && !rows.Full()) {
                const ImportAccount& account = accounts[next];
                // Each row gets its own id here, which MERGE_SQL later uses as the id of that
                // account's audit row.
                if (!Make_Transaction_Id(id)) {
                    random_failed = true;
                    return false;
                }
                // The position in the file, from 0. MERGE_SQL opens new accounts in this order,
                // and HELD_SQL lists held ones by it.
                rows.Number(static_cast<int64_t>(next));
                rows.Bytes(account.key);
                rows.Bytes(account.name);
                rows.Number(account.balance);
                rows.Bytes(reinterpret_cast<const char*>(id), sizeof id);
                rows.End_Row();
                ++next;
            }
            context.progress.Advance(next);
            rows.Move_To(block);
            return true;
        },
        &error);
    // Tested before copied, since a copy cut short by the flag could otherwise pass for a complete
    // one.
    if (random_failed) return failed("the system's random source failed");
    if (!copied) return failed("the rows could not be sent: " + error);
    if (!link.Execute(ANALYZE_ROWS_SQL, {}, &error)) return failed(error);

    std::vector<HeldAccount> held;
    // Must run before MERGE_SQL, while the balances are still the old ones. If the bank holds 500
    // and the file brings 200, the row gives balance 500 and added 200; the merge then writes 700,
    // with an audit row of amount 200 and balance 700.
    if (!link.Stream(
            HELD_SQL, {},
            [&](const SqlResult& row) {
                HeldAccount account;
                account.key = row.Bytes(0, 0);
                account.name = row.Bytes(0, 1);
                account.balance = row.Number(0, 2);
                account.added = row.Number(0, 3);
                held.push_back(account);
                return true;
            },
            &error)) {
        return failed(error);
    }
    // Every audit row of this import carries this same text, so a credit can be traced to its file
    // by path and digest.
    const std::string reason =
        "import of " + source.Data_Path() + " (SHA-256 " + Hex_Text(source.Digest()) + ")";
    SqlResult merged = link.Run(MERGE_SQL, {SqlValue::Bytes(POSTGRES_ADMIN_SERVER),
                                            SqlValue::Bytes(reason), SqlValue::Bytes(user)});
    if (!merged.Ok()) {
        // One sum beyond the range fails the whole statement, so no account is added to or opened,
        // not even those that would fit.
        if (merged.Sqlstate() == OUT_OF_RANGE) {
            return failed("an account would hold more than a balance can once added to");
        }
        // NOT EXISTS sees the accounts as they were when the statement began. A key that another
        // session commits after that is missed there and collides on insertion; a new run finds
        // the account held and adds to it.
        if (merged.Sqlstate() == UNIQUE_VIOLATION) {
            return failed("a server opened one of these accounts meanwhile (try again)");
        }
        return failed(merged.Error());
    }
    const std::string credits = Credits_Sum(accounts);
    std::string ignored;
    // Written in the same transaction as the balances, so the digest is on record exactly when the
    // credits are. The count is of accounts after merging keys and leaving out empty ones, not of
    // lines in the file.
    if (!link.Execute(RECORD_SQL,
                      {SqlValue::Bytes(digest), SqlValue::Bytes(source.Data_Path()),
                       SqlValue::Number(static_cast<int64_t>(accounts.size())),
                       SqlValue::Text(credits), SqlValue::Bytes(user)},
                      &error)) {
        // Two imports of one file at once: the second meets the first's row.
        return failed(error);
    }
    // A failed commit does not go through failed: the server may have committed before its answer
    // was lost, so saying that nothing was imported could be false. The recorded digest settles it
    // on the next run.
    if (!link.Commit(&error)) {
        context.progress.Finish();
        context.Fail("the commit's answer was lost (" + error +
                     "): whether the accounts went in cannot be told here; run the same "
                     "import again: it is refused if they did, by the file's checksum; " +
                     Quoted(source.Data_Path()) + " is as it was");
        return EXIT_UNREACHABLE;
    }
    context.progress.Finish();

    // Told only after the commit, so these lines never name an addition that was rolled back. The
    // balance shown is the one from before the addition.
    for (const HeldAccount& account : held) {
        if (context.invocation.tsv) {
            context.out << "added\t" << Escaped(account.key) << '\t' << Credits_Text(account.added)
                        << '\t' << Credits_Text(account.balance) << '\n';
        } else {
            context.out << "merged " << Quoted(account.key) << " (" << Credits_Text(account.added)
                        << ") into the shared bank's account of " << Quoted(account.key) << " ("
                        << Escaped(account.name) << ", " << Credits_Text(account.balance)
                        << "): the balances are added\n";
        }
    }
    std::string renamed;
    // Renaming before the commit would leave a file marked as imported whose accounts might never
    // have gone in.
    const bool moved = source.Rename_Imported(&renamed, &error);
    if (context.invocation.tsv) {
        // The last column stays empty when the rename failed, so the number of columns does not
        // change.
        context.out << "imported\t" << accounts.size() << '\t' << credits << '\t'
                    << (moved ? Escaped(renamed) : "") << '\n';
    } else {
        // Keys are unique among the file's accounts, so each held row stands for one of them: 10
        // accounts with 3 held means 7 opened.
        context.out << "imported " << accounts.size() << " accounts (" << credits
                    << " credits) from " << Quoted(source.Data_Path()) << ": "
                    << accounts.size() - held.size() << " opened, " << held.size()
                    << " added to accounts the shared bank held";
        if (source.Empty_Count() > 0) {
            context.out << "; " << source.Empty_Count() << " empty account(s) left out";
        }
        if (moved) context.out << "; the data file is now " << Quoted(renamed);
        context.out << "\n";
    }
    // The accounts are in by now, yet the status is a failure, because a server started on the old
    // file would bring the same credits into use a second time.
    if (!moved) {
        context.Fail(
            "the accounts are in the shared bank, but the data file could not be "
            "renamed (" +
            error + "): rename " + Quoted(source.Data_Path()) +
            " yourself before a server runs on it (importing it again is refused)");
        return EXIT_UNREACHABLE;
    }
    return EXIT_DONE;
}

}  // namespace admin
