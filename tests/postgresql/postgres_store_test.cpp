// The database store against a throwaway PostgreSQL server (the seam's
// contract runs over it in store_contract_test): what only a shared database
// can get wrong (two servers at
// once, a hung backend, hostile bytes, the schema's version).
#include "postgresql/postgres_store.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <winsock2.h>
#else
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "postgresql/postgres_schema.h"
#include "tests/support/old_schemas.h"
#include "tests/support/postgres_server.h"
#include "tests/support/test_database.h"
#include "tests/support/settings_probe.h"
#include "tests/support/store_identity.h"
#include "tests/support/store_move.h"
#include "tests/support/test_support.h"

using testing_support::PostgresServer;
using testing_support::TempDir;

namespace {

// The program's server (PostgresEnvironment); null when there is none.
PostgresServer*& server = testing_support::PostgresEnvironment::Server();

#if defined(_WIN32)
// Winsock for the tests' own sockets (libpq starts it for its own), before
// the server.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA winsock;
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0)
            testing_support::PostgresEnvironment::Error() = "Winsock did not start";
    }
};
const ::testing::Environment* const winsock =
    ::testing::AddGlobalTestEnvironment(new WinsockEnvironment());
#endif
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PostgresEnvironment());

// The console lines a store reports.
struct Reports {
    std::vector<std::string> lines;
    static void Add(void* context, const char* line) {
        static_cast<Reports*>(context)->lines.push_back(line);
    }
    bool Any_Contains(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// Runs sql on database; an error fails the calling test.
std::vector<std::string> Server_Query(const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    std::string error;
    if (!server->Execute(database, sql, &rows, &error)) ADD_FAILURE() << error;
    return rows;
}

using Clock = std::chrono::steady_clock;

long long Milliseconds_Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using testing_support::Move;

int64_t Balance(BankStoreClass& store, const std::string& key) {
    bool found = false;
    int64_t balance = -1;
    EXPECT_EQ(BANK_STORE_DONE, store.Begin(key.c_str(), &found, &balance));
    store.Abandon();
    return found ? balance : -1;
}

class PostgresStoreTest : public ::testing::Test, protected testing_support::TestDatabase {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        ASSERT_TRUE(Create_Database());
    }

    // What a server's load does first: the schema made (or upgraded) when
    // the database needs it, its console lines in load_reports_.
    void Load_Schema() {
        PostgresStoreClass loader(Database_Connection().c_str(), "loader",
                                  scratch_.File("loader.unsettled").c_str(), 1000, &Reports::Add,
                                  &load_reports_);
        loader.Prepare_Schema();
    }
    // A store on this test's database as server name, with timeout ms,
    // after a load's schema work.
    std::unique_ptr<PostgresStoreClass> Make_Store(const std::string& name, int timeout = 1000) {
        Load_Schema();
        auto store = std::make_unique<PostgresStoreClass>(Database_Connection().c_str(),
                                                          name.c_str(), Unsettled().c_str(),
                                                          timeout, &Reports::Add, &reports_);
        store->Set_Directory_Identity(testing_support::Identity_Named(name));
        return store;
    }
    // Whether the store connects within a few seconds. With a short deadline
    // a busy machine may need more than the one attempt a single call starts
    // (the attempt goes on across calls, and a failed one is retried a
    // second later).
    static bool Comes_Up(PostgresStoreClass& store) {
        for (int i = 0; i < 100; ++i) {
            if (store.Is_Available()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Unsettled() const { return scratch_.File(BANK_UNSETTLED_FILE); }

    TempDir scratch_;
    Reports reports_;
    Reports load_reports_;
};

TEST_F(PostgresStoreTest, CreatesItsSchemaAtTheCurrentVersion) {
    auto store = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION),
              Query_One("SELECT version FROM mirt_bank_schema"));
    // A second server on the same database finds it and creates nothing more.
    auto other = Make_Store("s2");
    ASSERT_TRUE(Comes_Up(*other)) << other->Get_Reason();
    EXPECT_EQ("1", Query_One("SELECT count(*) FROM mirt_bank_schema"));
}

TEST_F(PostgresStoreTest, RefusesASchemaVersionItDoesNotKnow) {
    Query("CREATE TABLE mirt_bank_schema (version integer NOT NULL)");
    Query("INSERT INTO mirt_bank_schema VALUES (6)");
    auto store = Make_Store("s1");
    EXPECT_FALSE(store->Is_Available());
    EXPECT_NE(std::string::npos, std::string(store->Get_Reason()).find("version 6"))
        << store->Get_Reason();
    EXPECT_TRUE(reports_.Any_Contains("version 6"));
    EXPECT_EQ("0",
              Query_One("SELECT count(*) FROM pg_tables WHERE tablename = 'mirt_bank_accounts'"))
        << "wrote into a schema it does not understand";
    bool found = false;
    int64_t balance = 0;
    EXPECT_EQ(BANK_STORE_FAILED, store->Begin("k", &found, &balance));
}

TEST_F(PostgresStoreTest, CommitWritesOneAuditRowWithAUniqueRandomId) {
    auto store = Make_Store("server-a");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "Key1", 300));
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "key1", -120));
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "key2", 5));
    EXPECT_EQ("180", Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = 'key1'::bytea"))
        << "the key is stored lowered";
    std::vector<std::string> audit = Query(
        "SELECT convert_from(server_path, 'UTF8') || ' ' || convert_from(key, 'UTF8') || ' ' || amount "
        "|| ' ' || balance FROM mirt_bank_audit ORDER BY at, balance DESC");
    EXPECT_EQ((std::vector<std::string>{"server-a key1 300 300", "server-a key1 -120 180",
                                        "server-a key2 5 5"}),
              audit);
    EXPECT_EQ("3",
              Query_One("SELECT count(DISTINCT id) FROM mirt_bank_audit WHERE length(id) = 16"));
    // Random, not a counter: the ids share no common prefix of a whole byte
    // more often than chance allows (1 in 256 per pair).
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_audit a JOIN mirt_bank_audit b"
                             " ON a.id < b.id AND substr(a.id, 1, 2) = substr(b.id, 1, 2)"));
    // Every balance is the sum of its audited moves.
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_accounts a WHERE balance <>"
                             " (SELECT sum(amount) FROM mirt_bank_audit u WHERE u.key = a.key)"));
}

TEST_F(PostgresStoreTest, AccountsKeepTheirOpeningOrder) {
    auto store = Make_Store("s");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    for (const char* key : {"zeta", "alpha", "mid"})
        ASSERT_EQ(BANK_STORE_DONE, Move(*store, key, 1));
    EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid"}),
              Query("SELECT convert_from(key, 'UTF8') FROM mirt_bank_accounts ORDER BY id"));
}

TEST_F(PostgresStoreTest, HostileNamesAndKeysRoundTripByteForByte) {
    auto store = Make_Store("s");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    std::string every_byte;
    for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
    const std::vector<std::string> names = {"O'Brien", "Robert'); DROP TABLE mirt_bank_accounts;--",
                                            "back\\slash\\", "%n%n%s%x", every_byte};
    std::string lowered = every_byte;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = names[i] + std::to_string(i);
        bool found = true;
        int64_t balance = 0;
        ASSERT_EQ(BANK_STORE_DONE, store->Begin(key.c_str(), &found, &balance));
        ASSERT_FALSE(found);
        ASSERT_TRUE(store->Open_Account(names[i].c_str(), 10));
        ASSERT_EQ(BANK_STORE_DONE, store->Commit());
    }
    std::vector<std::string> stored = Query(
        "SELECT encode(name, 'hex') || ' ' || encode(key, 'hex') FROM mirt_bank_accounts ORDER BY "
        "id");
    ASSERT_EQ(names.size(), stored.size());
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = names[i] + std::to_string(i);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(hex(names[i]) + " " + hex(key), stored[i]) << "account " << i;
    }
    EXPECT_EQ("1",
              Query_One("SELECT count(*) FROM pg_tables WHERE tablename = 'mirt_bank_accounts'"));
}

TEST_F(PostgresStoreTest, TwoFirstDepositsForOneKeyTheSecondTriesAgain) {
    auto first = Make_Store("s1");
    auto second = Make_Store("s2");
    ASSERT_TRUE(Comes_Up(*first) && Comes_Up(*second));
    bool found = true;
    int64_t balance = 0;
    // An absent key has no row to lock: both see it absent.
    ASSERT_EQ(BANK_STORE_DONE, first->Begin("newcomer", &found, &balance));
    ASSERT_FALSE(found);
    ASSERT_EQ(BANK_STORE_DONE, second->Begin("NEWCOMER", &found, &balance));
    ASSERT_FALSE(found);
    ASSERT_TRUE(first->Open_Account("Newcomer", 100));
    ASSERT_TRUE(second->Open_Account("Newcomer", 250));
    ASSERT_EQ(BANK_STORE_DONE, first->Commit());
    EXPECT_EQ(BANK_STORE_TRY_AGAIN, second->Commit());
    // Nothing of the second was recorded, and its session goes on: the retry
    // finds the account.
    EXPECT_EQ(100, Balance(*second, "newcomer"));
    EXPECT_EQ(BANK_STORE_DONE, Move(*second, "newcomer", 250));
    EXPECT_EQ(350, Balance(*first, "newcomer"));
    EXPECT_EQ("2", Query_One("SELECT count(*) FROM mirt_bank_audit"));
}

