// Kills the real bank-server with SIGKILL at random moments of a save on a
// large ledger, then checks that the data file is the complete old file or
// the complete new one, and that the next start shows every acknowledged
// balance (the old file with the journal replayed over it, or the new one; a
// leftover temporary file included). BANK_CRASH_TRIALS sets the number of kills
// (default 3), BANK_SEED fixes the draw of the kill times.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ledger/bank_names.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::Write_File;
using Clock = ServerProcess::Clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

const int ACCOUNTS = 200000;
const char TEMPORARY_FILE[] = "mirt_bank.tsv.tmp";
// Generous: a sanitizer build loads and saves the ledger many times slower.
const auto PATIENCE = std::chrono::seconds(120);

// The accounts the session before the save changes: one deposit, one full
// withdrawal (the account goes at the save) and one new account.
const int DEPOSIT_INDEX = 7;
const int WITHDRAW_INDEX = 123456;
const char NEW_KEY[] = "feedc0defeedc0defeedc0defeedc0de";

std::string Key_Of(int index) {
    const unsigned int i = static_cast<unsigned int>(index);
    char key[40];
    snprintf(key, sizeof key, "%08x%08x%08x%08x", i * 2654435761u, ~i, i, i ^ 0x5bd1e995u);
    return key;
}

int Balance_Of(int index) {
    if (index == DEPOSIT_INDEX) return 1200;
    if (index == WITHDRAW_INDEX) return 800;
    return 1 + (index * 7919) % 250000;
}

// The ledger before the save, as the plug-in itself would write it, so that
// a save of it unchanged gives the same bytes.
std::string Old_Ledger() {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(ACCOUNTS) * 60);
    char line[128];
    for (int i = 0; i < ACCOUNTS; ++i) {
        snprintf(line, sizeof line, "Player%06d\t%s\t%d\r\n", i, Key_Of(i).c_str(), Balance_Of(i));
        bytes += line;
    }
    return bytes;
}

// Each player the checks ask about, with the key of its account.
struct Holder {
    int id;
    std::string key;
};

const std::array<Holder, 3>& Holders() {
    static const std::array<Holder, 3> holders = {
        {{1, Key_Of(DEPOSIT_INDEX)}, {2, Key_Of(WITHDRAW_INDEX)}, {3, NEW_KEY}}};
    return holders;
}

// The commands that change the ledger before the save. Player 9, with no
// serial, only carries the markers.
std::string Changes() {
    const auto& h = Holders();
    return "join 9 - 0 Marker\n"
           "join 1 " +
           h[0].key + " 1000 Depositor\n" + "say 1 !bank dp 500\n" + "join 2 " + h[1].key +
           " 0 Withdrawer\n" + "say 2 !bank wd\n" + "join 3 " + h[2].key + " 1000 Newcomer\n" +
           "say 3 !bank dp 250\n";
}

// A marker: once its answer is on standard output, every line sent before it
// has been carried out.
std::string Marker(int sequence) {
    return "credits 9 " + std::to_string(sequence) + "\ncredits 9\n";
}
std::string Marker_Answer(int sequence) { return "credits 9: " + std::to_string(sequence) + ".00"; }

// The balance text of key's line in a data file, nullopt when it has none.
std::optional<std::string> Balance_In(const std::string& bytes, const std::string& key) {
    const std::string field = "\t" + key + "\t";
    const size_t at = bytes.find(field);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + field.size();
    return bytes.substr(start, bytes.find('\r', start) - start);
}

// The first offset where two byte strings differ, for failure messages.
size_t First_Difference(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common && a[i] == b[i]) ++i;
    return i;
}

int Env_Int(const char* name, int fallback) {
    const char* text = getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return atoi(text);
}

unsigned long long Seed() {
    const char* text = getenv("BANK_SEED");
    if (text != nullptr && *text != '\0') return strtoull(text, nullptr, 10);
    return std::random_device{}();
}

// Where a kill left the save.
enum Outcome { BEFORE_TEMPORARY, WRITING, WRITTEN, REPLACED, OUTCOME_COUNT };
const char* const OUTCOME_NAMES[OUTCOME_COUNT] = {
    "before the temporary file existed", "while it was being written",
    "written in full, not yet replaced", "after the replace"};

// When, after "event 16" is sent, the temporary file appeared, when it had
// all its bytes, when it was renamed over the data file, and when the save
// had finished.
struct SaveTiming {
    double temporary_ms = -1;
    double written_ms = -1;  // when the temporary file last grew
    double replaced_ms = -1;
    double done_ms = 0;
};

class CrashSaveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        old_bytes_ = new std::string(Old_Ledger());
        new_bytes_ = new std::string();
    }
    static void TearDownTestSuite() {
        delete old_bytes_;
        delete new_bytes_;
        old_bytes_ = new_bytes_ = nullptr;
    }

    // A fresh directory holding data/ with the old ledger in it.
    struct Trial {
        TempDir root;
        std::string data = root.File("data");
        std::string errors = root.File("server.err");
        std::string Data_File() const { return data + "/" + BANK_DATA_FILE; }
        std::string Temporary_File() const { return data + "/" + TEMPORARY_FILE; }
    };
    static void Prepare(const Trial& trial) {
        std::filesystem::create_directory(trial.data);
        Write_File(trial.Data_File(), *old_bytes_);
    }

    // Starts the server on the trial, makes the changes and waits until they
    // are done; the server is then idle, just before the save.
    static void Start_Changed(ServerProcess& server, const Trial& trial) {
        ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, trial.data, trial.errors));
        ASSERT_TRUE(server.Send(Changes() + Marker(1)));
        ASSERT_TRUE(server.Read_Until(Marker_Answer(1), Clock::now() + PATIENCE))
            << "the server did not carry out the changes; standard error: "
            << Read_File(trial.errors);
    }

    // One save that runs to its end, watched: gives its timing, and the file
    // it writes (the "new" file of every trial).
    static SaveTiming Calibrate(std::string* written) {
        Trial trial;
        Prepare(trial);
        ServerProcess server;
        Start_Changed(server, trial);
        if (testing::Test::HasFatalFailure()) return {};
        SaveTiming timing;
        const std::string temporary = trial.Temporary_File();
        off_t size = 0;
        const auto start = Clock::now();
        auto watch = [&] {
            struct stat info;
            const bool present = stat(temporary.c_str(), &info) == 0;
            const double at = Milliseconds(Clock::now() - start).count();
            if (present && timing.temporary_ms < 0) timing.temporary_ms = at;
            if (present && info.st_size != size) {
                size = info.st_size;
                timing.written_ms = at;
            }
            if (!present && timing.temporary_ms >= 0 && timing.replaced_ms < 0) {
                timing.replaced_ms = at;
            }
        };
        EXPECT_TRUE(server.Send("event 16\n" + Marker(2)));
        EXPECT_TRUE(server.Read_Until(Marker_Answer(2), Clock::now() + PATIENCE, watch))
            << "the save did not finish";
        timing.done_ms = Milliseconds(Clock::now() - start).count();
        *written = Read_File(trial.Data_File());
        EXPECT_FALSE(File_Exists(temporary)) << "a finished save left its temporary file";
        server.Send("quit\n");
        server.Close_Input();
        const int status = server.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "; standard error: " << Read_File(trial.errors);
        return timing;
    }

    // The next start on a directory a kill left behind: the accounts must read
    // as in `expected` (the file the save was writing: every change was
    // acknowledged, so the journal brings an old file up to it), and a save
    // must write that very file and leave no temporary file.
    static void Check_Restart(const Trial& trial, const std::string& expected) {
        const bool leftover = File_Exists(trial.Temporary_File());
        SCOPED_TRACE(leftover ? "with a leftover temporary file" : "without a temporary file");
        ServerProcess server;
        ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, trial.data, trial.errors));
        std::string asks = "join 9 - 0 Marker\n";
        for (const Holder& holder : Holders()) {
            const std::string id = std::to_string(holder.id);
            asks += "join " + id + " " + holder.key + " 0 Checker\nsay " + id + " !bank info\n";
        }
        ASSERT_TRUE(server.Send(asks + Marker(1)));
        const auto pages = server.Read_Until(Marker_Answer(1), Clock::now() + PATIENCE);
        ASSERT_TRUE(pages) << "the restarted server did not answer; standard error: "
                           << Read_File(trial.errors);
        for (const Holder& holder : Holders()) {
            const std::string prefix =
                "page " + std::to_string(holder.id) + ": Your account balance is: ";
            std::optional<std::string> shown;
            for (const std::string& page : *pages) {
                if (page.compare(0, prefix.size(), prefix) == 0) {
                    shown = page.substr(prefix.size(), page.size() - prefix.size() - 8);
                }
            }
            // An account emptied by a withdrawal goes at the save; before
            // it, it shows 0. Either way the player has 0 in the bank.
            EXPECT_EQ(shown.value_or("0"), Balance_In(expected, holder.key).value_or("0"))
                << "player " << holder.id << " sees a balance other than the acknowledged one";
        }
        ASSERT_TRUE(server.Send("event 16\n" + Marker(2)));
        ASSERT_TRUE(server.Read_Until(Marker_Answer(2), Clock::now() + PATIENCE));
        EXPECT_TRUE(Read_File(trial.Data_File()) == expected)
            << "the restarted server did not save the ledger it loaded";
        EXPECT_FALSE(File_Exists(trial.Temporary_File()));
        server.Send("quit\n");
        server.Close_Input();
        const int status = server.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(Read_File(trial.errors), "");
    }

    static std::string* old_bytes_;
    static std::string* new_bytes_;
};

std::string* CrashSaveTest::old_bytes_ = nullptr;
std::string* CrashSaveTest::new_bytes_ = nullptr;

