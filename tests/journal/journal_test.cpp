// The journal writer over a disk in memory: what each sync policy flushes and
// when, and that a record that failed is never left to be replayed.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal_reader.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/journal_memory_disk.h"

namespace {

using testing_support::Change;
using testing_support::Changes_Of;
using testing_support::ManualJournalClock;
using testing_support::MemoryJournalDisk;
using testing_support::Reader_Of;

const std::string FILE_TEXT = "Ann\tk1\t100\r\n";
const JournalMarkClass FILE_MARK = JournalMarkClass::Of_Bytes(FILE_TEXT.data(), FILE_TEXT.size());

const JournalSyncClass NEVER(JOURNAL_SYNC_NEVER, 0);
const JournalSyncClass ALWAYS(JOURNAL_SYNC_ALWAYS, 0);
const JournalSyncClass GROUPED_100(JOURNAL_SYNC_GROUPED, 100);

std::vector<Change> Replayed(const std::string& bytes) {
    JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
    EXPECT_TRUE(reader.Get_Outcome() == JOURNAL_REPLAY) << "outcome " << reader.Get_Outcome();
    return Changes_Of(reader);
}

// A journal started for FILE_MARK that holds one change, on a disk of its own.
struct OneRecord {
    OneRecord(JournalClockClass* clock, const JournalSyncClass& sync)
        : journal(&disk, clock, sync) {
        EXPECT_TRUE(journal.Start(FILE_MARK));
        EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", 70));
    }
    MemoryJournalDisk disk;
    JournalClass journal;
};

class JournalTest : public ::testing::Test {
protected:
    // A journal started for FILE_MARK under that policy.
    JournalClass& Started(const JournalSyncClass& sync) {
        journal_ = new JournalClass(&disk_, &clock_, sync);
        EXPECT_TRUE(journal_->Start(FILE_MARK));
        return *journal_;
    }
    void TearDown() override { delete journal_; }

    MemoryJournalDisk disk_;
    ManualJournalClock clock_;
    JournalClass* journal_ = nullptr;
};

TEST_F(JournalTest, RecordsReadBackInOrder) {
    JournalClass& journal = Started(NEVER);
    EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", 70));
    EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k2", "Bob", -3));
    EXPECT_EQ(disk_.bytes.size(), journal.Get_End());
    EXPECT_EQ(3u, journal.Get_Next_Sequence());
    const std::vector<Change> expected = {{1, "k1", "Ann", 70}, {2, "k2", "Bob", -3}};
    EXPECT_EQ(expected, Replayed(disk_.bytes));
    // One write call per record: the header's and one each.
    EXPECT_EQ(3, disk_.writes);
}

TEST_F(JournalTest, EveryByteOfKeysAndNamesRoundTrips) {
    std::string every;
    for (int c = 1; c <= 255; ++c) every += static_cast<char>(c);
    JournalClass& journal = Started(ALWAYS);
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change(every.c_str(), "Tab\tName\r\n", 1));
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("\xFF\x80 key", every.c_str(), 2));
    const std::vector<Change> expected = {{1, every, "Tab\tName\r\n", 1},
                                          {2, "\xFF\x80 key", every, 2}};
    EXPECT_EQ(expected, Replayed(disk_.bytes));
}

TEST_F(JournalTest, NeverFlushesNothing) {
    JournalClass& journal = Started(NEVER);
    for (int i = 0; i < 5; ++i) {
        clock_.now += 1000;
        EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", i));
        EXPECT_TRUE(journal.Tick());
    }
    EXPECT_EQ(JOURNAL_DONE, journal.Append_Save(FILE_MARK));
    EXPECT_TRUE(journal.Close());
    EXPECT_EQ(0, disk_.flushes);
    EXPECT_EQ("", disk_.durable);
}

TEST_F(JournalTest, AlwaysFlushesEachRecordBeforeAnswering) {
    JournalClass& journal = Started(ALWAYS);
    EXPECT_EQ(disk_.bytes, disk_.durable);  // the header too
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", i));
        EXPECT_EQ(disk_.bytes, disk_.durable) << "record " << i;
    }
    EXPECT_EQ(4, disk_.flushes);
}

