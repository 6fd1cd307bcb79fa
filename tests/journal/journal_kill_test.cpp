// Kills the real bank-server with SIGKILL in the middle of a stream of
// random transactions and saves: at a journal write (part of its bytes
// written), at a flush, at a save's replace or open, or between commands,
// aimed with the fault switch of the module's test build (BANK_FAULT_KILL).
// After each kill the next start must show every acknowledged balance
// exactly; the one transaction in flight may have landed or not. The policy
// turns through never, always and grouped from trial to trial.
// BANK_CRASH_TRIALS sets the number of kills that must land (default 3),
// BANK_SEED the draw.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "posix/fault_switch.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::Write_File;
using Clock = ServerProcess::Clock;

const auto PATIENCE = std::chrono::seconds(60);
const int PLAYERS = 4;
const int COMMANDS = 60;
const char* const POLICIES[] = {"never", "always", "50"};

std::string Key_Of(int player) {
    return "c0ffee00c0ffee00c0ffee00c0ffee0" + std::to_string(player);
}

// Where a kill is aimed.
enum Aim { AIM_WRITE, AIM_FLUSH, AIM_SAVE_OPEN, AIM_REPLACE, AIM_BETWEEN, AIM_COUNT };
const char* const AIM_NAMES[AIM_COUNT] = {"a write", "a flush", "an open", "a replace",
                                          "between commands"};

int Env_Int(const char* name, int fallback) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? atoi(text) : fallback;
}

unsigned long long Seed() {
    const char* text = getenv("BANK_SEED");
    if (text != nullptr && *text != '\0') return strtoull(text, nullptr, 10);
    return std::random_device{}();
}

// One command of the stream: a player's deposit or withdrawal, or a save.
struct Command {
    int player;  // 0: event 16
    bool deposit;
    int64_t amount;
};

// What the test knows of each account: its last acknowledged balance, and,
// while a command is in flight, the balance it would leave.
struct Books {
    std::map<int, int64_t> acknowledged;
    int in_flight = 0;
    int64_t would_be = 0;
};

// The balance a command leaves on an account of that balance: deposits stay
// under the limit and the player's credits, a withdrawal of more than the
// balance takes the balance.
int64_t After(const Command& command, int64_t balance) {
    if (command.deposit) return balance + command.amount;
    return command.amount >= balance ? 0 : balance - command.amount;
}

// The balance page of `player` among pages; nullopt when there is none.
std::optional<int64_t> Balance_Page(const std::vector<std::string>& pages, int player,
                                    const std::string& lead) {
    const std::string prefix = "page " + std::to_string(player) + ": " + lead;
    std::optional<int64_t> balance;
    for (const std::string& page : pages) {
        if (page.compare(0, prefix.size(), prefix) == 0) {
            balance = std::stoll(page.substr(prefix.size()));
        }
    }
    return balance;
}

class JournalKillTest : public ::testing::Test {
protected:
    struct Trial {
        TempDir root;
        std::string data = root.File("data");
        std::string errors = root.File("server.err");
    };

    static void Prepare(const Trial& trial, const char* policy) {
        std::filesystem::create_directory(trial.data);
        Write_File(trial.data + "/" + BANK_SETTINGS_FILE,
                   std::string("[MirtBankSystem]\nMirtBankLimit=1000000000\n"
                               "MirtBankJournalSync=") +
                       policy + "\n");
        // Accounts of others, so that saves have lines to write.
        std::string ledger;
        for (int i = 0; i < 200; ++i) {
            ledger += "Other" + std::to_string(i) + "\tfeed" + std::to_string(100000 + i) + "\t" +
                      std::to_string(1 + i) + "\r\n";
        }
        Write_File(trial.data + "/" + BANK_DATA_FILE, ledger);
    }

    // Starts the server, with the kill armed when kill is given.
    static bool Start(ServerProcess& server, const Trial& trial, const std::string& kill) {
        if (!kill.empty()) setenv("BANK_FAULT_KILL", kill.c_str(), 1);
        const bool started =
            server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, trial.data, trial.errors);
        unsetenv("BANK_FAULT_KILL");
        return started;
    }

    static std::string Joins() {
        std::string text = "join 9 - 0 Marker\n";
        for (int p = 1; p <= PLAYERS; ++p) {
            text += "join " + std::to_string(p) + " " + Key_Of(p) + " 1000000 Player" +
                    std::to_string(p) + "\n";
        }
        return text;
    }

    static std::string Marker(int n) { return "credits 9 " + std::to_string(n) + "\ncredits 9\n"; }
    static std::string Answer(int n) { return "credits 9: " + std::to_string(n) + ".00"; }
};

