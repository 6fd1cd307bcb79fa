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
    if (length < JOURNAL_CHANGE_FIXED_BODY) return "a change record of the wrong length";
    const size_t key_length = Journal_Get_16(body + 16);
    // The name's length lies behind the key: the key must leave room for it.
    if (JOURNAL_CHANGE_FIXED_BODY + key_length > length) {
        return "a change record of the wrong length";
    }
    const size_t name_length = Journal_Get_16(body + 18 + key_length);
    if (JOURNAL_CHANGE_FIXED_BODY + key_length + name_length != length) {
        return "a change record of the wrong length";
    }
    change->Sequence = Journal_Get_64(body);
    change->Balance = static_cast<int64_t>(Journal_Get_64(body + 8));
    change->Key = reinterpret_cast<const char*>(body + 18);
    change->Key_Length = key_length;
    change->Name = reinterpret_cast<const char*>(body + 20 + key_length);
    change->Name_Length = name_length;
    if (memchr(change->Key, 0, key_length) != nullptr ||
        memchr(change->Name, 0, name_length) != nullptr) {
        return "a NUL byte in a key or a name";
    }
    return nullptr;
}

}  // namespace

JournalReaderClass::JournalReaderClass(const unsigned char* bytes, size_t size,
                                       const JournalMarkClass& data_file,
                                       const unsigned char* identity)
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
      Apply_End(0),
      Cursor(0),
      Header_End(0),
      Header_Version(0) {
    memset(Header_Identity, 0, sizeof Header_Identity);
    Damage_Offset = Size;
    Read(data_file);
    if (identity != nullptr && Header_Version >= JOURNAL_FORMAT_VERSION &&
        Journal_Identity_Is_Set(Header_Identity) &&
        memcmp(identity, Header_Identity, JOURNAL_IDENTITY_BYTES) != 0) {
        Outcome = JOURNAL_FOREIGN;
        Change_Count = 0;
        Apply_Start = Good_End;
    }
    Cursor = Apply_Start;
}

bool JournalReaderClass::Get_Header_Identity(unsigned char* identity) const {
    if (Header_Version < JOURNAL_FORMAT_VERSION || !Journal_Identity_Is_Set(Header_Identity)) {
        return false;
    }
    memcpy(identity, Header_Identity, JOURNAL_IDENTITY_BYTES);
    return true;
}

bool JournalReaderClass::Good_Frame_From(size_t offset) const {
    JournalFrameClass frame;
    while (offset + 3 <= Size) {
        const void* found = memchr(Bytes + offset, 'M', Size - offset);
        if (found == nullptr) return false;
        offset = static_cast<size_t>(static_cast<const unsigned char*>(found) - Bytes);
        if (Journal_Parse_Frame(Bytes, Size, offset, &frame) == JOURNAL_FRAME_GOOD) return true;
        ++offset;
    }
    return false;
}

