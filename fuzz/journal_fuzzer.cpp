// Fuzzes the journal reader: any bytes as "mirt_bank.journal", read against
// the mark of no data file and against every mark the bytes' own header and
// save records hold (found by a loose scan), so the replaying paths are
// reached as well as the refusing ones; each with no directory identity, the
// identity the bytes' first header names, and another one (so a journal of
// another directory is met too).
//
// Checked, besides no crash or sanitizer finding:
// - every change yielded lies in a frame of the bytes whose CRC-32C, worked
//   out here bit by bit (not by the table code under test), holds, with its
//   key and name inside that frame, and no frame overlaps the one before;
// - sequence numbers rise; the count yielded is Get_Change_Count, and no
//   change comes with EMPTY, ALREADY_SAVED, OTHER_FILE or FOREIGN; a journal
//   naming no identity reads alike whatever identity is given;
// - reading again gives the same, and so do the bytes cut back to
//   Get_Good_End, without a torn tail;
// - the changes written afresh by the journal writer read back the same;
// - with a whole last record failing its checksum taken for damage (the
//   "always" policy) or for a torn tail: the stretches of damage lie in
//   order inside the bytes, as many as Get_Damage_Count, each key still
//   readable in one inside it; every record listed from the header on lies
//   in a good frame, on both sides of any damage.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/check_failure.h"
#include "journal/journal.h"
#include "journal/journal_format.h"
#include "journal/journal_reader.h"
#include "tests/support/journal_memory_disk.h"