// Grouped: the first append or tick 100 ms or more after the last flush
// flushes; a power loss loses only what came after the last flush.
TEST_F(JournalTest, GroupedFlushesAtTheFirstCallAfterTheInterval) {
    JournalClass& journal = Started(GROUPED_100);  // flushed at 0
    ASSERT_EQ(1, disk_.flushes);
    struct Step {
        int64_t at;
        bool tick;  // else an append
        int flushes_after;
    };
    const std::vector<Step> steps = {
        {10, false, 1},  {99, false, 1},  {99, true, 1},   {100, true, 2},  // due at 100
        {150, true, 2},                                                     // nothing written
        {160, false, 2}, {199, false, 2}, {200, false, 3},                  // due at 200
        {400, true, 3},                                                     // nothing written
        {401, false, 4},  // after a quiet spell: at once
        {460, false, 4}, {500, true, 4},  {501, true, 5},
    };
    int balance = 0;
    for (const Step& step : steps) {
        clock_.now = step.at;
        if (step.tick) {
            EXPECT_TRUE(journal.Tick());
        } else {
            EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", ++balance));
        }
        EXPECT_EQ(step.flushes_after, disk_.flushes) << "at " << step.at;
        // What a power loss would keep replays as a prefix of what was written.
        const std::vector<Change> kept = Replayed(disk_.durable);
        const std::vector<Change> written = Replayed(disk_.bytes);
        ASSERT_LE(kept.size(), written.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.begin()));
    }
    EXPECT_EQ(disk_.bytes, disk_.durable);
}

TEST_F(JournalTest, AGroupedFlushThatFailsIsRetriedAndTheRecordKept) {
    JournalClass& journal = Started(GROUPED_100);
    clock_.now = 100;
    disk_.fail_flush_at = disk_.flushes + 1;
    EXPECT_EQ(JOURNAL_DONE_UNFLUSHED, journal.Append_Change("k1", "Ann", 1));
    EXPECT_EQ(1117u, journal.Get_Last_Error());
    EXPECT_EQ(1u, Replayed(disk_.bytes).size());  // written, so a process crash keeps it
    EXPECT_TRUE(journal.Tick());                  // still due: tried again
    EXPECT_EQ(disk_.bytes, disk_.durable);
}

