// bank-admin's changes cut off from outside, through the real program: a
// stop signal (SIGINT, SIGTERM, SIGHUP) at moments across a change's run either ends
// it with nothing changed, or is held until the change has committed and is
// said; a SIGKILL may cut it anywhere, and check then names the change and
// whether it took effect. BANK_INTENT_ACCOUNTS sets the bank's size (small
// by default; the reliability run takes 300,000).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/test_support.h"
#ifdef BANK_INTENT_DATABASE
#include "tests/support/test_database.h"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::AdminRun;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

const char HELD[] = "a stop signal was held until the change committed";

int Accounts() {
    const char* text = getenv("BANK_INTENT_ACCOUNTS");
    const int count = text != nullptr ? atoi(text) : 0;
    return count > 0 ? count : 2000;
}

std::string Key(int i) {
    char key[32];
    snprintf(key, sizeof key, "key%07d", i);
    return key;
}

// The lines of the admin log that begin with an intent or an outcome, as
// ids: each intent's id, and whether an outcome followed it.
struct LoggedIntents {
    std::vector<std::string> ids;
    std::vector<bool> finished;
    size_t Unfinished() const {
        size_t count = 0;
        for (bool done : finished) count += done ? 0 : 1;
        return count;
    }
};

LoggedIntents Read_Intents(const std::string& log) {
    LoggedIntents logged;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        if (fields.size() < 4) continue;
        if (fields[2] == "intent" && (logged.ids.empty() || logged.ids.back() != fields[3])) {
            logged.ids.push_back(fields[3]);
            logged.finished.push_back(false);
        } else if (fields[2] == "outcome") {
            for (size_t i = 0; i < logged.ids.size(); ++i) {
                if (logged.ids[i] == fields[3]) logged.finished[i] = true;
            }
        }
    }
    return logged;
}

class AdminIntentTest : public ::testing::Test {
protected:
    void SetUp() override {
        count_ = Accounts();
        key_ = Key(count_ / 2);
        before_ = count_ / 2 + 1;
        std::string bytes;
        bytes.reserve(static_cast<size_t>(count_) * 28);
        for (int i = 0; i < count_; ++i) {
            // No balance of 0: an import leaves empty accounts out.
            bytes += "Name" + std::to_string(i) + "\t" + Key(i) + "\t" + std::to_string(i + 1) +
                     "\r\n";
        }
        template_ = bytes;
    }