// Two servers each withdraw the whole balance at the same moment: the row
// lock lets one have it; the other sees what is left.
TEST_F(PostgresStoreTest, TwoServersWithdrawingTheSameBalanceOneGetsIt) {
    auto setup = Make_Store("setup");
    ASSERT_TRUE(Comes_Up(*setup));
    for (int round = 0; round < 5; ++round) {
        std::string key = "shared" + std::to_string(round);
        ASSERT_EQ(BANK_STORE_DONE, Move(*setup, key, 100));
        std::atomic<int> paid{0};
        std::atomic<int> refused{0};
        auto withdraw = [&](PostgresStoreClass* store) {
            bool found = false;
            int64_t balance = 0;
            if (store->Begin(key.c_str(), &found, &balance) != BANK_STORE_DONE) return;
            // Holding the account a moment makes the two overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!found || balance < 100) {
                store->Abandon();
                ++refused;
                return;
            }
            if (store->Write_Balance(balance - 100) && store->Commit() == BANK_STORE_DONE) ++paid;
        };
        auto a = Make_Store("a");
        auto b = Make_Store("b");
        ASSERT_TRUE(Comes_Up(*a) && Comes_Up(*b));
        std::thread first(withdraw, a.get());
        std::thread second(withdraw, b.get());
        first.join();
        second.join();
        EXPECT_EQ(1, paid.load()) << "round " << round;
        EXPECT_EQ(1, refused.load()) << "round " << round;
        EXPECT_EQ(0, Balance(*setup, key));
    }
}

// Two servers deposit into one account, overlapping: no deposit may vanish.
// The build without the row lock must lose some (see LostUpdateTest).
int64_t Lost_Credits(PostgresStoreClass* a, PostgresStoreClass* b, PostgresStoreClass* reader) {
    EXPECT_EQ(BANK_STORE_DONE, Move(*reader, "pot", 1000));
    std::atomic<int64_t> recorded{1000};
    auto deposit = [&](PostgresStoreClass* store) {
        for (int i = 0; i < 15; ++i) {
            bool found = false;
            int64_t balance = 0;
            if (store->Begin("pot", &found, &balance) != BANK_STORE_DONE) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (store->Write_Balance(balance + 10) && store->Commit() == BANK_STORE_DONE)
                recorded += 10;
        }
    };
    std::thread first(deposit, a);
    std::thread second(deposit, b);
    first.join();
    second.join();
    return recorded.load() - Balance(*reader, "pot");
}

// Run alone in the build without the row lock.
class LostUpdateTest : public PostgresStoreTest {};

TEST_F(LostUpdateTest, OverlappingDepositsAreAllKept) {
    auto reader = Make_Store("reader");
    auto a = Make_Store("a");
    auto b = Make_Store("b");
    ASSERT_TRUE(Comes_Up(*reader) && Comes_Up(*a) && Comes_Up(*b));
    int64_t lost = Lost_Credits(a.get(), b.get(), reader.get());
#if defined(BANK_POSTGRES_SKIP_ROW_LOCK)
    EXPECT_GT(lost, 0) << "without the row lock the test must see a lost update";
#else
    EXPECT_EQ(0, lost) << "credits lost to an overlapping update";
#endif
}

// The deadline plus scheduling slack: a call that blocked on the network
// would take seconds, not this.
const long long SLACK = 250;
// An unknown commit is written down, flushed, before it is answered: the
// deadline bounds the wait for the database, not that flush, which a disk
// busy with other programs' flushes can hold up for a while (1.7 s seen on
// a loaded machine). The slack still tells the flush from a wait for the
// held commit, which never comes while the test holds it.
const long long FLUSH_SLACK = 5000;

TEST_F(PostgresStoreTest, ARowLockHeldElsewhereFailsWithinTheDeadlineAndKeepsTheSession) {
    auto holder = Make_Store("holder");
    auto waiter = Make_Store("waiter", 200);
    ASSERT_TRUE(Comes_Up(*holder) && Comes_Up(*waiter));
    ASSERT_EQ(BANK_STORE_DONE, Move(*holder, "busy", 10));
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(BANK_STORE_DONE, holder->Begin("busy", &found, &balance));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(BANK_STORE_FAILED, waiter->Begin("busy", &found, &balance));
    EXPECT_LT(Milliseconds_Since(start), 200 + SLACK);
    EXPECT_TRUE(waiter->Is_Available()) << "a busy account is no reason to drop the connection";
    holder->Abandon();
    EXPECT_EQ(10, Balance(*waiter, "busy"));
    EXPECT_TRUE(reports_.lines.empty());
}

std::vector<std::string> Split_Tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// The session's own backend stopped (SIGSTOP): the postmaster still accepts,
// but nothing answers this session, as when the network or the server hangs.
// A call waits at most the deadline; the session is kept and, once the
// backend answers, used again; a late COMMIT's answer settles nothing.
TEST_F(PostgresStoreTest, AHungBackendCostsEachCallAtMostTheDeadlineAndKeepsTheSession) {
    const int timeout = 100;
    // The store's own calls, also under Wine: the outage tests' slack.
    const long long allowance = SLACK;
    auto store = Make_Store("hung", timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "victim", 500));

    // Before COMMIT is sent, the answer is FAILED.
    int pid = store->Get_Backend_Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(server->Signal_Backend(pid, true));
    bool found = false;
    int64_t balance = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(BANK_STORE_FAILED, store->Begin("victim", &found, &balance));
    long long begin_took = Milliseconds_Since(start);
    start = Clock::now();
    bool available = store->Is_Available();
    long long check_took = Milliseconds_Since(start);
    server->Signal_Backend(pid, false);
    EXPECT_GE(begin_took, timeout - 5) << "gave up before the deadline";
    EXPECT_LT(begin_took, timeout + allowance);
    EXPECT_FALSE(available) << "served on a session that owes answers";
    EXPECT_LT(check_took, timeout + allowance);
    EXPECT_TRUE(reports_.lines.empty()) << "a slow answer is no outage";
    // Resumed: the owed answers come, the transaction is rolled back, and
    // the same session serves again.
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(pid, store->Get_Backend_Pid()) << "the session was not kept";
    EXPECT_EQ(500, Balance(*store, "victim")) << "the abandoned Begin changed something";

    // After COMMIT is sent, the answer is UNKNOWN, written down before it is given.
    ASSERT_EQ(BANK_STORE_DONE, store->Begin("victim", &found, &balance));
    ASSERT_TRUE(server->Signal_Backend(pid, true));
    ASSERT_TRUE(store->Write_Balance(200));
    start = Clock::now();
    BankStoreResult committed = store->Commit();
    long long commit_took = Milliseconds_Since(start);
    std::string unsettled = testing_support::Read_File(Unsettled());
    EXPECT_FALSE(store->Is_Available());
    server->Signal_Backend(pid, false);
    EXPECT_EQ(BANK_STORE_UNKNOWN, committed);
    EXPECT_GE(commit_took, timeout - 5) << "gave up before the deadline";
    EXPECT_LT(commit_took, timeout + allowance + FLUSH_SLACK);
    ASSERT_FALSE(unsettled.empty());
    EXPECT_EQ('\n', unsettled.back());
    std::vector<std::string> fields = Split_Tabs(unsettled.substr(0, unsettled.size() - 1));
    ASSERT_EQ(6u, fields.size()) << unsettled;
    EXPECT_EQ(32u, fields[0].size());
    EXPECT_EQ(20u, fields[1].size());
    EXPECT_EQ("victim", fields[2]);
    EXPECT_EQ("victim", fields[3]);
    EXPECT_EQ("300", fields[4]);
    EXPECT_EQ("withdrawal", fields[5]);
    EXPECT_TRUE(reports_.Any_Contains(fields[0])) << "the console was not told the id";

    // The late answer is read and dropped on the same session: the line
    // stays open until a settlement tells, through the settlements table.
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(pid, store->Get_Backend_Pid()) << "the late answer cost the session";
    EXPECT_EQ(1, store->Get_Open_Count()) << "a late answer settled the line";
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_settlements"));
    BankSettlementClass settled = {true, false, 0};
    ASSERT_TRUE(store->Settle_Next("victim", &settled));
    EXPECT_FALSE(settled.Deposit);
    EXPECT_EQ(300, settled.Amount);
    // The resumed backend ran the COMMIT it had received.
    EXPECT_TRUE(settled.Recorded);
    EXPECT_EQ(200, Balance(*store, "victim"));
    EXPECT_EQ("200",
              Query_One("SELECT sum(amount) FROM mirt_bank_audit WHERE key = 'victim'::bytea"));
    EXPECT_EQ(pid, store->Get_Backend_Pid());
}

