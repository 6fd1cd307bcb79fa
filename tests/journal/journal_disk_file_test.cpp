// The journal on real files: its sharing, reading it whole, and a record that
// survives the process being killed right after its append answered.
#include "journal/journal_disk_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/win32.h"
#include "host/memory.h"
#include "journal/journal.h"
#include "journal/journal_reader.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/journal_memory_disk.h"
#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testing_support::Change;
using testing_support::Changes_Of;
using testing_support::ManualJournalClock;
using testing_support::Reader_Of;
using testing_support::TempDir;
using testing_support::Write_File;

// Runs JournalClass on a JournalDiskFileClass over a real file, then reads the file back with
// Read_Whole and parses it to see which changes it holds. Start begins a journal afresh, while
// Continue resumes one from the good end and next sequence number that a reader reported; appends
// follow either. The last test, for POSIX only, writes from a child process that gets killed, and
// the parent checks what is left. This default-made mark goes to Start and to the readers alike,
// so both sides agree on it.
const JournalMarkClass NO_FILE;

// The whole file as Read_Whole gives it; fails the test when it cannot.
std::string Read_Journal(const std::string& path) {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    unsigned int error = 0;
    // EXPECT and not ASSERT, because an ASSERT can only stand in a function returning void. After
    // a failure the function goes on and returns whatever text it has, empty if there is no block.
    EXPECT_EQ(JOURNAL_FILE_READ,
              JournalDiskFileClass::Read_Whole(path.c_str(), &bytes, &size, &error))
        << "error " << error;
    std::string text;
    if (bytes != nullptr) text.assign(reinterpret_cast<char*>(bytes), size);
    // Read_Whole hands the block over to the caller, who must release it with Mem_Free. The text
    // above is a copy and outlives it.
    Mem_Free(bytes);
    return text;
}

// path_ is only a name: no journal exists until a test makes one, which the test for missing files
// relies on.
class JournalDiskFileTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.File(BANK_JOURNAL_FILE); }
    TempDir dir_;
    std::string path_;
    ManualJournalClock clock_;
};

TEST_F(JournalDiskFileTest, OthersMayReadWhileItIsWrittenButNotWrite) {
    JournalDiskFileClass disk(path_.c_str());
    // The journal works through pointers to disk and clock_, so both must outlive it; declared
    // after disk, it is destroyed first.
    JournalClass journal(&disk, &clock_, JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0));
    ASSERT_TRUE(journal.Start(NO_FILE));
    std::string every;
    // Zero is left out because it would end the C string handed to Append_Change. The counter is
    // an int, so it can pass 255 and end the loop.
    for (int c = 1; c <= 255; ++c) every += static_cast<char>(c);
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change(every.c_str(), "Tab\tName", 7));

    const std::string seen = Read_Journal(path_);  // while the journal is open
    JournalReaderClass reader = Reader_Of(seen, NO_FILE);
    const std::vector<Change> expected = {{1, every, "Tab\tName", 7}};
    EXPECT_EQ(expected, Changes_Of(reader));

    // This open shares both reading and writing, so the refusal can only come from the sharing the
    // journal's own handle allows.
    const HANDLE writer =
        CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    // Appends still land after the reads.
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k2", "Bob", 8));
    const std::string after = Read_Journal(path_);
    EXPECT_EQ(2u, Reader_Of(after, NO_FILE).Get_Change_Count());
}

TEST_F(JournalDiskFileTest, StartEmptiesAnOldJournalAndContinueCutsItsTail) {
    // Junk longer than a few records: if Start kept it, the reader below would not find a journal
    // with exactly one change.
    Write_File(path_, std::string(500, 'x'));
    {
        // The inner scope closes the journal's file. While it is open other writers are refused,
        // and the test has to write the torn tail itself.
        JournalDiskFileClass disk(path_.c_str());
        JournalClass journal(&disk, &clock_, JournalSyncClass(JOURNAL_SYNC_NEVER, 0));
        ASSERT_TRUE(journal.Start(NO_FILE));
        ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", 1));
    }
    std::string bytes = Read_Journal(path_);
    JournalReaderClass reader = Reader_Of(bytes, NO_FILE);
    ASSERT_EQ(JOURNAL_REPLAY, reader.Get_Outcome());
    ASSERT_EQ(1u, reader.Get_Change_Count());

    Write_File(path_, bytes + "MBJC\x05");  // a torn record behind
    JournalDiskFileClass disk(path_.c_str());
    JournalClass journal(&disk, &clock_, JournalSyncClass(JOURNAL_SYNC_NEVER, 0));
    // The good end lies before the five stray bytes, so they are cut off and the new record
    // follows the first directly. The next sequence is 2, as one change was read.
    ASSERT_TRUE(journal.Continue(reader.Get_Good_End(), reader.Get_Next_Sequence()));
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k2", "Bob", 2));
    const std::string cut_and_appended = Read_Journal(path_);
    JournalReaderClass after = Reader_Of(cut_and_appended, NO_FILE);
    EXPECT_FALSE(after.Has_Torn_Tail());
    const std::vector<Change> expected = {{1, "k1", "Ann", 1}, {2, "k2", "Bob", 2}};
    EXPECT_EQ(expected, Changes_Of(after));
}

