// The journal reader: what it makes of a journal against the data file just
// loaded, record by record and byte by byte.
#include "journal/journal_reader.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "journal/crc32c.h"
#include "tests/support/journal_bytes.h"

namespace {

using testing_support::Change;
using testing_support::Changes_Of;
using testing_support::JournalBytes;
using testing_support::Reader_Of;

const std::string FILE_TEXT = "Ann\tk1\t100\r\nBob\tk2\t50\r\n";
const std::string SAVED_TEXT = "Ann\tk1\t70\r\nBob\tk2\t80\r\n";
const JournalMarkClass NO_FILE;
const JournalMarkClass FILE_MARK = JournalMarkClass::Of_Bytes(FILE_TEXT.data(), FILE_TEXT.size());
const JournalMarkClass SAVED = JournalMarkClass::Of_Bytes(SAVED_TEXT.data(), SAVED_TEXT.size());

// Header for FILE_MARK, then three changes.
JournalBytes Three_Changes(const JournalMarkClass& header = FILE_MARK) {
    JournalBytes journal;
    journal.Header(header).Change("k1", "Ann", 70).Change("k2", "Bob", 80).Change("k3", "Cy", 5);
    return journal;
}

std::vector<Change> First_Changes(size_t count) {
    const std::vector<Change> all = {
        {1, "k1", "Ann", 70}, {2, "k2", "Bob", 80}, {3, "k3", "Cy", 5}};
    return std::vector<Change>(all.begin(), all.begin() + count);
}

TEST(Crc32cTest, KnownValuesAndPiecewiseExtension) {
    EXPECT_EQ(0xE3069283u, Crc32c("123456789", 9));
    EXPECT_EQ(0u, Crc32c("", 0));
    // 32 zero bytes: a published CRC-32C test vector.
    const std::string zeros(32, '\0');
    EXPECT_EQ(0x8A9136AAu, Crc32c(zeros.data(), zeros.size()));
    // Any split gives the sum of the whole, across the eight-byte steps.
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>(i * 37 + 11);
    const uint32_t whole = Crc32c(text.data(), text.size());
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(whole,
                  Crc32c_Extend(Crc32c(text.data(), cut), text.data() + cut, text.size() - cut))
            << "cut at " << cut;
    }
}

// The processor's instruction (where it is used) and the tables agree at
// every length and alignment, piece by piece too.
TEST(Crc32cTest, InstructionAndTablesAgree) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>((i * 131 + 7) ^ (i >> 3));
    for (size_t start = 0; start < 9; ++start) {
        for (size_t size = 0; start + size <= text.size(); size += 1 + size / 7) {
            const uint32_t seed = static_cast<uint32_t>(start * 0x9E3779B9u);
            EXPECT_EQ(Crc32c_Extend_Tables(seed, text.data() + start, size),
                      Crc32c_Extend(seed, text.data() + start, size))
                << "from " << start << ", " << size << " bytes";
        }
    }
    EXPECT_EQ(0xE3069283u, Crc32c_Extend_Tables(CRC32C_EMPTY, "123456789", 9));
    // Long runs are summed in three stripes of 4096 bytes and joined: around
    // and past one and two such runs.
    std::string wide;
    for (int i = 0; i < 40000; ++i) wide += static_cast<char>((i * 2654435761u) >> 13);
    for (size_t start : {0, 3}) {
        for (size_t size : {12287, 12288, 12289, 24576, 24583, 39990}) {
            EXPECT_EQ(Crc32c_Extend_Tables(0x1234567u, wide.data() + start, size),
                      Crc32c_Extend(0x1234567u, wide.data() + start, size))
                << "from " << start << ", " << size << " bytes";
        }
    }
}

TEST(JournalMarkTest, FilesAreTheSameOnlyWithSizeAndSumAlike) {
    JournalMarkClass pieces;
    pieces.Begin_File();
    pieces.Add(FILE_TEXT.data(), 5);
    pieces.Add(FILE_TEXT.data() + 5, FILE_TEXT.size() - 5);
    EXPECT_TRUE(pieces.Is_Same(FILE_MARK));
    EXPECT_FALSE(FILE_MARK.Is_Same(SAVED));
    EXPECT_FALSE(FILE_MARK.Is_Same(NO_FILE));
    EXPECT_TRUE(NO_FILE.Is_Same(JournalMarkClass()));
    // An empty file is a file, not the lack of one.
    EXPECT_FALSE(JournalMarkClass::Of_Bytes("", 0).Is_Same(NO_FILE));
}