// A backend that never answers again: past the drain's bound the session is
// closed (one console line), and the next call connects again at once.
TEST_F(PostgresStoreTest, AHungBackendPastTheDrainLimitIsClosedAndReplacedAtOnce) {
    const int timeout = 100;
    // The store's own calls, also under Wine: the outage tests' slack.
    const long long allowance = SLACK;
    auto store = Make_Store("hung", timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "victim", 500));
    int pid = store->Get_Backend_Pid();
    ASSERT_TRUE(server->Signal_Backend(pid, true));
    bool found = false;
    int64_t balance = 0;
    EXPECT_EQ(BANK_STORE_FAILED, store->Begin("victim", &found, &balance));
    Clock::time_point hung = Clock::now();
    bool came_back = false;
    long long slowest = 0;
    while (!came_back && Milliseconds_Since(hung) < store->Drain_Limit() + 3000) {
        Clock::time_point call = Clock::now();
        came_back = store->Is_Available();
        slowest = std::max(slowest, Milliseconds_Since(call));
        if (!came_back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server->Signal_Backend(pid, false);
    ASSERT_TRUE(came_back) << store->Get_Reason();
    EXPECT_LT(slowest, timeout + allowance);
    EXPECT_NE(pid, store->Get_Backend_Pid());
    EXPECT_GE(Milliseconds_Since(hung), store->Drain_Limit()) << "closed before its bound";
    ASSERT_FALSE(reports_.lines.empty());
    EXPECT_NE(std::string::npos, reports_.lines[0].find("the database is lost: "))
        << reports_.lines[0];
    EXPECT_TRUE(reports_.Any_Contains("the database is back"));
    EXPECT_EQ(500, Balance(*store, "victim"));
}

// The tests' own sockets, the same on Windows and POSIX.
#if defined(_WIN32)
typedef SOCKET Socket;
const Socket NO_SOCKET = INVALID_SOCKET;
typedef int socklen_t;
void Close_Socket(Socket socket) { closesocket(socket); }
int Poll(pollfd* sockets, int count, int milliseconds) {
    return WSAPoll(sockets, static_cast<ULONG>(count), milliseconds);
}
#else
typedef int Socket;
const Socket NO_SOCKET = -1;
void Close_Socket(Socket socket) { close(socket); }
int Poll(pollfd* sockets, int count, int milliseconds) {
    return poll(sockets, static_cast<nfds_t>(count), milliseconds);
}
#endif

// A loopback listening socket; its port in *port.
Socket Listen_On_Loopback(int* port) {
    Socket listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == NO_SOCKET) return NO_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Close_Socket(listener);
        return NO_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

TEST_F(PostgresStoreTest, AServerThatNeverAnswersCostsOneDeadlineThenNothingUntilGivenUp) {
    // Nobody accepts: the handshake completes, then silence.
    int port = 0;
    Socket listener = Listen_On_Loopback(&port);
    ASSERT_NE(NO_SOCKET, listener);
    std::string connection = "host=127.0.0.1 port=" + std::to_string(port) +
                             " user=bank password=Secret-Pass-123 dbname=bank sslmode=disable";
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 100, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(store.Is_Available());
    EXPECT_LT(Milliseconds_Since(start), 100 + SLACK);
    // While the attempt goes on, calls only look.
    start = Clock::now();
    EXPECT_FALSE(store.Is_Available());
    bool found = false;
    int64_t balance = 0;
    EXPECT_EQ(BANK_STORE_FAILED, store.Begin("k", &found, &balance));
    EXPECT_LT(Milliseconds_Since(start), 50) << "checks during an attempt must not wait";
    EXPECT_TRUE(reports_.lines.empty()) << "an attempt still under way is no failure yet";
    // Ten deadlines (at least a second) on, the attempt is given up, once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    start = Clock::now();
    EXPECT_FALSE(store.Is_Available());
    EXPECT_LT(Milliseconds_Since(start), 50);
    Close_Socket(listener);
    ASSERT_EQ(1u, reports_.lines.size()) << "one line for the outage, not one per check";
    EXPECT_NE(std::string::npos, reports_.lines[0].find("cannot be reached"));
    for (const std::string& line : reports_.lines)
        EXPECT_EQ(std::string::npos, line.find("Secret-Pass-123")) << line;
    EXPECT_EQ(std::string::npos, std::string(store.Get_Reason()).find("Secret-Pass-123"));
}

// libpq never gives up on a host that takes TCP and never answers (it
// ignores connect_timeout in a non-blocking connect): the store gives each
// host of the list its share of the attempt and moves on itself.
TEST_F(PostgresStoreTest, AFirstHostThatNeverAnswersIsPassedForTheSecondWithinItsShare) {
    Load_Schema();
    int port = 0;
    Socket listener = Listen_On_Loopback(&port);
    ASSERT_NE(NO_SOCKET, listener);
    std::string connection = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(port) + "," +
                             std::to_string(server->Port()) +
                             " user=bank sslmode=disable target_session_attrs=read-write dbname=" +
                             Database_Name();
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 100, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    Clock::time_point start = Clock::now();
    bool up = false;
    while (!up && Milliseconds_Since(start) < 5000) {
        up = store.Is_Available();
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    long long took = Milliseconds_Since(start);
    Close_Socket(listener);
    ASSERT_TRUE(up) << store.Get_Reason();
    // Within the one attempt (ten deadlines, at least a second), of which
    // the silent first host had half.
    EXPECT_LE(took, store.Drain_Limit() + SLACK);
    store.Start_Command();
    EXPECT_EQ(BANK_STORE_DONE, Move(store, "k", 5));
    store.End_Command();
    EXPECT_TRUE(reports_.lines.empty()) << reports_.lines[0];
}

// Relays one connection from a loopback port to the test server's, starting
// only after a delay, as a distant database would answer.
class SlowRelay {
public:
    explicit SlowRelay(std::chrono::milliseconds delay) {
        listener_ = Listen_On_Loopback(&port_);
        if (listener_ != NO_SOCKET) thread_ = std::thread([this, delay] { Relay(delay); });
    }
    ~SlowRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != NO_SOCKET) Close_Socket(listener_);
    }
    int Port() const { return port_; }

private:
    void Relay(std::chrono::milliseconds delay) {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && Poll(&waiting, 1, 20) == 0) {
        }
        if (stop_) return;
        Socket client = accept(listener_, nullptr, nullptr);
        std::this_thread::sleep_for(delay);
        Socket upstream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(server->Port()));
        if (client != NO_SOCKET && upstream != NO_SOCKET &&
            connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            char buffer[8192];
            while (!stop_) {
                if (Poll(ends, 2, 20) <= 0) continue;
                bool closed = false;
                for (int i = 0; i < 2; ++i) {
                    if (ends[i].revents == 0) continue;
                    int got = static_cast<int>(recv(ends[i].fd, buffer, sizeof(buffer), 0));
                    if (got <= 0 || static_cast<int>(send(ends[1 - i].fd, buffer, got, 0)) != got)
                        closed = true;
                }
                if (closed) break;
            }
        }
        if (client != NO_SOCKET) Close_Socket(client);
        if (upstream != NO_SOCKET) Close_Socket(upstream);
    }

    Socket listener_ = NO_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(PostgresStoreTest, ADatabaseSlowerThanTheDeadlineStillConnectsWithoutAnyCallWaiting) {
    Load_Schema();
    SlowRelay relay(std::chrono::milliseconds(300));
    std::string connection = "host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                             " user=bank sslmode=disable dbname=" + Database_Name();
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 100, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(store.Is_Available());
    EXPECT_LT(Milliseconds_Since(start), 100 + SLACK);
    long long slowest = 0;
    bool available = false;
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(3);
    while (!available && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Clock::time_point call = Clock::now();
        available = store.Is_Available();
        slowest = std::max(slowest, Milliseconds_Since(call));
    }
    ASSERT_TRUE(available) << store.Get_Reason();
    // Only the call that finished it ran the setup: one round trip.
    EXPECT_LT(slowest, 100 + SLACK);
    EXPECT_TRUE(reports_.lines.empty());
    EXPECT_EQ(BANK_STORE_DONE, Move(store, "far", 4));
}