TEST_F(JournalKillTest, EveryAcknowledgedTransactionSurvivesAKill) {
    const int trials = std::max(1, Env_Int("BANK_CRASH_TRIALS", 3));
    const unsigned long long seed = Seed();
    SCOPED_TRACE("BANK_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    int aimed[AIM_COUNT] = {};
    int landed[AIM_COUNT] = {};
    int in_save = 0;
    int in_flight_landed = 0;

    // A kill aimed past the end of the stream does not land: trials go on
    // until `trials` kills have landed, within a bound.
    int kills = 0;
    const int most_trials = 3 * trials;
    int t = 0;
    for (; kills < trials && t < most_trials; ++t) {
        const char* policy = POLICIES[t % 3];
        const Aim aim = static_cast<Aim>(random() % AIM_COUNT);
        // Some 60 commits and 5 saves make about 75 writes and, under
        // always, as many flushes; a save makes two opens and one replace.
        std::string kill;
        switch (aim) {
            case AIM_WRITE:
                kill = std::to_string(FAULT_WRITE_FILE) + " " + std::to_string(1 + random() % 75) +
                       " " + std::to_string(random() % 40);
                break;
            case AIM_FLUSH:
                kill = std::to_string(FAULT_FLUSH_FILE_BUFFERS) + " " +
                       std::to_string(1 + random() % 20) + " 0";
                break;
            case AIM_SAVE_OPEN:
                kill = std::to_string(FAULT_CREATE_FILE) + " " + std::to_string(4 + random() % 12) +
                       " 0";
                break;
            case AIM_REPLACE:
                kill =
                    std::to_string(FAULT_MOVE_FILE) + " " + std::to_string(1 + random() % 5) + " 0";
                break;
            default:
                break;
        }
        const int kill_after = aim == AIM_BETWEEN ? static_cast<int>(random() % COMMANDS) : -1;
        ++aimed[aim];
        SCOPED_TRACE("trial " + std::to_string(t + 1) + ", policy " + policy + ", aimed at " +
                     AIM_NAMES[aim] + " (" + kill + ")");

        Trial trial;
        Prepare(trial, policy);
        Books books;
        bool killed = false;
        {
            ServerProcess server;
            ASSERT_TRUE(Start(server, trial, kill));
            // A kill aimed early lands while the server loads.
            killed = !server.Send(Joins() + Marker(0)) ||
                     !server.Read_Until(Answer(0), Clock::now() + PATIENCE);
            for (int i = 0; i < COMMANDS && !killed; ++i) {
                Command command{0, false, 0};
                if (i % 12 != 11) {
                    command.player = 1 + static_cast<int>(random() % PLAYERS);
                    command.deposit = random() % 3 != 0;
                    command.amount = 1 + static_cast<int64_t>(random() % 500);
                }
                std::string line;
                if (command.player == 0) {
                    line = "event 16\n";
                } else {
                    line = "say " + std::to_string(command.player) + " !bank " +
                           (command.deposit ? "dp " : "wd ") + std::to_string(command.amount) +
                           "\n";
                    books.in_flight = command.player;
                    books.would_be = After(command, books.acknowledged[command.player]);
                }
                if (i == kill_after) {
                    server.Kill();
                    books.in_flight = 0;
                    killed = true;
                    break;
                }
                if (!server.Send(line + Marker(i + 1))) {
                    killed = true;
                    break;
                }
                const auto answer = server.Read_Until(Answer(i + 1), Clock::now() + PATIENCE);
                if (!answer) {
                    killed = true;
                    break;
                }
                if (command.player != 0) {
                    const auto shown =
                        Balance_Page(*answer, command.player, "Your new account balance is: ");
                    // A withdrawal from an empty account changes nothing.
                    const int64_t now = shown ? *shown : books.acknowledged[command.player];
                    EXPECT_EQ(now, books.would_be) << line;
                    books.acknowledged[command.player] = now;
                    books.in_flight = 0;
                }
            }
            if (!killed) {
                server.Send("quit\n");
                server.Close_Input();
            }
            const int status = server.Wait();
            if (killed) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << "status " << status << "; standard error: " << Read_File(trial.errors);
            }
        }
        if (killed) {
            ++landed[aim];
            ++kills;
            if (File_Exists(trial.data + "/mirt_bank.tsv.tmp")) ++in_save;
        }

        // The restart shows every acknowledged balance.
        ServerProcess server;
        ASSERT_TRUE(Start(server, trial, ""));
        std::string asks = Joins();
        for (int p = 1; p <= PLAYERS; ++p) asks += "say " + std::to_string(p) + " !bank info\n";
        ASSERT_TRUE(server.Send(asks + Marker(1)));
        const auto pages = server.Read_Until(Answer(1), Clock::now() + PATIENCE);
        ASSERT_TRUE(pages) << Read_File(trial.errors);
        for (int p = 1; p <= PLAYERS; ++p) {
            const int64_t shown = Balance_Page(*pages, p, "Your account balance is: ").value_or(0);
            const int64_t acknowledged = books.acknowledged[p];
            if (p == books.in_flight && shown != acknowledged) {
                EXPECT_EQ(shown, books.would_be) << "player " << p << ", in flight";
                ++in_flight_landed;
            } else {
                EXPECT_EQ(shown, acknowledged) << "player " << p;
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(trial.data)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find("damaged"), std::string::npos) << name << " after a kill";
        }
        server.Send("quit\n");
        server.Close_Input();
        server.Wait();
        EXPECT_EQ(Read_File(trial.errors), "");
        ASSERT_FALSE(HasFailure());
    }
    std::cout << "journal_kill: seed " << seed << ", " << t << " trials, " << kills
              << " kills; kills aimed/landed:";
    for (int a = 0; a < AIM_COUNT; ++a) {
        std::cout << (a ? ", " : " ") << AIM_NAMES[a] << " " << aimed[a] << "/" << landed[a];
    }
    std::cout << "; landed during a save (temporary file left): " << in_save
              << "; in-flight transactions found recorded: " << in_flight_landed << std::endl;
    EXPECT_EQ(kills, trials) << "fewer kills landed than asked for in " << t << " trials";
}

