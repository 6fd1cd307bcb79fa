// The ledger under test, driven as the plug-in drives it: through the
// stand-in host, with players the host knows and the data file on disk.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/io_floor.h"
#include "bench/workspace.h"
#include "ledger/bank_list.h"
#include "server/stand_in_host.h"

namespace bench {

namespace {

const float CREDITS = 1000.0f;

double Seconds_Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// These rows time the store and its data file alone; the journal's cost has
// rows of its own (journaled_ledger_benchmarks.cpp), so its hooks come off.
BankListClass* Without_Journal(BankListClass* ledger) {
    if (ledger != nullptr) {
        ledger->Get_Accounts().Set_Hook(nullptr);
        ledger->Get_File().Set_Hook(nullptr);
    }
    return ledger;
}

// A ledger built in the folder holding the empty data file starts with no
// accounts; pointing Path elsewhere and clearing Stamp makes the next Load
// a cold one.
BankListClass* New_Empty_Ledger(SizeData& data) {
    standin::Host::Get().Set_Data_Directory(data.Empty_Folder());
    return Without_Journal(new BankListClass(BankReportClass()));
}

// Empties the ledger by loading the empty data file, then deletes it, so its
// closing save writes nothing but that empty file. False when the ledger did
// not empty (its save then went to the empty file; later runs would see it).
bool Dispose(BankListClass* ledger, SizeData& data) {
    ledger->Get_File().Path = Data_File(data.Empty_Folder()).c_str();
    ledger->Get_File().Stamp = 0;
    ledger->Load();
    const bool emptied = ledger->Get_Account_Count() == 0;
    delete ledger;
    return emptied;
}

bool Holds(BankListClass& ledger, const Account& account) {
    BankAccountClass* found = ledger.Find_Account(account.key.c_str());
    char text[CREDITS_TEXT_SIZE];
    return found && std::to_string(account.balance) == found->Get_Balance_Text(text) &&
           account.name == found->Name.Peek_Buffer();
}

// True when pages hold exactly what count withdrawals, each followed by a
// deposit, page when both go through in full.
bool Went_Through(const std::vector<standin::Page>& pages, size_t count) {
    static const char* const EXPECTED[] = {"Your withdrawal of ", "Your new account balance",
                                            "Your deposit of ", "Your new account balance"};
    if (pages.size() != 4 * count) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].text.rfind(EXPECTED[i % 4], 0) != 0) return false;
    }
    return true;
}

// The ledger of the transaction and save runs: loaded from the work copy of
// the data file, with a pool of players in the host. Kept across the
// benchmark's repeated calls.
struct LedgerState {
    size_t size = 0;
    BankListClass* ledger = nullptr;
    std::vector<standin::Player*> players;
};
LedgerState state_of_size;

LedgerState& Ledger_For(size_t size) {
    if (state_of_size.ledger && state_of_size.size == size) return state_of_size;
    Release_Ledger_State();
    SizeData& data = Workspace::Get().For(size);
    standin::Host& host = standin::Host::Get();
    host.Reset();
    host.Set_Data_Directory(data.Work_Folder());
    state_of_size.ledger = Without_Journal(new BankListClass(BankReportClass()));
    if (!state_of_size.ledger) throw std::runtime_error("no memory for the ledger");
    state_of_size.size = size;
    const std::vector<Account>& accounts = data.Accounts();
    BankListClass& ledger = *state_of_size.ledger;
    if (static_cast<size_t>(ledger.Get_Account_Count()) != size ||
        !Holds(ledger, accounts.front()) || !Holds(ledger, accounts[size / 2]) ||
        !Holds(ledger, accounts.back())) {
        throw std::runtime_error("the ledger loaded other accounts than the file holds");
    }
    for (size_t id = 1; id <= TransactionRound::PLAYERS; ++id) {
        host.Add_Player(static_cast<int>(id), std::string(32, '0'), CREDITS,
                        "player" + std::to_string(id));
    }
    for (size_t id = 1; id <= TransactionRound::PLAYERS; ++id) {
        state_of_size.players.push_back(host.Find_Player(static_cast<int>(id)));
    }
    return state_of_size;
}

void Seat_Players(LedgerState& state, const TransactionRound& round,
                  const std::vector<Account>& accounts) {
    for (size_t player = 0; player < TransactionRound::PLAYERS; ++player) {
        state.players[player]->serial = accounts[round.Account_Of(player)].key;
    }
}