namespace {

struct Change {
    uint64_t sequence;
    int64_t balance;
    std::string key, name;
    size_t offset, length;
    bool operator==(const Change& other) const {
        return sequence == other.sequence && balance == other.balance && key == other.key &&
               name == other.name;
    }
};

struct Reading {
    JournalOutcome outcome;
    size_t good_end;
    bool torn;
    std::vector<Change> changes;
};

[[noreturn]] void Fail(const std::string& what, size_t size) {
    fuzzing::Report_Check_Failure(what, "input of " + std::to_string(size) + " bytes");
}

uint32_t Bitwise_Crc32c(const unsigned char* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t Stored_32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Check_Damage(const JournalReaderClass& reader, const unsigned char* bytes, size_t size) {
    JournalDamageCursorClass cursor;
    size_t count = 0;
    size_t previous_end = 0;
    JournalDamageClass damage;
    while (reader.Next_Damage(&cursor, &damage)) {
        ++count;
        if (damage.Offset < previous_end || damage.End <= damage.Offset || damage.End > size) {
            Fail("a stretch of damage out of order or outside the bytes", size);
        }
        size_t at = damage.Offset;
        const char* key = nullptr;
        size_t length = 0;
        while (Journal_Next_Damaged_Key(bytes, damage.End, &at, &key, &length)) {
            const size_t key_at = static_cast<size_t>(reinterpret_cast<const unsigned char*>(key) - bytes);
            if (key_at < damage.Offset || key_at + length > damage.End || length == 0) {
                Fail("a damaged key outside its stretch", size);
            }
        }
        previous_end = damage.End;
    }
    if (count != reader.Get_Damage_Count()) Fail("stretches of damage miscounted", size);
}

Reading Read(const unsigned char* bytes, size_t size, const JournalMarkClass& mark,
             const unsigned char* identity, bool whole_tail_is_damage = false) {
    JournalReaderClass reader(bytes, size, mark, identity, whole_tail_is_damage);
    Check_Damage(reader, bytes, size);
    Reading reading{reader.Get_Outcome(), reader.Get_Good_End(), reader.Has_Torn_Tail(), {}};
    JournalChangeClass change;
    while (reader.Next_Change(&change)) {
        reading.changes.push_back(
            Change{change.Sequence, change.Balance, std::string(change.Key, change.Key_Length),
                   std::string(change.Name, change.Name_Length), change.Offset, change.Length});
    }
    if (reading.changes.size() != reader.Get_Change_Count()) {
        Fail("Next_Change yielded another count than Get_Change_Count", size);
    }
    if (reader.Get_Good_End() > size) Fail("good end beyond the bytes", size);
    reader.Rewind();
    for (const Change& expected : reading.changes) {
        if (!reader.Next_Change(&change) || change.Sequence != expected.sequence ||
            change.Offset != expected.offset) {
            Fail("a second pass after Rewind yielded other changes", size);
        }
    }
    if (reader.Next_Change(&change)) Fail("a second pass yielded more changes", size);
    return reading;
}

void Check_Applied(const unsigned char* bytes, size_t size, const Reading& reading) {
    const bool applies = reading.outcome == JOURNAL_REPLAY || reading.outcome == JOURNAL_DAMAGED;
    if (!applies && !reading.changes.empty())
        Fail("changes from a journal that applies none", size);
    size_t previous_end = 0;
    uint64_t previous_sequence = 0;
    for (size_t i = 0; i < reading.changes.size(); ++i) {
        const Change& change = reading.changes[i];
        if (change.offset < previous_end || change.length < JOURNAL_FRAME_OVERHEAD ||
            change.offset + change.length > reading.good_end) {
            Fail("a change outside the good records or overlapping another", size);
        }
        const unsigned char* frame = bytes + change.offset;
        const size_t covered = change.length - JOURNAL_FRAME_TAIL;
        if (memcmp(frame, "MBJC", 4) != 0 ||
            Bitwise_Crc32c(frame, covered) != Stored_32(frame + covered)) {
            Fail("a change applied whose record fails its checksum", size);
        }
        if (JOURNAL_CHANGE_FIXED_BODY + change.key.size() + change.name.size() +
                JOURNAL_FRAME_OVERHEAD !=
            change.length) {
            Fail("key and name do not fill the record", size);
        }
        if (change.key.find('\0') != std::string::npos ||
            change.name.find('\0') != std::string::npos) {
            Fail("a NUL byte in a key or a name", size);
        }
        if (i > 0 && change.sequence <= previous_sequence)
            Fail("sequence numbers not rising", size);
        previous_end = change.offset + change.length;
        previous_sequence = change.sequence;
    }
}

// The marks the bytes' own headers and save records hold, read loosely.
std::vector<JournalMarkClass> Marks_In(const unsigned char* bytes, size_t size) {
    std::vector<JournalMarkClass> marks(1);  // no data file
    for (size_t at = 0; at + 4 <= size && marks.size() < 8; ++at) {
        if (memcmp(bytes + at, "MBJ", 3) != 0) continue;
        const size_t mark_at = at + JOURNAL_FRAME_HEAD + (bytes[at + 3] == 'H' ? 12 : 8);
        if ((bytes[at + 3] != 'H' && bytes[at + 3] != 'S') || mark_at + JOURNAL_MARK_BYTES > size) {
            continue;
        }
        JournalMarkClass mark;
        if (Journal_Get_Mark(bytes + mark_at, &mark)) marks.push_back(mark);
    }
    return marks;
}

void Check_Rewritten(const Reading& reading, const JournalMarkClass& mark,
                     const unsigned char* identity, size_t size) {
    if (reading.changes.empty()) return;
    testing_support::MemoryJournalDisk disk;
    testing_support::ManualJournalClock clock;
    JournalClass journal(&disk, &clock, JournalSyncClass(JOURNAL_SYNC_NEVER, 0));
    journal.Set_Identity(identity);
    if (!journal.Start(mark)) Fail("the writer could not start in memory", size);
    std::vector<Change> expected;
    for (size_t i = 0; i < reading.changes.size() && i < 64; ++i) {
        const Change& change = reading.changes[i];
        if (journal.Append_Change(change.key.c_str(), change.name.c_str(), change.balance) !=
            JOURNAL_DONE) {
            Fail("the writer refused a change the reader gave", size);
        }
        expected.push_back(change);
        expected.back().sequence = i + 1;
    }
    const Reading again = Read(reinterpret_cast<const unsigned char*>(disk.bytes.data()),
                               disk.bytes.size(), mark, identity);
    if (again.outcome != JOURNAL_REPLAY || !(again.changes == expected)) {
        Fail("changes written afresh read back otherwise", size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own, so a read past the input's end is caught.
    const std::vector<unsigned char> copy(data, data + size);
    const unsigned char* bytes = copy.empty() ? nullptr : copy.data();
    // The identity the first header names, when the bytes are long enough
    // to hold one, and another.
    unsigned char named[JOURNAL_IDENTITY_BYTES] = {0};
    const size_t named_at = JOURNAL_FRAME_HEAD + 4 + 8 + JOURNAL_MARK_BYTES;
    if (size >= named_at + JOURNAL_IDENTITY_BYTES) memcpy(named, bytes + named_at, sizeof named);
    unsigned char other[JOURNAL_IDENTITY_BYTES];
    for (size_t i = 0; i < sizeof other; ++i) other[i] = static_cast<unsigned char>(named[i] ^ 0x5A);
    const unsigned char* const identities[] = {nullptr, named, other};
    for (const JournalMarkClass& mark : Marks_In(bytes, size)) {
        const Reading unnamed = Read(bytes, size, mark, nullptr);
        for (const unsigned char* identity : identities) {
            const Reading reading = Read(bytes, size, mark, identity);
            Check_Applied(bytes, size, reading);
            if (reading.outcome != JOURNAL_FOREIGN &&
                (reading.outcome != unnamed.outcome || !(reading.changes == unnamed.changes))) {
                Fail("an identity changed more than whether the journal is foreign", size);
            }
            const Reading twice = Read(bytes, size, mark, identity);
            if (twice.outcome != reading.outcome || !(twice.changes == reading.changes)) {
                Fail("a second reading differs", size);
            }
            if (reading.outcome != JOURNAL_DAMAGED && reading.outcome != JOURNAL_EMPTY &&
                reading.outcome != JOURNAL_FOREIGN) {
                const Reading cut = Read(bytes, reading.good_end, mark, identity);
                if (cut.torn || cut.outcome != reading.outcome ||
                    !(cut.changes == reading.changes)) {
                    Fail("the journal cut back to its good end reads otherwise", size);
                }
            }
            Check_Rewritten(reading, mark, identity, size);
        }
        // Every record from the header on, damage or not, under either
        // judgement of a whole last record.
        for (bool whole_tail_is_damage : {false, true}) {
            const Reading strict = Read(bytes, size, mark, nullptr, whole_tail_is_damage);
            Check_Applied(bytes, size, strict);
            JournalReaderClass reader(bytes, size, mark, nullptr, whole_tail_is_damage);
            reader.Rewind_To_Header();
            Reading listed{JOURNAL_REPLAY, reader.Get_Good_End(), false, {}};
            JournalChangeClass change;
            while (reader.Next_Change(&change) && listed.changes.size() < 100000) {
                listed.changes.push_back(Change{change.Sequence, change.Balance,
                                                std::string(change.Key, change.Key_Length),
                                                std::string(change.Name, change.Name_Length),
                                                change.Offset, change.Length});
            }
            Check_Applied(bytes, size, listed);
        }
    }
    return 0;
}
