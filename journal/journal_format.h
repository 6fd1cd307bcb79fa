// The journal's record format, and the encoding and framing of its records.
//
// The journal is binary, not text: every byte of a key or a name (1 to 255:
// ANSI code page names, tabs) is stored as it is, with no escaping to get
// wrong; a record's length is known from its head, so the end of a record and
// a record cut short are told apart exactly; and the checksum covers the
// bytes as they lie on the disk, with no number text to parse. The operator's
// tool shows it decoded.
//
// The file is a sequence of frames, all numbers little-endian:
//
//   offset  size  field
//   0       3     marker "MBJ"
//   3       1     type: 'H' header, 'C' change, 'S' save
//   4       4     body length L (unsigned)
//   8       L     body
//   8+L     4     CRC-32C of bytes 0 .. 8+L-1 (marker, type, length, body)
//
// Bodies:
//   H  version u32 (2) | first sequence u64 | mark |
//      directory identity 16 bytes                     (L = 41)
//      read also as version 1, written by earlier builds:
//      version u32 (1) | first sequence u64 | mark     (L = 25)
//   C  sequence u64 | new balance i64 | key length u16 | key |
//      name length u16 | name                           (L = 20 + key + name)
//   S  sequence u64 | mark                              (L = 21)
//   mark = exists u8 (0: no data file, 1: a file) | size u64 | CRC-32C u32
//
// A journal starts with one header, which names the data file it follows
// and (from version 2 on) the data directory it was written in, by the
// directory's identity ("mirt_bank.id"; all zero bytes: none was known,
// and the header is judged by its marks alone, as one of version 1);
// change and save records come after it, numbered one by one from the
// header's first sequence. A save record holds the mark of the data file a
// save is about to put in place. Keys and names hold no NUL byte. A build
// that knows only version 1 takes a version 2 journal for damage and keeps
// it aside unapplied.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "journal/journal_mark.h"

// The version written; the reader takes version 1 too.
const uint32_t JOURNAL_FORMAT_VERSION = 2;
const uint32_t JOURNAL_FORMAT_VERSION_1 = 1;

const char JOURNAL_TYPE_HEADER = 'H';
const char JOURNAL_TYPE_CHANGE = 'C';
const char JOURNAL_TYPE_SAVE = 'S';

// Marker, type and length ahead of the body; the checksum behind it.
const size_t JOURNAL_FRAME_HEAD = 8;
const size_t JOURNAL_FRAME_TAIL = 4;
const size_t JOURNAL_FRAME_OVERHEAD = JOURNAL_FRAME_HEAD + JOURNAL_FRAME_TAIL;

const size_t JOURNAL_MARK_BYTES = 13;
const size_t JOURNAL_IDENTITY_BYTES = 16;
const size_t JOURNAL_HEADER_BODY = 4 + 8 + JOURNAL_MARK_BYTES + JOURNAL_IDENTITY_BYTES;
const size_t JOURNAL_HEADER_BODY_VERSION_1 = 4 + 8 + JOURNAL_MARK_BYTES;
const size_t JOURNAL_SAVE_BODY = 8 + JOURNAL_MARK_BYTES;
const size_t JOURNAL_CHANGE_FIXED_BODY = 8 + 8 + 2 + 2;
// The longest key and the longest name a change record holds.
const size_t JOURNAL_FIELD_MAX = 65535;
const size_t JOURNAL_BODY_MAX = JOURNAL_CHANGE_FIXED_BODY + 2 * JOURNAL_FIELD_MAX;

// The sizes of whole frames, for the buffers they are encoded into.
const size_t JOURNAL_HEADER_FRAME = JOURNAL_FRAME_OVERHEAD + JOURNAL_HEADER_BODY;
const size_t JOURNAL_SAVE_FRAME = JOURNAL_FRAME_OVERHEAD + JOURNAL_SAVE_BODY;
inline size_t Journal_Change_Frame_Size(size_t key_length, size_t name_length) {
    return JOURNAL_FRAME_OVERHEAD + JOURNAL_CHANGE_FIXED_BODY + key_length + name_length;
}

// Each encoder writes one whole frame into out, which has room for it (see
// the sizes above), and returns its length. Encode_Change takes keys and
// names of at most JOURNAL_FIELD_MAX bytes (the caller checks).
// Encode_Header writes the current version; identity is
// JOURNAL_IDENTITY_BYTES bytes, or null for none (zero bytes).
size_t Journal_Encode_Header(unsigned char* out, uint64_t first_sequence,
                             const JournalMarkClass& data_file,
                             const unsigned char* identity = nullptr);
size_t Journal_Encode_Change(unsigned char* out, uint64_t sequence, const char* key,
                             size_t key_length, const char* name, size_t name_length,
                             int64_t balance);
size_t Journal_Encode_Save(unsigned char* out, uint64_t sequence, const JournalMarkClass& new_file);

// What is found at an offset of the journal's bytes.
enum JournalFrameState {
    JOURNAL_FRAME_GOOD,       // a whole frame whose checksum holds
    JOURNAL_FRAME_CUT,        // the bytes end inside the frame
    JOURNAL_FRAME_NO_MARKER,  // no "MBJ" marker there
    JOURNAL_FRAME_TOO_LONG,   // a body length no record can have
    JOURNAL_FRAME_BAD_SUM     // whole, but its checksum does not hold
};

// A frame found in the bytes, pointing into them.
class JournalFrameClass {
public:
    size_t Offset;              // where it starts
    size_t Length;              // the whole frame, head to checksum
    char Type;                  // as stored; only a good frame's type is meaningful
    const unsigned char* Body;  // L bytes
    size_t Body_Length;
};

// Looks at the frame starting at offset (at most size) of bytes. For a good
// frame, *frame describes it; otherwise *frame is unspecified.
JournalFrameState Journal_Parse_Frame(const unsigned char* bytes, size_t size, size_t offset,
                                      JournalFrameClass* frame);

// Little-endian numbers out of a body.
uint16_t Journal_Get_16(const unsigned char* p);
uint32_t Journal_Get_32(const unsigned char* p);
uint64_t Journal_Get_64(const unsigned char* p);
// A mark's 13 bytes; false when its exists byte is neither 0 nor 1.
bool Journal_Get_Mark(const unsigned char* p, JournalMarkClass* mark);

// True when bytes (the start of a journal file, its first
// JOURNAL_IDENTITY_PROBE bytes when there are so many) begin a header of
// version 2 or later that names an identity (or is cut off before it could
// tell), whether or not the rest of it holds: a journal written where the
// directory had an identity. Checks no checksum, so that damage does not
// hide it.
bool Journal_Starts_With_Identity(const unsigned char* bytes, size_t size);
// The bytes Journal_Starts_With_Identity looks at: a whole header's head
// and body.
const size_t JOURNAL_IDENTITY_PROBE = JOURNAL_FRAME_HEAD + JOURNAL_HEADER_BODY;
// Whether identity (JOURNAL_IDENTITY_BYTES bytes) names one: not all zero.
bool Journal_Identity_Is_Set(const unsigned char* identity);
