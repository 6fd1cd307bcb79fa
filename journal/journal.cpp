#include "journal/journal.h"

#include <string.h>

#include "file/win32.h"
#include "journal/journal_format.h"

namespace {

// The file object counts bytes in 32-bit signed integers.
const size_t JOURNAL_MAX_END = 0x7FFFFFFF;

// Enough for a header, a save record and an everyday change record.
const size_t FIRST_BUFFER = 256;

// Written over the marker of a record that could not be cut off, so that a
// reader takes it for a torn tail rather than a record.
const unsigned char SPOILED_MARKER[4] = {0, 0, 0, 0};

}  // namespace

JournalClass::JournalClass(JournalDiskClass* disk, JournalClockClass* clock,
                           const JournalSyncClass& sync)
    : Disk(disk),
      Clock(clock),
      Sync(sync),
      Ready(false),
      Dirty(false),
      Changes(false),
      Last_Flush_Ms(0),
      Next_Sequence(1),
      End(0),
      Last_Error(0),
      Buffer(nullptr),
      Buffer_Size(0) {
    memset(Identity, 0, sizeof Identity);
}

void JournalClass::Set_Identity(const unsigned char* identity) {
    if (identity != nullptr) {
        memcpy(Identity, identity, sizeof Identity);
    } else {
        memset(Identity, 0, sizeof Identity);
    }
}

JournalClass::~JournalClass() {
    Close();
    Mem_Free(Buffer);
}

void JournalClass::Note_Error() {
    Last_Error = Disk->Get_Last_Error();
    if (Last_Error == 0) Last_Error = ERROR_GEN_FAILURE;  // failed, no code given
}

bool JournalClass::Reserve(size_t size) {
    if (size <= Buffer_Size) return true;
    size_t room = Buffer_Size > 0 ? Buffer_Size : FIRST_BUFFER;
    while (room < size) room *= 2;
    unsigned char* grown = static_cast<unsigned char*>(Mem_Alloc(room));
    if (grown == nullptr) return false;
    Mem_Free(Buffer);
    Buffer = grown;
    Buffer_Size = room;
    return true;
}

bool JournalClass::Flush_Now() {
    if (!Disk->Flush()) {
        Note_Error();
        return false;
    }
    Dirty = false;
    Last_Flush_Ms = Clock->Now_Ms();
    return true;
}

