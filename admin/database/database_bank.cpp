/*
 * Opens the bank's database at the schema a command needs, streams its accounts, and carries out
 * the steps of a change. A change runs inside the caller's transaction: Lock_Account fills a
 * Before, and Write_Account uses it to choose between update and opening and to work out the
 * audited amount. Nothing in those steps commits or rolls back, so after a false the caller must
 * end the transaction. The id of an audit row ties a change to its intent, and Audit_Row_Effect
 * later looks for that id.
 */
#include "admin/database/database_bank.h"

#include "admin/change_log/admin_log.h"
#include "admin/database/accounts_copy_out.h"
#include "admin/database/binary_copy_reader.h"
#include "admin/exit_status.h"
#include "admin/output/account_cells.h"
#include "admin/output/display_text.h"
#include "postgresql/postgres_read_sql.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/transaction_id.h"

namespace admin {

std::unique_ptr<DatabaseLink> Open_Database(Context& context, SchemaUse use, int* status,
                                            int* schema_version) {
    auto link = std::make_unique<DatabaseLink>();
    std::string error;
    context.progress.Finish();
    if (!link->Open(context.directory, context.settings, &error)) {
        context.Fail(error);
        *status = EXIT_UNREACHABLE;
        return nullptr;
    }
    int version = 0;
    bool known = link->Schema_Version(&version, &error);
    // Checked before any preparing, so a schema newer than this build is refused and never
    // touched.
    if (known && version > POSTGRES_SCHEMA_VERSION) {
        error = "the database holds a bank schema of version " + std::to_string(version) +
                ", which this build does not know";
        known = false;
    }
    // READ leaves an old schema as it is. UPGRADED leaves a missing one missing: version 0 fails
    // its version > 0 test, while PREPARE would create it.
    const bool prepare = use == SchemaUse::PREPARE || (use == SchemaUse::UPGRADED && version > 0 &&
                                                       version < POSTGRES_SCHEMA_VERSION);
    if (known && prepare && version != POSTGRES_SCHEMA_VERSION) {
        known = link->Prepare_Schema(&error);
        version = POSTGRES_SCHEMA_VERSION;
    }
    if (!known) {
        context.Fail(error);
        *status = EXIT_UNREACHABLE;
        return nullptr;
    }
    // The version after any preparing, so a schema just upgraded is reported as the current one.
    if (schema_version != nullptr) *schema_version = version;
    return link;
}

std::unique_ptr<AccountSource> Open_Accounts(Context& context, std::unique_ptr<DatabaseLink>* link,
                                             int* status) {
    if (!context.database) {
        return std::make_unique<FileAccounts>(context.directory, &context.progress);
    }
    int version = 0;
    *link = Open_Database(context, SchemaUse::READ, status, &version);
    if (!*link) return nullptr;
    // The source keeps a reference to the connection, so *link must outlive it.
    return std::make_unique<DatabaseAccounts>(**link, context.directory, version > 0);
}

bool DatabaseAccounts::Each(const std::function<void(const AccountRow&)>& visit,
                            std::string* error) {
    // Without a schema there are no tables to read, so an empty bank succeeds with no visit.
    if (!has_schema_) return true;
    if (!link_.Execute(READ_ONLY_SNAPSHOT_SQL, {}, error)) return false;
    AccountRow row;
    long long row_number = 0;
    const BinaryCopyReader::RowHandler on_row = [&](const CopyField* fields) {
        ++row_number;
        // Int8 takes only 8-byte fields, so a null order or balance is refused here too, while key
        // and name need the explicit test for size -1.
        if (!BinaryCopyReader::Int8(fields[0], &row.order) || fields[1].size < 0 ||
            fields[2].size < 0 || !BinaryCopyReader::Int8(fields[3], &row.balance)) {
            *error = "row " + std::to_string(row_number) + " of the accounts cannot be read";
            return false;
        }
        // Views into the COPY's own bytes, not copies: a visitor that keeps a key or name past its
        // call must copy it.
        row.key = std::string_view(fields[1].data, static_cast<size_t>(fields[1].size));
        row.name = std::string_view(fields[2].data, static_cast<size_t>(fields[2].size));
        visit(row);
        return true;
    };
    const bool read =
        Copy_Accounts_Rows(link_, directory_, POSTGRES_ACCOUNT_COLUMNS_SQL, 4, on_row, error);
    // Ends the snapshot's transaction whether or not the read succeeded; it only read, so nothing
    // is lost.
    link_.Rollback();
    return read;
}

std::string Database_Key(const std::string& key) { return Lower_Ascii(key.data(), key.size()); }

namespace {

SqlValue New_Id(std::string* error, bool* made) {
    unsigned char id[TRANSACTION_ID_SIZE];
    *made = Make_Transaction_Id(id);
    if (!*made) *error = "the system's random source failed: no transaction id for the audit row";
    return SqlValue::Bytes(std::string(reinterpret_cast<const char*>(id), sizeof(id)));
}

}  // namespace

bool Lock_Account(DatabaseLink& link, const std::string& key, Before* before, std::string* error,
                  std::string* sqlstate) {
    *before = Before();
    SqlResult row = link.Run(POSTGRES_SELECT_SQL, {SqlValue::Bytes(key)});
    // Without a result object there is no server message to quote, so the connection's own error
    // is used.
    if (!row.Ok()) {
        *error = row.Raw() != nullptr ? row.Error() : link.Connection_Error();
        if (sqlstate != nullptr) *sqlstate = row.Sqlstate();
        return false;
    }
    // No account is a success with found false. No row was locked then, so another transaction may
    // still open the key before this one does.
    if (row.Rows() == 0) return true;
    before->found = true;
    before->is_balance = true;
    before->balance = row.Int8(0, 0);
    before->text = Credits_Text(before->balance);
    before->name = row.Bytes(0, 1);
    return true;
}

// The audited amount is the difference between the balances: from 100 to 30 it is -70, and an
// account not found counts from 0. The statements depend on before still being true, which the row
// lock from Lock_Account ensures for an account that was found.
bool Write_Account(DatabaseLink& link, const std::string& key, const std::string& name,
                   const Before& before, int64_t after, const std::string& reason,
                   std::string* error, const std::string& given_id) {
    bool made = true;
    // A caller that has declared an intent passes the id named there, so that this row can later
    // prove the change took effect.
    const SqlValue id = given_id.empty() ? New_Id(error, &made) : SqlValue::Bytes(given_id);
    // Stops before the first statement, as an id that was not made must not reach the audit table.
    if (!made) return false;
    // In unsigned arithmetic, as the store counts it, so no pair overflows.
    const int64_t amount = static_cast<int64_t>(
        static_cast<uint64_t>(after) - static_cast<uint64_t>(before.found ? before.balance : 0));
    const SqlValue key_value = SqlValue::Bytes(key);
    const bool written =
        before.found
            ? link.Execute(POSTGRES_UPDATE_SQL, {key_value, SqlValue::Number(after)}, error)
            : link.Execute(POSTGRES_OPEN_SQL,
                           {key_value, SqlValue::Bytes(name), SqlValue::Number(after)}, error);
    if (!written) return false;
    // Written in the same transaction as the balance, so both are kept or neither is, and the
    // balance still equals the sum of its audit rows.
    if (!link.Execute(
            POSTGRES_ADMIN_AUDIT_SQL,
            {id, SqlValue::Bytes(POSTGRES_ADMIN_SERVER), key_value, SqlValue::Number(amount),
             SqlValue::Number(after), SqlValue::Bytes(reason), SqlValue::Bytes(Os_User())},
            error)) {
        return false;
    }
    // Dropping comes last and only at 0, where the key's audit rows should sum to 0 as well, so
    // the check finds no difference for a key without an account.
    return after != 0 || link.Execute(POSTGRES_ADMIN_DROP_EMPTY_SQL, {key_value}, error);
}

bool Record_Note(DatabaseLink& link, const std::string& key, const std::string& reason,
                 std::string* error, const std::string& given_id) {
    bool made = true;
    const SqlValue id = given_id.empty() ? New_Id(error, &made) : SqlValue::Bytes(given_id);
    // The balance is null rather than 0, because a note states no balance, and the amount of 0
    // leaves the key's sum as it was.
    return made && link.Execute(POSTGRES_ADMIN_AUDIT_SQL,
                                {id, SqlValue::Bytes(POSTGRES_ADMIN_SERVER), SqlValue::Bytes(key),
                                 SqlValue::Number(0), SqlValue::Null(), SqlValue::Bytes(reason),
                                 SqlValue::Bytes(Os_User())},
                                error);
}

bool New_Audit_Id(std::string* bytes, std::string* hex, std::string* error) {
    unsigned char id[TRANSACTION_ID_SIZE];
    if (!Make_Transaction_Id(id)) {
        *error = "the system's random source failed: no transaction id for the audit row";
        return false;
    }
    bytes->assign(reinterpret_cast<const char*>(id), sizeof(id));
    hex->clear();
    static const char DIGITS[] = "0123456789abcdef";
    // High half first, so a byte of 175 becomes "af"; two digits for each byte give the length
    // Audit_Row_Effect expects.
    for (unsigned char byte : id) {
        hex->push_back(DIGITS[byte >> 4]);
        hex->push_back(DIGITS[byte & 15]);
    }
    return true;
}

Effect Audit_Row_Effect(DatabaseLink& link, const Intent& intent) {
    // Only the form New_Audit_Id writes, in lower case and full length, is sent to the database.
    // Anything else cannot be looked up, and answering NONE would wrongly say the change did not
    // happen.
    if (intent.id.size() != 2 * TRANSACTION_ID_SIZE ||
        intent.id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return Effect::UNKNOWN;
    }
    SqlResult found = link.Run(POSTGRES_AUDIT_ID_EXISTS_SQL, {SqlValue::Text(intent.id)});
    // A failed query says nothing about the change, so it must not be taken for a missing row.
    if (!found.Ok() || found.Rows() != 1) return Effect::UNKNOWN;
    return found.Bytes(0, 0) == "true" ? Effect::TOOK : Effect::NONE;
}

std::string Lock_Failure(const std::string& key, const std::string& error,
                         const std::string& sqlstate) {
    // 55P03 is PostgreSQL's lock_not_available; any other state falls through to the server's own
    // words.
    if (sqlstate == "55P03") {
        return "the account \"" + Escaped(key) +
               "\" stayed locked by another transaction for longer than the tool waits; "
               "nothing was changed, try again";
    }
    return "the account \"" + Escaped(key) + "\" cannot be read: " + error;
}

}  // namespace admin
