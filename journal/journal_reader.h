// Reads a journal's bytes against the data file just loaded and says what to
// do with it: which change records to apply, in order, or why none apply.
// Pure logic over bytes in memory: no file, no allocation, any bytes safe.
//
// The rules:
// - A journal whose header names another data directory's identity than
//   the one given (it was copied in from elsewhere) belongs to no data file
//   here, whatever mark it holds. A version 1 header names none (nor does
//   one of all zero bytes), and is judged by the marks alone, as is any
//   header when no identity is given.
// - The journal belongs to the data file when its header, or one of its save
//   records, holds the data file's mark. The latest such record counts: the
//   changes after it are the ones the file lacks.
// - A record cut short at the very end (no good record anywhere behind it)
//   is a torn tail: a write the crash broke off, never acknowledged. So is a
//   whole last record failing its checksum, unless the caller says every
//   record was flushed before it was acknowledged (the "always" policy):
//   then it is damage. A torn tail is ignored, and the journal is cut back
//   to the end of the last good record.
// - A bad record with a good one somewhere behind it, or a record that holds
//   its checksum but breaks the format (out of sequence, a wrong length, an
//   unknown type, NUL in a key or name), is damage. Reading goes on at the
//   next good record behind it (every record's length field holds a NUL
//   byte, so no key or name can pass for a record in that search); the
//   first record behind damage may skip sequence numbers (the records lost
//   in it). The changes applied are the intact ones after the latest header
//   or save record of the data file, on both sides of the damage; when no
//   intact one holds the data file's mark, none is.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "journal/journal_format.h"
#include "journal/journal_mark.h"

enum JournalOutcome {
    // No whole header: an empty file, or one cut off inside its header (a
    // crash while a journal was being started). Nothing to apply; start the
    // journal afresh.
    JOURNAL_EMPTY,
    // The journal belongs to the data file: apply its changes in order, then
    // go on with it, cut back to Get_Good_End() (Has_Torn_Tail tells whether
    // that cuts anything).
    JOURNAL_REPLAY,
    // Its last good record is a save record of this very data file: all its
    // changes are in the file. Drop it and start afresh.
    JOURNAL_ALREADY_SAVED,
    // It follows some other data file (the file was changed outside the bank,
    // or is gone): apply nothing, keep the journal aside as unapplied.
    JOURNAL_OTHER_FILE,
    // Written in another data directory (its header names another
    // identity): apply nothing, keep it aside as not belonging here (one
    // holding no change after its last header or save record has nothing to
    // keep). Judged before the marks and before any damage behind the header.
    JOURNAL_FOREIGN,
    // Damage somewhere (Get_Problem, Get_Damage_Offset, Next_Damage): the
    // intact changes after the latest intact header or save record of the
    // data file are applied, on both sides of the damage (Get_Change_Count
    // may be 0: no intact record proves the journal follows the file); keep
    // the journal aside as damaged. A file that does not begin with a
    // journal header is damaged at offset 0.
    JOURNAL_DAMAGED
};

// One change record to apply: set the balance of key's account, opening it
// for name when there is none. Key and name point into the journal's bytes
// and are not terminated; they hold no NUL byte.
class JournalChangeClass {
public:
    uint64_t Sequence;
    int64_t Balance;
    const char* Key;
    size_t Key_Length;
    const char* Name;
    size_t Name_Length;
    size_t Offset;  // the record's frame in the journal's bytes
    size_t Length;
};

// A stretch of damaged bytes, and the sequence numbers lost in it.
class JournalDamageClass {
public:
    size_t Offset;        // where the damage starts
    size_t End;           // where the next intact record starts (the size: none)
    const char* Problem;  // what is wrong at Offset
    // The records lost: from First_Lost to Last_Lost; Last_Lost is 0 when no
    // intact record behind the damage tells, First_Lost 0 when none before
    // it does; First_Lost > Last_Lost (with both known): none lost, as when
    // an intact record breaks the format.
    uint64_t First_Lost;
    uint64_t Last_Lost;
};

// The next key still readable in the damaged bytes from *at to end (a
// change record's marker with a key inside the stretch, its checksum not
// holding): *key and *length point into bytes; *at moves past it. False when
// there is none. What it finds is unverified: damage may have changed it.
bool Journal_Next_Damaged_Key(const unsigned char* bytes, size_t end, size_t* at,
                              const char** key, size_t* length);

// Where Next_Damage goes on from: the start of the journal at first.
class JournalDamageCursorClass {
public:
    JournalDamageCursorClass() : Position(0), Expected(0), After_Damage(false), Last_Sequence(0) {}
    size_t Position;
    uint64_t Expected;
    bool After_Damage;
    uint64_t Last_Sequence;  // of the last intact record passed, 0: none
};