void Ledger_Transaction(benchmark::State& state, size_t size) {
    try {
        const std::vector<Account>& accounts = Workspace::Get().For(size).Accounts();
        LedgerState& ledger = Ledger_For(size);
        standin::Host& host = standin::Host::Get();
        TransactionRound round(size * 7 + 1);  // the accounts SQLite is dealt
        round.Deal(accounts);
        Seat_Players(ledger, round, accounts);
        size_t done = 0;
        for (auto _ : state) {
            const size_t player = done % TransactionRound::PLAYERS;
            if (player == 0 && done != 0) {
                state.PauseTiming();
                host.Clear_Records();
                round.Deal(accounts);
                Seat_Players(ledger, round, accounts);
                state.ResumeTiming();
            }
            cPlayer* who = ledger.players[player]->object.get();
            const float amount = round.Amount_Of(player);
            ledger.ledger->Withdraw(who, amount);
            ledger.ledger->Deposit(who, amount);
            ++done;
        }
        // Refusals would leave balances and credits as they were too: the
        // pages of the last round show that every transaction went through.
        const size_t last_round = done == 0 ? 0 : (done - 1) % TransactionRound::PLAYERS + 1;
        if (!Went_Through(host.All_Pages(), last_round)) {
            state.SkipWithError("a transaction was refused");
            return;
        }
        host.Clear_Records();
        for (size_t player = 0; player < TransactionRound::PLAYERS; ++player) {
            if (!Holds(*ledger.ledger, accounts[round.Account_Of(player)])) {
                state.SkipWithError("a round changed a balance in the ledger");
                return;
            }
            if (ledger.players[player]->object->Get_Money() != CREDITS) {
                state.SkipWithError("a round changed a player's credits");
                return;
            }
        }
        if (static_cast<size_t>(ledger.ledger->Get_Account_Count()) != size) {
            state.SkipWithError("a round opened or lost an account");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Ledger_Save(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        LedgerState& ledger = Ledger_For(size);
        IterationTimes times;
        for (auto _ : state) {
            times.Start();
            ledger.ledger->Save();
            times.Stop(state);
        }
        times.Report(state);
        if (Read_Whole_File(Data_File(data.Work_Folder())) != data.File_Bytes()) {
            state.SkipWithError("the ledger saved other bytes than it loaded");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

void Ledger_Purge(benchmark::State& state, size_t size) {
    try {
        Release_Ledger_State();
        SizeData& data = Workspace::Get().For(size);
        const std::vector<Account>& accounts = data.Half_Empty_Accounts();
        const std::string file = Data_File(data.Purge_Folder());
        BankListClass* ledger = New_Empty_Ledger(data);
        if (!ledger) throw std::runtime_error("no memory for the ledger");
        bool loaded = true;
        IterationTimes times;
        for (auto _ : state) {
            // A fresh half-empty ledger every time; loading it is not timed.
            ledger->Get_File().Path = file.c_str();
            ledger->Get_File().Stamp = 0;
            ledger->Load();
            loaded = loaded && static_cast<size_t>(ledger->Get_Account_Count()) == size;
            times.Start();
            ledger->Purge_Empty();
            times.Stop(state);
        }
        times.Report(state);
        // What stays is every account that held credits, in list order.
        bool kept = loaded;
        int at = 0;
        for (const Account& account : accounts) {
            if (account.balance == 0 || !kept) continue;
            BankAccountClass* left = ledger->Get_Account(at++);
            kept = left && account.key == left->Key.Peek_Buffer();
        }
        kept = kept && at == ledger->Get_Account_Count();
        if (!Dispose(ledger, data)) {
            state.SkipWithError("the ledger did not empty");
        } else if (!loaded) {
            state.SkipWithError("the ledger loaded a wrong number of accounts");
        } else if (!kept) {
            state.SkipWithError("the purge kept other accounts or changed their order");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// What a server start and stop does with the data file: a load, then the
// two saves of an unload (the plug-in's, then the ledger's own).
void Ledger_Cycle(benchmark::State& state, size_t size) {
    try {
        Release_Ledger_State();
        SizeData& data = Workspace::Get().For(size);
        const std::string file = Data_File(data.Cycle_Folder());
        const std::string& bytes = data.File_Bytes();
        bool loaded = true;
        bool emptied = true;
        IterationTimes times;
        for (auto _ : state) {
            BankListClass* ledger = New_Empty_Ledger(data);
            if (!ledger) throw std::runtime_error("no memory for the ledger");
            ledger->Get_File().Path = file.c_str();
            ledger->Get_File().Stamp = 0;
            times.Start();
            ledger->Load();
            ledger->Save();
            ledger->Save();
            times.Stop(state);
            loaded = loaded && static_cast<size_t>(ledger->Get_Account_Count()) == size;
            emptied = Dispose(ledger, data) && emptied;
        }
        times.Report(state);
        if (!loaded) {
            state.SkipWithError("the ledger loaded a wrong number of accounts");
        } else if (!emptied) {
            state.SkipWithError("the ledger did not empty");
        } else if (Read_Whole_File(file) != bytes) {
            state.SkipWithError("the ledger saved other bytes than it loaded");
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

void Register_Ledger_Benchmarks(size_t size, Results& results) {
    benchmark::RegisterBenchmark(
        Benchmark_Name(results, Operation::TRANSACTION, Store::LEDGER, size).c_str(),
        [size](benchmark::State& state) { Ledger_Transaction(state, size); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    Register_Child_Load_Benchmark(Store::LEDGER, size, results);
    Register_Bulk_Benchmark(Operation::SAVE, Store::LEDGER, size, results, Ledger_Save);
    Register_Bulk_Benchmark(Operation::PURGE, Store::LEDGER, size, results, Ledger_Purge);
    Register_Bulk_Benchmark(Operation::CYCLE, Store::LEDGER, size, results, Ledger_Cycle);
}

void Release_Ledger_State() {
    if (state_of_size.ledger) {
        // Its closing save rewrites the work copy with the same accounts.
        delete state_of_size.ledger;
        state_of_size.ledger = nullptr;
    }
    state_of_size.players.clear();
    state_of_size.size = 0;
    standin::Host::Get().Reset();
}

TimedLoad Ledger_Timed_Load(const std::string& data_file, const std::string& empty_folder) {
    standin::Host::Get().Set_Data_Directory(empty_folder);
    // Kept until the process ends: the child exits without destroying it,
    // so the data file is not saved over.
    BankListClass* ledger = Without_Journal(new BankListClass(BankReportClass()));
    if (!ledger) throw std::runtime_error("no memory for the ledger");
    ledger->Get_File().Path = data_file.c_str();
    ledger->Get_File().Stamp = 0;
    const auto start = std::chrono::steady_clock::now();
    ledger->Load();
    TimedLoad load;
    load.seconds = Seconds_Since(start);
    load.accounts = static_cast<size_t>(ledger->Get_Account_Count());
    return load;
}

}  // namespace bench
