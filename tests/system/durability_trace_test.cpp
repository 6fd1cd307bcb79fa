// The durability of the shipped server proven at the system calls: the real
// bank-server and module run under strace, and the order of the calls
// themselves must show each guarantee. Pages are written as they are made
// (one write each, flushed), so their place among the calls is the real one.
// Skipped where strace is missing or may not trace (no ptrace permission).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Read_File;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::Write_File;
using Clock = ServerProcess::Clock;

const char STRACE[] = "/usr/bin/strace";
// LeakSanitizer cannot work under ptrace: a sanitizer build's programs run
// under strace without it (a shell prefix; later options win).
const char NO_LEAK_CHECK_UNDER_TRACE[] =
    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
const char KEY[] = "c0ffee00c0ffee00c0ffee00c0ffee01";

// One traced call: its name, the path strace -y shows for its first
// descriptor (empty when none), the whole line, and whether it succeeded.
struct Call {
    std::string name;
    std::string path;
    std::string line;
    bool ok;
};

// One line as strace -f -y prints it: "PID  NAME(FD<PATH>, ...) = RESULT",
// the descriptor a number or AT_FDCWD, its <PATH> only where it has one.
// (Read by hand: std::regex trips GCC 12's maybe-uninitialized warning in
// the sanitizer build.)
bool Parse_Call(const std::string& line, Call* call) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t at = 0;
    while (at < line.size() && is_digit(line[at])) ++at;
    if (at == 0) return false;
    const size_t spaces = at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == spaces) return false;
    const size_t name_start = at;
    while (at < line.size() &&
           ((line[at] >= 'a' && line[at] <= 'z') || line[at] == '_' || is_digit(line[at]))) {
        ++at;
    }
    if (at == name_start || at >= line.size() || line[at] != '(') return false;
    call->name = line.substr(name_start, at - name_start);
    ++at;
    call->path.clear();
    size_t descriptor_end = at;
    if (line.compare(at, 8, "AT_FDCWD") == 0) {
        descriptor_end = at + 8;
    } else {
        while (descriptor_end < line.size() && is_digit(line[descriptor_end])) ++descriptor_end;
    }
    if (descriptor_end > at && descriptor_end < line.size() && line[descriptor_end] == '<') {
        const size_t close = line.find('>', descriptor_end + 1);
        if (close != std::string::npos) {
            call->path = line.substr(descriptor_end + 1, close - descriptor_end - 1);
        }
    }
    call->line = line;
    call->ok = line.find(") = -1") == std::string::npos;
    return true;
}

std::vector<Call> Parse_Trace(const std::string& file) {
    std::vector<Call> calls;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        Call call;
        if (Parse_Call(line, &call)) calls.push_back(call);
    }
    return calls;
}

class Trace {
public:
    explicit Trace(std::vector<Call> calls) : calls_(std::move(calls)) {}

    size_t Size() const { return calls_.size(); }
    const Call& At(size_t i) const { return calls_[i]; }

    // The first call at or after from (before to) that matches; npos when none.
    size_t Find(size_t from, size_t to, const std::function<bool(const Call&)>& match) const {
        for (size_t i = from; i < to && i < calls_.size(); ++i) {
            if (match(calls_[i])) return i;
        }
        return std::string::npos;
    }
    size_t Find_Last(size_t from, size_t to, const std::function<bool(const Call&)>& match) const {
        size_t found = std::string::npos;
        for (size_t i = from; i < to && i < calls_.size(); ++i) {
            if (match(calls_[i])) found = i;
        }
        return found;
    }

    // Where the file at path was created (an open with O_CREAT that worked).
    size_t Creation_Of(const std::string& path) const {
        return Find(0, Size(), [&](const Call& c) {
            return c.name == "openat" && c.ok && c.line.find("O_CREAT") != std::string::npos &&
                   c.line.find("= ") != std::string::npos &&
                   c.line.rfind("<" + path + ">") != std::string::npos &&
                   c.line.rfind("<" + path + ">") > c.line.find(") = ");
        });
    }

private:
    std::vector<Call> calls_;
};

auto Is(const std::string& name, const std::string& path) {
    return [=](const Call& c) { return c.name == name && c.path == path && c.ok; };
}

auto Page_Starting(const std::string& text) {
    return [=](const Call& c) {
        return c.name == "write" && c.line.find("\"page 1: " + text) != std::string::npos;
    };
}

class DurabilityTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(STRACE, X_OK) != 0) GTEST_SKIP() << "no " << STRACE;
        const std::string probe =
            "'" + std::string(STRACE) + "' -f -o /dev/null /bin/true 2>/dev/null";
        if (system(probe.c_str()) != 0) {
            GTEST_SKIP() << "strace cannot trace here (no ptrace permission)";
        }
        // A physical path: strace -y shows descriptors by their real paths.
        data_ = std::filesystem::canonical(root_.Path()).string() + "/data";
        std::filesystem::create_directory(data_);
    }

    // Runs the real server under strace with those commands; the trace.
    Trace Run(const std::string& policy, const std::string& commands) {
        Write_File(data_ + "/" + BANK_SETTINGS_FILE,
                   "[MirtBankSystem]\nMirtBankJournalSync=" + policy + "\n");
        const std::string trace = root_.File("trace.txt");
        const std::string wrapper = root_.File("traced-server");
        Write_File(wrapper, "#!/bin/sh\n" + std::string(NO_LEAK_CHECK_UNDER_TRACE) + "exec '" +
                                std::string(STRACE) +
                                "' -f -y -qq -s 256 -e trace=openat,write,fsync,fdatasync,rename,"
                                "renameat,renameat2,ftruncate,exit_group -o '" +
                                trace + "' '" + BANK_SERVER_PATH + "' \"$@\"\n");
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
        ServerProcess server;
        EXPECT_TRUE(server.Start(wrapper, BANK_MODULE_PATH, data_, root_.File("server.err")));
        EXPECT_TRUE(server.Send(commands + "credits 1\n"));
        EXPECT_TRUE(
            server.Read_Until_Prefix("credits 1: ", Clock::now() + std::chrono::seconds(60)));
        server.Send("quit\n");
        server.Close_Input();
        const int status = server.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << Read_File(root_.File("server.err"));
        return Trace(Parse_Trace(trace));
    }

    // path was created, and its folder flushed after that and before the
    // call at before (something that relies on path lasting).
    void Expect_Folder_Flushed_After_Creation(const Trace& trace, const std::string& path,
                                              size_t before, const std::string& what) {
        const size_t created = trace.Creation_Of(path);
        ASSERT_NE(created, std::string::npos) << path << " never created";
        ASSERT_NE(before, std::string::npos) << what << " never happened";
        EXPECT_NE(trace.Find(created, before, Is("fsync", data_)), std::string::npos)
            << "the folder is not flushed between " << path << "'s creation (call " << created
            << ") and " << what << " (call " << before << ")";
    }

    // Every write to path before the call at before is followed, before it, by
    // a flush of path. For the journal, the writes of change records only: a
    // header, or a save record with no change before it since the header,
    // may wait for the next flush (losing it loses nothing).
    void Expect_Written_Flushed(const Trace& trace, const std::string& path, size_t before,
                                const std::string& what) {
        const bool journal =
            path.size() >= 8 && path.rfind("/mirt_bank.journal") == path.size() - 18;
        const size_t last = trace.Find_Last(0, before, [&](const Call& c) {
            return Is("write", path)(c) &&
                   (!journal || c.line.find("\"MBJC") != std::string::npos ||
                    (c.line.find("\"MBJS") != std::string::npos &&
                     Changes_Before(trace, path, &c)));
        });
        if (last == std::string::npos) return;
        EXPECT_NE(trace.Find(last, before, Is("fsync", path)), std::string::npos)
            << path << "'s write at call " << last << " is not flushed before " << what << " (call "
            << before << "): " << trace.At(last).line;
    }

    // Whether the journal got a change record between its last header and the
    // write call (a save record's own place in the trace).
    static bool Changes_Before(const Trace& trace, const std::string& journal, const Call* call) {
        bool changes = false;
        for (size_t i = 0; i < trace.Size() && &trace.At(i) != call; ++i) {
            const Call& c = trace.At(i);
            if (!Is("write", journal)(c)) continue;
            if (c.line.find("\"MBJH") != std::string::npos) changes = false;
            if (c.line.find("\"MBJC") != std::string::npos) changes = true;
        }
        return changes;
    }

    TempDir root_;
    std::string data_;
};

std::string Joins() { return std::string("join 1 ") + KEY + " 100000 Player1\n"; }