class JournalReaderClass {
public:
    // Reads the size bytes of a journal at once, against the mark of the
    // data file just loaded (the default mark: there was none) and the
    // identity of the data directory (JOURNAL_IDENTITY_BYTES bytes; null:
    // not known, the marks alone decide). The bytes are borrowed and must
    // stay as they are while the reader is used.
    // whole_tail_is_damage: every record was flushed before it was
    // acknowledged, so a whole last record failing its checksum is damage,
    // not a torn tail.
    JournalReaderClass(const unsigned char* bytes, size_t size, const JournalMarkClass& data_file,
                       const unsigned char* identity = nullptr, bool whole_tail_is_damage = false);

    JournalOutcome Get_Outcome() const { return Outcome; }
    // What is wrong at the first damage, for JOURNAL_DAMAGED ("" otherwise):
    // a phrase such as "a record whose checksum does not hold", for a
    // console line.
    const char* Get_Problem() const { return Problem; }
    // Where the first damage starts, for JOURNAL_DAMAGED (else the size).
    size_t Get_Damage_Offset() const { return Damage_Offset; }
    // How many stretches of damage there are (0 unless JOURNAL_DAMAGED).
    size_t Get_Damage_Count() const { return Damage_Count; }
    // The stretches of damage in order, each once, from *cursor on (a fresh
    // cursor: the first); false when there is none left.
    bool Next_Damage(JournalDamageCursorClass* cursor, JournalDamageClass* damage) const;
    // The end of the last good record (0 when there is none).
    size_t Get_Good_End() const { return Good_End; }
    // True when bytes behind the last good record were ignored as a torn tail.
    bool Has_Torn_Tail() const { return Torn_Tail; }
    // For a torn tail: whether its bytes hold a whole record by its length
    // (one failing its checksum), rather than one cut short.
    bool Is_Torn_Tail_Whole() const { return Torn_Whole; }
    // The sequence number the next record appended would carry: one past the
    // last good record's (the header's first one when there is none; 1 when
    // there is no header).
    uint64_t Get_Next_Sequence() const { return Next_Sequence; }
    // How many changes Next_Change yields.
    size_t Get_Change_Count() const { return Change_Count; }

    // The next change to apply, in journal order; false when there is none
    // left (always false for EMPTY, ALREADY_SAVED, OTHER_FILE and FOREIGN).
    bool Next_Change(JournalChangeClass* change);
    // Next_Change starts again from the first change.
    void Rewind() {
        Cursor = Apply_Start;
        Cursor_Expected = Apply_Expected;
        Cursor_After_Damage = false;
    }
    // Next_Change yields every intact change record of the journal from its
    // start on, up to Get_Good_End(), on both sides of any damage, whichever
    // data file it follows (save records among them are skipped): all a
    // journal kept aside holds that is whole.
    void Rewind_To_Header() {
        Cursor = 0;
        Cursor_Expected = 0;
        Cursor_After_Damage = false;
    }

    // The mark the header holds (the data file the journal was started for),
    // when the journal has a good header; false otherwise.
    bool Get_Header_Mark(JournalMarkClass* mark) const {
        if (Header_End == 0) return false;
        *mark = Header_Mark;
        return true;
    }

    // The good header's format version (0 when there is no good header).
    uint32_t Get_Header_Version() const { return Header_Version; }
    // The identity a good version 2 header names, into identity
    // (JOURNAL_IDENTITY_BYTES bytes); false for a version 1 header, one
    // naming none (zero bytes), or no good header.
    bool Get_Header_Identity(unsigned char* identity) const;

private:
    enum PieceKind { PIECE_HEADER, PIECE_CHANGE, PIECE_SAVE, PIECE_DAMAGE, PIECE_TORN };
    // What lies at *position, judged as the load judges it given the
    // sequence number due (*expected; 0: none known yet) and whether damage
    // came just before; moves all three on past it. For a record, *frame
    // describes it; for damage, *problem says what is wrong and the piece
    // ends at the next good frame.
    PieceKind Step(size_t* position, uint64_t* expected, bool* after_damage,
                   JournalFrameClass* frame, const char** problem) const;
    // Where the next good frame starts from offset on (the size: nowhere).
    size_t Good_Frame_From(size_t offset) const;
    void Read(const JournalMarkClass& data_file);

    const unsigned char* Bytes;
    size_t Size;
    JournalOutcome Outcome;
    const char* Problem;
    size_t Damage_Offset;
    size_t Good_End;
    bool Torn_Tail;
    uint64_t Next_Sequence;
    size_t Change_Count;
    // The changes to apply lie between these offsets (save records among
    // them are skipped).
    size_t Apply_Start;
    uint64_t Apply_Expected;
    size_t Apply_End;
    size_t Cursor;
    uint64_t Cursor_Expected;
    bool Cursor_After_Damage;
    bool Whole_Tail_Is_Damage;
    bool Torn_Whole;
    size_t Damage_Count;
    // The end of a good header (0 when there is none), and its mark.
    size_t Header_End;
    JournalMarkClass Header_Mark;
    uint32_t Header_Version;
    unsigned char Header_Identity[JOURNAL_IDENTITY_BYTES];
};
