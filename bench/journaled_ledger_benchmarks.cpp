// The bank with its journal, as the plug-in holds it: one transaction's stall
// on the game thread under each sync policy and without the journal, side by
// side at each ledger size; and a replay of a journal of as many records as
// the ledger has accounts, to set beside loading the data file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/workspace.h"
#include "journal/journal_clock.h"
#include "journal/journal_disk_file.h"
#include "journal/journal_format.h"
#include "ledger/bank_list.h"
#include "ledger/bank_names.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_journal.h"
#include "server/stand_in_host.h"

namespace bench {
namespace {

const float CREDITS = 1000.0f;

struct Policy {
    const char* name;
    int sync;  // the setting's value; unused without the journal
    bool journaled;
};

// The grouped row runs at the default interval when the default is grouped,
// else at 1 s, the interval of the anchor's every-second policy.
const int GROUPED_MS = BANK_JOURNAL_SYNC_DEFAULT > 0 ? BANK_JOURNAL_SYNC_DEFAULT : 1000;

const Policy POLICIES[] = {
    {"none", 0, false},
    {"never", BANK_JOURNAL_SYNC_NEVER, true},
    {"grouped", GROUPED_MS, true},
    {"always", BANK_JOURNAL_SYNC_ALWAYS, true},
};

// Two transactions per iteration (a withdrawal and the deposit that puts it
// back, so a round leaves every balance as it was), each command timed on its
// own for the mean and the 99th percentile of one transaction's stall. The
// benchmark's own time per iteration covers the two.
void Journaled_Transaction(benchmark::State& state, const Policy& policy, size_t size) {
    BankListClass* ledger = nullptr;
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::vector<Account>& accounts = data.Accounts();
        standin::Host& host = standin::Host::Get();
        host.Reset();
        host.Set_Data_Directory(data.Work_Folder());
        std::remove((data.Work_Folder() + "/" + BANK_JOURNAL_FILE).c_str());
        BankSettingsClass settings;
        settings.Journal_Sync = policy.sync;
        ledger = new BankListClass(settings, nullptr, BankReportClass());
        if (static_cast<size_t>(ledger->Get_Account_Count()) != size) {
            throw std::runtime_error("the ledger loaded other accounts than the file holds");
        }
        if (!policy.journaled) ledger->Get_Accounts().Set_Hook(nullptr);
        host.Add_Player(1, accounts[size / 3].key, CREDITS, "player");
        standin::Player* player = host.Find_Player(1);
        cPlayer* who = player->object.get();
        std::vector<double> stalls;
        stalls.reserve(1 << 16);
        size_t done = 0;
        for (auto _ : state) {
            // A different account each time, as players come and go.
            const Account& account = accounts[(done * 7919) % size];
            player->serial = account.key;
            const float amount = static_cast<float>(account.balance > 1 ? account.balance / 2 : 1);
            const auto start = std::chrono::steady_clock::now();
            ledger->Withdraw(who, amount);
            const auto between = std::chrono::steady_clock::now();
            ledger->Deposit(who, amount);
            const auto end = std::chrono::steady_clock::now();
            stalls.push_back(std::chrono::duration<double, std::micro>(between - start).count());
            stalls.push_back(std::chrono::duration<double, std::micro>(end - between).count());
            if ((++done & 1023) == 0) {
                state.PauseTiming();
                host.Clear_Records();
                state.ResumeTiming();
            }
        }
        if (who->Get_Money() != CREDITS) state.SkipWithError("a transaction was refused");
        std::sort(stalls.begin(), stalls.end());
        double sum = 0;
        for (double stall : stalls) sum += stall;
        if (!stalls.empty()) {
            state.counters["mean_us"] = sum / static_cast<double>(stalls.size());
            state.counters["p99_us"] = stalls[stalls.size() * 99 / 100];
            state.counters["max_us"] = stalls.back();
        }
        // Leaves the work copy as it was: the save writes the same bytes, and
        // the journal goes.
        delete ledger;
        ledger = nullptr;
        host.Reset();
        std::remove((data.Work_Folder() + "/" + BANK_JOURNAL_FILE).c_str());
    } catch (const std::exception& error) {
        delete ledger;
        state.SkipWithError(error.what());
    }
}

// Replays a journal of size change records (one per account, each to a new
// balance) over the loaded accounts: read, checked, applied, taken up.
void Journal_Replay(benchmark::State& state, size_t size) {
    try {
        SizeData& data = Workspace::Get().For(size);
        const std::vector<Account>& accounts = data.Accounts();
        standin::Host::Get().Reset();
        RealDiskClass disk;
        LedgerFileClass file(&disk, BankReportClass());
        file.Path = Data_File(data.Work_Folder()).c_str();
        AccountListClass list;
        file.Load(list);
        if (static_cast<size_t>(list.Get_Account_Count()) != size) {
            throw std::runtime_error("the data file did not load");
        }
        const std::string path = data.Work_Folder() + "/replay.journal";
        std::string bytes(JOURNAL_HEADER_FRAME, '\0');
        bytes.resize(Journal_Encode_Header(reinterpret_cast<unsigned char*>(&bytes[0]), 1,
                                           JournalMarkClass()));
        std::string frame;
        for (size_t i = 0; i < size; ++i) {
            const Account& account = accounts[i];
            frame.resize(Journal_Change_Frame_Size(account.key.size(), account.name.size()));
            frame.resize(Journal_Encode_Change(reinterpret_cast<unsigned char*>(&frame[0]), i + 1,
                                               account.key.data(), account.key.size(),
                                               account.name.data(), account.name.size(),
                                               static_cast<int64_t>(account.balance) + 1));
            bytes += frame;
        }
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            if (out) std::fclose(out);
            throw std::runtime_error("the journal cannot be written");
        }
        std::fclose(out);
        JournalDiskFileClass journal_disk(path.c_str());
        JournalSteadyClockClass clock;
        for (auto _ : state) {
            LedgerJournalClass journal(path.c_str(), &journal_disk, &clock,
                                       JournalSyncClass(JOURNAL_SYNC_NEVER, 0), BankReportClass());
            journal.After_Load(list, JournalMarkClass());
            if (!journal.Is_Ready()) {
                state.SkipWithError("the journal was not replayed");
                break;
            }
        }
        BankAccountClass* last = list.Find_Account(accounts.back().key.c_str());
        int64_t balance = 0;
        if (last == nullptr || !last->Get_Balance(&balance) ||
            balance != static_cast<int64_t>(accounts.back().balance) + 1) {
            state.SkipWithError("the replay did not apply the last record");
        }
        state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
        std::remove(path.c_str());
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

}  // namespace

void Register_Journaled_Ledger_Benchmarks(size_t size) {
    for (const Policy& policy : POLICIES) {
        const Policy* chosen = &policy;
        benchmark::RegisterBenchmark(
            ("journaled_transaction/" + std::string(policy.name) + "/" + std::to_string(size))
                .c_str(),
            [chosen, size](benchmark::State& state) {
                Journaled_Transaction(state, *chosen, size);
            })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.5);
    }
    benchmark::RegisterBenchmark(("journal_replay/" + std::to_string(size)).c_str(),
                                 [size](benchmark::State& state) { Journal_Replay(state, size); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
