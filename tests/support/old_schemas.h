// The bank's tables as older builds created them, for the tests that upgrade
// them in place.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The statements that make an empty schema of version 1 to 4.
inline std::vector<std::string> Old_Schema_Sql(int version) {
    // These run in list order, because the version row needs its table first. The audit table
    // varies inside its own text: version 1 makes balance NOT NULL, later versions allow null, and
    // versions 3 and 4 add reason and os_user.
    std::vector<std::string> sql = {
        "CREATE TABLE mirt_bank_schema (version integer NOT NULL)",
        "INSERT INTO mirt_bank_schema VALUES (" + std::to_string(version) + ")",
        "CREATE TABLE mirt_bank_accounts (id bigserial PRIMARY KEY, key bytea NOT NULL UNIQUE,"
        " name bytea NOT NULL, balance bigint NOT NULL)",
        std::string("CREATE TABLE mirt_bank_audit (id bytea PRIMARY KEY CHECK (length(id) = 16),"
                    " server bytea NOT NULL, key bytea NOT NULL, amount bigint NOT NULL,"
                    " balance bigint") +
            (version == 1 ? " NOT NULL" : "") + ", at timestamptz NOT NULL DEFAULT now()" +
            (version >= 3 ? ", reason bytea, os_user bytea" : "") + ")",
        "CREATE TABLE mirt_bank_emptied (server bytea NOT NULL, key bytea NOT NULL,"
        " PRIMARY KEY (server, key))"};
    // The steps add up, so a version keeps the tables of the versions below it. Version 1 ends
    // with the five statements above and has no settlements table.
    if (version >= 2) {
        sql.push_back(
            "CREATE TABLE mirt_bank_settlements (id bytea PRIMARY KEY CHECK (length(id) = 16),"
            " settler bytea NOT NULL, recorded boolean NOT NULL,"
            " at timestamptz NOT NULL DEFAULT now())");
    }
    // Version 4 passes both tests and yields seven statements, while versions 2 and 3 yield six.
    if (version >= 4) {
        sql.push_back(
            "CREATE TABLE mirt_bank_imports (digest bytea PRIMARY KEY CHECK (length(digest) = 32),"
            " path bytea NOT NULL, accounts bigint NOT NULL, credits numeric NOT NULL,"
            " os_user bytea, at timestamptz NOT NULL DEFAULT now())");
    }
    return sql;
}

}  // namespace testing_support
