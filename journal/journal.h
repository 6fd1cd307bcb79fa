// The journal writer: one record per committed change, appended to the
// journal file with one write call, so a record whose append answered
// survives the process being killed at any instant after. Flushed to the
// disk as its sync policy says. A record that could not be written whole (or,
// where the policy flushes it, flushed) is cut off again before the append
// answers, so the caller can answer "cannot record" and be sure it is never
// replayed.
//
// Use, with the store's data file:
//   load:   read the data file and the journal (JournalDiskFileClass::
//           Read_Whole, JournalReaderClass); after applying its changes,
//           Continue at the reader's good end and next sequence, or Start
//           afresh for the loaded file's mark as the outcome says.
//   commit: Append_Change with the account's key, name and new balance; only
//           JOURNAL_DONE (or JOURNAL_DONE_UNFLUSHED) lets the commit answer
//           done.
//   event:  Tick, so grouped flushes happen on an idle server too.
//   save:   Append_Save with the mark of the file about to be put in place,
//           replace the data file, then Start for that same mark.
// One writer per journal file (the data directory's lock sees to that). Not
// for use from several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/memory.h"
#include "journal/journal_clock.h"
#include "journal/journal_disk.h"
#include "journal/journal_format.h"
#include "journal/journal_mark.h"
#include "journal/journal_sync.h"

enum JournalAppendResult {
    // Recorded, and flushed when the policy asked for it.
    JOURNAL_DONE,
    // Recorded, but a grouped flush that fell due failed (Get_Last_Error):
    // the record survives a process crash, not yet a power loss. The flush is
    // tried again at the next append or Tick.
    JOURNAL_DONE_UNFLUSHED,
    // Not recorded: the record was cut off again and the journal is as it
    // was. The caller answers "cannot record"; the journal goes on working.
    JOURNAL_FAILED,
    // Not recorded, and the journal could not be put back as it was (or is
    // not started): it refuses every append until Start succeeds. The caller
    // answers "cannot record", saves the data file and starts afresh.
    JOURNAL_BROKEN
};

class JournalClass : public HostObjectClass {
public:
    // Borrows disk and clock, which must outlive the journal. Not started:
    // appends answer JOURNAL_BROKEN until Start or Continue.
    JournalClass(JournalDiskClass* disk, JournalClockClass* clock, const JournalSyncClass& sync);
    // Closes the file, flushing first unless the policy is never.
    ~JournalClass();

    // The data directory's identity each header written from now on names
    // (JOURNAL_IDENTITY_BYTES bytes, copied; null: none, zero bytes).
    void Set_Identity(const unsigned char* identity);

    // Starts the journal afresh for the data file of that mark (the default
    // mark: no data file yet): opens the file if needed, empties it and
    // writes the header, flushed unless the policy is never. Sequence
    // numbers go on from the last record's. False when any step fails; then
    // the journal is broken (the file may hold a partial header, which a
    // reader takes for an empty journal). flush false leaves the header to
    // the next flush (of a change record, or the grouped policy's): for a
    // caller whose journal already names that data file on the disk (a
    // flushed save record, or no change record since the last start), so
    // that a power loss before that flush finds either the old journal,
    // which leads to the same file, or the new one.
    bool Start(const JournalMarkClass& data_file, bool flush = true);

    // Takes up an existing journal after its changes were applied: opens it,
    // cuts it back to good_end (dropping a torn tail) and numbers the next
    // record next_sequence (both as the reader gave them). False when the
    // file cannot be opened or cut; then the journal is broken.
    bool Continue(size_t good_end, uint64_t next_sequence);

    // Appends a change record: key's account now holds balance; name is the
    // account's name. Keys and names of more than 65535 bytes, or a journal
    // that would pass 2 GiB, are refused with JOURNAL_FAILED (nothing
    // written).
    JournalAppendResult Append_Change(const char* key, const char* name, int64_t balance);

    // Appends a save record for the data file a save is about to put in place,
    // flushed unless the policy is never or no change record follows the
    // last start: a journal that holds no change is kept aside at no load,
    // whichever file it names, so its save record buys nothing before the
    // next flush. Should it fail, the save may still
    // go on: a journal that matches neither the old file nor the new one is
    // only kept aside unapplied at the next load.
    JournalAppendResult Append_Save(const JournalMarkClass& new_file);

    // Under a grouped policy, flushes what was written when the interval has
    // passed since the last flush. False when that flush failed (retried at
    // the next call); true otherwise, also when there was nothing to do.
    bool Tick();

    // Flushes (unless the policy is never) and closes the file; the journal
    // is not started afterwards. False when that flush failed.
    bool Close();

    // Started, open and not broken: appends can be recorded.
    bool Is_Ready() const { return Ready; }
    // The system error code of the last failure, for console lines (0: none).
    unsigned int Get_Last_Error() const { return Last_Error; }
    uint64_t Get_Next_Sequence() const { return Next_Sequence; }
    // Where the next record goes: the journal's length in bytes.
    size_t Get_End() const { return End; }
    const JournalSyncClass& Get_Sync() const { return Sync; }

private:
    // Room for a frame of size bytes in Buffer; false when none can be had.
    bool Reserve(size_t size);
    // Writes the frame in Buffer and flushes it when flush says so; a frame
    // not written (or not flushed) whole is cut off again.
    JournalAppendResult Append_Frame(size_t length, bool flush);
    // Cuts the file back to End after a failed append: JOURNAL_FAILED when
    // that worked, JOURNAL_BROKEN when not.
    JournalAppendResult Cut_Back();
    bool Flush_Now();
    void Note_Error();

    JournalDiskClass* Disk;    // borrowed
    JournalClockClass* Clock;  // borrowed
    JournalSyncClass Sync;
    bool Ready;
    bool Dirty;    // written since the last flush, and worth a flush
    bool Changes;  // a change record may follow the last start
    int64_t Last_Flush_Ms;
    uint64_t Next_Sequence;
    size_t End;
    unsigned int Last_Error;
    unsigned char* Buffer;  // owned, from Mem_Alloc
    size_t Buffer_Size;
    unsigned char Identity[JOURNAL_IDENTITY_BYTES];
};