// Every outcome, from journals built record by record.
TEST(JournalReaderTest, OutcomesOfWholeJournals) {
    JournalBytes header_only;
    header_only.Header(FILE_MARK);
    JournalBytes first_run;  // started before there was a data file
    first_run.Header(NO_FILE).Change("k1", "Ann", 70).Change("k2", "Bob", 80);
    JournalBytes saved = Three_Changes();
    saved.Save(SAVED);
    JournalBytes save_not_done = Three_Changes();
    save_not_done.Save(SAVED);  // the replace never happened: the file is still FILE_MARK
    JournalBytes afresh_failed;  // replaced, but the journal went on past its save record
    afresh_failed.Header(FILE_MARK).Change("k1", "Ann", 70).Save(SAVED).Change("k2", "Bob", 80);
    JournalBytes saved_twice;  // the latest save that matches counts
    saved_twice.Header(SAVED).Change("k1", "Ann", 1).Save(SAVED).Change("k1", "Ann", 2);

    struct Case {
        const char* name;
        std::string bytes;
        JournalMarkClass data_file;
        JournalOutcome outcome;
        std::vector<Change> changes;
    };
    const std::vector<Case> cases = {
        {"no bytes", "", FILE_MARK, JOURNAL_EMPTY, {}},
        {"a header alone", header_only.bytes, FILE_MARK, JOURNAL_REPLAY, {}},
        {"three changes", Three_Changes().bytes, FILE_MARK, JOURNAL_REPLAY, First_Changes(3)},
        {"a first run, no data file yet", first_run.bytes, NO_FILE, JOURNAL_REPLAY,
         First_Changes(2)},
        {"a first run, but a data file came", first_run.bytes, FILE_MARK, JOURNAL_OTHER_FILE, {}},
        {"edited outside the bank", Three_Changes().bytes, SAVED, JOURNAL_OTHER_FILE, {}},
        {"data file deleted", Three_Changes().bytes, NO_FILE, JOURNAL_OTHER_FILE, {}},
        {"saved into the file", saved.bytes, SAVED, JOURNAL_ALREADY_SAVED, {}},
        {"save record, file not replaced", save_not_done.bytes, FILE_MARK, JOURNAL_REPLAY,
         First_Changes(3)},
        {"save record, file edited", save_not_done.bytes, NO_FILE, JOURNAL_OTHER_FILE, {}},
        {"records after the save",
         afresh_failed.bytes,
         SAVED,
         JOURNAL_REPLAY,
         {{3, "k2", "Bob", 80}}},
        {"records after the save, old file",
         afresh_failed.bytes,
         FILE_MARK,
         JOURNAL_REPLAY,
         {{1, "k1", "Ann", 70}, {3, "k2", "Bob", 80}}},
        {"header and save alike", saved_twice.bytes, SAVED, JOURNAL_REPLAY, {{3, "k1", "Ann", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalReaderClass reader = Reader_Of(c.bytes, c.data_file);
        EXPECT_EQ(c.outcome, reader.Get_Outcome());
        EXPECT_STREQ("", reader.Get_Problem());
        EXPECT_FALSE(reader.Has_Torn_Tail());
        EXPECT_EQ(c.bytes.size(), reader.Get_Good_End());
        EXPECT_EQ(c.changes.size(), reader.Get_Change_Count());
        EXPECT_EQ(c.changes, Changes_Of(reader));
    }
}

TEST(JournalReaderTest, NextSequenceFollowsTheLastGoodRecord) {
    JournalBytes journal;
    journal.Header(FILE_MARK, 41).Change("k1", "Ann", 1).Save(SAVED).Change("k2", "Bob", 2);
    EXPECT_EQ(44u, Reader_Of(journal.bytes, FILE_MARK).Get_Next_Sequence());
    JournalBytes header;
    header.Header(FILE_MARK, 41);
    EXPECT_EQ(41u, Reader_Of(header.bytes, FILE_MARK).Get_Next_Sequence());
    // A torn last record is not counted.
    std::string torn = journal.bytes;
    torn.pop_back();
    EXPECT_EQ(43u, Reader_Of(torn, FILE_MARK).Get_Next_Sequence());
}

// A crash while the journal was being started: any cut of the header reads
// as an empty journal.
TEST(JournalReaderTest, AHeaderCutShortIsAnEmptyJournal) {
    JournalBytes journal;
    journal.Header(FILE_MARK);
    for (size_t cut = 1; cut < journal.bytes.size(); ++cut) {
        const std::string bytes = journal.bytes.substr(0, cut);
        JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_EMPTY, reader.Get_Outcome()) << "cut at " << cut;
        EXPECT_TRUE(reader.Has_Torn_Tail());
        EXPECT_EQ(0u, reader.Get_Good_End());
        EXPECT_EQ(0u, reader.Get_Change_Count());
    }
}

// The crash came mid-write of the last record: at whatever byte the write
// stopped, or whichever byte it left wrong, the record is a torn tail and the
// records ahead of it replay.
TEST(JournalReaderTest, ATornLastRecordIsCutOffAtEveryByte) {
    const JournalBytes journal = Three_Changes();
    const size_t last = journal.starts.back();
    for (size_t cut = last + 1; cut < journal.bytes.size(); ++cut) {
        const std::string bytes = journal.bytes.substr(0, cut);
        JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_REPLAY, reader.Get_Outcome()) << "cut at " << cut;
        EXPECT_TRUE(reader.Has_Torn_Tail()) << "cut at " << cut;
        EXPECT_EQ(last, reader.Get_Good_End()) << "cut at " << cut;
        EXPECT_EQ(First_Changes(2), Changes_Of(reader)) << "cut at " << cut;
    }
    for (size_t at = last; at < journal.bytes.size(); ++at) {
        std::string bytes = journal.bytes;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_REPLAY, reader.Get_Outcome()) << "byte " << at;
        EXPECT_TRUE(reader.Has_Torn_Tail()) << "byte " << at;
        EXPECT_EQ(last, reader.Get_Good_End()) << "byte " << at;
        EXPECT_EQ(First_Changes(2), Changes_Of(reader)) << "byte " << at;
    }
    // A power loss may leave zeros (or old bytes) where the record would be.
    const std::string zeroed = journal.bytes + std::string(4096, '\0');
    JournalReaderClass zeros = Reader_Of(zeroed, FILE_MARK);
    EXPECT_EQ(JOURNAL_REPLAY, zeros.Get_Outcome());
    EXPECT_TRUE(zeros.Has_Torn_Tail());
    EXPECT_EQ(First_Changes(3), Changes_Of(zeros));
}

