// The journal joined to the ledger: a LedgerHookClass that appends one record
// per committed change before the commit answers, replays the journal into
// the accounts after a load, records the file a save is about to put in
// place, and starts afresh once it is there (journal/journal.h has the
// writer, journal/journal_reader.h the rules of replay).
//
// What it cannot do itself it asks the bank for: when the journal is broken
// and memory holds changes it lacks (a record could not be cut off, replayed
// changes must reach the data file) Needs_Save is true, and the bank saves,
// which starts the journal afresh; a start that failed alone is tried again
// (Retry_Start). Until it is ready again the bank is not available, so no
// commit is acknowledged without its record.
//
// Console lines name every journal kept aside ("<journal>.damaged-..." or
// "<journal>.unapplied-..." or "<journal>.foreign-...", side files as
// file/side_file.h names them); a
// journal is never deleted unread.
#pragma once

#include "host/string_class.h"
#include "journal/journal.h"
#include "journal/journal_reader.h"
#include "ledger/account_list.h"
#include "ledger/bank_names.h"
#include "ledger/bank_report.h"
#include "ledger/directory_identity.h"
#include "ledger/ledger_hook.h"

class LedgerJournalClass : public LedgerHookClass {
public:
    // The journal file at path (copied), written through disk (which must
    // write that same file), timed by clock; disk and clock are borrowed and
    // must outlive it; its console lines go to report. Not ready until the
    // first After_Load.
    LedgerJournalClass(const char* path, JournalDiskClass* disk, JournalClockClass* clock,
                       const JournalSyncClass& sync, const BankReportClass& report);
    ~LedgerJournalClass() override;  // closes the journal (flushing it)
    LedgerJournalClass(const LedgerJournalClass&) = delete;
    LedgerJournalClass& operator=(const LedgerJournalClass&) = delete;

    // Appends the change's record: BANK_STORE_DONE once it is written (and
    // flushed when the policy says so), BANK_STORE_FAILED when it is not,
    // with the record cut off again; when even that fails, Needs_Save.
    BankStoreResult Record_Commit(const BankChangeClass& change) override;
    // Reads the journal against the data file just loaded: replays its
    // changes when it follows that file, keeps it aside when it is damaged
    // or follows another file, and goes on with it or starts it afresh.
    void After_Load(AccountListClass& accounts, const JournalMarkClass& data_file) override;
    // Appends the save record of the file about to be put in place.
    void Before_Replace(const JournalMarkClass& new_file) override;
    // Starts the journal afresh for the file now in place, after appending
    // its change records to the history file when there is one (a failure
    // there is a console line; the journal starts afresh all the same).
    void After_Save(const JournalMarkClass& new_file) override;
    // Where each save keeps the journal's change records before it starts
    // afresh ("mirt_bank.history", journal/journal_history.h); null or empty:
    // nowhere.
    void Set_History(const char* path) { History_Path = path; }
    // The data directory's identity: every header written names it, and a
    // journal whose header names another is kept aside as written elsewhere
    // ("<journal>.foreign-..."). Without it (tests) the marks alone decide.
    void Set_Identity(const DirectoryIdentityClass& identity);

    // Applies the reader's changes to accounts, as a load replays them;
    // false when one could not be. Changes nothing else: the operator's
    // tool replays a journal with it without touching the file.
    static bool Replay(JournalReaderClass& reader, AccountListClass& accounts);

    // A grouped flush when one is due (at host events). False when it failed.
    bool Tick();
    // Tries again to start a journal whose start failed (for the data file
    // then in place); true when the journal is ready.
    bool Retry_Start();
    // Reads again a journal held as it is because the last load could not
    // read it, keep it aside or replay it whole, as that load would have
    // (against the data file it read, or the one a save has put in place
    // since, which holds the accounts without the journal's changes); true
    // when the journal is ready. A journal no load has told of yet stays
    // held.
    bool Retry_Read(AccountListClass& accounts);
    // Flushes and closes the journal; not ready afterwards.
    void Close();

    // Records can be appended: commits may be acknowledged.
    bool Is_Ready() const { return Journal.Is_Ready(); }
    // The journal is not ready, and memory holds changes neither the data
    // file nor the journal has: only a save can make it ready.
    bool Needs_Save() const { return Save_Wanted; }
    // The journal must stay as it is (not read yet, or it could not be
    // read, kept aside or replayed whole): no save may write the data file
    // over it.
    bool Is_Held() const { return Held; }
    const char* Get_Path() const { return Path.Peek_Buffer(); }
    const JournalClass& Get_Journal() const { return Journal; }

private:
    // Appends the journal's change records to the history file.
    void Keep_History();
    // Copies the journal into a side file of that kind; its name in *name,
    // as a console line shows it (control bytes escaped). False (with a
    // console line) when it cannot be kept.
    bool Keep_Aside(const char* kind, StringClass* name);
    // Copies the reader's torn tail (bytes from its good end on) into a side
    // file before anything cuts it, with a console line saying how many
    // bytes and whether they hold a whole record. False (with a console
    // line; the journal is then held as it is) when it cannot be kept.
    bool Keep_Torn_Tail(const JournalReaderClass& reader, const unsigned char* bytes,
                        size_t size);
    // The console lines of a damaged journal: what was replayed, where it is
    // kept, and each stretch of damage with the records lost and the keys
    // still readable there.
    void Say_Damage(const JournalReaderClass& reader, const unsigned char* bytes, bool applied,
                    const StringClass& kept);
    // Starts afresh for data_file; on failure, a console line and Needs_Save.
    void Start_For(const JournalMarkClass& data_file, bool flush = true);
    // The journal could not be made ready: only a save may help.
    void Broken(const char* what);

    BankReportClass Report;
    StringClass Path;
    StringClass History_Path;
    DirectoryIdentityClass Identity;  // unset: none given
    bool Flushes;  // the policy flushes at all
    // Every record is flushed before it is acknowledged (always): a whole
    // last record failing its checksum is damage, not a torn tail.
    bool Flushes_Each;
    JournalClass Journal;
    bool Save_Wanted;
    // A start failed; Start_Mark is the data file's mark it is for.
    bool Start_Wanted;
    JournalMarkClass Start_Mark;
    // The last Before_Replace put its save record in the journal (flushed
    // where a change needs it), so the start after the save needs no flush.
    bool Save_Recorded;
    // The journal must stay as it is (not read yet, as when the data file
    // could not be loaded; or it could not be read, kept aside or replayed
    // whole): no save starts it afresh, and the bank is not available until
    // a load reads it.
    bool Held;
    // A load was taken in: the next one is a reload.
    bool Loaded;
    // What the last After_Load was told, for Retry_Read: whether there was
    // one, the data file's mark and whether it was a reload.
    bool Told;
    JournalMarkClass Told_Mark;
    bool Told_Reload;
};
