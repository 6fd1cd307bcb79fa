// The journal's records kept in mirt_bank.history at a save: one line per
// change record, escaped, appended after what the file held.
#include "journal/journal_history.h"

#include <gtest/gtest.h>

#include "server/stand_in_host.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::JournalBytes;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// 2026-03-04 05:06:07 UTC as a file time (100 ns since 1601).
FILETIME Save_Time() {
    // The value is 13417074367 seconds times 10,000,000. Taking off the 11644473600 seconds
    // between 1601 and 1970 leaves 1772600767 in Unix time, which is 05:06:07 on the day the
    // expected lines spell out. Change it and each expected timestamp below must change too.
    const unsigned long long ticks = 134170743670000000ull;
    FILETIME time;
    // FILETIME holds the count as two 32-bit halves, so the low one is masked out and the high one
    // shifted down.
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

TEST(JournalHistoryTest, AppendsEachChangeRecordAsALine) {
    // The host is one shared object, so it is reset before anything else for the test not to
    // depend on what an earlier one left there.
    standin::Host::Get().Reset();
    TempDir dir;
    const std::string path = dir.File(BANK_HISTORY_FILE);
    Write_File(path, "kept\r\n");
    JournalBytes journal;
    // Numbering starts at 41 and the save record takes a number as well: the changes are 41, 42
    // and 44, and 43 leaves a gap in the history. The tab and newline sit inside fields to force
    // escaping.
    journal.Header(JournalMarkClass(), 41)
        .Change("00aa", "Alice", 400)
        .Change("k\tey", "Na\nme", -9223372036854775807LL)
        .Save(JournalMarkClass::Of_Bytes("x", 1))
        .Change("11bb", "Bob", 0);
    FileFailureClass failure;
    ASSERT_TRUE(Append_Journal_History(reinterpret_cast<const unsigned char*>(journal.bytes.data()),
                                       journal.bytes.size(), path.c_str(), Save_Time(), true,
                                       &failure));
    // A raw tab would read as a field separator and a raw newline as a line end, so they must
    // arrive as the four characters \x09 and \x0A.
    EXPECT_EQ(Read_File(path),
              "kept\r\n"
              "2026-03-04T05:06:07Z\t41\t00aa\tAlice\t400\r\n"
              "2026-03-04T05:06:07Z\t42\tk\\x09ey\tNa\\x0Ame\t-9223372036854775807\r\n"
              "2026-03-04T05:06:07Z\t44\t11bb\tBob\t0\r\n");
}

TEST(JournalHistoryTest, StopsAtTheFirstFrameThatIsNotGoodAndWritesNothingForNoChange) {
    standin::Host::Get().Reset();
    TempDir dir;
    const std::string path = dir.File(BANK_HISTORY_FILE);
    JournalBytes journal;
    journal.Header(JournalMarkClass(), 1).Change("00aa", "Alice", 1).Change("11bb", "Bob", 2);
    // A frame ends in a four-byte checksum, so losing three bytes leaves Bob's record incomplete
    // while Alice's stays whole.
    std::string torn = journal.bytes.substr(0, journal.bytes.size() - 3);
    FileFailureClass failure;
    // A torn tail still counts as success; only the records ahead of it are written.
    ASSERT_TRUE(Append_Journal_History(reinterpret_cast<const unsigned char*>(torn.data()),
                                       torn.size(), path.c_str(), Save_Time(), false, &failure));
    EXPECT_EQ(Read_File(path), "2026-03-04T05:06:07Z\t1\t00aa\tAlice\t1\r\n");
    // A journal of a header alone adds no line and creates no file.
    const std::string none = dir.File("none.history");
    JournalBytes header;
    header.Header(JournalMarkClass(), 1);
    ASSERT_TRUE(Append_Journal_History(reinterpret_cast<const unsigned char*>(header.bytes.data()),
                                       header.bytes.size(), none.c_str(), Save_Time(), true,
                                       &failure));
    EXPECT_FALSE(testing_support::File_Exists(none));
}

TEST(JournalHistoryTest, AFileThatCannotBeOpenedIsAFailureNamingIt) {
    standin::Host::Get().Reset();
    TempDir dir;
    const std::string path = dir.File("no-such-folder/mirt_bank.history");
    JournalBytes journal;
    // The change record is needed: with a header alone no file would be created, and the missing
    // folder might go unnoticed.
    journal.Header(JournalMarkClass(), 1).Change("00aa", "Alice", 1);
    FileFailureClass failure;
    EXPECT_FALSE(
        Append_Journal_History(reinterpret_cast<const unsigned char*>(journal.bytes.data()),
                               journal.bytes.size(), path.c_str(), Save_Time(), true, &failure));
    EXPECT_EQ(failure.Step, FILE_STEP_OPEN);
    EXPECT_NE(failure.Code, 0u);
    EXPECT_EQ(std::string(failure.Name.Peek_Buffer()), path);
}

}  // namespace

namespace {

// More lines than one block holds: every one arrives, in order, whole.
TEST(JournalHistoryTest, ALongJournalArrivesWholeAndInOrder) {
    standin::Host::Get().Reset();
    TempDir dir;
    const std::string path = dir.File(BANK_HISTORY_FILE);
    JournalBytes journal;
    journal.Header(JournalMarkClass(), 1);
    std::string expected;
    // The header starts at 1, so i is at once sequence number, key suffix and balance: 7 gives
    // key7 with balance 7.
    for (int i = 1; i <= 3000; ++i) {
        const std::string key = "key" + std::to_string(i);
        journal.Change(key, "Name", i);
        expected += "2026-03-04T05:06:07Z\t" + std::to_string(i) + "\t" + key + "\tName\t" +
                    std::to_string(i) + "\r\n";
    }
    // The 3000 lines come to 131679 bytes, just 607 above this bound of 131072, so a slightly
    // lower count or shorter lines would fail here.
    ASSERT_GT(expected.size(), 2u * 64 * 1024);
    FileFailureClass failure;
    ASSERT_TRUE(Append_Journal_History(
        reinterpret_cast<const unsigned char*>(journal.bytes.data()), journal.bytes.size(),
        path.c_str(), Save_Time(), true, &failure));
    // Comparing the whole text catches a line lost, doubled, reordered or broken where one block
    // ends and the next begins.
    EXPECT_EQ(Read_File(path), expected);
}

}  // namespace