// A wrong byte in a record with good records behind it is damage, not a torn
// tail: reading goes on behind it, and every intact change is applied.
TEST(JournalReaderTest, ABadRecordInTheMiddleIsDamage) {
    const JournalBytes journal = Three_Changes();
    const size_t second = journal.starts[2];
    for (size_t at = second; at < journal.End_Of(2); ++at) {
        std::string bytes = journal.bytes;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_DAMAGED, reader.Get_Outcome()) << "byte " << at;
        EXPECT_EQ(second, reader.Get_Damage_Offset()) << "byte " << at;
        EXPECT_STRNE("", reader.Get_Problem()) << "byte " << at;
        EXPECT_EQ((std::vector<Change>{{1, "k1", "Ann", 70}, {3, "k3", "Cy", 5}}),
                  Changes_Of(reader))
            << "byte " << at;
        JournalDamageCursorClass cursor;
        JournalDamageClass damage;
        ASSERT_TRUE(reader.Next_Damage(&cursor, &damage)) << "byte " << at;
        EXPECT_EQ(second, damage.Offset) << "byte " << at;
        EXPECT_EQ(journal.starts[3], damage.End) << "byte " << at;
        EXPECT_EQ(2u, damage.First_Lost) << "byte " << at;
        EXPECT_EQ(2u, damage.Last_Lost) << "byte " << at;
        EXPECT_FALSE(reader.Next_Damage(&cursor, &damage)) << "byte " << at;
    }
    // Damage in a journal of another data file applies nothing.
    std::string other = Three_Changes(SAVED).bytes;
    other[second + 10] ^= 0x01;
    JournalReaderClass reader = Reader_Of(other, FILE_MARK);
    EXPECT_EQ(JOURNAL_DAMAGED, reader.Get_Outcome());
    EXPECT_EQ(0u, reader.Get_Change_Count());
    EXPECT_TRUE(Changes_Of(reader).empty());
}

