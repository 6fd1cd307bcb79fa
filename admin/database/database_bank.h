// The bank of a data directory whose mirt_bank.ini selects the database
// store: the connection a command works through, and its accounts streamed.
#pragma once

#include <memory>
#include <string>

#include "admin/change_log/change_intent.h"
#include "admin/commands/change_rules.h"
#include "admin/context.h"
#include "admin/database/database_link.h"
#include "admin/file_store/account_source.h"

namespace admin {

// What a command needs of the bank schema.
enum class SchemaUse {
    READ,      // any version this build knows; none at all is an empty bank
    UPGRADED,  // the same, an older one upgraded in place first (its columns read)
    PREPARE    // created when missing, upgraded when older (as a server does)
};

// Connects to the directory's database and checks its schema for use. Null
// after saying why on standard error, with *status the exit status:
// EXIT_UNREACHABLE when it cannot be reached or its schema is of a version
// this build does not know. *schema_version (when given) receives the
// version found (0: none).
std::unique_ptr<DatabaseLink> Open_Database(Context& context, SchemaUse use, int* status,
                                            int* schema_version = nullptr);

// The accounts of the directory's bank from whichever store holds it; for
// the database, *link receives the connection. Null after saying why, with
// *status set.
std::unique_ptr<AccountSource> Open_Accounts(Context& context, std::unique_ptr<DatabaseLink>* link,
                                             int* status);

// The database's accounts in one snapshot, by binary COPY in the order they
// were opened (see accounts_copy_out.h); none when the database holds no
// bank schema yet.
class DatabaseAccounts : public AccountSource {
public:
    DatabaseAccounts(DatabaseLink& link, const std::string& directory, bool has_schema)
        : link_(link), directory_(directory), has_schema_(has_schema) {}
    bool Each(const std::function<void(const AccountRow&)>& visit, std::string* error) override;

private:
    DatabaseLink& link_;
    std::string directory_;
    bool has_schema_;
};

// A key as the database store keeps it: ASCII capitals lowered.
std::string Database_Key(const std::string& key);

// Inside an open transaction: reads key's account (a database key) under the
// row lock a server takes for it, with the store's own statement. False with
// *error (and *sqlstate) when the statement failed.
bool Lock_Account(DatabaseLink& link, const std::string& key, Before* before, std::string* error,
                  std::string* sqlstate = nullptr);

// Inside the transaction that locked it: gives key's account the balance
// after (opening it for name when before found none) and records the tool's
// audit row (the change, the balance, the reason and the operating system's
// user). An account left at 0 is dropped. False with *error.
// id: the audit row's id (16 bytes), or empty for a fresh one.
bool Write_Account(DatabaseLink& link, const std::string& key, const std::string& name,
                   const Before& before, int64_t after, const std::string& reason,
                   std::string* error, const std::string& id = "");

// Inside a transaction: an audit row of the tool that moves nothing (amount
// 0, no balance), to keep the user and the reason of a step that changes no
// balance. False with *error.
bool Record_Note(DatabaseLink& link, const std::string& key, const std::string& reason,
                 std::string* error, const std::string& id = "");

// A fresh audit row id (16 bytes) and its hex text, for an intent to name
// before the row is written. False with *error when the random source failed.
bool New_Audit_Id(std::string* bytes, std::string* hex, std::string* error);

// Whether the database change an intent names took effect: its audit row
// is there. UNKNOWN when the database cannot tell.
Effect Audit_Row_Effect(DatabaseLink& link, const Intent& intent);

// The words for a failed row lock: another transaction held the row for
// longer than the tool waits.
std::string Lock_Failure(const std::string& key, const std::string& error,
                         const std::string& sqlstate);

}  // namespace admin
