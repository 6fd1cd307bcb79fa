/*
 * Turns journal records into framed bytes and checks framed bytes on the way back. The encoders
 * share one path: Put_Head writes marker, type and length, the Put_ helpers append the body, and
 * Put_Tail sums everything before the end. Journal_Parse_Frame takes the same steps in reverse but
 * judges the framing only, so a good frame may still carry a body or type its reader must refuse.
 * Nothing here allocates or keeps state; a parsed frame points into the caller's bytes.
 */
#include "journal/journal_format.h"

#include <string.h>

namespace {

// Shifting instead of copying memory fixes the byte order on disk whatever the machine's: 0x1234
// becomes 34 12. Like its siblings it returns the position behind its bytes, so calls chain.
unsigned char* Put_16(unsigned char* p, uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    return p + 2;
}

unsigned char* Put_32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
    return p + 4;
}

unsigned char* Put_64(unsigned char* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
    return p + 8;
}

unsigned char* Put_Mark(unsigned char* p, const JournalMarkClass& mark) {
    *p++ = mark.Exists ? 1 : 0;
    // Without a file both fields are written as zero, so leftover values in the mark never reach
    // the disk.
    p = Put_64(p, mark.Exists ? mark.Size : 0);
    return Put_32(p, mark.Exists ? mark.Checksum : 0);
}

// The head of a frame of that type and body length; returns where the body goes.
unsigned char* Put_Head(unsigned char* out, char type, size_t body_length) {
    out[0] = 'M';
    out[1] = 'B';
    out[2] = 'J';
    out[3] = static_cast<unsigned char>(type);
    return Put_32(out + 4, static_cast<uint32_t>(body_length));
}

// Closes the frame whose body ends at end with its checksum; returns its length.
size_t Put_Tail(unsigned char* out, unsigned char* end) {
    // The sum covers head and body, so it can only be taken once both are complete.
    const size_t covered = static_cast<size_t>(end - out);
    Put_32(end, Crc32c(out, covered));
    return covered + JOURNAL_FRAME_TAIL;
}

}  // namespace

size_t Journal_Encode_Header(unsigned char* out, uint64_t first_sequence,
                             const JournalMarkClass& data_file, const unsigned char* identity) {
    unsigned char* p = Put_Head(out, JOURNAL_TYPE_HEADER, JOURNAL_HEADER_BODY);
    p = Put_32(p, JOURNAL_FORMAT_VERSION);
    p = Put_64(p, first_sequence);
    p = Put_Mark(p, data_file);
    if (identity != nullptr) {
        memcpy(p, identity, JOURNAL_IDENTITY_BYTES);
    } else {
        memset(p, 0, JOURNAL_IDENTITY_BYTES);
    }
    p += JOURNAL_IDENTITY_BYTES;
    return Put_Tail(out, p);
}

size_t Journal_Encode_Change(unsigned char* out, uint64_t sequence, const char* key,
                             size_t key_length, const char* name, size_t name_length,
                             int64_t balance) {
    // A 3-byte key and a 5-byte name give L = 20 + 3 + 5 = 28: the checksum lies at offset 36 and
    // the frame is 40 bytes long.
    unsigned char* p =
        Put_Head(out, JOURNAL_TYPE_CHANGE, JOURNAL_CHANGE_FIXED_BODY + key_length + name_length);
    p = Put_64(p, sequence);
    p = Put_64(p, static_cast<uint64_t>(balance));
    // The cast would drop the high bits of a length above 65535 while the whole key is still
    // copied, hence the limit put on callers.
    p = Put_16(p, static_cast<uint16_t>(key_length));
    if (key_length > 0) memcpy(p, key, key_length);
    p += key_length;
    p = Put_16(p, static_cast<uint16_t>(name_length));
    if (name_length > 0) memcpy(p, name, name_length);
    p += name_length;
    return Put_Tail(out, p);
}