// A journal kept aside is listed whole, whatever data file it follows: every
// change record from the header on (those before a save of the data file
// too), on both sides of any damage, up to the torn tail, and the mark its
// header holds.
TEST(JournalReaderTest, EveryRecordFromTheHeaderOnWhateverFileItFollows) {
    const std::vector<Change> all = {
        {1, "k1", "Ann", 70}, {2, "k2", "Bob", 80}, {4, "k3", "Cy", 5}};
    JournalBytes journal;
    journal.Header(SAVED).Change("k1", "Ann", 70).Change("k2", "Bob", 80).Save(FILE_MARK).Change(
        "k3", "Cy", 5);
    std::string damaged = journal.bytes + journal.bytes.substr(journal.starts[1]);
    damaged[journal.starts[2] + 9] ^= 0x01;  // inside the second change
    const struct {
        const char* name;
        std::string bytes;
        JournalMarkClass data_file;
        std::vector<Change> listed;
    } cases[] = {
        {"whole, another file's", journal.bytes, NO_FILE, all},
        {"whole, after a save of the file", journal.bytes, FILE_MARK, all},
        {"torn tail", journal.bytes + journal.bytes.substr(journal.starts[1], 9), SAVED, all},
        // The copies behind it are out of sequence: damage too.
        {"damaged", damaged, SAVED, {all[0], all[2]}},
    };
    for (const auto& c : cases) {
        JournalReaderClass reader = Reader_Of(c.bytes, c.data_file);
        JournalMarkClass mark;
        ASSERT_TRUE(reader.Get_Header_Mark(&mark)) << c.name;
        EXPECT_TRUE(mark.Is_Same(SAVED)) << c.name;
        reader.Rewind_To_Header();
        EXPECT_EQ(c.listed, Changes_Of(reader)) << c.name;
        // Rewind still gives only the changes a load applies.
        reader.Rewind();
        EXPECT_EQ(reader.Get_Change_Count(), Changes_Of(reader).size()) << c.name;
    }
    // No good header: no mark; the intact records behind it are listed.
    std::string broken = journal.bytes;
    broken[5] ^= 0x01;
    JournalReaderClass reader = Reader_Of(broken, NO_FILE);
    JournalMarkClass mark;
    EXPECT_FALSE(reader.Get_Header_Mark(&mark));
    reader.Rewind_To_Header();
    EXPECT_EQ(all, Changes_Of(reader));
}

