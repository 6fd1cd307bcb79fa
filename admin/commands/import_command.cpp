// import PATH: a file-store server's accounts moved into the shared bank in
// one database transaction. The rows go in by COPY into a temporary table
// and from there, in one statement, into the accounts (a balance added to
// an account the bank already holds for that key) with one import audit
// row each, so every balance stays the sum of its audit rows. What the
// import held goes in with them (earlier_imports.h): its file's SHA-256, its
// directory's identity, the digest of its accounts and, for a directory
// without an identity, its keys' hashes, so that a repeat is refused however
// its bytes differ. Only after the commit is the data file renamed.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <functional>
#include <future>

#include "admin/change_log/admin_log.h"
#include "admin/commands/commands.h"
#include "admin/database/binary_copy_rows.h"
#include "admin/database/database_bank.h"
#include "admin/database/database_copy.h"
#include "admin/database/database_link.h"
#include "admin/exit_status.h"
#include "admin/import/earlier_imports.h"
#include "admin/import/import_content.h"
#include "admin/import/import_plan.h"
#include "admin/import/import_source.h"
#include "admin/import/sha256.h"
#include "admin/output/display_text.h"
#include "admin/output/wide_sum.h"
#include "postgresql/postgres_import_sql.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/transaction_id.h"

namespace admin {

namespace {

// The other accounts are opened by COPY in the order of their keys, so the
// unique key's index grows at its end instead of at random pages; their ids
// (the order of opening) are given explicitly and follow the file's order.
// A server opening one of these keys meanwhile makes the unique key refuse
// the whole import. A file already in the order of its keys needs no ids
// drawn beforehand: the sequence numbers the rows as they come. The rows go
// in COPY's binary format, which the server reads faster than text.

const char UNIQUE_VIOLATION[] = "23505";

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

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
    WideSum sum;
    for (const ImportAccount& account : accounts) sum.Add(account.balance);
    return sum.Text();
}

// count ids drawn from the accounts' sequence, ascending.
bool Reserve_Ids(DatabaseLink& link, size_t count, std::vector<int64_t>* ids, std::string* error) {
    const std::string sql = std::string(POSTGRES_IMPORT_RESERVE_IDS_HEAD_SQL) +
                            std::to_string(count) + POSTGRES_IMPORT_RESERVE_IDS_TAIL_SQL;
    ids->clear();
    ids->reserve(count);
    const bool read = Copy_Out(
        link, sql.c_str(),
        [&](const char* row, size_t size) {
            int64_t id = 0;
            if (!Parse_Id_Line(row, size, &id)) {
                *error = "the database gave an account id that is not a number";
                return false;
            }
            ids->push_back(id);
            return true;
        },
        error);
    if (!read) return false;
    if (ids->size() != count) {
        *error = "the database gave " + std::to_string(ids->size()) + " account ids for " +
                 std::to_string(count) + " accounts";
        return false;
    }
    std::sort(ids->begin(), ids->end());
    return true;
}

// COPYs the rows that row(i, rows) builds for i from 0 to count (a row it
// answers false for is left out, and must have added nothing), in binary
// COPY (the statement says FORMAT binary).
bool Copy_Rows(DatabaseLink& link, const char* sql, size_t count, ProgressLine& progress,
               const std::function<bool(size_t, BinaryCopyRows&)>& row, std::string* error,
               std::string* sqlstate = nullptr) {
    size_t next = 0;
    BinaryCopyRows rows;
    bool finished = false;
    bool stopped = false;
    const bool copied = Copy_In(
        link, sql,
        [&](std::string* block) {
            if (finished || stopped) return false;
            while (next < count && !rows.Full()) {
                if (row(next, rows)) {
                    rows.End_Row();
                } else if (rows.Fields() > 0) {
                    stopped = true;
                    return false;
                }
                ++next;
            }
            progress.Advance(next);
            if (next >= count) {
                rows.Finish();
                finished = true;
            }
            rows.Move_To(block);
            return true;
        },
        error, sqlstate);
    if (stopped) {
        *error = "a row could not be built";
        return false;
    }
    return copied;
}

// The accounts the shared bank holds for the file's keys, locked until the
// commit, in the order the database gave them; none to look for while it
// holds none at all (an account a server opens meanwhile still meets the
// unique key). False with *error.
bool Read_Held(Context& context, DatabaseLink& link, const std::vector<ImportAccount>& accounts,
               HeldAccounts* held, std::vector<std::string>* held_order, std::string* error) {
    SqlResult any = link.Run(POSTGRES_IMPORT_ANY_ACCOUNT_SQL);
    if (!any.Ok()) {
        *error = any.Error();
        return false;
    }
    if (any.Bytes(0, 0) != "true") return true;
    if (!link.Execute(POSTGRES_IMPORT_CREATE_KEYS_SQL, {}, error)) return false;
    context.progress.Begin("looking up " + std::to_string(accounts.size()) + " keys",
                           accounts.size());
    if (!Copy_Rows(
            link, POSTGRES_IMPORT_COPY_KEYS_SQL, accounts.size(), context.progress,
            [&](size_t i, BinaryCopyRows& rows) {
                rows.Bytes(accounts[i].key);
                rows.Number(accounts[i].balance);
                return true;
            },
            error)) {
        *error = "the keys could not be sent: " + *error;
        return false;
    }
    if (!link.Execute(POSTGRES_IMPORT_ANALYZE_KEYS_SQL, {}, error)) return false;
    return link.Stream(
        POSTGRES_IMPORT_HELD_SQL, {},
        [&](const SqlResult& batch, int row) {
            HeldAccount account;
            account.key = batch.Bytes(row, 0);
            account.name = batch.Bytes(row, 1);
            account.balance = batch.Number(row, 2);
            held_order->push_back(account.key);
            held->emplace(account.key, account);
            return true;
        },
        error);
}

// The import's own row: what it held, for the imports after it to be
// compared with; key_hashes: null for a directory with an identity.
bool Record_Import(Context& context, DatabaseLink& link, const ImportSource& source,
                   const std::array<uint8_t, 32>& accounts_digest, const std::string& credits,
                   const std::string& user, const std::vector<uint64_t>* key_hashes,
                   std::string* error) {
    const std::string digest(reinterpret_cast<const char*>(source.Digest().data()),
                             source.Digest().size());
    const DirectoryIdentityClass* identity = source.Identity();
    return link.Execute(
        POSTGRES_IMPORT_RECORD_SQL,
        {SqlValue::Bytes(digest), SqlValue::Bytes(source.Data_Path()),
         SqlValue::Number(static_cast<int64_t>(source.Accounts().size())), SqlValue::Text(credits),
         SqlValue::Bytes(user),
         identity != nullptr
             ? SqlValue::Bytes(std::string(reinterpret_cast<const char*>(identity->Bytes),
                                           DIRECTORY_IDENTITY_SIZE))
             : SqlValue::Null(),
         SqlValue::Bytes(std::string(reinterpret_cast<const char*>(accounts_digest.data()),
                                     accounts_digest.size())),
         key_hashes != nullptr ? SqlValue::Bytes(Key_Hashes_Bytes(*key_hashes)) : SqlValue::Null(),
         context.invocation.again ? SqlValue::Bytes(*context.invocation.why) : SqlValue::Null()},
        error);
}

// What the import joined: the file's accounts whose keys differ only in
// case, and the accounts whose balances went to ones the shared bank held.
void Report_Joined(Context& context, const ImportSource& source,
                   const std::vector<std::string>& held_order, const HeldAccounts& held) {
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

    for (const std::string& key : held_order) {
        const HeldAccount& account = held.at(key);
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
}

// The import's summary; renamed: the data file's new name, null when it
// could not be renamed.
void Report_Imported(Context& context, const ImportSource& source, size_t accounts, size_t held,
                     const std::string& credits, const std::string* renamed) {
    if (context.invocation.tsv) {
        context.out << "imported\t" << accounts << '\t' << credits << '\t'
                    << (renamed != nullptr ? Escaped(*renamed) : "") << '\n';
    } else {
        context.out << "imported " << accounts << " accounts (" << credits << " credits) from "
                    << Quoted(source.Data_Path()) << ": " << accounts - held << " opened, " << held
                    << " added to accounts the shared bank held";
        if (source.Empty_Count() > 0) {
            context.out << "; " << source.Empty_Count() << " empty account(s) left out";
        }
        if (renamed != nullptr) context.out << "; the data file is now " << Quoted(*renamed);
        context.out << "\n";
    }
}

}  // namespace

int Import_Command(Context& context) {
    const std::string& path = context.invocation.operands[0];
    ImportSource source(context);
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
    DatabaseLink link;
    std::string error;
    if (!link.Open(context.directory, &error) || !link.Prepare_Schema(&error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const std::string user = Os_User();
    auto failed = [&](const std::string& what, int status = EXIT_UNREACHABLE) {
        link.Rollback();
        context.Fail(what + "; nothing was imported, and " + Quoted(source.Data_Path()) +
                     " is as it was");
        return status;
    };
    const std::vector<ImportAccount>& accounts = source.Accounts();
    // The file's accounts in the order of their keys: the order its
    // accounts digest is taken in, and both the accounts and the audit rows
    // are sent in.
    const std::vector<size_t> by_key = Key_Order(accounts);
    const std::array<uint8_t, 32> accounts_digest = Accounts_Digest(accounts, by_key);
    // Kept for a directory without an identity, and compared with the
    // earlier imports of such directories: made meanwhile where it is kept.
    std::shared_future<std::vector<uint64_t>> key_hashes =
        std::async(source.Identity() == nullptr ? std::launch::async : std::launch::deferred,
                   [&accounts] { return Key_Hashes(accounts); });
    if (!Rebuild_Earlier_Imports(link, &error)) {
        return failed("the earlier imports could not be read: " + error);
    }
    if (!link.Begin(&error)) return failed(error);
    {
        bool locked = false;
        if (!Take_Import_Lock(link, &locked, &error)) return failed(error);
        if (!locked) {
            return failed(
                "refused: another import into this shared bank is under way (try again "
                "once it has finished)",
                EXIT_REFUSED);
        }
        ImportFacts facts;
        facts.data_path = source.Data_Path();
        facts.file_digest = source.Digest();
        facts.identity = source.Identity();
        facts.accounts_digest = accounts_digest;
        facts.accounts = accounts.size();
        facts.key_hashes = [&key_hashes]() -> const std::vector<uint64_t>& {
            return key_hashes.get();
        };
        std::string repeat;
        if (!Find_Repeat(link, facts, &repeat, &error)) return failed(error);
        if (!repeat.empty() && !context.invocation.again) {
            return failed("refused: " + repeat +
                              " (if it must go in all the same, import it with --again --why TEXT)",
                          EXIT_REFUSED);
        }
        if (!repeat.empty()) {
            context.progress.Finish();
            if (context.invocation.tsv) {
                context.out << "again\t" << repeat << '\n';
            } else {
                context.out << "importing all the same, as --again says: " << repeat << '\n';
            }
        }
    }
    // Announced before anything is written, naming one of the audit rows the
    // import writes. An import that repeats an earlier one is refused by
    // what it holds, above, so the intent's judge has no say in that.
    std::string intent_id;
    {
        std::string hex;
        if (!New_Audit_Id(&intent_id, &hex, &error)) return failed(error);
        const int declared =
            context.intent.Declare(context, {{source.Data_Path(), "-", "-"}}, "-", hex,
                                   [](const Intent&) { return Effect::UNKNOWN; });
        if (declared != EXIT_DONE) {
            link.Rollback();
            return declared;
        }
    }
    // The accounts the shared bank holds for the file's keys.
    HeldAccounts held;
    std::vector<std::string> held_order;
    if (!Read_Held(context, link, accounts, &held, &held_order, &error)) return failed(error);
    // Every balance after the import, known before anything is written.
    ImportPlan plan;
    {
        size_t overflow = 0;
        if (!Plan_Balances(accounts, by_key, &held, &plan, &overflow)) {
            const ImportAccount& account = accounts[overflow];
            return failed("the account of " + Quoted(account.key) + " would hold more than " +
                              "a balance can once " + Credits_Text(account.balance) +
                              " is added to its " + Credits_Text(held[account.key].balance),
                          EXIT_REFUSED);
        }
    }
    if (!held.empty() && !link.Execute(POSTGRES_IMPORT_ADD_SQL, {}, &error)) return failed(error);

    // The opened accounts' ids, in the file's order, where the rows go in
    // another order.
    if (!plan.in_file_order) {
        std::vector<int64_t> ids;
        if (!Reserve_Ids(link, accounts.size() - held.size(), &ids, &error)) {
            return failed("no account ids could be had: " + error);
        }
        Assign_Ids(ids, &plan);
    }
    // The audit rows' ids, drawn and ordered while the accounts go in (the
    // future, declared after them, waits for that on any way out).
    std::vector<AuditId> audit_ids(accounts.size());
    std::future<bool> audit_ids_made = std::async(std::launch::async, [&audit_ids, &intent_id] {
        if (!audit_ids.empty() && !Make_Transaction_Ids(audit_ids[0].data(), audit_ids.size())) {
            return false;
        }
        Order_Audit_Ids(intent_id, &audit_ids);
        return true;
    });
    context.progress.Begin("opening " + std::to_string(accounts.size() - held.size()) + " accounts",
                           accounts.size());
    std::string sqlstate;
    if (!Copy_Rows(
            link,
            plan.in_file_order ? POSTGRES_IMPORT_COPY_ACCOUNTS_IN_ORDER_SQL
                               : POSTGRES_IMPORT_COPY_ACCOUNTS_SQL,
            accounts.size(), context.progress,
            [&](size_t n, BinaryCopyRows& rows) {
                const size_t i = plan.by_key[n];
                if (!plan.opens[i]) return false;
                if (!plan.in_file_order) rows.Number(plan.id_of[i]);
                rows.Bytes(accounts[i].key);
                rows.Bytes(accounts[i].name);
                rows.Number(accounts[i].balance);
                return true;
            },
            &error, &sqlstate)) {
        if (sqlstate == UNIQUE_VIOLATION) {
            return failed("a server opened one of these accounts meanwhile (try again): " + error);
        }
        return failed("the accounts could not be sent: " + error);
    }
    // Short, as a million rows repeat it: the file's digest begins it, and
    // mirt_bank_imports tells the file's path by the whole digest. An import
    // made though it repeats an earlier one carries the operator's reason.
    std::string reason = "import " + Hex_Text(source.Digest()).substr(0, 16);
    if (context.invocation.again) reason += " again: " + *context.invocation.why;
    // Random ids as ever, handed out in ascending order along the keys, so
    // both of the audit table's indexes grow at their ends.
    if (!audit_ids_made.get()) return failed("the system's random source failed");
    context.progress.Begin("auditing " + std::to_string(accounts.size()) + " accounts",
                           accounts.size());
    const bool audited = Copy_Rows(
        link, POSTGRES_IMPORT_COPY_AUDIT_SQL, accounts.size(), context.progress,
        [&](size_t n, BinaryCopyRows& rows) {
            const size_t i = plan.by_key[n];
            rows.Bytes(reinterpret_cast<const char*>(audit_ids[n].data()), TRANSACTION_ID_SIZE);
            rows.Bytes(POSTGRES_ADMIN_SERVER, strlen(POSTGRES_ADMIN_SERVER));
            rows.Bytes(accounts[i].key);
            rows.Number(accounts[i].balance);
            rows.Number(plan.after[i]);
            rows.Bytes(reason);
            rows.Bytes(user);
            return true;
        },
        &error);
    if (!audited) return failed("the audit rows could not be sent: " + error);
    const std::string credits = Credits_Sum(accounts);
    // The key hashes are kept only for a directory without an identity.
    if (!Record_Import(context, link, source, accounts_digest, credits, user,
                       source.Identity() == nullptr ? &key_hashes.get() : nullptr, &error)) {
        return failed(error);
    }
    if (!link.Commit(&error)) {
        context.progress.Finish();
        context.Fail("the commit's answer was lost (" + error +
                     "): whether the accounts went in cannot be told here; run the same "
                     "import again: it is refused if they did, by the file's checksum; " +
                     Quoted(source.Data_Path()) + " is as it was");
        return EXIT_UNREACHABLE;
    }
    context.progress.Finish();

    Report_Joined(context, source, held_order, held);
    std::string renamed;
    const bool moved = source.Rename_Imported(&renamed, &error);
    Report_Imported(context, source, accounts.size(), held.size(), credits,
                    moved ? &renamed : nullptr);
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