TEST_F(PostgresStoreTest, NoServerAtAllIsAClearReasonWithoutTheConnectionString) {
#if defined(_WIN32)
    // A Windows path is no socket folder to libpq: a loopback port nobody
    // listens on instead.
    std::string host = "127.0.0.1";
#else
    std::string host = scratch_.Path();
#endif
    std::string connection = "host=" + host + " port=1 user=bank password=Hunter2Secret dbname=x";
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 100, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    EXPECT_FALSE(store.Is_Available());
    EXPECT_STRNE("", store.Get_Reason());
    ASSERT_EQ(1u, reports_.lines.size()) << ::testing::PrintToString(reports_.lines);
    EXPECT_EQ('\n', reports_.lines[0].back());
    EXPECT_EQ(std::string::npos, reports_.lines[0].find("Hunter2Secret"));
    EXPECT_EQ(BANK_STORE_FAILED, store.Delete_Emptied_Accounts());
}

TEST_F(PostgresStoreTest, SweepDeletesOnlyWhatThisServerEmptiedAndStillHoldsZero) {
    auto here = Make_Store("here");
    auto there = Make_Store("there");
    ASSERT_TRUE(Comes_Up(*here) && Comes_Up(*there));
    for (const char* key : {"gone", "refilled", "theirs", "kept"})
        ASSERT_EQ(BANK_STORE_DONE, Move(*here, key, 50));
    ASSERT_EQ(BANK_STORE_DONE, Move(*here, "gone", -50));
    ASSERT_EQ(BANK_STORE_DONE, Move(*here, "refilled", -50));
    ASSERT_EQ(BANK_STORE_DONE, Move(*there, "refilled", 5));  // paid into since
    ASSERT_EQ(BANK_STORE_DONE, Move(*there, "theirs", -50));  // emptied by the other server
    ASSERT_EQ(BANK_STORE_DONE, here->Delete_Emptied_Accounts());
    EXPECT_EQ((std::vector<std::string>{"refilled 5", "theirs 0", "kept 50"}),
              Query("SELECT convert_from(key, 'UTF8') || ' ' || balance FROM mirt_bank_accounts "
                    "ORDER BY id"));
    ASSERT_EQ(BANK_STORE_DONE, there->Delete_Emptied_Accounts());
    EXPECT_EQ((std::vector<std::string>{"refilled 5", "kept 50"}),
              Query("SELECT convert_from(key, 'UTF8') || ' ' || balance FROM mirt_bank_accounts "
                    "ORDER BY id"));
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_emptied"));
    EXPECT_EQ(-1, Balance(*here, "gone"));
}

TEST_F(PostgresStoreTest, SweepDoesNotScanTheAccounts) {
    auto store = Make_Store("here");
    ASSERT_TRUE(Comes_Up(*store));
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) SELECT ('x' || g)::bytea, 'n'::bytea,"
        " g FROM generate_series(1, 20000) AS g; ANALYZE mirt_bank_accounts");
    std::string sweep = POSTGRES_SWEEP_SQL;
    for (size_t at = sweep.find("$1::bytea"); at != std::string::npos; at = sweep.find("$1::bytea"))
        sweep.replace(at, 9, "'here'::bytea");
    std::string plan;
    for (const std::string& line : Query("EXPLAIN " + sweep)) plan += line + "\n";
    EXPECT_EQ(std::string::npos, plan.find("Seq Scan on mirt_bank_accounts")) << plan;
}

TEST_F(PostgresStoreTest, AHostNameIsResolvedOnceAndConnectsOverTcp) {
    Load_Schema();
    std::string connection = "host=localhost port=" + std::to_string(server->Port()) +
                             " user=bank sslmode=disable dbname=" + Database_Name();
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 1000, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    ASSERT_TRUE(Comes_Up(store)) << store.Get_Reason();
    EXPECT_EQ(BANK_STORE_DONE, Move(store, "k", 3));
    EXPECT_EQ("127.0.0.1", Server_Query("postgres",
                                        "SELECT host(client_addr) FROM pg_stat_activity"
                                        " WHERE pid = " +
                                            std::to_string(store.Get_Backend_Pid()))
                               .at(0));
    EXPECT_TRUE(reports_.lines.empty());
}

// The test server is open to every local user on 127.0.0.1: its TCP logins
// must ask for the password, which only this program's password file holds.
TEST_F(PostgresStoreTest, TheTestServerRefusesTcpLoginsWithoutItsPassword) {
    std::string connection =
        "host=127.0.0.1 port=" + std::to_string(server->Port()) +
        " user=bank sslmode=disable passfile=" + scratch_.File("no-password-file") +
        " dbname=" + Database_Name();
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 1000, &Reports::Add,
                             &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    EXPECT_FALSE(store.Is_Available());
    EXPECT_TRUE(reports_.Any_Contains("password")) << ::testing::PrintToString(reports_.lines);
}

TEST_F(PostgresStoreTest, AConnectionStringThatCannotBeReadIsAReasonThatDoesNotQuoteIt) {
    for (const char* connection : {"host='unterminated password=Leak1", "postgresql://u:Leak1@[::1",
                                   "nonsense_option=Leak1"}) {
        Reports reports;
        PostgresStoreClass store(connection, "s", Unsettled().c_str(), 100, &Reports::Add,
                                 &reports);
        store.Set_Directory_Identity(testing_support::Identity_Named("s"));
        EXPECT_FALSE(store.Is_Available()) << connection;
        EXPECT_STREQ("the connection string (MirtBankDatabase) cannot be read", store.Get_Reason());
        ASSERT_EQ(1u, reports.lines.size()) << connection;
        EXPECT_EQ(std::string::npos, reports.lines[0].find("Leak1"));
    }
}

TEST_F(PostgresStoreTest, TheOperatorsSettingsWinOverTheStoresDefaults) {
    Load_Schema();
    std::string connection = Database_Connection() + " application_name=lobby-3";
    PostgresStoreClass store(connection.c_str(), "s", Unsettled().c_str(), 1000, nullptr, nullptr);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    ASSERT_TRUE(Comes_Up(store)) << store.Get_Reason();
    std::string pid = std::to_string(store.Get_Backend_Pid());
    EXPECT_EQ("lobby-3", Server_Query("postgres",
                                      "SELECT application_name FROM pg_stat_activity"
                                      " WHERE pid = " +
                                          pid)
                             .at(0));
    auto plain = Make_Store("p");
    ASSERT_TRUE(Comes_Up(*plain));
    EXPECT_EQ("mirt_bank", Server_Query("postgres",
                                        "SELECT application_name FROM pg_stat_activity"
                                        " WHERE pid = " +
                                            std::to_string(plain->Get_Backend_Pid()))
                               .at(0));
}

// A server that stops between Begin and Commit (a debugger, a stall) must not
// hold the account's row lock for ever: the database ends its session.
TEST_F(PostgresStoreTest, AnIdleTransactionLosesItsLockAndItsCommitFails) {
    auto stalled = Make_Store("stalled", 100);
    auto other = Make_Store("other", 100);
    ASSERT_TRUE(Comes_Up(*stalled) && Comes_Up(*other));
    ASSERT_EQ(BANK_STORE_DONE, Move(*other, "k", 10));
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(BANK_STORE_DONE, stalled->Begin("k", &found, &balance));
    ASSERT_TRUE(stalled->Write_Balance(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(BANK_STORE_DONE, Move(*other, "k", 5)) << "the stalled session still holds the row";
    // The database ended the session before the COMMIT arrived: nothing can
    // have been recorded, so the answer is certain.
    EXPECT_EQ(BANK_STORE_FAILED, stalled->Commit());
    EXPECT_EQ(15, Balance(*other, "k"));
    EXPECT_FALSE(testing_support::File_Exists(Unsettled()));
}

// A session the database ends (an operator's pg_terminate_backend) is the
// next call's failure and one console line naming libpq's reason, whose own
// full stop is not doubled by the line's.
TEST_F(PostgresStoreTest, ASessionTheDatabaseEndsIsOneLineWithLibpqsReason) {
    auto store = Make_Store("ended");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "k", 10));
    Query("SELECT pg_terminate_backend(" + std::to_string(store->Get_Backend_Pid()) + ")");
    bool found = false;
    int64_t balance = 0;
    EXPECT_EQ(BANK_STORE_FAILED, store->Begin("k", &found, &balance));
    std::string lost;
    for (const std::string& line : reports_.lines) {
        if (line.find("the database is lost: ") != std::string::npos) lost += line;
    }
    EXPECT_NE(lost.find("terminat"), std::string::npos) << lost;
    EXPECT_EQ(lost.find(".."), std::string::npos) << lost;
    EXPECT_EQ(lost.back(), '\n') << lost;
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(10, Balance(*store, "k"));
}

