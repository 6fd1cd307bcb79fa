// One test's own empty database on the program's throwaway PostgreSQL
// server (PostgresEnvironment): its name, its connection string, and
// statements run on it whose failure fails the calling test. A database
// test's fixture derives from it and, in SetUp, calls SKIP_WITHOUT_DATABASE()
// and then ASSERT_TRUE(Create_Database()).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/postgres_environment.h"
#include "tests/support/postgres_server.h"

namespace testing_support {

class TestDatabase {
public:
    // Creates a fresh database (another one on each call); the failure says why.
    ::testing::AssertionResult Create_Database() {
        if (PostgresEnvironment::Server() == nullptr)
            return ::testing::AssertionFailure()
                   << "no database server: " << PostgresEnvironment::Error();
        std::string error;
        name_ = PostgresEnvironment::Server()->Create_Database(&error);
        if (name_.empty()) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }

    const std::string& Database_Name() const { return name_; }
    // A libpq connection string for it (on the server's unix socket).
    std::string Database_Connection() const { return Postgres().Connection(name_); }
    // The server it is on (for what concerns the whole server).
    PostgresServer& Postgres() const { return *PostgresEnvironment::Server(); }

    // The first column of each row sql returns, as text; a failed statement
    // fails the calling test.
    std::vector<std::string> Query(const std::string& sql) const {
        std::vector<std::string> rows;
        std::string error;
        if (!Postgres().Execute(name_, sql, &rows, &error))
            ADD_FAILURE() << error << ": " << sql;
        return rows;
    }
    // The one value sql returns; "(N rows)" when it returns N other than one.
    std::string Query_One(const std::string& sql) const {
        const std::vector<std::string> rows = Query(sql);
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }

private:
    std::string name_;
};

}  // namespace testing_support