TEST_F(JournalDiskFileTest, ReadWholeTellsMissingFromUnreadable) {
    // The outputs start with junk, a stray pointer and 9, so that the null and the 0 below prove
    // Read_Whole set them even on failure.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(this);
    size_t size = 9;
    unsigned int error = 0;
    EXPECT_EQ(JOURNAL_FILE_MISSING,
              JournalDiskFileClass::Read_Whole(path_.c_str(), &bytes, &size, &error));
    EXPECT_EQ(nullptr, bytes);
    EXPECT_EQ(0u, size);
    const std::string in_missing_folder = dir_.File("gone") + "/" + BANK_JOURNAL_FILE;
    EXPECT_EQ(JOURNAL_FILE_MISSING,
              JournalDiskFileClass::Read_Whole(in_missing_folder.c_str(), &bytes, &size, &error));
    // A folder by that name is there, but is no file to read.
    EXPECT_EQ(JOURNAL_FILE_UNREADABLE,
              JournalDiskFileClass::Read_Whole(dir_.Path().c_str(), &bytes, &size, &error));
    EXPECT_NE(0u, error);
    EXPECT_EQ(nullptr, bytes);
    // An empty file reads as an empty block, not as a failure.
    Write_File(path_, "");
    ASSERT_EQ(JOURNAL_FILE_READ,
              JournalDiskFileClass::Read_Whole(path_.c_str(), &bytes, &size, &error));
    // An empty file still yields a block, which sets it apart from a missing one and has to be
    // freed as well.
    EXPECT_NE(nullptr, bytes);
    EXPECT_EQ(0u, size);
    Mem_Free(bytes);
}

#if !defined(_WIN32)
// A child appends records and says so after each append answers; killed at
// any moment, every record it announced is in the journal.
TEST_F(JournalDiskFileTest, AnsweredRecordsSurviveAKill) {
    // The trials share one path, so from the second on Start must also clear what a killed child
    // left behind.
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        // The child must not leave this branch: _exit skips destructors, so it cannot delete the
        // temporary folder the parent still uses. The codes 3, 4 and 5 tell which step failed.
        if (child == 0) {
            close(ready[0]);
            JournalDiskFileClass disk(path_.c_str());
            JournalSteadyClockClass clock;
            // Without syncing, a record survives the kill only if Append_Change had given it to
            // the system before answering. A power cut is not covered by this.
            JournalClass journal(&disk, &clock, JournalSyncClass(JOURNAL_SYNC_NEVER, 0));
            if (!journal.Start(NO_FILE)) _exit(3);
            for (int64_t balance = 1;; ++balance) {
                if (journal.Append_Change("key", "name", balance) != JOURNAL_DONE) _exit(4);
                // Sent only after the append answered. The write blocks when the pipe is full, so
                // the child cannot run far ahead of the parent.
                if (write(ready[1], &balance, sizeof balance) != sizeof balance) _exit(5);
            }
        }
        // With its own write end open, the parent would wait forever in read if the child died
        // early; closed, read returns 0.
        close(ready[1]);
        int64_t announced = 0;
        int64_t value = 0;
        // Reads a varying number of answers, then kills mid-stream.
        for (int i = 0; i < 200 + trial * 977; ++i) {
            // Trial 0 takes 200 answers, trial 4 takes 4108. A short read means the child has
            // ended by itself, which the WIFSIGNALED check reports.
            if (read(ready[0], &value, sizeof value) != sizeof value) break;
            announced = value;
        }
        kill(child, SIGKILL);
        int status = 0;
        // Once this returns the child's handles are closed and its writes are over, so the file no
        // longer changes.
        waitpid(child, &status, 0);
        close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

        const std::string bytes = Read_Journal(path_);
        JournalReaderClass reader = Reader_Of(bytes, NO_FILE);
        ASSERT_EQ(JOURNAL_REPLAY, reader.Get_Outcome()) << reader.Get_Problem();
        const std::vector<Change> changes = Changes_Of(reader);
        // Balances count up from 1, so the last one announced is also the number of records
        // promised. More may be there, as the child went on until the kill, and a torn last record
        // is allowed.
        ASSERT_GE(changes.size(), static_cast<size_t>(announced))
            << bytes.size() << " bytes, good to " << reader.Get_Good_End()
            << (reader.Has_Torn_Tail() ? ", torn tail" : "");
        for (size_t i = 0; i < changes.size(); ++i) {
            // Record i must hold balance i + 1, which rules out gaps, repeats and leftovers of an
            // earlier trial.
            ASSERT_EQ(static_cast<int64_t>(i + 1), changes[i].balance);
        }
    }
}
#endif

}  // namespace
