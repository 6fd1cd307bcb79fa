/*
 * Judges a journal's bytes against the data file they should follow and hands out the changes
 * still to apply. Step is the single judge of what lies at a position; Read, Next_Damage and
 * Next_Change each walk the bytes through it with their own position, expected sequence and
 * after-damage flag, and so agree on what is damage. The constructor runs Read first, which
 * settles the outcome and the range from Apply_Start to Apply_End that Next_Change later walks.
 * Keys and names handed out point into the journal's bytes, which must outlive them.
 */
#include "journal/journal_reader.h"

#include <string.h>

#include "journal/journal_format.h"

namespace {

const char* Problem_Of(JournalFrameState state) {
    switch (state) {
        case JOURNAL_FRAME_CUT:
            return "a record running past the end of the journal";
        case JOURNAL_FRAME_NO_MARKER:
            return "bytes that begin no record";
        case JOURNAL_FRAME_TOO_LONG:
            return "a record length no record can have";
        case JOURNAL_FRAME_BAD_SUM:
            return "a record whose checksum does not hold";
        case JOURNAL_FRAME_GOOD:
            break;
    }
    return "";
}

// The fields of a change record's body, or the problem that makes it bad.
const char* Decode_Change(const unsigned char* body, size_t length, JournalChangeClass* change) {
    // Twenty bytes are the fixed fields alone; with fewer, the reads of the two lengths could
    // leave the body.
    if (length < JOURNAL_CHANGE_FIXED_BODY) return "a change record of the wrong length";
    const size_t key_length = Journal_Get_16(body + 16);
    // The name's length lies behind the key: the key must leave room for it.
    if (JOURNAL_CHANGE_FIXED_BODY + key_length > length) {
        return "a change record of the wrong length";
    }
    // The offset moves with the key: behind a 3-byte key the name's length is at 21 and the name
    // at 23.
    const size_t name_length = Journal_Get_16(body + 18 + key_length);
    // The lengths must fill the body exactly; spare bytes are refused just like missing ones.
    if (JOURNAL_CHANGE_FIXED_BODY + key_length + name_length != length) {
        return "a change record of the wrong length";
    }
    change->Sequence = Journal_Get_64(body);
    change->Balance = static_cast<int64_t>(Journal_Get_64(body + 8));
    change->Key = reinterpret_cast<const char*>(body + 18);
    change->Key_Length = key_length;
    change->Name = reinterpret_cast<const char*>(body + 20 + key_length);
    change->Name_Length = name_length;
    // Comes after the fields are filled, so a change may be partly usable-looking although a
    // problem is returned; callers go by the result.
    if (memchr(change->Key, 0, key_length) != nullptr ||
        memchr(change->Name, 0, name_length) != nullptr) {
        return "a NUL byte in a key or a name";
    }
    return nullptr;
}

}  // namespace

JournalReaderClass::JournalReaderClass(const unsigned char* bytes, size_t size,
                                       const JournalMarkClass& data_file,
                                       const unsigned char* identity, bool whole_tail_is_damage)
    : Bytes(bytes),
      Size(bytes != nullptr ? size : 0),
      Outcome(JOURNAL_EMPTY),
      Problem(""),
      Damage_Offset(0),
      Good_End(0),
      Torn_Tail(false),
      Next_Sequence(1),
      Change_Count(0),
      Apply_Start(0),
      Apply_Expected(0),
      Apply_End(0),
      Cursor(0),
      Cursor_Expected(0),
      Cursor_After_Damage(false),
      Whole_Tail_Is_Damage(whole_tail_is_damage),
      Torn_Whole(false),
      Damage_Count(0),
      Header_End(0),
      Header_Mark(),
      Header_Version(0) {
    memset(Header_Identity, 0, sizeof Header_Identity);
    // With no damage found, the damage offset stays at the end of the bytes.
    Damage_Offset = Size;
    Read(data_file);
    // An identity counts only when both sides have one. A version 1 header, an all-zero identity
    // or a null argument leaves the verdict of Read standing. A mismatch overrides every other
    // outcome, even a matching mark.
    if (identity != nullptr && Header_Version >= JOURNAL_FORMAT_VERSION &&
        Journal_Identity_Is_Set(Header_Identity) &&
        memcmp(identity, Header_Identity, JOURNAL_IDENTITY_BYTES) != 0) {
        Outcome = JOURNAL_FOREIGN;
        Change_Count = 0;
        // An empty range: Apply_End is Good_End too, so Next_Change finds nothing to hand out.
        Apply_Start = Good_End;
    }
    Rewind();
}