TEST_F(CrashSaveTest, KillDuringSaveLeavesOldOrNewFile) {
    const int trials = std::max(1, Env_Int("BANK_CRASH_TRIALS", 3));
    const unsigned long long seed = Seed();
    SCOPED_TRACE("BANK_SEED=" + std::to_string(seed));
    std::cout << "crash_save: seed " << seed << ", " << trials << " trials, " << ACCOUNTS
              << " accounts\n";

    // Three finished saves: the file a save completes with, and its timing.
    std::vector<SaveTiming> timings;
    for (int i = 0; i < 3; ++i) {
        std::string written;
        timings.push_back(Calibrate(&written));
        ASSERT_FALSE(HasFailure());
        if (i == 0) *new_bytes_ = written;
        ASSERT_TRUE(written == *new_bytes_) << "two saves of the same session differ";
    }
    const std::string& old_bytes = *old_bytes_;
    const std::string& new_bytes = *new_bytes_;
    // The changes are in the new file and only there.
    ASSERT_EQ(Balance_In(new_bytes, Holders()[0].key), "1700");
    ASSERT_EQ(Balance_In(new_bytes, Holders()[1].key), std::nullopt);
    ASSERT_EQ(Balance_In(new_bytes, Holders()[2].key), "250");
    ASSERT_EQ(Balance_In(old_bytes, Holders()[0].key), "1200");

    auto median = [&](double SaveTiming::*field) {
        std::vector<double> values;
        for (const SaveTiming& t : timings) values.push_back(t.*field);
        std::sort(values.begin(), values.end());
        return values[1];
    };
    const double temporary_ms = median(&SaveTiming::temporary_ms);
    const double written_ms = median(&SaveTiming::written_ms);
    const double replaced_ms = median(&SaveTiming::replaced_ms);
    const double done_ms = median(&SaveTiming::done_ms);
    std::cout << "crash_save: a save: temporary file at " << temporary_ms << " ms, written at "
              << written_ms << " ms, replaced at " << replaced_ms << " ms, done at " << done_ms
              << " ms\n";
    // Most kills aim at the writing of the temporary file, some at its flush
    // and replace, the rest anywhere from the event to a little past the end
    // of the save.
    const bool phases_seen =
        temporary_ms >= 0 && written_ms > temporary_ms && replaced_ms > written_ms;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto draw_delay = [&] {
        const double aim = unit(random);
        const double where = unit(random);
        if (phases_seen && aim < 0.6) return temporary_ms + where * (written_ms - temporary_ms);
        if (phases_seen && aim < 0.8) return written_ms + where * (replaced_ms - written_ms);
        return where * done_ms * 1.25;
    };

    int counts[OUTCOME_COUNT] = {};
    const auto began = Clock::now();
    for (int trial_number = 1; trial_number <= trials; ++trial_number) {
        const double delay_ms = draw_delay();
        std::ostringstream trace;
        trace << "trial " << trial_number << ", kill " << delay_ms << " ms after event 16";
        SCOPED_TRACE(trace.str());

        Trial trial;
        Prepare(trial);
        {
            ServerProcess server;
            Start_Changed(server, trial);
            ASSERT_FALSE(HasFatalFailure());
            const auto start = Clock::now();
            ASSERT_TRUE(server.Send("event 16\n"));
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(Milliseconds(delay_ms)));
            server.Kill();
            const int status = server.Wait();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the server ended otherwise: status " << status;
        }

        const std::string found = Read_File(trial.Data_File());
        const bool has_temporary = File_Exists(trial.Temporary_File());
        const bool is_old = found == old_bytes;
        const bool is_new = found == new_bytes;
        ASSERT_TRUE(is_old || is_new)
            << "the data file is neither the old nor the new one: " << found.size()
            << " bytes (old " << old_bytes.size() << ", new " << new_bytes.size()
            << "), first difference from the old at " << First_Difference(found, old_bytes)
            << ", from the new at " << First_Difference(found, new_bytes);
        Outcome outcome;
        if (is_new) {
            EXPECT_FALSE(has_temporary) << "the temporary file outlived the replace";
            outcome = REPLACED;
        } else if (!has_temporary) {
            outcome = BEFORE_TEMPORARY;
        } else {
            outcome = Read_File(trial.Temporary_File()) == new_bytes ? WRITTEN : WRITING;
        }
        ++counts[outcome];

        Check_Restart(trial, new_bytes);
        ASSERT_FALSE(HasFailure()) << "outcome: " << OUTCOME_NAMES[outcome];
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::cout << "crash_save: " << trials << " kills in " << seconds << " s:";
    for (int i = 0; i < OUTCOME_COUNT; ++i) {
        std::cout << (i == 0 ? " " : ", ") << OUTCOME_NAMES[i] << " " << counts[i];
    }
    std::cout << std::endl;
}

}  // namespace