    std::string Data() const { return dir_.File("data"); }
    // A fresh bank.
    void Fresh() {
        fs::remove_all(Data());
        fs::create_directory(Data());
        Write_File(Data() + "/" + BANK_DATA_FILE, template_);
        // Known already: no change here is the one that makes it.
        testing_support::Give_Identity(Data());
    }
    AdminRun Admin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", Data()});
        return testing_support::Run_Admin(BANK_ADMIN_PATH, args);
    }
    // The key's balance as the bank would load it now.
    long long Balance() {
        const AdminRun run = Admin({"--tsv", "show", key_});
        EXPECT_EQ(run.status, 0) << run.err;
        const size_t last = run.out.rfind('\t', run.out.size() - 2);
        const size_t tab = run.out.rfind('\t', last - 1);
        return atoll(run.out.substr(tab + 1, last - tab - 1).c_str());
    }
    std::string Log() const { return Read_File(Data() + "/" + BANK_ADMIN_LOG_FILE); }

    // The change's run from start to end, to spread the moments over.
    std::chrono::microseconds Measure(const std::vector<std::string>& change) {
        Fresh();
        const auto start = std::chrono::steady_clock::now();
        const AdminRun run = Admin(change);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(run.status, 0) << run.err;
        return took;
    }

    // The change started on a fresh bank and sent signal after delay.
    AdminRun Interrupt(const std::vector<std::string>& change, int signal,
                       std::chrono::microseconds delay) {
        Fresh();
        std::vector<std::string> args = change;
        args.insert(args.begin(), {"--data", Data()});
        TempDir output;
        const testing_support::AdminChild child =
            testing_support::Start_Admin(BANK_ADMIN_PATH, args, output.Path());
        std::this_thread::sleep_for(delay);
        kill(child.pid, signal);
        return testing_support::Wait_Admin(child);
    }

    // Each of ten moments across the run, from its start to its end.
    template <typename Check>
    void At_Ten_Moments(const std::vector<std::string>& change, int signal, Check check) {
        const std::chrono::microseconds run = Measure(change);
        for (int moment = 0; moment < 10; ++moment) {
            const AdminRun result = Interrupt(change, signal, run * moment / 9);
            SCOPED_TRACE("signal " + std::to_string(signal) + " at moment " +
                         std::to_string(moment));
            check(result);
        }
    }

    // A stop signal: either nothing changed (128 + the signal, no intent
    // left open), or the change was made and said, output and log alike.
    void Stop_Signals(const std::vector<std::string>& change, long long after) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            At_Ten_Moments(change, signal, [&](const AdminRun& run) {
                const LoggedIntents logged = Read_Intents(Log());
                EXPECT_EQ(logged.Unfinished(), 0u) << Log();
                // Before the tool catches the signals, the signal's own
                // action ends it: nothing has begun either.
                if (run.status == 128 + signal || run.signal == signal) {
                    EXPECT_EQ(Balance(), before_);
                    EXPECT_EQ(run.out, "");
                    EXPECT_TRUE(logged.ids.empty()) << Log();
                    return;
                }
                ASSERT_EQ(run.status, 0) << run.signal << run.err;
                EXPECT_EQ(Balance(), after);
                EXPECT_EQ(run.out, change[0] + " " + key_ + ": " + std::to_string(before_) +
                                       " -> " + std::to_string(after) + "\n");
                ASSERT_EQ(logged.ids.size(), 1u) << Log();
                EXPECT_NE(Log().find("\toutcome\t" + logged.ids[0] + "\tdone\t"),
                          std::string::npos);
                // The run was stopped while the change was under way, or
                // after it ended: the held stop is said only for the first.
                if (run.err.find(HELD) == std::string::npos) {
                    EXPECT_EQ(run.err, "");
                }
            });
        }
    }

    // SIGKILL: whatever is left, check names every intent without an
    // outcome and says truly whether it took effect.
    void Kills(const std::vector<std::string>& change, long long after) {
        At_Ten_Moments(change, SIGKILL, [&](const AdminRun&) {
            const LoggedIntents logged = Read_Intents(Log());
            const long long now = Balance();
            EXPECT_TRUE(now == before_ || now == after) << now;
            const AdminRun check = Admin({"check"});
            if (logged.Unfinished() == 0) {
                // Killed before its intent (nothing changed), or after its outcome.
                EXPECT_EQ(now, logged.ids.empty() ? before_ : after) << Log();
                EXPECT_EQ(check.status, 0) << check.out;
                return;
            }
            ASSERT_EQ(logged.ids.size(), 1u);
            EXPECT_EQ(check.status, 1) << check.out;
            const std::string said =
                "(intent " + logged.ids[0] + "; \"" + key_ + "\" " + std::to_string(before_) +
                " -> " + std::to_string(after) + "): test; " +
                (now == after ? "it took effect" : "it did not take effect");
            EXPECT_NE(check.out.find(said), std::string::npos) << said << "\n" << check.out;
            const AdminRun history = Admin({"history", key_});
            EXPECT_NE(history.out.find("cut off before its outcome was logged (intent " +
                                       logged.ids[0] + "): " +
                                       (now == after ? "it took effect" : "it did not take effect") +
                                       "; test"),
                      std::string::npos)
                << history.out;
            // Made again right after: refused when it took effect, unless
            // --again names it.
            const AdminRun again = Admin(change);
            if (now == after) {
                EXPECT_EQ(again.status, 3) << again.err;
                EXPECT_NE(again.err.find("--again " + logged.ids[0]), std::string::npos)
                    << again.err;
                EXPECT_EQ(Balance(), after);
                std::vector<std::string> forced = change;
                forced.insert(forced.end(), {"--again", logged.ids[0]});
                EXPECT_EQ(Admin(forced).status, 0);
                EXPECT_EQ(Admin({"check"}).status, 0) << Admin({"check"}).out;
            } else {
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(Balance(), after);
            }
        });
    }

    TempDir dir_;
    int count_ = 0;
    std::string key_;
    long long before_ = 0;
    std::string template_;
};

TEST_F(AdminIntentTest, GiveStoppedIsWholeOrNothingAndSaysWhich) {
    Stop_Signals({"give", key_, "10", "--why", "test"}, before_ + 10);
}