TEST_F(DurabilityTraceTest, UnderAlwaysEveryPageFollowsTheFlushesItReliesOn) {
    // A line the load leaves out, kept in mirt_bank.rejected.
    Write_File(data_ + "/" + BANK_DATA_FILE, "Other\tfeed0001\t5\r\nnot an account line\r\n");
    const Trace trace = Run("always", Joins() +
                                          "say 1 !bank dp 10\nsay 1 !bank dp 20\nevent 16\n"
                                          "say 1 !bank wd 5\nsay 1 !bank dp 7\n");
    const std::string journal = data_ + "/" + BANK_JOURNAL_FILE;
    const std::string rejected = data_ + "/" + BANK_REJECTED_FILE;
    const std::string history = data_ + "/" + BANK_HISTORY_FILE;
    const std::string temporary = data_ + "/mirt_bank.tsv.tmp";

    // Each confirming page follows the flush of the record it confirms.
    int pages = 0;
    for (size_t i = 0; i < trace.Size(); ++i) {
        if (!Page_Starting("Your new account balance is")(trace.At(i))) continue;
        ++pages;
        const size_t record = trace.Find_Last(0, i, Is("write", journal));
        ASSERT_NE(record, std::string::npos) << "a page with no journal record before it";
        Expect_Written_Flushed(trace, journal, i, "the page " + trace.At(i).line);
    }
    EXPECT_EQ(pages, 4);

    // The journal's name lasts before the first page that relies on it.
    Expect_Folder_Flushed_After_Creation(
        trace, journal, trace.Find(trace.Creation_Of(journal), trace.Size(), Page_Starting("")),
        "the first page");
    // The rejected line lasts, whole and named, before the load says where it
    // is kept and before any save drops it from the data file.
    const size_t told = trace.Find(0, trace.Size(), [](const Call& c) {
        return c.name == "write" && c.line.find("is kept in") != std::string::npos;
    });
    Expect_Folder_Flushed_After_Creation(trace, rejected, told, "the load's message");
    Expect_Written_Flushed(trace, rejected, told, "the load's message");
    // The history's lines last before the journal that held them is cut.
    const size_t created_history = trace.Creation_Of(history);
    const size_t cut = trace.Find(created_history, trace.Size(), Is("ftruncate", journal));
    Expect_Folder_Flushed_After_Creation(trace, history, cut, "the journal's cut");
    Expect_Written_Flushed(trace, history, cut, "the journal's cut");

    // Each save: the temporary file flushed before its rename, the save record
    // flushed before it too, and the folder flushed after it before the journal
    // starts afresh (or the process ends).
    int saves = 0;
    int saves_with_changes = 0;
    for (size_t i = 0; i < trace.Size(); ++i) {
        const Call& c = trace.At(i);
        if (!c.ok || (c.name != "rename" && c.name != "renameat" && c.name != "renameat2") ||
            c.line.find("mirt_bank.tsv.tmp\"") == std::string::npos) {
            continue;
        }
        ++saves;
        SCOPED_TRACE("the save's rename at call " + std::to_string(i));
        Expect_Written_Flushed(trace, temporary, i, "the rename");
        const size_t opened = trace.Find_Last(0, i, [&](const Call& o) {
            return o.name == "openat" && o.line.find("O_CREAT") != std::string::npos &&
                   o.line.find(temporary + ">") != std::string::npos;
        });
        const size_t record = trace.Find(opened, i, [&](const Call& w) {
            return Is("write", journal)(w) && w.line.find("\"MBJS") != std::string::npos;
        });
        EXPECT_NE(record, std::string::npos) << "no save record before the rename";
        if (record != std::string::npos && Changes_Before(trace, journal, &trace.At(record))) {
            ++saves_with_changes;
        }
        Expect_Written_Flushed(trace, journal, i, "the rename");
        size_t next = trace.Find(i, trace.Size(), Is("ftruncate", journal));
        if (next == std::string::npos) next = trace.Size();
        EXPECT_NE(trace.Find(i, next, Is("fsync", data_)), std::string::npos)
            << "the folder is not flushed after the rename";
    }
    EXPECT_GE(saves, 2) << "event 16 and the unload each save";
    EXPECT_EQ(saves_with_changes, 2) << "each of those saves follows changes";
}