// Operators may create the tables with an owner role and give the game
// servers a role that can only read and write rows.
TEST_F(PostgresStoreTest, ARoleThatCannotCreateTablesUsesTheExistingSchema) {
    auto owner = Make_Store("owner");
    ASSERT_TRUE(Comes_Up(*owner)) << owner->Get_Reason();
    std::string role = "player_" + Database_Name();
    Query("CREATE ROLE " + role + " LOGIN PASSWORD 'limited-role-pass'");
    Query("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    Query("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    Query("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role);
    // The unix socket trusts; TCP (all a Windows program has) asks for the password.
    std::string host = server->Socket_Folder().empty() ? "127.0.0.1 password=limited-role-pass"
                                                       : server->Socket_Folder();
    std::string connection = "host=" + host + " port=" + std::to_string(server->Port()) +
                             " user=" + role + " dbname=" + Database_Name();
    PostgresStoreClass store(connection.c_str(), "limited", Unsettled().c_str(), 1000,
                             &Reports::Add, &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("limited"));
    ASSERT_TRUE(Comes_Up(store)) << store.Get_Reason();
    EXPECT_EQ(BANK_STORE_DONE, Move(store, "k", 9));
    EXPECT_EQ(9, Balance(*owner, "k"));
}

// Eight servers on a handful of shared accounts with hostile keys, each
// writing the key in its own case: afterwards every balance is what the
// committed moves add up to, and what the audit rows add up to.
TEST_F(PostgresStoreTest, EightServersOnSharedAccountsKeepEveryMove) {
    const std::vector<std::string> keys = {"O'Hara;--",   "back\\slash", "%n%s",
                                           "Caf\xE9\xFF", "tab\tkey",    "Plain"};
    std::mutex mutex;
    std::map<std::string, int64_t> committed;  // by lowered key
    long commits = 0;
    std::atomic<int> unknown{0};
    std::atomic<int> unavailable{0};
    auto lowered = [](std::string key) {
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    };
    Load_Schema();
    auto play = [&](int server_number) {
        PostgresStoreClass store(Database_Connection().c_str(),
                                 ("server-" + std::to_string(server_number)).c_str(),
                                 Unsettled().c_str(), 2000, nullptr, nullptr);
        store.Set_Directory_Identity(
            testing_support::Identity_Named("server-" + std::to_string(server_number)));
        if (!store.Is_Available()) {
            ++unavailable;
            return;
        }
        std::mt19937 random(1234 + server_number);
        for (int step = 0; step < 60; ++step) {
            std::string key = keys[random() % keys.size()];
            // Each server types the key in a case of its own.
            for (size_t i = 0; i < key.size(); ++i)
                if ((random() & 1) != 0 && key[i] >= 'a' && key[i] <= 'z')
                    key[i] = static_cast<char>(key[i] - 'a' + 'A');
            int64_t amount = static_cast<int64_t>(random() % 151) - 50;
            for (int attempt = 0; attempt < 5; ++attempt) {
                bool found = false;
                int64_t balance = 0;
                BankStoreResult result = store.Begin(key.c_str(), &found, &balance);
                if (result == BANK_STORE_TRY_AGAIN) continue;
                if (result != BANK_STORE_DONE) break;
                bool staged;
                if (!found)
                    staged = amount > 0 && store.Open_Account(key.c_str(), amount);
                else
                    staged = balance + amount >= 0 && store.Write_Balance(balance + amount);
                if (!staged) {
                    store.Abandon();  // refused: nothing there, or not enough
                    break;
                }
                result = store.Commit();
                if (result == BANK_STORE_TRY_AGAIN) continue;
                if (result == BANK_STORE_UNKNOWN) ++unknown;
                if (result == BANK_STORE_DONE) {
                    std::lock_guard<std::mutex> hold(mutex);
                    committed[lowered(key)] += amount;
                    ++commits;
                }
                break;
            }
        }
    };
    std::vector<std::thread> servers;
    for (int i = 0; i < 8; ++i) servers.emplace_back(play, i);
    for (std::thread& thread : servers) thread.join();
    ASSERT_EQ(0, unavailable.load());
    EXPECT_EQ(0, unknown.load());
    auto reader = Make_Store("reader");
    ASSERT_TRUE(Comes_Up(*reader));
    for (const std::string& key : keys)
        EXPECT_EQ(committed.count(lowered(key)) != 0 ? committed[lowered(key)] : -1,
                  Balance(*reader, key))
            << key;
    EXPECT_EQ(std::to_string(commits), Query_One("SELECT count(*) FROM mirt_bank_audit"));
    EXPECT_EQ("0",
              Query_One("SELECT count(*) FROM mirt_bank_accounts a WHERE balance < 0 OR balance <>"
                        " (SELECT sum(amount) FROM mirt_bank_audit u WHERE u.key = a.key)"));
    EXPECT_GT(commits, 100) << "too few moves to show anything";
}

TEST_F(PostgresStoreTest, SweepTakesABatchAtATimeAndTheRestNextTime) {
    auto store = Make_Store("here");
    ASSERT_TRUE(Comes_Up(*store));
    const int emptied = POSTGRES_SWEEP_BATCH + 250;
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) SELECT ('e' || g)::bytea,"
        " 'n'::bytea, 0 FROM generate_series(1, " +
        std::to_string(emptied) + ") AS g");
    Query(
        "INSERT INTO mirt_bank_emptied (server, key) SELECT '" +
        testing_support::Identity_Text_Named("here") + "'::bytea, key"
        " FROM mirt_bank_accounts");
    ASSERT_EQ(BANK_STORE_DONE, store->Delete_Emptied_Accounts());
    EXPECT_EQ("250", Query_One("SELECT count(*) FROM mirt_bank_accounts"));
    EXPECT_EQ("250", Query_One("SELECT count(*) FROM mirt_bank_emptied"));
    ASSERT_EQ(BANK_STORE_DONE, store->Delete_Emptied_Accounts());
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_accounts"));
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_emptied"));
}

// The unsettled file cannot be written: the console must say so, not claim
// the transaction is listed.
TEST_F(PostgresStoreTest, HungCommitWithNowhereToWriteItDownSaysSo) {
    Load_Schema();
    std::string nowhere = scratch_.File("missing-folder/mirt_bank.unsettled");
    PostgresStoreClass store(Database_Connection().c_str(), "s", nowhere.c_str(), 100,
                             &Reports::Add, &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    ASSERT_TRUE(Comes_Up(store)) << store.Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(store, "k", 70));
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(BANK_STORE_DONE, store.Begin("k", &found, &balance));
    int pid = store.Get_Backend_Pid();
    ASSERT_TRUE(server->Signal_Backend(pid, true));
    ASSERT_TRUE(store.Write_Balance(100));
    BankStoreResult committed = store.Commit();
    server->Signal_Backend(pid, false);
    EXPECT_EQ(BANK_STORE_UNKNOWN, committed);
    EXPECT_TRUE(reports_.Any_Contains("could NOT be written to mirt_bank.unsettled"));
    EXPECT_FALSE(reports_.Any_Contains("it is listed in"));
    EXPECT_TRUE(reports_.Any_Contains("deposit of 30 credits"));
    // Nor can its settling line be written: no settlement is sent, since
    // one this directory did not write down could never be taken for its
    // own; the transaction stays open.
    ASSERT_TRUE(Comes_Up(store)) << store.Get_Reason();
    BankSettlementClass settled = {false, false, 0};
    EXPECT_FALSE(store.Settle_Next("k", &settled));
    EXPECT_TRUE(reports_.Any_Contains("its settling line could NOT be written"));
    EXPECT_EQ(1, store.Get_Open_Count());
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_settlements"));
}

// Settlement of transactions answered unknown.

