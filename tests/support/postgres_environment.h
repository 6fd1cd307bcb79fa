// One throwaway PostgreSQL server for a whole test program (initdb and a
// start cost about a second), started before the first test. Tests that
// need it skip, saying why, when it could not start.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/postgres_server.h"

namespace testing_support {

class PostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An environment set up before this one may have said why there
        // can be no server (Winsock did not start).
        if (!Error().empty()) return;
        if (!PostgresServer::Can_Start(&Error())) return;
        Server() = new PostgresServer();
        if (!Server()->Start(&Error())) {
            delete Server();
            Server() = nullptr;
        }
    }
    void TearDown() override {
        delete Server();
        Server() = nullptr;
    }

    // The running server; null when there is none.
    static PostgresServer*& Server() {
        static PostgresServer* server = nullptr;
        return server;
    }
    // Why there is none.
    static std::string& Error() {
        static std::string error;
        return error;
    }
};

}  // namespace testing_support

// The words every database test's skip says, so that CTest shows it skipped.
#define SKIP_WITHOUT_DATABASE()                                            \
    do {                                                                   \
        if (testing_support::PostgresEnvironment::Server() == nullptr)     \
            GTEST_SKIP() << "skipping the database store tests: "          \
                         << testing_support::PostgresEnvironment::Error(); \
    } while (0)