// Kills aimed at every call of each kind in a short session with a save in
// the middle (the replace, the save record just before it, the history, the
// journal's fresh start): after each, the restart shows every acknowledged
// balance, replays nothing it should not and sets nothing aside. Under
// always, so that every deposit is acknowledged only once recorded.
TEST_F(JournalKillTest, AKillAtEachStepOfASaveSetsNothingAside) {
    struct Kind {
        PosixFaultCall call;
        const char* name;
    };
    const Kind kinds[] = {{FAULT_WRITE_FILE, "write"},
                          {FAULT_FLUSH_FILE_BUFFERS, "flush"},
                          {FAULT_MOVE_FILE, "replace"},
                          {FAULT_SET_END_OF_FILE, "cut"},
                          {FAULT_CREATE_FILE, "open"}};
    const char* const steps[] = {"say 1 !bank dp 10\n", "say 1 !bank dp 20\n", "event 16\n",
                                 "say 1 !bank dp 40\n", "event 16\n", "say 1 !bank wd 5\n"};
    const int64_t after[] = {10, 30, 30, 70, 70, 65};
    int landed = 0;
    for (const Kind& kind : kinds) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string("killed at ") + kind.name + " " + std::to_string(nth));
            ASSERT_LT(nth, 200) << "the kill never stopped landing";
            Trial trial;
            Prepare(trial, "always");
            int64_t acknowledged = 0;
            int64_t in_flight = -1;
            bool killed = false;
            {
                ServerProcess server;
                ASSERT_TRUE(Start(server, trial, std::to_string(kind.call) + " " +
                                                     std::to_string(nth) + " 0"));
                killed = !server.Send(Joins() + Marker(0)) ||
                         !server.Read_Until(Answer(0), Clock::now() + PATIENCE);
                for (size_t i = 0; i < sizeof steps / sizeof *steps && !killed; ++i) {
                    in_flight = after[i];
                    if (!server.Send(steps[i] + Marker(static_cast<int>(i) + 1)) ||
                        !server.Read_Until(Answer(static_cast<int>(i) + 1),
                                           Clock::now() + PATIENCE)) {
                        killed = true;
                        break;
                    }
                    acknowledged = after[i];
                    in_flight = -1;
                }
                if (!killed) {
                    server.Send("quit\n");
                    server.Close_Input();
                }
                const int status = server.Wait();
                if (killed) {
                    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                        << "status " << status << "; " << Read_File(trial.errors);
                }
            }
            // The kill after the last such call lands in the unload's save
            // or not at all; once it stops landing, this kind is done.
            ServerProcess server;
            ASSERT_TRUE(Start(server, trial, ""));
            ASSERT_TRUE(server.Send(Joins() + "say 1 !bank info\n" + Marker(1)));
            const auto pages = server.Read_Until(Answer(1), Clock::now() + PATIENCE);
            ASSERT_TRUE(pages) << Read_File(trial.errors);
            const int64_t shown =
                Balance_Page(*pages, 1, "Your account balance is: ").value_or(0);
            if (in_flight >= 0 && shown == in_flight) {
                SUCCEED();
            } else {
                EXPECT_EQ(shown, acknowledged);
            }
            for (const std::string& line : *pages) {
                EXPECT_EQ(line.find("kept as"), std::string::npos) << line;
                EXPECT_EQ(line.find("not applied"), std::string::npos) << line;
            }
            for (const auto& entry : std::filesystem::directory_iterator(trial.data)) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(name.find(JOURNAL_KEPT_DAMAGED), std::string::npos) << name;
                EXPECT_EQ(name.find(JOURNAL_KEPT_UNAPPLIED), std::string::npos) << name;
            }
            server.Send("quit\n");
            server.Close_Input();
            server.Wait();
            EXPECT_EQ(Read_File(trial.errors), "");
            ASSERT_FALSE(HasFailure());
            if (!killed) break;
            ++landed;
        }
    }
    std::cout << "journal_kill: " << landed << " kills aimed at each call of a session with saves"
              << std::endl;
    EXPECT_GT(landed, 20);
}

}  // namespace