// Sets synchronous_standby_names for the whole test server and waits until
// new sessions see it: with a standby that does not exist every COMMIT that
// wrote something waits after it is written, invisible to other sessions.
void Hold_Commits(bool held) {
    Server_Query("postgres", held ? "ALTER SYSTEM SET synchronous_standby_names = 'nowhere'"
                                  : "ALTER SYSTEM RESET synchronous_standby_names");
    Server_Query("postgres", "SELECT pg_reload_conf()");
    const std::string wanted = held ? "nowhere" : "";
    for (int i = 0; i < 100; ++i) {
        if (Server_Query("postgres", "SHOW synchronous_standby_names") ==
            std::vector<std::string>{wanted})
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server did not take synchronous_standby_names";
}

// Releases held commits even when a test fails halfway.
struct CommitsHeld {
    CommitsHeld() { Hold_Commits(true); }
    ~CommitsHeld() { Hold_Commits(false); }
};

// An entry line as the store writes it, for a transaction of amount
// (signed) on key.
std::string Entry_Line(const std::string& id, const std::string& key, int64_t amount) {
    return id + "\t2026-01-01T00:00:00Z\t" + key + "\t" + key + "\t" +
           std::to_string(amount < 0 ? -amount : amount) + "\t" +
           (amount < 0 ? "withdrawal" : "deposit") + "\n";
}

void Write_File(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// A cancel that reaches a backend waiting for its synchronous standby ends
// the wait: COMMIT answers success, with only a warning that it committed
// locally but might not have been replicated. That is no "done".
TEST_F(PostgresStoreTest, ACommitWhoseStandbyWaitWasCancelledIsUnknownAndSettlesRecorded) {
    auto store = Make_Store("cancelled", 30000);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "k", 70));
    BankStoreResult committed = BANK_STORE_FAILED;
    std::atomic<bool> cancelled{false};
    {
        CommitsHeld held;
        const std::string database = Database_Name();
        std::thread canceller([&cancelled, database] {
            for (int i = 0; i < 1000 && !cancelled; ++i) {
                cancelled = Server_Query(database,
                                         "SELECT pg_cancel_backend(pid) FROM pg_stat_activity "
                                         "WHERE wait_event = 'SyncRep' AND datname = "
                                         "current_database()") == std::vector<std::string>{"t"};
                if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        committed = Move(*store, "k", 30);
        canceller.join();
    }
    ASSERT_TRUE(cancelled) << "no COMMIT waited for the standby";
    EXPECT_EQ(BANK_STORE_UNKNOWN, committed);
    EXPECT_TRUE(reports_.Any_Contains("deposit of 30 credits"));
    EXPECT_EQ(1, store->Get_Open_Count());
    // The session stays sound; the settlement finds the commit recorded.
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    BankSettlementClass settled = {false, false, 0};
    store->Start_Command();
    EXPECT_TRUE(store->Settle_Next("k", &settled));
    store->End_Command();
    EXPECT_TRUE(settled.Recorded);
    EXPECT_EQ(0, store->Get_Open_Count());
    EXPECT_EQ(100, Balance(*store, "k"));
}

TEST_F(PostgresStoreTest, ACommitHeldInFlightIsNeverSettledAsAbsentAndIsFoundOnceItLands) {
    const int timeout = 300;
    auto store = Make_Store("held", timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "victim", 500));
    std::string id;
    {
        CommitsHeld held;
        bool found = false;
        int64_t balance = 0;
        ASSERT_EQ(BANK_STORE_DONE, store->Begin("victim", &found, &balance));
        ASSERT_TRUE(store->Write_Balance(800));
        Clock::time_point start = Clock::now();
        ASSERT_EQ(BANK_STORE_UNKNOWN, store->Commit());
        // Unknown: the unsettled line was flushed before the answer.
        EXPECT_LT(Milliseconds_Since(start), timeout + SLACK + FLUSH_SLACK);
        std::vector<std::string> fields = Split_Tabs(testing_support::Read_File(Unsettled()));
        ASSERT_EQ(6u, fields.size());
        id = fields[0];
        // The old backend still waits with its COMMIT written; a plain
        // look-up cannot see it.
        EXPECT_EQ(
            "0", Query_One("SELECT count(*) FROM mirt_bank_audit WHERE encode(id, 'hex') = '" + id +
                           "'"));

        // The session owes the held COMMIT's answer: past the drain's
        // bound it is closed, and a new one is made.
        ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
        // The first try writes its token down, a flush of the disk's before
        // the deadline starts; each try waits at most the deadline for the id.
        BankSettlementClass first_try = {false, false, 0};
        EXPECT_FALSE(store->Settle_Next("VICTIM", &first_try)) << "settled while in flight";
        for (int i = 0; i < 3; ++i) {
            BankSettlementClass settled = {false, false, 0};
            start = Clock::now();
            EXPECT_FALSE(store->Settle_Next("VICTIM", &settled)) << "settled while in flight";
            EXPECT_LT(Milliseconds_Since(start), timeout + SLACK);
            EXPECT_TRUE(store->Is_Available()) << "a wait for the id must not cost the session";
        }
        EXPECT_EQ(1, store->Get_Open_Count());
        EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_settlements"));
        EXPECT_EQ(std::string::npos, testing_support::Read_File(Unsettled()).find("settled"));
    }
    // Released: the COMMIT lands, and the settlement finds it.
    for (int i = 0; i < 100 && Query_One("SELECT count(*) FROM mirt_bank_audit WHERE "
                                         "encode(id, 'hex') = '" +
                                         id + "'") != "1";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BankSettlementClass settled = {false, false, 0};
    ASSERT_TRUE(store->Settle_Next("victim", &settled));
    EXPECT_TRUE(settled.Deposit);
    EXPECT_TRUE(settled.Recorded);
    EXPECT_EQ(300, settled.Amount);
    EXPECT_EQ(0, store->Get_Open_Count());
    EXPECT_FALSE(store->Settle_Next("victim", &settled)) << "settled twice";
    EXPECT_EQ(800, Balance(*store, "victim"));
    EXPECT_EQ("800", Query_One("SELECT sum(amount) FROM mirt_bank_audit WHERE key = 'victim'"));
    EXPECT_EQ("t", Query_One("SELECT recorded FROM mirt_bank_settlements WHERE encode(id, 'hex') "
                             "= '" +
                             id + "'"));
    std::string file = testing_support::Read_File(Unsettled());
    EXPECT_NE(std::string::npos, file.find("settled\t" + id + "\trecorded\n")) << file;
}

TEST_F(PostgresStoreTest,
       AListedTransactionThatNeverCommittedIsSettledAtTheNextStartAndCanNeverLand) {
    auto first = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*first)) << first->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*first, "k", 100));
    first.reset();
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string other = "fedcba9876543210fedcba9876543210";
    Write_File(Unsettled(), Entry_Line(id, "k", -40) + Entry_Line(other, "k", 5) + "settled\t" +
                                other + "\tnot recorded\n" + "a line nobody wrote\n");

    auto store = Make_Store("s1");
    EXPECT_EQ(1, store->Get_Open_Count()) << "the settled entry is not open";
    EXPECT_TRUE(reports_.Any_Contains("1 lines of mirt_bank.unsettled cannot be read"));
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    BankSettlementClass settled = {true, true, 0};
    EXPECT_FALSE(store->Settle_Next("someone else", &settled));
    ASSERT_TRUE(store->Settle_Next("k", &settled));
    EXPECT_FALSE(settled.Deposit);
    EXPECT_FALSE(settled.Recorded);
    EXPECT_EQ(40, settled.Amount);
    EXPECT_EQ(100, Balance(*store, "k"));
    EXPECT_EQ("100", Query_One("SELECT sum(amount) FROM mirt_bank_audit WHERE key = 'k'"));
    // The marker holds the id: the transaction's own audit row can never go in.
    std::vector<std::string> rows;
    std::string error;
    EXPECT_FALSE(server->Execute(Database_Name(),
                                 "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) "
                                 "VALUES (decode('" +
                                     id + "', 'hex'), 's1', 'k', -40, 60)",
                                 &rows, &error));
    EXPECT_NE(std::string::npos, error.find("duplicate key")) << error;

    // The file only grew, and a new start finds nothing open.
    std::string file = testing_support::Read_File(Unsettled());
    EXPECT_EQ(0u, file.find(Entry_Line(id, "k", -40)));
    EXPECT_NE(std::string::npos, file.find("settled\t" + id + "\tnot recorded\n"));
    store.reset();
    EXPECT_EQ(0, Make_Store("s1")->Get_Open_Count());
}

TEST_F(PostgresStoreTest, OnlyTheFirstSettlerMovesAndAServerDeliversItsOwnSettlementAfterACrash) {
    const std::string id = "00112233445566778899aabbccddeeff";
    TempDir other_dir;
    std::string other_file = other_dir.File(BANK_UNSETTLED_FILE);
    Write_File(Unsettled(), Entry_Line(id, "k", 25));
    Write_File(other_file, Entry_Line(id, "k", 25));
    auto store = Make_Store("s1");
    PostgresStoreClass other(Database_Connection().c_str(), "s2", other_file.c_str(), 1000,
                             &Reports::Add, &reports_);
    other.Set_Directory_Identity(testing_support::Identity_Named("s2"));
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_TRUE(Comes_Up(other)) << other.Get_Reason();
    BankSettlementClass settled = {false, true, 0};
    ASSERT_TRUE(store->Settle_Next("k", &settled));
    EXPECT_TRUE(settled.Deposit);
    EXPECT_FALSE(settled.Recorded);
    EXPECT_FALSE(other.Settle_Next("k", &settled)) << "a second settler moved credits";
    EXPECT_EQ(0, other.Get_Open_Count());
    EXPECT_TRUE(reports_.Any_Contains("was settled by another settler"));
    EXPECT_NE(std::string::npos,
              testing_support::Read_File(other_file).find("settled\t" + id + "\tnot recorded\n"));

    // s1 settled a second id and stopped before its settled line: the next
    // start delivers that settlement, once.
    const std::string crashed = "ffeeddccbbaa99887766554433221100";
    Query("INSERT INTO mirt_bank_settlements (id, settler, recorded) VALUES (decode('" + crashed +
          "', 'hex'), 's1', true)");
    Write_File(Unsettled(), Entry_Line(crashed, "k", -7));
    store.reset();
    store = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_TRUE(store->Settle_Next("k", &settled));
    EXPECT_FALSE(settled.Deposit);
    EXPECT_TRUE(settled.Recorded);
    EXPECT_EQ(7, settled.Amount);
    EXPECT_FALSE(store->Settle_Next("k", &settled));
}