TEST_F(DurabilityTraceTest, UnderAGroupedPolicyNothingIsLeftUnflushedAtUnload) {
    Write_File(data_ + "/" + BANK_DATA_FILE, "Other\tfeed0001\t5\r\n");
    // A day's interval: only the unload can flush the last records.
    const Trace trace =
        Run("86400000", Joins() + "say 1 !bank dp 10\nsay 1 !bank dp 20\nsay 1 !bank wd 3\n");
    const std::string journal = data_ + "/" + BANK_JOURNAL_FILE;
    const size_t end =
        trace.Find(0, trace.Size(), [](const Call& c) { return c.name == "exit_group"; });
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(trace.Find(0, end, Is("write", journal)), std::string::npos);
    Expect_Written_Flushed(trace, journal, end, "the end of the process");
    Expect_Folder_Flushed_After_Creation(trace, journal, end, "the end of the process");
}

// bank-admin's changes under strace, by a rule over every file it writes in
// the data directory: each is flushed after its last write (the lock file
// aside: its process id is only a help), each new file and each rename into
// the directory has the folder flushed after it, before the program ends.
TEST_F(DurabilityTraceTest, BankAdminFlushesEveryFileItWritesAndItsFolder) {
    // Carriage returns without line feeds: repair has to rewrite the file.
    Write_File(data_ + "/" + BANK_DATA_FILE, "Other\tfeed0001\t5\rAnn\tfeed0002\t7\r");
    Write_File(data_ + "/" + BANK_SETTINGS_FILE, "[MirtBankSystem]\nMirtBankJournalSync=always\n");
    const std::string trace = root_.File("admin-trace.txt");
    auto run = [&](const std::string& arguments) {
        const std::string command = std::string(NO_LEAK_CHECK_UNDER_TRACE) + "'" + STRACE +
                                    "' -f -y -qq -s 64 -e trace=openat,write,fsync,fdatasync,"
                                    "rename,renameat,renameat2,close,exit_group -o '" +
                                    trace + "' '" + BANK_ADMIN_PATH + "' --data '" + data_ + "' " +
                                    arguments + " > '" + root_.File("admin.out") + "' 2>&1";
        EXPECT_EQ(system(command.c_str()), 0)
            << arguments << ": " << Read_File(root_.File("admin.out"));
        return Trace(Parse_Trace(trace));
    };
    for (const std::string& arguments :
         {std::string("repair"), std::string("give ") + KEY + " 100 --name Alice --why trace",
          std::string("take ") + KEY + " 30 --why trace"}) {
        SCOPED_TRACE(arguments);
        const Trace trace_of = run(arguments);
        const size_t end =
            trace_of.Find(0, trace_of.Size(), [](const Call& c) { return c.name == "exit_group"; });
        ASSERT_NE(end, std::string::npos);
        int written = 0;
        std::vector<std::string> seen;
        for (size_t i = 0; i < end; ++i) {
            const Call& c = trace_of.At(i);
            if (c.name != "write" || c.path.rfind(data_ + "/", 0) != 0) continue;
            if (c.path == data_ + "/" + BANK_LOCK_FILE) continue;
            if (std::find(seen.begin(), seen.end(), c.path) != seen.end()) continue;
            seen.push_back(c.path);
            ++written;
            // The last write to this file before it is closed (or renamed).
            size_t closed = trace_of.Find(
                i, end, [&](const Call& k) { return k.name == "close" && k.path == c.path; });
            if (closed == std::string::npos) closed = end;
            Expect_Written_Flushed(trace_of, c.path, closed, "its close");
            const size_t created = trace_of.Creation_Of(c.path);
            if (created != std::string::npos) {
                EXPECT_NE(trace_of.Find(created, end, Is("fsync", data_)), std::string::npos)
                    << c.path << " created, its folder never flushed";
            }
        }
        EXPECT_GT(written, 0) << "bank-admin wrote nothing";
        for (size_t i = 0; i < end; ++i) {
            const Call& c = trace_of.At(i);
            if (!c.ok || (c.name != "rename" && c.name != "renameat" && c.name != "renameat2")) {
                continue;
            }
            EXPECT_NE(trace_of.Find(i, end, Is("fsync", data_)), std::string::npos)
                << "a rename with no folder flush after it: " << c.line;
        }
    }
    // The log holds the repair's and both changes' lines.
    const std::string log = Read_File(data_ + "/" + BANK_ADMIN_LOG_FILE);
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

}  // namespace