bool JournalClass::Start(const JournalMarkClass& data_file, bool flush) {
    Ready = false;
    if (!Reserve(JOURNAL_HEADER_FRAME)) {
        Last_Error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (!Disk->Open() || !Disk->Truncate(0)) {
        Note_Error();
        return false;
    }
    End = 0;
    const size_t length = Journal_Encode_Header(Buffer, Next_Sequence, data_file, Identity);
    if (Disk->Write(Buffer, static_cast<int>(length)) != static_cast<int>(length)) {
        Note_Error();
        return false;
    }
    End = length;
    Changes = false;
    // A header left to the next flush makes no flush due by itself: losing
    // it loses nothing.
    Dirty = flush;
    if (flush && Sync.Mode != JOURNAL_SYNC_NEVER && !Flush_Now()) return false;
    if (!flush || Sync.Mode == JOURNAL_SYNC_NEVER) Last_Flush_Ms = Clock->Now_Ms();
    Ready = true;
    return true;
}

bool JournalClass::Continue(size_t good_end, uint64_t next_sequence) {
    Ready = false;
    if (good_end > JOURNAL_MAX_END) {
        Last_Error = ERROR_FILE_TOO_LARGE;
        return false;
    }
    if (!Disk->Open() || !Disk->Truncate(static_cast<int>(good_end))) {
        Note_Error();
        return false;
    }
    End = good_end;
    Next_Sequence = next_sequence;
    Dirty = false;
    Changes = true;
    Last_Flush_Ms = Clock->Now_Ms();
    Ready = true;
    return true;
}

JournalAppendResult JournalClass::Append_Change(const char* key, const char* name,
                                                int64_t balance) {
    if (!Ready) return JOURNAL_BROKEN;
    if (key == nullptr) key = "";
    if (name == nullptr) name = "";
    const size_t key_length = strlen(key);
    const size_t name_length = strlen(name);
    if (key_length > JOURNAL_FIELD_MAX || name_length > JOURNAL_FIELD_MAX) {
        Last_Error = ERROR_INVALID_PARAMETER;
        return JOURNAL_FAILED;
    }
    if (!Reserve(Journal_Change_Frame_Size(key_length, name_length))) {
        Last_Error = ERROR_NOT_ENOUGH_MEMORY;
        return JOURNAL_FAILED;
    }
    const size_t length =
        Journal_Encode_Change(Buffer, Next_Sequence, key, key_length, name, name_length, balance);
    // Counted before the write: a record cut back again still leaves the
    // journal where a later save record should be flushed.
    Changes = true;
    return Append_Frame(length, Sync.Mode == JOURNAL_SYNC_ALWAYS);
}

JournalAppendResult JournalClass::Append_Save(const JournalMarkClass& new_file) {
    if (!Ready) return JOURNAL_BROKEN;
    if (!Reserve(JOURNAL_SAVE_FRAME)) {
        Last_Error = ERROR_NOT_ENOUGH_MEMORY;
        return JOURNAL_FAILED;
    }
    const size_t length = Journal_Encode_Save(Buffer, Next_Sequence, new_file);
    return Append_Frame(length, Changes && Sync.Mode != JOURNAL_SYNC_NEVER);
}

JournalAppendResult JournalClass::Append_Frame(size_t length, bool flush) {
    if (length > JOURNAL_MAX_END - End) {
        Last_Error = ERROR_FILE_TOO_LARGE;
        return JOURNAL_FAILED;
    }
    if (Disk->Write(Buffer, static_cast<int>(length)) != static_cast<int>(length)) {
        Note_Error();
        return Cut_Back();
    }
    // A save record over no change is not worth a flush of its own.
    if (Changes) Dirty = true;
    if (flush && !Flush_Now()) return Cut_Back();
    End += length;
    ++Next_Sequence;
    if (Sync.Mode == JOURNAL_SYNC_GROUPED && !Tick()) return JOURNAL_DONE_UNFLUSHED;
    return JOURNAL_DONE;
}

JournalAppendResult JournalClass::Cut_Back() {
    // Keeps the error of the failure itself; the cut's own goes only where
    // nothing else failed first.
    const unsigned int failure = Last_Error;
    const bool cut = Disk->Truncate(static_cast<int>(End));
    // Where records are flushed, a cut that stays in the cache could let a
    // power loss bring the record back.
    const bool settled = cut && (Sync.Mode == JOURNAL_SYNC_NEVER || Disk->Flush());
    if (settled) {
        Last_Error = failure;
        return JOURNAL_FAILED;
    }
    if (!cut && Disk->Seek(static_cast<int>(End))) {
        // The record may lie there whole: spoil its marker, so that a crash
        // before the journal is started afresh finds a torn tail.
        Disk->Write(SPOILED_MARKER, sizeof SPOILED_MARKER);
        if (Sync.Mode != JOURNAL_SYNC_NEVER) Disk->Flush();
    }
    Last_Error = failure;
    Ready = false;
    return JOURNAL_BROKEN;
}

bool JournalClass::Tick() {
    if (!Ready || Sync.Mode != JOURNAL_SYNC_GROUPED || !Dirty) return true;
    const int64_t now = Clock->Now_Ms();
    if (now - Last_Flush_Ms < Sync.Interval_Ms) return true;
    return Flush_Now();
}

bool JournalClass::Close() {
    bool flushed = true;
    if (Disk->Is_Open()) {
        if (Ready && Dirty && Sync.Mode != JOURNAL_SYNC_NEVER) flushed = Flush_Now();
        Disk->Close();
    }
    Ready = false;
    return flushed;
}