TEST_F(PostgresStoreTest, AVersionOneSchemaIsUpgradedInPlaceKeepingItsAccounts) {
    for (const std::string& sql : testing_support::Old_Schema_Sql(1)) Query(sql);
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('old', 'Old', 12)");
    auto store = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION),
              Query_One("SELECT version FROM mirt_bank_schema"));
    EXPECT_EQ(12, Balance(*store, "old"));
    Write_File(Unsettled(), Entry_Line("0123456789abcdef0123456789abcdef", "old", 3));
    auto reopened = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*reopened)) << reopened->Get_Reason();
    BankSettlementClass settled = {false, true, 0};
    EXPECT_TRUE(reopened->Settle_Next("old", &settled));
    EXPECT_FALSE(settled.Recorded);
}

}  // namespace

namespace {

TEST_F(PostgresStoreTest, AVersionTwoSchemaGainsTheOperatorColumnsKeepingItsRows) {
    for (const std::string& sql : testing_support::Old_Schema_Sql(2)) Query(sql);
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('old', 'Old', 12)");
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x000102030405060708090a0b0c0d0e0f', 's0', 'old', 12, 12)");
    auto store = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION),
              Query_One("SELECT version FROM mirt_bank_schema"));
    EXPECT_EQ("1", Query_One("SELECT count(*) FROM mirt_bank_audit"
                             " WHERE reason IS NULL AND os_user IS NULL"));
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_imports"));
    EXPECT_EQ(12, Balance(*store, "old"));
}

TEST_F(PostgresStoreTest, AVersionThreeSchemaGainsTheImportsTableKeepingItsRows) {
    // A version 3 schema as the build before made it: everything but the
    // imported files.
    auto first = Make_Store("s1");
    ASSERT_TRUE(first->Is_Available()) << first->Get_Reason();
    first.reset();
    Query("DROP TABLE mirt_bank_imports");
    Query("ALTER TABLE mirt_bank_audit DROP COLUMN server_path");
    Query("ALTER TABLE mirt_bank_settlements DROP COLUMN token, DROP COLUMN settler_path");
    Query("UPDATE mirt_bank_schema SET version = 3");
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('old', 'Old', 12)");
    auto store = Make_Store("s1");
    ASSERT_TRUE(store->Is_Available()) << store->Get_Reason();
    EXPECT_EQ(POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION),
              Query_One("SELECT version FROM mirt_bank_schema"));
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_imports"));
    EXPECT_EQ(12, Balance(*store, "old"));
}

// A version 4 schema, as the build before made it, with a row in every
// table: the upgrade adds the identity's columns in the same transaction and
// keeps every row as it was (the new columns null in them).
TEST_F(PostgresStoreTest, AVersionFourSchemaGainsTheIdentityColumnsKeepingEveryRow) {
    for (const std::string& sql : testing_support::Old_Schema_Sql(4)) Query(sql);
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('old', 'Old', 12)");
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, reason, os_user) VALUES"
        " ('\\x000102030405060708090a0b0c0d0e0f', '/srv/a/', 'old', 12, 12, NULL, NULL),"
        " ('\\x100102030405060708090a0b0c0d0e0f', 'bank-admin', 'old', 0, NULL, 'why', 'op')");
    Query("INSERT INTO mirt_bank_settlements (id, settler, recorded) VALUES"
          " ('\\x100102030405060708090a0b0c0d0e0f', '/srv/a/', false)");
    Query("INSERT INTO mirt_bank_emptied (server, key) VALUES ('/srv/a/', 'old')");
    Query("INSERT INTO mirt_bank_imports (digest, path, accounts, credits) VALUES"
          " (decode(repeat('ab', 32), 'hex'), '/imp/', 1, 12)");
    const std::vector<std::string> tables = {
        "SELECT id::text || key::text || name::text || balance FROM mirt_bank_accounts",
        "SELECT id::text || server::text || key::text || amount || coalesce(balance::text, '-')"
        " || at || coalesce(reason::text, '-') || coalesce(os_user::text, '-')"
        " FROM mirt_bank_audit ORDER BY id",
        "SELECT id::text || settler::text || recorded || at FROM mirt_bank_settlements",
        "SELECT server::text || key::text FROM mirt_bank_emptied",
        "SELECT digest::text || path::text || accounts || credits || at FROM mirt_bank_imports"};
    std::vector<std::vector<std::string>> before;
    for (const std::string& sql : tables) before.push_back(Query(sql));

    auto store = Make_Store("s1");
    ASSERT_TRUE(store->Is_Available()) << store->Get_Reason();
    EXPECT_EQ("5", Query_One("SELECT version FROM mirt_bank_schema"));
    for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(before[i], Query(tables[i])) << tables[i];
    EXPECT_EQ("2", Query_One("SELECT count(*) FROM mirt_bank_audit WHERE server_path IS NULL"));
    EXPECT_EQ("1", Query_One("SELECT count(*) FROM mirt_bank_settlements"
                             " WHERE token IS NULL AND settler_path IS NULL"));
    EXPECT_EQ(12, Balance(*store, "old"));
}

// A settlement row is the store's own only when its own unsettled file
// recorded the row's token: a store with the same identity and path but
// another file (a copy that made its own attempt) pays nothing, while the
// file's own store, started again under another path, pays.
TEST_F(PostgresStoreTest, ASettlementIsOwnOnlyByATokenItsOwnFileRecorded) {
    const std::string id = "8899aabbccddeeff0011223344556677";
    Write_File(Unsettled(), Entry_Line(id, "k", 25));
    TempDir copy_dir;
    const std::string copy_file = copy_dir.File(BANK_UNSETTLED_FILE);
    Write_File(copy_file, Entry_Line(id, "k", 25));
    auto store = Make_Store("s1");
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    BankSettlementClass settled = {false, true, 0};
    ASSERT_TRUE(store->Settle_Next("k", &settled));
    store.reset();
    // Its settled line lost, as in a crash right after the settlement.
    std::string file = testing_support::Read_File(Unsettled());
    const size_t cut = file.find("settled\t");
    ASSERT_NE(cut, std::string::npos) << file;
    ASSERT_NE(file.find("settling\t" + id + "\t"), std::string::npos) << file;
    testing_support::Write_File(Unsettled(), file.substr(0, cut));

    PostgresStoreClass copy(Database_Connection().c_str(), "s1", copy_file.c_str(), 1000,
                            &Reports::Add, &reports_);
    copy.Set_Directory_Identity(testing_support::Identity_Named("s1"));
    ASSERT_TRUE(Comes_Up(copy)) << copy.Get_Reason();
    EXPECT_FALSE(copy.Settle_Next("k", &settled)) << "a copy took another's settlement";
    EXPECT_EQ(0, copy.Get_Open_Count());

    PostgresStoreClass moved(Database_Connection().c_str(), "/elsewhere/s1/",
                             Unsettled().c_str(), 1000, &Reports::Add, &reports_);
    moved.Set_Directory_Identity(testing_support::Identity_Named("s1"));
    ASSERT_TRUE(Comes_Up(moved)) << moved.Get_Reason();
    ASSERT_TRUE(moved.Settle_Next("k", &settled))
        << ::testing::PrintToString(reports_.lines) << testing_support::Read_File(Unsettled());
    EXPECT_TRUE(settled.Deposit);
    EXPECT_FALSE(settled.Recorded);
    EXPECT_EQ(25, settled.Amount);
}

// Nothing is served, and nothing written, before the identity is known.
TEST_F(PostgresStoreTest, NothingIsServedBeforeTheIdentity) {
    Load_Schema();
    PostgresStoreClass store(Database_Connection().c_str(), "s1", Unsettled().c_str(), 1000,
                             &Reports::Add, &reports_);
    EXPECT_FALSE(store.Is_Available());
    EXPECT_NE(std::string::npos, std::string(store.Get_Reason()).find("identity"));
    store.Set_Directory_Identity(testing_support::Identity_Named("s1"));
    EXPECT_TRUE(Comes_Up(store)) << store.Get_Reason();
}

}  // namespace