// On false the caller's buffer is left untouched.
bool JournalReaderClass::Get_Header_Identity(unsigned char* identity) const {
    if (Header_Version < JOURNAL_FORMAT_VERSION || !Journal_Identity_Is_Set(Header_Identity)) {
        return false;
    }
    memcpy(identity, Header_Identity, JOURNAL_IDENTITY_BYTES);
    return true;
}

// Finds the first whole frame with a valid checksum at or behind offset, or Size when there is
// none. It jumps from one 'M' to the next and lets the parser decide. The frame's content is not
// judged here; the following Step does that.
size_t JournalReaderClass::Good_Frame_From(size_t offset) const {
    JournalFrameClass frame;
    while (offset + 3 <= Size) {
        const void* found = memchr(Bytes + offset, 'M', Size - offset);
        if (found == nullptr) return Size;
        offset = static_cast<size_t>(static_cast<const unsigned char*>(found) - Bytes);
        if (Journal_Parse_Frame(Bytes, Size, offset, &frame) == JOURNAL_FRAME_GOOD) return offset;
        // Moves on by one byte only, because the length in a broken head cannot be relied on to
        // find the next record.
        ++offset;
    }
    return Size;
}

// Judges one piece at *position and moves past it. *expected is the sequence due next (0: not
// known yet) and *after_damage tells whether damage came directly before; both must be carried
// unchanged from call to call. A torn tail is the exception: the position stays where it is, so
// callers must end their loop themselves.
JournalReaderClass::PieceKind JournalReaderClass::Step(size_t* position, uint64_t* expected,
                                                       bool* after_damage,
                                                       JournalFrameClass* frame,
                                                       const char** problem) const {
    const size_t at = *position;
    const JournalFrameState state = Journal_Parse_Frame(Bytes, Size, at, frame);
    *problem = nullptr;
    PieceKind kind = PIECE_DAMAGE;
    if (state != JOURNAL_FRAME_GOOD) {
        const size_t next = Good_Frame_From(at + 1);
        // Junk in place of the header is no journal being started: kept.
        // A whole record failing its checksum was flushed before it was
        // acknowledged where every record is.
        const bool torn = next == Size && (at > 0 || state == JOURNAL_FRAME_CUT) &&
                          !(Whole_Tail_Is_Damage && state == JOURNAL_FRAME_BAD_SUM);
        if (torn) return PIECE_TORN;
        *problem = at == 0 && state != JOURNAL_FRAME_CUT ? "no journal header"
                   : next == Size && state == JOURNAL_FRAME_BAD_SUM
                       ? "a whole last record whose checksum does not hold"
                       : Problem_Of(state);
        *position = next;
        *after_damage = true;
        return PIECE_DAMAGE;
    }
    uint64_t sequence = 0;
    if (at == 0) {
        JournalMarkClass mark;
        // A body too short for a version counts as version 0, which the test below refuses as
        // unknown.
        const uint32_t version = frame->Body_Length < 4 ? 0 : Journal_Get_32(frame->Body);
        if (frame->Type != JOURNAL_TYPE_HEADER) {
            *problem = "no journal header";
        } else if (version != JOURNAL_FORMAT_VERSION && version != JOURNAL_FORMAT_VERSION_1) {
            *problem = "a journal format version this bank does not know";
        } else if (frame->Body_Length != (version == JOURNAL_FORMAT_VERSION_1
                                              ? JOURNAL_HEADER_BODY_VERSION_1
                                              : JOURNAL_HEADER_BODY) ||
                   !Journal_Get_Mark(frame->Body + 12, &mark)) {
            *problem = "a malformed journal header";
        } else {
            *expected = Journal_Get_64(frame->Body + 4);
            kind = PIECE_HEADER;
        }
    } else if (frame->Type == JOURNAL_TYPE_CHANGE) {
        JournalChangeClass change;
        *problem = Decode_Change(frame->Body, frame->Body_Length, &change);
        sequence = change.Sequence;
        kind = PIECE_CHANGE;
    } else if (frame->Type == JOURNAL_TYPE_SAVE) {
        JournalMarkClass mark;
        if (frame->Body_Length != JOURNAL_SAVE_BODY || !Journal_Get_Mark(frame->Body + 8, &mark)) {
            *problem = "a malformed save record";
        }
        // A malformed body is not read for its sequence; the problem already set keeps the 0 from
        // being used.
        sequence = *problem == nullptr ? Journal_Get_64(frame->Body) : 0;
        kind = PIECE_SAVE;
    } else if (frame->Type == JOURNAL_TYPE_HEADER) {
        *problem = "a second journal header";
    } else {
        *problem = "a record of an unknown type";
    }
    if (*problem == nullptr && kind != PIECE_HEADER) {
        // Right behind damage the records lost in it are skipped; with no
        // header to go by, the first intact record sets the count.
        const bool may_skip = *after_damage && (*expected == 0 || sequence > *expected);
        if (sequence != *expected && !may_skip) {
            *problem = "a record out of sequence";
        } else {
            *expected = sequence + 1;
        }
    }
    // A sound checksum does not save a frame with refused content. *expected stays as it was, so
    // the next record is still measured against the number that was due.
    if (*problem != nullptr) {
        *position = Good_Frame_From(at + 1);
        *after_damage = true;
        return PIECE_DAMAGE;
    }
    *after_damage = false;
    *position = at + frame->Length;
    return kind;
}