// Records that hold their checksum but break the format are damage wherever
// they are, the last one included: no write was cut short there.
TEST(JournalReaderTest, RecordsBreakingTheFormatAreDamage) {
    JournalBytes skipped;  // sequence 1, then 3
    skipped.Header(FILE_MARK).Change("k1", "Ann", 1);
    skipped.sequence = 3;
    skipped.Change("k2", "Bob", 2);
    JournalBytes save_skipped;  // a save record numbered 3 after 1
    save_skipped.Header(FILE_MARK).Change("k1", "Ann", 1);
    save_skipped.sequence = 3;
    save_skipped.Save(SAVED);
    JournalBytes second_header;
    second_header.Header(FILE_MARK).Change("k1", "Ann", 1).Header(FILE_MARK, 2);
    JournalBytes nul_in_key;
    nul_in_key.Header(FILE_MARK).Change("k1", "Ann", 1).Change(std::string("k\0x", 3), "Bob", 2);
    JournalBytes starts_with_change;
    starts_with_change.Change("k1", "Ann", 1);
    JournalBytes newer_version;
    newer_version.Header(FILE_MARK);
    newer_version.bytes[8] = 3;  // version 3, checksum made good again below
    JournalBytes unknown_type;
    unknown_type.Header(FILE_MARK).Change("k1", "Ann", 1);
    unknown_type.bytes[unknown_type.starts[1] + 3] = 'X';

    // Frames whose body was edited get a checksum that holds again.
    auto resum = [](JournalBytes& journal, size_t frame) {
        const size_t start = journal.starts[frame];
        const size_t covered = journal.End_Of(frame) - start - 4;
        const uint32_t sum = Crc32c(journal.bytes.data() + start, covered);
        for (int i = 0; i < 4; ++i) {
            journal.bytes[start + covered + i] = static_cast<char>(sum >> (8 * i));
        }
    };
    resum(newer_version, 0);
    resum(unknown_type, 1);
    // A length no record can have, in the first frame: read as a cut frame
    // it would pass for an empty journal, started afresh over.
    JournalBytes huge_length;
    huge_length.Header(FILE_MARK);
    for (int i = 4; i < 8; ++i) huge_length.bytes[i] = static_cast<char>(0xF0 | i);
    // A change whose key length runs past its body, its checksum good: the
    // name's length would be read from beyond the record (ASan sees that).
    JournalBytes key_past_body;
    key_past_body.Header(FILE_MARK).Change("k1", "Ann", 1);
    {
        const size_t start = key_past_body.starts[1];
        const size_t body = start + JOURNAL_FRAME_HEAD;
        key_past_body.bytes[body + 16] = static_cast<char>(0xFF);
        key_past_body.bytes[body + 17] = static_cast<char>(0xFF);
        const size_t covered = key_past_body.bytes.size() - 4 - start;
        const uint32_t sum = Crc32c(key_past_body.bytes.data() + start, covered);
        for (int i = 0; i < 4; ++i) {
            key_past_body.bytes[start + covered + i] = static_cast<char>(sum >> (8 * i));
        }
    }
    // A change whose body runs two bytes past its name, its checksum good.
    JournalBytes trailing;
    trailing.Header(FILE_MARK).Change("k1", "Ann", 1);
    {
        const size_t start = trailing.starts[1];
        const size_t tail = trailing.End_Of(1) - 4;
        trailing.bytes.insert(tail, "zz");
        trailing.bytes[start + 4] = static_cast<char>(trailing.bytes[start + 4] + 2);
        const uint32_t sum = Crc32c(trailing.bytes.data() + start, tail + 2 - start);
        for (int i = 0; i < 4; ++i) trailing.bytes[tail + 2 + i] = static_cast<char>(sum >> (8 * i));
    }

    struct Case {
        const char* name;
        std::string bytes;
        size_t damage_offset;
        size_t changes;
    };
    const std::vector<Case> cases = {
        {"out of sequence", skipped.bytes, skipped.starts[2], 1},
        {"a save out of sequence", save_skipped.bytes, save_skipped.starts[2], 1},
        {"a second header", second_header.bytes, second_header.starts[2], 1},
        {"NUL in a key", nul_in_key.bytes, nul_in_key.starts[2], 1},
        {"no header first", starts_with_change.bytes, 0, 0},
        {"a newer format", newer_version.bytes, 0, 0},
        {"an unknown type", unknown_type.bytes, unknown_type.starts[1], 0},
        {"text, not a journal", "Ann\tk1\t100\r\n", 0, 0},
        {"zeros, not a journal", std::string(64, '\0'), 0, 0},
        {"a huge body length at offset 0", huge_length.bytes, 0, 0},
        {"a change with trailing bytes", trailing.bytes, trailing.starts[1], 0},
        {"a key length past the body", key_past_body.bytes, key_past_body.starts[1], 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalReaderClass reader = Reader_Of(c.bytes, FILE_MARK);
        EXPECT_EQ(JOURNAL_DAMAGED, reader.Get_Outcome());
        EXPECT_EQ(c.damage_offset, reader.Get_Damage_Offset());
        EXPECT_STRNE("", reader.Get_Problem());
        EXPECT_EQ(c.changes, Changes_Of(reader).size());
    }
}

// Replaying sets whole balances: applying the same journal twice, or the
// journal cut back to its good end, leaves the same accounts.
TEST(JournalReaderTest, ReplayingTwiceGivesTheSameAccounts) {
    JournalBytes journal;
    journal.Header(FILE_MARK)
        .Change("k1", "Ann", 70)
        .Change("K1", "Ann", 20)  // keys are matched by the caller, as given
        .Change("k2", "Bob", 0)
        .Change("k2", "Bob", 9);
    const std::string torn = journal.bytes + journal.bytes.substr(journal.starts[1], 10);

    auto apply = [](JournalReaderClass& reader, std::map<std::string, int64_t>& accounts) {
        JournalChangeClass change;
        while (reader.Next_Change(&change)) {
            accounts[std::string(change.Key, change.Key_Length)] = change.Balance;
        }
    };
    JournalReaderClass reader = Reader_Of(torn, FILE_MARK);
    ASSERT_TRUE(reader.Has_Torn_Tail());
    std::map<std::string, int64_t> once = {{"k1", 100}, {"k2", 50}};
    apply(reader, once);
    std::map<std::string, int64_t> twice = once;
    reader.Rewind();
    apply(reader, twice);
    EXPECT_EQ(once, twice);
    const std::map<std::string, int64_t> expected = {{"k1", 70}, {"K1", 20}, {"k2", 9}};
    EXPECT_EQ(expected, once);

    // Cut back as the reader says, the journal reads the same, without a tail.
    const std::string cut_back = torn.substr(0, reader.Get_Good_End());
    JournalReaderClass cut = Reader_Of(cut_back, FILE_MARK);
    EXPECT_EQ(JOURNAL_REPLAY, cut.Get_Outcome());
    EXPECT_FALSE(cut.Has_Torn_Tail());
    reader.Rewind();
    EXPECT_EQ(Changes_Of(reader), Changes_Of(cut));
}

// Every byte but NUL, tabs and line ends among them, comes back as written.
TEST(JournalReaderTest, KeysAndNamesKeepEveryByte) {
    std::string every;
    for (int c = 1; c <= 255; ++c) every += static_cast<char>(c);
    const std::string looks_like_a_record = "MBJC\x10\x01\x01\x01xx\tname\r\n";
    JournalBytes journal;
    journal.Header(FILE_MARK)
        .Change(every, "\t\tTab\tName\t", -5)
        .Change("k", every, INT64_MAX)
        .Change(looks_like_a_record, looks_like_a_record, INT64_MIN)
        .Change(std::string(JOURNAL_FIELD_MAX, '\xFF'), "", 0);
    JournalReaderClass reader = Reader_Of(journal.bytes, FILE_MARK);
    ASSERT_EQ(JOURNAL_REPLAY, reader.Get_Outcome());
    const std::vector<Change> expected = {
        {1, every, "\t\tTab\tName\t", -5},
        {2, "k", every, INT64_MAX},
        {3, looks_like_a_record, looks_like_a_record, INT64_MIN},
        {4, std::string(JOURNAL_FIELD_MAX, '\xFF'), "", 0},
    };
    EXPECT_EQ(expected, Changes_Of(reader));
}

}  // namespace