namespace {

// One blocking connection of the test's own that holds what it is told to
// (an advisory lock in an open transaction) until Release.
class TestConnection {
public:
    explicit TestConnection(const std::string& connection) {
        const char* reason = "";
        pq_.reset(LibpqClass::Load(&reason));
        if (!pq_) return;
        const char* keywords[] = {"dbname", nullptr};
        const char* values[] = {connection.c_str(), nullptr};
        connection_ = pq_->PQconnectdbParams(keywords, values, 1);
    }
    ~TestConnection() {
        if (connection_ != nullptr) pq_->PQfinish(connection_);
    }
    bool Run(const char* sql) {
        if (connection_ == nullptr) return false;
        PqResult* result = pq_->PQexec(connection_, sql);
        int status = result != nullptr ? pq_->PQresultStatus(result) : -1;
        if (result != nullptr) pq_->PQclear(result);
        return status == LIBPQ_COMMAND_OK || status == LIBPQ_TUPLES_OK;
    }

private:
    std::unique_ptr<LibpqClass> pq_;
    PqConnection* connection_ = nullptr;
};

// A connection's set-up reads the version under the schema lock: shared, so
// that any number of servers connect at once, and never while an upgrade
// (which takes it exclusive) is under way.
TEST_F(PostgresStoreTest, TheSetUpTakesTheSchemaLockSharedAndWaitsOutAnExclusiveHolder) {
    Load_Schema();
    {
        TestConnection reader(Database_Connection());
        ASSERT_TRUE(reader.Run("BEGIN") && reader.Run(POSTGRES_SCHEMA_SHARED_LOCK_SQL));
        auto store = Make_Store("s1");
        EXPECT_TRUE(Comes_Up(*store)) << "a shared holder kept a set-up out: "
                                      << store->Get_Reason();
    }
    TestConnection upgrader(Database_Connection());
    ASSERT_TRUE(upgrader.Run("BEGIN") && upgrader.Run(POSTGRES_SCHEMA_LOCK_SQL));
    auto store = Make_Store("s2");
    // Each attempt waits for the lock up to lock_timeout (half the deadline)
    // and fails; the store stays down while the lock is held.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(store->Is_Available());
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    EXPECT_FALSE(store->Is_Available()) << "set up while the schema lock was held exclusive";
    ASSERT_TRUE(upgrader.Run("ROLLBACK"));
    EXPECT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    EXPECT_EQ(BANK_STORE_DONE, Move(*store, "k", 4));
}

// A connection never creates the schema (that is a load's or bank-admin's
// work, off the game's deadline): without one the store is not available,
// says so once, and comes up at the first attempt after a load made it.
TEST_F(PostgresStoreTest, AConnectionWithoutASchemaWaitsForALoadToMakeIt) {
    PostgresStoreClass store(Database_Connection().c_str(), "s", Unsettled().c_str(),
                             1000, &Reports::Add, &reports_);
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    EXPECT_FALSE(store.Is_Available());
    EXPECT_NE(std::string::npos, std::string(store.Get_Reason()).find("bank-admin init"))
        << store.Get_Reason();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(store.Is_Available());
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'mirt_bank%'"))
        << "a connection created tables";
    ASSERT_EQ(1u, reports_.lines.size()) << ::testing::PrintToString(reports_.lines);
    EXPECT_NE(std::string::npos, reports_.lines[0].find("holds no bank schema"));
    Load_Schema();
    ASSERT_EQ(1u, load_reports_.lines.size()) << ::testing::PrintToString(load_reports_.lines);
    EXPECT_EQ("Mirt Bank: the bank schema (version " POSTGRES_NUMBER_TEXT(
                  POSTGRES_SCHEMA_VERSION) ") was created in the database.\n",
              load_reports_.lines[0]);
    EXPECT_TRUE(Comes_Up(store)) << store.Get_Reason();
    EXPECT_TRUE(reports_.Any_Contains("the database is back"));
    EXPECT_EQ(BANK_STORE_DONE, Move(store, "k", 4));
}

// What each transaction of the store runs under, read inside it by the
// database: the deadline's timeouts and the message level, set after BEGIN.
TEST_F(PostgresStoreTest, EachTransactionRunsUnderTheStoresOwnSettings) {
    Load_Schema();
    for (const std::string& sql : testing_support::Settings_Probe_Sql()) Query(sql);
    auto store = Make_Store("s1", 1000);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "k", 5));
    ASSERT_EQ(BANK_STORE_DONE, Move(*store, "k", 6));
    EXPECT_EQ(Query(testing_support::Seen_Settings_Sql()),
              std::vector<std::string>(2, "mirt_bank 500ms 1s 10s error"));
    // The same store at another deadline carries its own values.
    auto fast = Make_Store("s2", 300);
    ASSERT_TRUE(Comes_Up(*fast)) << fast->Get_Reason();
    ASSERT_EQ(BANK_STORE_DONE, Move(*fast, "k", 1));
    EXPECT_EQ(Query(std::string(testing_support::Seen_Settings_Sql()) +
                    " WHERE statement_timeout = '300ms'"),
              std::vector<std::string>{"mirt_bank 150ms 300ms 3s error"});
}

// The database's warnings (here a trigger of the operator's, which lowers the
// message level for itself) reach the console through the store's report,
// once each, on one line; its notices are dropped; neither reaches the game
// server's standard error, where libpq's default would print both.
TEST_F(PostgresStoreTest, DatabaseWarningsAreReportedAndNoticesDroppedNeverOnStandardError) {
    Load_Schema();
    Query("CREATE FUNCTION warn_on_audit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
          " PERFORM set_config('client_min_messages', 'notice', true);"
          " RAISE WARNING E'audit archive nearly full\\nsee the archive recipe';"
          " RAISE NOTICE 'routine notice';"
          " RETURN NEW; END $$");
    Query("CREATE TRIGGER warn_on_audit AFTER INSERT ON mirt_bank_audit"
          " FOR EACH ROW EXECUTE FUNCTION warn_on_audit()");
    auto store = Make_Store("s1", 1000);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    testing::internal::CaptureStderr();
    const BankStoreResult moved = Move(*store, "k", 5);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(BANK_STORE_DONE, moved);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(std::count(reports_.lines.begin(), reports_.lines.end(),
                         "Mirt Bank: the database warns: audit archive nearly full; see the "
                         "archive recipe.\n"),
              1)
        << testing::PrintToString(reports_.lines);
    for (const std::string& line : reports_.lines)
        EXPECT_EQ(line.find("routine notice"), std::string::npos) << line;
}

// 64 servers loading at once on a fresh database, at the default deadline:
// one load creates the schema, every store comes up and serves.
TEST_F(PostgresStoreTest, SixtyFourStoresLoadingAtOnceOnAFreshDatabaseAllServe) {
    const int stores = 64;
    std::mutex mutex;
    std::vector<std::string> lines;
    struct Collected {
        std::mutex* mutex;
        std::vector<std::string>* lines;
        static void Add(void* context, const char* line) {
            Collected* collected = static_cast<Collected*>(context);
            std::lock_guard<std::mutex> hold(*collected->mutex);
            collected->lines->push_back(line);
        }
    } collected{&mutex, &lines};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> serving{0};
    std::vector<std::string> why(stores);
    // Generous: 64 connections and a creation on a busy 2-core machine, with
    // a second between a failed store's attempts; a fault shows as a store
    // that never serves, not as a slow one.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
    auto load_and_serve = [&](int number) {
        const std::string name = "server-" + std::to_string(number);
        const std::string unsettled = scratch_.File(name + ".unsettled");
        const std::string connection = Database_Connection();
        ++ready;
        while (!go) std::this_thread::yield();
        PostgresStoreClass store(connection.c_str(), name.c_str(), unsettled.c_str(), 0,
                                 &Collected::Add, &collected);
        store.Set_Directory_Identity(testing_support::Identity_Named(name));
        store.Prepare_Schema();
        while (Clock::now() < give_up) {
            if (store.Is_Available() && Move(store, "key-" + name, 1) == BANK_STORE_DONE) {
                ++serving;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why[number] = store.Get_Reason();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < stores; ++i) threads.emplace_back(load_and_serve, i);
    while (ready < stores) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& thread : threads) thread.join();
    const long long took = Milliseconds_Since(start);
    std::printf("%d stores loaded at once on a fresh database, all serving after %lld ms\n",
                serving.load(), took);
    RecordProperty("all_serving_ms", static_cast<int>(took));
    EXPECT_EQ(stores, serving.load()) << ::testing::PrintToString(why);
    int created = 0;
    for (const std::string& line : lines)
        if (line.find("was created in the database") != std::string::npos) ++created;
    EXPECT_EQ(1, created) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::to_string(stores), Query_One("SELECT count(*) FROM mirt_bank_accounts"));
}

}  // namespace
