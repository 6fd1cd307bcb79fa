// SQLite on the same data: the same transactions, a load that reads every
// row, a save that writes every balance back and commits, a purge that
// deletes the empty rows.
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchmarks.h"
#include "bench/sqlite_store.h"
#include "bench/workspace.h"
#include "ledger/bank_teller.h"
#include "server/stand_in_host.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

const float LIMIT = 3000.0f;
const float CREDITS = 1000.0f;

// The open database of one size, kept across the benchmark's repeated calls.
struct SqliteState {
    size_t size = 0;
    std::unique_ptr<SqliteStore> store;
};
SqliteState state_of_size;

// Opens the database on first use or when the size changes, and otherwise returns the one already
// open. The reference is valid until a call with another size or Release_Sqlite_State.
SqliteStore& Store_For(size_t size) {
    if (!state_of_size.store || state_of_size.size != size) {
        // The old database is closed before the next one opens. The size is stored last, so if
        // opening throws, the store is empty and the next call tries again.
        state_of_size.store.reset();
        state_of_size.store = std::make_unique<SqliteStore>(Workspace::Get().For(size).Database());
        state_of_size.size = size;
    }
    return *state_of_size.store;
}

// The same players and amounts as the ledger's run, through the ledger's
// own rules (BankTellerClass) with SQLite as the store.
void Sqlite_Transaction(benchmark::State& state, size_t size) {
    // An exception ends up as an error on this benchmark instead of leaving the function, so the
    // remaining benchmarks can still run.
    try {
        const std::vector<Account>& accounts = Workspace::Get().For(size).Accounts();
        SqliteStore& store = Store_For(size);
        // The host's players are this run's alone.
        Release_Ledger_State();
        standin::Host& host = standin::Host::Get();
        host.Reset();
        std::vector<standin::Player*> players;
        for (size_t id = 1; id <= TransactionRound::PLAYERS; ++id) {
            host.Add_Player(static_cast<int>(id), std::string(32, '0'), CREDITS,
                            "player" + std::to_string(id));
            // Host ids start at 1 while this vector starts at 0, so the player with id 1 is
            // players[0].
            players.push_back(host.Find_Player(static_cast<int>(id)));
        }
        TransactionRound round(size * 7 + 1);
        // Gives the players the keys of the accounts just dealt. It must follow each Deal, or the
        // players would still act on the accounts of the previous round.
        auto seat = [&] {
            for (size_t player = 0; player < TransactionRound::PLAYERS; ++player) {
                players[player]->serial = accounts[round.Account_Of(player)].key;
            }
        };
        round.Deal(accounts);
        seat();
        BankTellerClass teller(store, LIMIT);
        size_t done = 0;
        size_t refused = 0;
        for (auto _ : state) {
            // Players take turns. When the count returns to 0 a full round is over, and the next
            // one is checked and dealt with the clock paused; done != 0 leaves out the very first
            // pass, which was dealt above.
            const size_t player = done % TransactionRound::PLAYERS;
            if (player == 0 && done != 0) {
                state.PauseTiming();
                // A withdrawal and a deposit are expected to leave four pages per player together.
                // A round with any other number adds one to refused.
                refused += host.All_Pages().size() != 4 * TransactionRound::PLAYERS;
                host.Clear_Records();
                round.Deal(accounts);
                seat();
                state.ResumeTiming();
            }
            cPlayer* who = players[player]->object.get();
            const float amount = round.Amount_Of(player);
            // The same amount goes out and comes back in, so the balance and the credits should
            // end where they began. The checks after the loop rely on this.
            teller.Withdraw(who, amount);
            teller.Deposit(who, amount);
            ++done;
        }
        // The last round may be partial, so its pages are checked by how they begin and not by
        // their number.
        for (const standin::Page& page : host.All_Pages()) {
            refused += page.text.rfind("Your withdrawal of ", 0) != 0 &&
                       page.text.rfind("Your deposit of ", 0) != 0 &&
                       page.text.rfind("Your new account balance", 0) != 0;
        }
        host.Clear_Records();
        if (refused != 0) {
            state.SkipWithError("a transaction was refused (SQLite)");
            return;
        }
        // Compares the accounts of the last round dealt with the balances loaded from the
        // workspace.
        for (size_t player = 0; player < TransactionRound::PLAYERS; ++player) {
            const Account& account = accounts[round.Account_Of(player)];
            if (store.Balance_Of(account.key) != account.balance) {
                state.SkipWithError("a round changed a balance in SQLite");
                return;
            }
            if (players[player]->object->Get_Money() != CREDITS) {
                state.SkipWithError("a round changed the credits (SQLite)");
                return;
            }
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Times complete saves and reports the commit part separately. The balance check afterwards looks
// at the last account alone and needs at least one account.
void Sqlite_Save(benchmark::State& state, size_t size) {
    try {
        const std::vector<Account>& accounts = Workspace::Get().For(size).Accounts();
        SqliteStore& store = Store_For(size);
        double commits = 0;
        IterationTimes times;
        int offset = 0;
        for (auto _ : state) {
            // Every save changes every row: one more credit, then back.
            offset = 1 - offset;
            double commit = 0;
            times.Start();
            store.Update_All(accounts, offset, &commit);
            times.Stop(state);
            commits += commit;
        }
        times.Report(state);
        // Mean commit time per save in milliseconds: 0.05 s over 10 saves gives 5.
        state.counters["commit_ms"] =
            benchmark::Counter(commits * 1e3 / static_cast<double>(state.iterations()));
        const Account& last = accounts.back();
        // Left one credit up after an odd number of saves; nothing reads the
        // balances of this database after the save.
        if (store.Balance_Of(last.key) != last.balance + offset) {
            state.SkipWithError("SQLite saved a wrong balance");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Deleting uses up the empty rows, so the work is done on a copy and the original stays as it was
// for the next iteration.
void Sqlite_Purge(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::string original = data.Half_Empty_Database();
        const std::string copy = data.Folder() + "/purge-run.db";
        int deleted = 0;
        IterationTimes times;
        for (auto _ : state) {
            // A fresh half-empty table every time; copying it is not timed.
            fs::remove(copy + "-wal");
            // Log files left by an earlier copy must not be paired with the new one. Removing a
            // file that does not exist is no error.
            fs::remove(copy + "-shm");
            fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
            // Lives for one iteration, so the copy is closed before the next iteration replaces
            // the file. Opening and closing fall outside the timed part.
            SqliteStore store(copy);
            times.Start();
            deleted = store.Delete_Empty();
            times.Stop(state);
        }
        times.Report(state);
        // Checks the count of the last iteration.
        if (static_cast<size_t>(deleted) != data.Empty_Count()) {
            state.SkipWithError("SQLite deleted a wrong number of rows");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

// The lambda captures the size by value because it runs long after this function has returned.
void Register_Sqlite_Benchmarks(size_t size, Results& results) {
    benchmark::RegisterBenchmark(
        Benchmark_Name(results, Operation::TRANSACTION, Store::SQLITE, size).c_str(),
        [size](benchmark::State& state) { Sqlite_Transaction(state, size); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    Register_Child_Load_Benchmark(Store::SQLITE, size, results);
    Register_Bulk_Benchmark(Operation::SAVE, Store::SQLITE, size, results, Sqlite_Save);
    Register_Bulk_Benchmark(Operation::PURGE, Store::SQLITE, size, results, Sqlite_Purge);
}

// The size stays set, but Store_For looks at the pointer first and reopens the database when
// needed.
void Release_Sqlite_State() { state_of_size.store.reset(); }

// The time covers opening the database, preparing its statements and reading all rows, but not
// closing it.
TimedLoad Sqlite_Timed_Load(const std::string& database) {
    // Static, so the loaded rows stay in memory after the return.
    static std::vector<Account> held;
    const auto start = std::chrono::steady_clock::now();
    SqliteStore store(database);
    held = store.Read_All();
    TimedLoad load;
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    load.accounts = held.size();
    return load;
}

}  // namespace bench