// A record the caller was told failed is gone from the journal, and the next
// one takes its sequence number, under every policy.
TEST_F(JournalTest, AFailedWriteOrFlushIsCutOffAgain) {
    struct Case {
        const char* name;
        JournalSyncClass sync;
        int short_bytes;  // written before the write fails
        bool fail_flush;  // the write works, its flush fails
    };
    const std::vector<Case> cases = {
        {"never, nothing written", NEVER, 0, false},
        {"never, half written", NEVER, 20, false},
        {"always, half written", ALWAYS, 20, false},
        {"always, flush fails", ALWAYS, 0, true},
        {"grouped, all but the checksum", GROUPED_100, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord one(&clock_, c.sync);
        MemoryJournalDisk& disk = one.disk;
        JournalClass& journal = one.journal;
        const std::string before = disk.bytes;
        if (c.fail_flush) {
            disk.fail_flush_at = disk.flushes + 1;
        } else {
            disk.fail_write_at = disk.writes + 1;
            disk.short_write_bytes = c.short_bytes;
        }
        EXPECT_EQ(JOURNAL_FAILED, journal.Append_Change("k2", "Bob-who-failed", 999));
        EXPECT_NE(0u, journal.Get_Last_Error());
        EXPECT_EQ(before, disk.bytes);
        EXPECT_EQ(before.size(), journal.Get_End());
        EXPECT_TRUE(journal.Is_Ready());
        EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k3", "Cy", 5));
        const std::vector<Change> expected = {{1, "k1", "Ann", 70}, {2, "k3", "Cy", 5}};
        EXPECT_EQ(expected, Replayed(disk.bytes));
    }
}

// When the failed record cannot be cut off, the journal refuses every append
// until it is started afresh, and the record is spoiled where it lies, so a
// crash meanwhile still does not replay it.
TEST_F(JournalTest, ARecordThatCannotBeCutOffBreaksTheJournal) {
    struct Case {
        const char* name;
        JournalSyncClass sync;
        bool fail_flush;
        bool fail_cut;  // else the cut works and its flush fails
    };
    const std::vector<Case> cases = {
        {"never, write fails, cut fails", NEVER, false, true},
        {"always, flush fails, cut fails", ALWAYS, true, true},
        {"always, flush fails, so does the cut's flush", ALWAYS, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneRecord one(&clock_, c.sync);
        MemoryJournalDisk& disk = one.disk;
        JournalClass& journal = one.journal;
        if (c.fail_flush) {
            disk.fail_every_flush = true;
        } else {
            disk.fail_write_at = disk.writes + 1;
            disk.short_write_bytes = 30;
        }
        disk.fail_every_truncate = c.fail_cut;
        EXPECT_EQ(JOURNAL_BROKEN, journal.Append_Change("k2", "Bob-who-failed", 999));
        EXPECT_FALSE(journal.Is_Ready());
        EXPECT_EQ(JOURNAL_BROKEN, journal.Append_Change("k3", "Cy", 5));
        JournalReaderClass reader = Reader_Of(disk.bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_REPLAY, reader.Get_Outcome());
        const std::vector<Change> only_the_first = {{1, "k1", "Ann", 70}};
        EXPECT_EQ(only_the_first, Changes_Of(reader));

        disk.fail_every_flush = false;
        disk.fail_every_truncate = false;
        ASSERT_TRUE(journal.Start(FILE_MARK));
        EXPECT_EQ(JOURNAL_DONE, journal.Append_Change("k3", "Cy", 5));
        EXPECT_EQ(1u, Replayed(disk.bytes).size());
    }
}

TEST_F(JournalTest, AStartThatFailsLeavesTheJournalRefusing) {
    struct Case {
        const char* name;
        void (*arm)(MemoryJournalDisk&);
    };
    const std::vector<Case> cases = {
        {"open", [](MemoryJournalDisk& d) { d.fail_open = true; }},
        {"cut", [](MemoryJournalDisk& d) { d.fail_truncate_at = d.truncates + 1; }},
        {"header write",
         [](MemoryJournalDisk& d) {
             d.fail_write_at = d.writes + 1;
             d.short_write_bytes = 10;
         }},
        {"flush", [](MemoryJournalDisk& d) { d.fail_flush_at = d.flushes + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryJournalDisk disk;
        JournalClass journal(&disk, &clock_, ALWAYS);
        c.arm(disk);
        EXPECT_FALSE(journal.Start(FILE_MARK));
        EXPECT_NE(0u, journal.Get_Last_Error());
        EXPECT_EQ(JOURNAL_BROKEN, journal.Append_Change("k1", "Ann", 1));
        EXPECT_EQ(JOURNAL_BROKEN, journal.Append_Save(FILE_MARK));
        // Whatever is left of the header is an empty journal, never a record.
        JournalReaderClass reader = Reader_Of(disk.bytes, FILE_MARK);
        EXPECT_EQ(0u, reader.Get_Change_Count());
    }
}

TEST_F(JournalTest, ContinuingCutsATornTailAndKeepsNumbering) {
    JournalClass& journal = Started(NEVER);
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", 70));
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k2", "Bob", 80));
    delete journal_;
    journal_ = nullptr;
    disk_.bytes.resize(disk_.bytes.size() - 3);  // the crash tore the last record

    JournalReaderClass reader = Reader_Of(disk_.bytes, FILE_MARK);
    ASSERT_TRUE(reader.Has_Torn_Tail());
    JournalClass again(&disk_, &clock_, NEVER);
    ASSERT_TRUE(again.Continue(reader.Get_Good_End(), reader.Get_Next_Sequence()));
    EXPECT_EQ(JOURNAL_DONE, again.Append_Change("k3", "Cy", 5));
    JournalReaderClass after = Reader_Of(disk_.bytes, FILE_MARK);
    EXPECT_FALSE(after.Has_Torn_Tail());
    const std::vector<Change> expected = {{1, "k1", "Ann", 70}, {2, "k3", "Cy", 5}};
    EXPECT_EQ(expected, Changes_Of(after));
}

// The save's order: a save record for the new file, the replace, a fresh
// start. A crash at any point between leaves a journal that reads right
// against whichever data file is in place.
TEST_F(JournalTest, ASaveRecordThenAFreshStart) {
    const std::string new_text = "Ann\tk1\t70\r\n";
    const JournalMarkClass new_file = JournalMarkClass::Of_Bytes(new_text.data(), new_text.size());
    JournalClass& journal = Started(GROUPED_100);
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Change("k1", "Ann", 70));
    const int flushes = disk_.flushes;
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Save(new_file));
    EXPECT_EQ(flushes + 1, disk_.flushes);  // flushed at once under grouped too
    EXPECT_EQ(JOURNAL_REPLAY, Reader_Of(disk_.bytes, FILE_MARK).Get_Outcome());  // not replaced yet
    EXPECT_EQ(JOURNAL_ALREADY_SAVED, Reader_Of(disk_.bytes, new_file).Get_Outcome());
    ASSERT_TRUE(journal.Start(new_file));
    JournalReaderClass fresh = Reader_Of(disk_.bytes, new_file);
    EXPECT_EQ(JOURNAL_REPLAY, fresh.Get_Outcome());
    EXPECT_EQ(0u, fresh.Get_Change_Count());
    EXPECT_EQ(3u, fresh.Get_Next_Sequence());  // numbering goes on
}

// A save needs the journal's flush only where a change record is in it: a
// save record over no change, and the start after a save record, wait for
// the next flush, and what a power loss leaves meanwhile (the durable bytes)
// never holds a change for either data file.
TEST_F(JournalTest, ASaveFlushesTheJournalOnlyForItsChanges) {
    const std::string new_text = "Ann\tk1\t70\r\n";
    const JournalMarkClass new_file = JournalMarkClass::Of_Bytes(new_text.data(), new_text.size());
    JournalClass& journal = Started(ALWAYS);
    const int flushes = disk_.flushes;
    ASSERT_EQ(JOURNAL_DONE, journal.Append_Save(new_file));  // no change since the start
    ASSERT_TRUE(journal.Start(new_file, false));
    EXPECT_EQ(flushes, disk_.flushes);
    for (const JournalMarkClass& file : {FILE_MARK, new_file}) {
        EXPECT_EQ(0u, Reader_Of(disk_.durable, file).Get_Change_Count());
    }
    EXPECT_TRUE(journal.Close());
    EXPECT_EQ(flushes, disk_.flushes);  // nothing at the close either

    // With a change: the save record is flushed before the replace; the
    // start after it is not, and a power loss then finds the save record.
    delete journal_;
    journal_ = nullptr;
    JournalClass& second = Started(ALWAYS);
    ASSERT_EQ(JOURNAL_DONE, second.Append_Change("k1", "Ann", 70));
    const int before_save = disk_.flushes;
    ASSERT_EQ(JOURNAL_DONE, second.Append_Save(new_file));
    EXPECT_EQ(before_save + 1, disk_.flushes);
    ASSERT_TRUE(second.Start(new_file, false));
    EXPECT_EQ(before_save + 1, disk_.flushes);
    EXPECT_EQ(JOURNAL_ALREADY_SAVED, Reader_Of(disk_.durable, new_file).Get_Outcome());
    // The next change's flush takes the new header with it.
    ASSERT_EQ(JOURNAL_DONE, second.Append_Change("k1", "Ann", 80));
    EXPECT_EQ(disk_.bytes, disk_.durable);
    const std::vector<Change> expected = {{3, "k1", "Ann", 80}};
    JournalReaderClass after = Reader_Of(disk_.durable, new_file);
    EXPECT_EQ(expected, Changes_Of(after));
}

TEST_F(JournalTest, OverlongFieldsAreRefusedAndNothingWritten) {
    JournalClass& journal = Started(NEVER);
    const std::string at_most(65535, 'k');
    const std::string too_long(65536, 'k');
    const std::string before = disk_.bytes;
    EXPECT_EQ(JOURNAL_FAILED, journal.Append_Change(too_long.c_str(), "Ann", 1));
    EXPECT_EQ(JOURNAL_FAILED, journal.Append_Change("k1", too_long.c_str(), 1));
    EXPECT_EQ(before, disk_.bytes);
    EXPECT_TRUE(journal.Is_Ready());
    EXPECT_EQ(JOURNAL_DONE, journal.Append_Change(at_most.c_str(), at_most.c_str(), 1));
    EXPECT_EQ(1u, Replayed(disk_.bytes).size());
}

TEST(JournalSyncTest, ParsesTheSettingsText) {
    struct Case {
        const char* text;
        bool parsed;
        JournalSyncMode mode;
        int interval;
    };
    const std::vector<Case> cases = {
        {"never", true, JOURNAL_SYNC_NEVER, 0},
        {"ALWAYS", true, JOURNAL_SYNC_ALWAYS, 0},
        {" Never\t", true, JOURNAL_SYNC_NEVER, 0},
        {"250", true, JOURNAL_SYNC_GROUPED, 250},
        {" 1 ", true, JOURNAL_SYNC_GROUPED, 1},
        {"86400000", true, JOURNAL_SYNC_GROUPED, 86400000},
        {"86400001", false, JOURNAL_SYNC_ALWAYS, 0},
        {"99999999999999999999999", false, JOURNAL_SYNC_ALWAYS, 0},
        {"0", false, JOURNAL_SYNC_ALWAYS, 0},
        {"-5", false, JOURNAL_SYNC_ALWAYS, 0},
        {"+5", false, JOURNAL_SYNC_ALWAYS, 0},
        {"1.5", false, JOURNAL_SYNC_ALWAYS, 0},
        {"1e3", false, JOURNAL_SYNC_ALWAYS, 0},
        {"10 ms", false, JOURNAL_SYNC_ALWAYS, 0},
        {"everysec", false, JOURNAL_SYNC_ALWAYS, 0},
        {"neverr", false, JOURNAL_SYNC_ALWAYS, 0},
        {"nev", false, JOURNAL_SYNC_ALWAYS, 0},
        {"", false, JOURNAL_SYNC_ALWAYS, 0},
        {"   ", false, JOURNAL_SYNC_ALWAYS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from a value no case yields, to see it untouched on failure.
        JournalSyncClass sync(JOURNAL_SYNC_ALWAYS, 0);
        EXPECT_EQ(c.parsed, JournalSyncClass::Parse(c.text, &sync));
        EXPECT_EQ(c.mode, sync.Mode);
        EXPECT_EQ(c.interval, sync.Interval_Ms);
    }
    JournalSyncClass sync;
    EXPECT_FALSE(JournalSyncClass::Parse(nullptr, &sync));
}

}  // namespace