TEST_F(AdminIntentTest, SetStoppedIsWholeOrNothingAndSaysWhich) {
    Stop_Signals({"set", key_, "777777", "--why", "test"}, 777777);
}

TEST_F(AdminIntentTest, GiveKilledIsNamedByCheckWithWhetherItTookEffect) {
    Kills({"give", key_, "10", "--why", "test"}, before_ + 10);
}

TEST_F(AdminIntentTest, SetKilledIsNamedByCheckWithWhetherItTookEffect) {
    Kills({"set", key_, "777777", "--why", "test"}, 777777);
}

#ifdef BANK_INTENT_DATABASE

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PostgresEnvironment());

// An import into the shared bank, cut off: every account went in, or none,
// and what the run and the log say agrees.
class AdminIntentImportTest : public AdminIntentTest, protected testing_support::TestDatabase {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        AdminIntentTest::SetUp();
    }
    std::string Source() const { return dir_.File("source"); }
    // A fresh shared bank and a fresh source directory.
    void Fresh_Import() {
        ASSERT_TRUE(Create_Database());
        fs::remove_all(Data());
        fs::create_directory(Data());
        Write_File(Data() + "/" + BANK_SETTINGS_FILE,
                   "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\nMirtBankDatabase=" +
                       Database_Connection() + "\r\n");
        fs::remove_all(Source());
        fs::create_directory(Source());
        Write_File(Source() + "/" + BANK_DATA_FILE, template_);
    }
    // The accounts the shared bank holds, once no session of a killed tool
    // is still at work on the database.
    long long Imported() {
        for (int wait = 0; wait < 3000; ++wait) {
            if (Query_One("SELECT count(*) FROM pg_stat_activity WHERE datname ="
                          " current_database() AND pid <> pg_backend_pid()") == "0") {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string schema =
            Query_One("SELECT to_regclass('mirt_bank_accounts') IS NOT NULL");
        if (schema != "t") return 0;
        return atoll(Query_One("SELECT count(*) FROM mirt_bank_accounts").c_str());
    }
    AdminRun Import_Interrupted(int signal, std::chrono::microseconds delay) {
        Fresh_Import();
        TempDir output;
        const testing_support::AdminChild child = testing_support::Start_Admin(
            BANK_ADMIN_PATH, {"--data", Data(), "import", Source()}, output.Path());
        std::this_thread::sleep_for(delay);
        kill(child.pid, signal);
        return testing_support::Wait_Admin(child);
    }
};

TEST_F(AdminIntentImportTest, ImportStoppedOrKilledIsWholeOrNothingAndSaysWhich) {
    Fresh_Import();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Admin({"import", Source()}).status, 0);
    const auto run = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
        for (int moment = 0; moment < 10; ++moment) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " at moment " +
                         std::to_string(moment));
            const AdminRun result = Import_Interrupted(signal, run * moment / 9);
            const long long imported = Imported();
            EXPECT_TRUE(imported == 0 || imported == count_) << imported;
            const bool renamed = !fs::exists(Source() + "/" + BANK_DATA_FILE);
            const LoggedIntents logged = Read_Intents(Log());
            if (signal != SIGKILL) {
                EXPECT_EQ(logged.Unfinished(), 0u) << Log();
                if (result.status == 128 + signal || result.signal == signal) {
                    EXPECT_EQ(imported, 0);
                    EXPECT_FALSE(renamed);
                    EXPECT_TRUE(logged.ids.empty()) << Log();
                } else {
                    EXPECT_EQ(result.status, 0) << result.err;
                    EXPECT_EQ(imported, count_);
                    EXPECT_TRUE(renamed);
                    EXPECT_NE(result.out.find("imported " + std::to_string(count_) + " accounts"),
                              std::string::npos)
                        << result.out;
                }
                continue;
            }
            const AdminRun check = Admin({"check"});
            if (logged.Unfinished() == 0) {
                EXPECT_EQ(imported, logged.ids.empty() ? 0 : count_) << Log();
                continue;
            }
            EXPECT_EQ(check.status, 1) << check.out;
            EXPECT_NE(check.out.find("(intent " + logged.ids[0] + "): -; " +
                                     (imported == count_ ? "it took effect"
                                                         : "it did not take effect")),
                      std::string::npos)
                << check.out;
        }
    }
}

#endif

}  // namespace