// Walks the journal once and settles the outcome. The match with the data file is sought in the
// header and in each save record, and the latest match wins: the changes behind it are the ones
// the file lacks.
void JournalReaderClass::Read(const JournalMarkClass& data_file) {
    if (Size == 0) return;
    bool matched = false;     // an intact header or save record of the data file seen
    bool saved_last = false;  // the last good record is a save record of it
    // Counts from the header on even when that did not match, so it means something only together
    // with matched.
    size_t changes_after_match = 0;
    uint64_t expected = 0;
    bool after_damage = false;
    size_t position = 0;
    JournalFrameClass frame;

    while (position < Size) {
        const size_t at = position;
        const char* problem = nullptr;
        const PieceKind kind = Step(&position, &expected, &after_damage, &frame, &problem);
        if (kind == PIECE_TORN) {
            Torn_Tail = true;
            // Step reports only that the tail is torn, so the frame is parsed again to tell a
            // whole record with a bad sum from a cut one.
            Torn_Whole =
                Journal_Parse_Frame(Bytes, Size, at, &frame) == JOURNAL_FRAME_BAD_SUM;
            break;
        }
        if (kind == PIECE_DAMAGE) {
            // Problem and offset describe the first damage; later ones are only counted.
            if (Damage_Count == 0) {
                Problem = problem;
                Damage_Offset = at;
            }
            ++Damage_Count;
            // Changes may have been lost behind the save record, so it no longer proves that
            // nothing is left to apply.
            saved_last = false;
            continue;
        }
        // Moves past earlier damage too: this is the end of the last intact record, not of an
        // unbroken run.
        Good_End = position;
        Next_Sequence = expected;
        if (kind == PIECE_HEADER) {
            JournalMarkClass mark;
            // The result needs no check, as Step has already decoded this mark.
            Journal_Get_Mark(frame.Body + 12, &mark);
            Header_Version = Journal_Get_32(frame.Body);
            Header_End = frame.Length;
            Header_Mark = mark;
            // A version 1 body ends with the mark; there are no identity bytes to copy.
            if (Header_Version != JOURNAL_FORMAT_VERSION_1) {
                memcpy(Header_Identity, frame.Body + 12 + JOURNAL_MARK_BYTES,
                       JOURNAL_IDENTITY_BYTES);
            }
            matched = mark.Is_Same(data_file);
            Apply_Start = position;
            Apply_Expected = expected;
        } else if (kind == PIECE_CHANGE) {
            ++changes_after_match;
            saved_last = false;
        } else {
            JournalMarkClass mark;
            Journal_Get_Mark(frame.Body + 8, &mark);
            // Take a header marked A, changes 1 to 5 and a save record marked B. If the data file
            // is still A, the save never took its place: the header's match stands and all five
            // are replayed. If it is B, the five are in it already and the range starts behind the
            // save record.
            saved_last = mark.Is_Same(data_file);
            if (saved_last) {
                matched = true;
                changes_after_match = 0;
                Apply_Start = position;
                Apply_Expected = expected;
            }
        }
    }
    if (Header_End == 0 && Good_End == 0) Next_Sequence = 1;

    // Damage outranks the other outcomes, but with a match the changes around it can still be
    // applied.
    if (Damage_Count > 0) {
        Outcome = JOURNAL_DAMAGED;
        // Nothing proves the journal follows this data file.
        if (!matched) {
            Apply_Start = Good_End;
            Apply_Expected = expected;
        }
    } else if (Good_End == 0) {
        // Bytes without a good record or damage are a header cut short, a journal that never got
        // going.
        Outcome = JOURNAL_EMPTY;
        Apply_Start = 0;
    } else if (saved_last) {
        Outcome = JOURNAL_ALREADY_SAVED;
    } else if (matched) {
        Outcome = JOURNAL_REPLAY;
    } else {
        Outcome = JOURNAL_OTHER_FILE;
        // The changes belong to some other data file, so none may be handed out.
        Apply_Start = Good_End;
    }
    if (matched && (Outcome == JOURNAL_REPLAY || Outcome == JOURNAL_DAMAGED)) {
        Change_Count = changes_after_match;
    }
    Apply_End = Good_End;
}