namespace {

const unsigned char OURS[JOURNAL_IDENTITY_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char THEIRS[JOURNAL_IDENTITY_BYTES] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// The header's identity decides before the marks: a journal of another
// directory is foreign even where it follows a data file of the very same
// bytes; one naming none (version 1, or zeros) is judged by the marks alone.
TEST(JournalReaderTest, TheHeadersIdentityTellsAJournalOfAnotherDirectory) {
    struct Case {
        const char* name;
        std::string bytes;
        const unsigned char* directory;  // the identity the reader is given
        JournalOutcome outcome;
        size_t changes;
    };
    auto with_changes = [](JournalBytes journal) {
        return journal.Change("k1", "Ann", 70).Change("k2", "Bob", 80).bytes;
    };
    const std::vector<Case> cases = {
        {"ours", with_changes(JournalBytes().Header(FILE_MARK, 1, OURS)), OURS, JOURNAL_REPLAY, 2},
        {"theirs, same data file", with_changes(JournalBytes().Header(FILE_MARK, 1, THEIRS)), OURS,
         JOURNAL_FOREIGN, 0},
        {"theirs, saved to this data file",
         JournalBytes().Header(NO_FILE, 1, THEIRS).Change("k1", "Ann", 70).Save(FILE_MARK).bytes,
         OURS, JOURNAL_FOREIGN, 0},
        {"theirs, damaged behind the header",
         with_changes(JournalBytes().Header(FILE_MARK, 1, THEIRS).Raw("junk")), OURS,
         JOURNAL_FOREIGN, 0},
        {"theirs, no identity given", with_changes(JournalBytes().Header(FILE_MARK, 1, THEIRS)),
         nullptr, JOURNAL_REPLAY, 2},
        {"version 1", with_changes(JournalBytes().Header_Version_1(FILE_MARK)), OURS,
         JOURNAL_REPLAY, 2},
        {"version 1 of another file", with_changes(JournalBytes().Header_Version_1(SAVED)), OURS,
         JOURNAL_OTHER_FILE, 0},
        {"version 2 naming none", with_changes(JournalBytes().Header(FILE_MARK)), OURS,
         JOURNAL_REPLAY, 2},
        {"ours, already saved",
         JournalBytes().Header(NO_FILE, 1, OURS).Change("k1", "Ann", 70).Save(FILE_MARK).bytes,
         OURS, JOURNAL_ALREADY_SAVED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalReaderClass reader = Reader_Of(c.bytes, FILE_MARK, c.directory);
        EXPECT_EQ(c.outcome, reader.Get_Outcome());
        EXPECT_EQ(c.changes, reader.Get_Change_Count());
        EXPECT_EQ(c.changes, Changes_Of(reader).size());
    }
}

TEST(JournalReaderTest, AVersion1HeaderIsReadAndNamesNoIdentity) {
    const std::string bytes =
        JournalBytes().Header_Version_1(FILE_MARK, 7).Change("k1", "Ann", 70).bytes;
    JournalReaderClass reader = Reader_Of(bytes, FILE_MARK, OURS);
    EXPECT_EQ(JOURNAL_REPLAY, reader.Get_Outcome());
    EXPECT_EQ(1u, reader.Get_Header_Version());
    unsigned char identity[JOURNAL_IDENTITY_BYTES];
    EXPECT_FALSE(reader.Get_Header_Identity(identity));
    EXPECT_EQ((std::vector<Change>{{7, "k1", "Ann", 70}}), Changes_Of(reader));
    EXPECT_EQ(8u, reader.Get_Next_Sequence());

    const std::string ours = JournalBytes().Header(FILE_MARK, 1, OURS).bytes;
    JournalReaderClass current = Reader_Of(ours, FILE_MARK, OURS);
    EXPECT_EQ(JOURNAL_FORMAT_VERSION, current.Get_Header_Version());
    ASSERT_TRUE(current.Get_Header_Identity(identity));
    EXPECT_EQ(0, memcmp(identity, OURS, sizeof identity));
}

// Whether a journal's first bytes name an identity, damage or not: a bank
// with no identity file makes none over such a journal.
TEST(JournalFormatTest, AJournalsStartTellsWhetherItWasWrittenUnderAnIdentity) {
    const std::string ours = JournalBytes().Header(FILE_MARK, 1, OURS).bytes;
    std::string damaged = ours;
    damaged[20] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        bool names_one;
    };
    const std::vector<Case> cases = {
        {"current, naming one", ours, true},
        {"its checksum broken", damaged, true},
        {"cut inside the identity", ours.substr(0, JOURNAL_FRAME_HEAD + 30), true},
        {"cut before its version", ours.substr(0, JOURNAL_FRAME_HEAD + 2), false},
        {"naming none", JournalBytes().Header(FILE_MARK).bytes, false},
        {"version 1", JournalBytes().Header_Version_1(FILE_MARK).bytes, false},
        {"empty", "", false},
        {"text", "Ann\tk1\t100\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.names_one,
                  Journal_Starts_With_Identity(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                               c.bytes.size()));
    }
}

}  // namespace

namespace {

// Past damage: the intact changes after the latest header or save record of
// the data file are applied, on both sides of the damage; every intact
// record is listed; each stretch of damage says where it lies and which
// sequence numbers it lost.
TEST(JournalReaderTest, DamageIsReadPastWhenAnIntactRecordProvesTheFile) {
    const std::vector<Change> five = {{1, "k1", "Ann", 10}, {2, "k2", "Bob", 20},
                                      {3, "k3", "Cy", 30},  {4, "k4", "Di", 40},
                                      {5, "k5", "Ed", 50}};
    auto five_changes = [](const JournalMarkClass& header) {
        JournalBytes journal;
        journal.Header(header);
        for (int i = 1; i <= 5; ++i) {
            static const char* const names[] = {"Ann", "Bob", "Cy", "Di", "Ed"};
            journal.Change("k" + std::to_string(i), names[i - 1], 10 * i);
        }
        return journal;
    };
    auto pick = [&five](std::vector<int> sequences) {
        std::vector<Change> picked;
        for (int sequence : sequences) picked.push_back(five[static_cast<size_t>(sequence - 1)]);
        return picked;
    };
    struct Range {
        size_t first_frame, last_frame;  // the frames the damage covers
        uint64_t first_lost, last_lost;
    };
    struct Case {
        const char* name;
        JournalMarkClass header;
        std::vector<size_t> damaged;  // frames with one byte changed
        bool flushed_always;
        JournalOutcome outcome;
        std::vector<Change> applied;
        std::vector<Range> ranges;
    };
    const std::vector<Case> cases = {
        {"the first record", FILE_MARK, {1}, true, JOURNAL_DAMAGED, pick({2, 3, 4, 5}),
         {{1, 1, 1, 1}}},
        {"a middle record", FILE_MARK, {3}, true, JOURNAL_DAMAGED, pick({1, 2, 4, 5}),
         {{3, 3, 3, 3}}},
        {"the last record, always flushed", FILE_MARK, {5}, true, JOURNAL_DAMAGED,
         pick({1, 2, 3, 4}), {{5, 5, 5, 0}}},
        {"the last record, not flushed each time", FILE_MARK, {5}, false, JOURNAL_REPLAY,
         pick({1, 2, 3, 4}), {}},
        {"several records", FILE_MARK, {2, 4}, false, JOURNAL_DAMAGED, pick({1, 3, 5}),
         {{2, 2, 2, 2}, {4, 4, 4, 4}}},
        {"two records side by side", FILE_MARK, {2, 3}, true, JOURNAL_DAMAGED, pick({1, 4, 5}),
         {{2, 3, 2, 3}}},
        {"the header", FILE_MARK, {0}, true, JOURNAL_DAMAGED, {}, {{0, 0, 0, 0}}},
        {"a journal of another file", SAVED, {3}, true, JOURNAL_DAMAGED, {}, {{3, 3, 3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JournalBytes journal = five_changes(c.header);
        std::string bytes = journal.bytes;
        for (size_t frame : c.damaged) bytes[journal.starts[frame] + 10] ^= 0x40;
        JournalReaderClass reader =
            JournalReaderClass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               FILE_MARK, nullptr, c.flushed_always);
        EXPECT_EQ(c.outcome, reader.Get_Outcome());
        EXPECT_EQ(c.applied, Changes_Of(reader));
        EXPECT_EQ(c.applied.size(), reader.Get_Change_Count());
        EXPECT_EQ(c.ranges.size(), reader.Get_Damage_Count());
        JournalDamageCursorClass cursor;
        JournalDamageClass damage;
        for (const Range& range : c.ranges) {
            ASSERT_TRUE(reader.Next_Damage(&cursor, &damage));
            EXPECT_EQ(journal.starts[range.first_frame], damage.Offset);
            EXPECT_EQ(journal.End_Of(range.last_frame), damage.End);
            EXPECT_STRNE("", damage.Problem);
            EXPECT_EQ(range.first_lost, damage.First_Lost);
            EXPECT_EQ(range.last_lost, damage.Last_Lost);
        }
        EXPECT_FALSE(reader.Next_Damage(&cursor, &damage));
        // Every intact change, whichever file it follows.
        std::vector<Change> intact;
        for (const Change& change : five) {
            const size_t frame = static_cast<size_t>(change.sequence);
            if (std::find(c.damaged.begin(), c.damaged.end(), frame) == c.damaged.end()) {
                intact.push_back(change);
            }
        }
        reader.Rewind_To_Header();
        EXPECT_EQ(intact, Changes_Of(reader));
        if (c.outcome == JOURNAL_REPLAY) {
            EXPECT_TRUE(reader.Has_Torn_Tail());
            EXPECT_TRUE(reader.Is_Torn_Tail_Whole());
            EXPECT_EQ(journal.starts[5], reader.Get_Good_End());
        }
    }
}

// A save record of the data file behind damaged bytes is proof enough: the
// changes after it apply, even with the header gone.
TEST(JournalReaderTest, ASaveRecordBehindADamagedHeaderProvesTheFile) {
    JournalBytes journal;
    journal.Header(NO_FILE).Change("k1", "Ann", 70).Save(FILE_MARK).Change("k2", "Bob", 80);
    std::string bytes = journal.bytes;
    bytes[10] ^= 0x40;
    JournalReaderClass reader = Reader_Of(bytes, FILE_MARK);
    EXPECT_EQ(JOURNAL_DAMAGED, reader.Get_Outcome());
    EXPECT_EQ((std::vector<Change>{{3, "k2", "Bob", 80}}), Changes_Of(reader));
    JournalDamageCursorClass cursor;
    JournalDamageClass damage;
    ASSERT_TRUE(reader.Next_Damage(&cursor, &damage));
    EXPECT_EQ(0u, damage.Offset);
    EXPECT_EQ(journal.starts[1], damage.End);
    EXPECT_EQ(4u, reader.Get_Next_Sequence());
}

// A cut-short last record is torn under every policy, and says it is not
// whole.
TEST(JournalReaderTest, ACutShortLastRecordIsTornUnderEveryPolicy) {
    const JournalBytes journal = Three_Changes();
    const std::string cut = journal.bytes.substr(0, journal.bytes.size() - 3);
    for (bool always : {false, true}) {
        JournalReaderClass reader(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(),
                                  FILE_MARK, nullptr, always);
        EXPECT_EQ(JOURNAL_REPLAY, reader.Get_Outcome());
        EXPECT_TRUE(reader.Has_Torn_Tail());
        EXPECT_FALSE(reader.Is_Torn_Tail_Whole());
        EXPECT_EQ(First_Changes(2), Changes_Of(reader));
    }
}

}  // namespace