size_t Journal_Encode_Save(unsigned char* out, uint64_t sequence,
                           const JournalMarkClass& new_file) {
    unsigned char* p = Put_Head(out, JOURNAL_TYPE_SAVE, JOURNAL_SAVE_BODY);
    p = Put_64(p, sequence);
    p = Put_Mark(p, new_file);
    return Put_Tail(out, p);
}

uint16_t Journal_Get_16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Journal_Get_32(const unsigned char* p) {
    uint32_t value = 0;
    // Starts at the highest byte, so each shift moves the earlier ones up: 34 12 00 00 gives
    // 0x1234.
    for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

uint64_t Journal_Get_64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

bool Journal_Get_Mark(const unsigned char* p, JournalMarkClass* mark) {
    // Checked before anything is stored: on false, the caller's mark is unchanged.
    if (p[0] > 1) return false;
    mark->Exists = p[0] == 1;
    mark->Size = Journal_Get_64(p + 1);
    mark->Checksum = Journal_Get_32(p + 9);
    return true;
}

JournalFrameState Journal_Parse_Frame(const unsigned char* bytes, size_t size, size_t offset,
                                      JournalFrameClass* frame) {
    if (offset >= size) return JOURNAL_FRAME_CUT;
    const size_t left = size - offset;
    const unsigned char* p = bytes + offset;
    // A marker cut short by the end of the bytes is a cut frame, not a wrong one.
    static const char MARKER[3] = {'M', 'B', 'J'};
    // Compares only the bytes that are there: a final "MB" counts as cut, a final "MX" as no
    // marker.
    const size_t marker_seen = left < 3 ? left : 3;
    if (memcmp(p, MARKER, marker_seen) != 0) return JOURNAL_FRAME_NO_MARKER;
    if (left < JOURNAL_FRAME_HEAD) return JOURNAL_FRAME_CUT;
    const uint32_t body_length = Journal_Get_32(p + 4);
    // Tested ahead of the cut check, so a nonsense length is not mistaken for a record that merely
    // runs past the end.
    if (body_length > JOURNAL_BODY_MAX) return JOURNAL_FRAME_TOO_LONG;
    const size_t length = JOURNAL_FRAME_OVERHEAD + body_length;
    if (left < length) return JOURNAL_FRAME_CUT;
    const size_t covered = JOURNAL_FRAME_HEAD + body_length;
    // A changed type or length byte fails here as well, since the sum includes the head.
    if (Crc32c(p, covered) != Journal_Get_32(p + covered)) return JOURNAL_FRAME_BAD_SUM;
    frame->Offset = offset;
    frame->Length = length;
    frame->Type = static_cast<char>(p[3]);
    frame->Body = p + JOURNAL_FRAME_HEAD;
    frame->Body_Length = body_length;
    return JOURNAL_FRAME_GOOD;
}

bool Journal_Starts_With_Identity(const unsigned char* bytes, size_t size) {
    // Twelve bytes are the least that show marker, type and version.
    if (bytes == nullptr || size < JOURNAL_FRAME_HEAD + 4) return false;
    if (memcmp(bytes, "MBJ", 3) != 0 || bytes[3] != static_cast<unsigned char>(JOURNAL_TYPE_HEADER)) {
        return false;
    }
    if (Journal_Get_32(bytes + JOURNAL_FRAME_HEAD) < JOURNAL_FORMAT_VERSION) return false;
    // Cut off before its identity: it may have named one.
    if (size < JOURNAL_IDENTITY_PROBE) return true;
    // The identity starts at 8 + 4 + 8 + 13 = 33 and ends at 49, exactly the probe size.
    return Journal_Identity_Is_Set(bytes + JOURNAL_FRAME_HEAD + 4 + 8 + JOURNAL_MARK_BYTES);
}

bool Journal_Identity_Is_Set(const unsigned char* identity) {
    for (size_t i = 0; i < JOURNAL_IDENTITY_BYTES; ++i) {
        if (identity[i] != 0) return true;
    }
    return false;
}