// Hands out one damaged stretch per call, with the sequences lost in it as far as they can be told
// (0: unknown). The cursor belongs to the caller, so this walk does not disturb Next_Change.
bool JournalReaderClass::Next_Damage(JournalDamageCursorClass* cursor,
                                     JournalDamageClass* damage) const {
    JournalFrameClass frame;
    while (cursor->Position < Size) {
        const size_t at = cursor->Position;
        const char* problem = nullptr;
        const uint64_t due = cursor->Expected;
        const PieceKind kind =
            Step(&cursor->Position, &cursor->Expected, &cursor->After_Damage, &frame, &problem);
        if (kind == PIECE_TORN) {
            // Step leaves the position at a torn tail; moving it to the end makes further calls
            // return false at once.
            cursor->Position = Size;
            return false;
        }
        if (kind != PIECE_DAMAGE) {
            // Expected is already one past the record just read.
            cursor->Last_Sequence = cursor->Expected - 1;
            continue;
        }
        damage->Offset = at;
        damage->End = cursor->Position;
        damage->Problem = problem;
        // The number due is the first one missing. Without a header nothing is due yet, and the
        // last sequence seen, if any, serves instead.
        damage->First_Lost =
            due != 0 ? due : (cursor->Last_Sequence != 0 ? cursor->Last_Sequence + 1 : 0);
        damage->Last_Lost = 0;
        // The sequence of the intact record behind it tells the last lost.
        if (cursor->Position < Size) {
            // Looks ahead on copies, so the cursor stays in front of the intact record and the
            // next call walks over it normally.
            size_t next = cursor->Position;
            uint64_t next_expected = cursor->Expected;
            bool next_after = cursor->After_Damage;
            const char* next_problem = nullptr;
            const PieceKind behind =
                Step(&next, &next_expected, &next_after, &frame, &next_problem);
            // Step leaves the expected number one past the record it read: a record numbered 10
            // gives 11, and 11 - 2 = 9 is the last lost. More damage directly behind tells
            // nothing, and Last_Lost stays 0.
            if (behind == PIECE_CHANGE || behind == PIECE_SAVE) {
                damage->Last_Lost = next_expected - 2;
            }
        }
        return true;
    }
    return false;
}

// Hands out the next change of the range Read settled, or false at its end, leaving *change alone
// then.
bool JournalReaderClass::Next_Change(JournalChangeClass* change) {
    // Each piece is judged again as the read judged it: damage is skipped.
    JournalFrameClass frame;
    while (Cursor < Apply_End) {
        const size_t at = Cursor;
        const char* problem = nullptr;
        const PieceKind kind =
            Step(&Cursor, &Cursor_Expected, &Cursor_After_Damage, &frame, &problem);
        if (kind == PIECE_TORN) {
            Cursor = Apply_End;
            break;
        }
        // Save records inside the range are passed over: they mark saves that did not become this
        // data file.
        if (kind != PIECE_CHANGE) continue;
        // Cannot fail here, since Step returns a change only after decoding it without a problem.
        Decode_Change(frame.Body, frame.Body_Length, change);
        change->Offset = at;
        change->Length = frame.Length;
        return true;
    }
    return false;
}

// Salvages keys from stretches that failed their checks: it looks for the start of a change record
// at every byte and tests no checksum, so a key found is a hint and not a proven record. *at
// carries the search from call to call, and *key points into bytes.
bool Journal_Next_Damaged_Key(const unsigned char* bytes, size_t end, size_t* at,
                              const char** key, size_t* length) {
    // A serial hash is 32 bytes; a longer "key" here is more likely noise.
    const size_t MOST = 255;
    // Head and fixed body, 28 bytes, must fit before end, so the key's length can be read without
    // a further check.
    while (*at + JOURNAL_FRAME_HEAD + JOURNAL_CHANGE_FIXED_BODY <= end) {
        const unsigned char* p = bytes + *at;
        // Advanced before the tests, so each rejected candidate still moves the search on.
        ++*at;
        if (memcmp(p, "MBJC", 4) != 0) continue;
        const unsigned char* body = p + JOURNAL_FRAME_HEAD;
        const size_t key_length = Journal_Get_16(body + 16);
        if (key_length == 0 || key_length > MOST) continue;
        // The length comes from damaged bytes and may reach past the stretch; such a key is passed
        // over, not shortened.
        if (static_cast<size_t>(body + 18 - bytes) + key_length > end) continue;
        *key = reinterpret_cast<const char*>(body + 18);
        if (memchr(*key, 0, key_length) != nullptr) continue;
        *length = key_length;
        *at = static_cast<size_t>(body + 18 - bytes) + key_length;
        return true;
    }
    return false;
}