void JournalReaderClass::Read(const JournalMarkClass& data_file) {
    if (Size == 0) return;
    bool matched = false;     // a header or save record of the data file seen
    bool saved_last = false;  // the last good record is a save record of it
    size_t changes_after_match = 0;
    uint64_t expected = 0;
    size_t position = 0;
    JournalFrameClass frame;

    while (position < Size) {
        const JournalFrameState state = Journal_Parse_Frame(Bytes, Size, position, &frame);
        const char* problem = nullptr;
        if (state != JOURNAL_FRAME_GOOD) {
            // Junk in place of the header is no journal being started: kept.
            const bool torn =
                !Good_Frame_From(position + 1) && (position > 0 || state == JOURNAL_FRAME_CUT);
            if (torn) {
                Torn_Tail = true;
                break;
            }
            problem = position == 0 && state != JOURNAL_FRAME_CUT ? "no journal header"
                                                                  : Problem_Of(state);
        } else if (position == 0) {
            JournalMarkClass mark;
            const uint32_t version = frame.Body_Length < 4 ? 0 : Journal_Get_32(frame.Body);
            if (frame.Type != JOURNAL_TYPE_HEADER) {
                problem = "no journal header";
            } else if (version != JOURNAL_FORMAT_VERSION && version != JOURNAL_FORMAT_VERSION_1) {
                problem = "a journal format version this bank does not know";
            } else if (frame.Body_Length != (version == JOURNAL_FORMAT_VERSION_1
                                                 ? JOURNAL_HEADER_BODY_VERSION_1
                                                 : JOURNAL_HEADER_BODY) ||
                       !Journal_Get_Mark(frame.Body + 12, &mark)) {
                problem = "a malformed journal header";
            } else {
                expected = Journal_Get_64(frame.Body + 4);
                Next_Sequence = expected;
                matched = mark.Is_Same(data_file);
                Header_End = frame.Length;
                Header_Mark = mark;
                Header_Version = version;
                if (version != JOURNAL_FORMAT_VERSION_1) {
                    memcpy(Header_Identity, frame.Body + 12 + JOURNAL_MARK_BYTES,
                           JOURNAL_IDENTITY_BYTES);
                }
            }
        } else if (frame.Type == JOURNAL_TYPE_CHANGE) {
            JournalChangeClass change;
            problem = Decode_Change(frame.Body, frame.Body_Length, &change);
            if (problem == nullptr && change.Sequence != expected) {
                problem = "a record out of sequence";
            }
            if (problem == nullptr) {
                ++changes_after_match;
                saved_last = false;
            }
        } else if (frame.Type == JOURNAL_TYPE_SAVE) {
            JournalMarkClass mark;
            if (frame.Body_Length != JOURNAL_SAVE_BODY ||
                !Journal_Get_Mark(frame.Body + 8, &mark)) {
                problem = "a malformed save record";
            } else if (Journal_Get_64(frame.Body) != expected) {
                problem = "a record out of sequence";
            } else {
                saved_last = mark.Is_Same(data_file);
                if (saved_last) {
                    matched = true;
                    changes_after_match = 0;
                    Apply_Start = position + frame.Length;
                }
            }
        } else if (frame.Type == JOURNAL_TYPE_HEADER) {
            problem = "a second journal header";
        } else {
            problem = "a record of an unknown type";
        }
        if (problem != nullptr) {
            Outcome = JOURNAL_DAMAGED;
            Problem = problem;
            Damage_Offset = position;
            break;
        }
        if (position == 0) {
            Apply_Start = frame.Length;
        } else {
            Next_Sequence = ++expected;
        }
        position += frame.Length;
    }
    Good_End = position;

    if (Outcome == JOURNAL_DAMAGED) {
        // Damage at the header leaves nothing to go by.
        if (!matched) Apply_Start = Good_End;
    } else if (Good_End == 0) {
        Outcome = JOURNAL_EMPTY;
        Apply_Start = 0;
    } else if (saved_last) {
        Outcome = JOURNAL_ALREADY_SAVED;
    } else if (matched) {
        Outcome = JOURNAL_REPLAY;
    } else {
        Outcome = JOURNAL_OTHER_FILE;
        Apply_Start = Good_End;
    }
    if (matched && (Outcome == JOURNAL_REPLAY || Outcome == JOURNAL_DAMAGED)) {
        Change_Count = changes_after_match;
    }
    Apply_End = Good_End;
}

bool JournalReaderClass::Next_Change(JournalChangeClass* change) {
    // Every frame in the range was checked whole when the journal was read.
    while (Cursor < Apply_End) {
        const unsigned char* p = Bytes + Cursor;
        const size_t body_length = Journal_Get_32(p + 4);
        const size_t length = JOURNAL_FRAME_OVERHEAD + body_length;
        const size_t offset = Cursor;
        Cursor += length;
        if (p[3] != JOURNAL_TYPE_CHANGE) continue;
        Decode_Change(p + JOURNAL_FRAME_HEAD, body_length, change);
        change->Offset = offset;
        change->Length = length;
        return true;
    }
    return false;
}
