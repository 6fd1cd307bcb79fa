#include "ledger/ledger_journal.h"

#include <string.h>

#include "file/console_text.h"
#include "file/file_error_text.h"
#include "file/side_file.h"
#include "file/win32.h"
#include "host/memory.h"
#include "journal/journal_disk_file.h"
#include "journal/journal_format.h"
#include "journal/journal_history.h"
#include "ledger/field_splitter.h"

namespace {

// Holds a journal's bytes read whole, given back at the end of the load.
class JournalBytesClass {
public:
    JournalBytesClass() : Bytes(nullptr), Size(0), Error(0) {}
    ~JournalBytesClass() { Mem_Free(Bytes); }
    JournalBytesClass(const JournalBytesClass&) = delete;
    JournalBytesClass& operator=(const JournalBytesClass&) = delete;

    unsigned char* Bytes;
    size_t Size;
    unsigned int Error;
};

// True when a change record follows the journal's last header or save
// record: changes no data file of its own holds. Reads good records only.
bool Holds_Unsaved_Changes(const unsigned char* bytes, size_t size) {
    bool changes = false;
    JournalFrameClass frame;
    for (size_t at = 0; Journal_Parse_Frame(bytes, size, at, &frame) == JOURNAL_FRAME_GOOD;
         at += frame.Length) {
        changes = frame.Type == JOURNAL_TYPE_CHANGE;
    }
    return changes;
}

// One change as a replay applies it: key and name copied out of the
// journal's bytes and terminated.
class ReplayFieldsClass {
public:
    ReplayFieldsClass() : Text(nullptr), Room(0), Name_At(0), Balance(0) {}
    ~ReplayFieldsClass() { Mem_Free(Text); }
    ReplayFieldsClass(const ReplayFieldsClass&) = delete;
    ReplayFieldsClass& operator=(const ReplayFieldsClass&) = delete;

    // False when memory for the fields cannot be had.
    bool Take(const JournalChangeClass& change) {
        const size_t need = change.Key_Length + change.Name_Length + 2;
        if (need > Room) {
            const size_t room = need < 128 ? 128 : need;
            char* grown = static_cast<char*>(Mem_Alloc(room));
            if (grown == nullptr) return false;
            Mem_Free(Text);
            Text = grown;
            Room = room;
        }
        memcpy(Text, change.Key, change.Key_Length);
        Text[change.Key_Length] = '\0';
        Name_At = change.Key_Length + 1;
        memcpy(Text + Name_At, change.Name, change.Name_Length);
        Text[Name_At + change.Name_Length] = '\0';
        Balance = change.Balance;
        return true;
    }
    const char* Key() const { return Text; }
    const char* Name() const { return Text + Name_At; }

    char* Text;
    size_t Room;
    size_t Name_At;
    int64_t Balance;
};

}  // namespace

LedgerJournalClass::LedgerJournalClass(const char* path, JournalDiskClass* disk,
                                       JournalClockClass* clock, const JournalSyncClass& sync,
                                       const BankReportClass& report)
    : Report(report),
      Path(path),
      Flushes(sync.Mode != JOURNAL_SYNC_NEVER),
      Flushes_Each(sync.Mode == JOURNAL_SYNC_ALWAYS),
      Journal(disk, clock, sync),
      Save_Wanted(false),
      Start_Wanted(false),
      Save_Recorded(false),
      Held(true),
      Loaded(false),
      Told(false),
      Told_Reload(false) {}

LedgerJournalClass::~LedgerJournalClass() { Close(); }

void LedgerJournalClass::Set_Identity(const DirectoryIdentityClass& identity) {
    Identity = identity;
    Journal.Set_Identity(identity.Bytes);
}

void LedgerJournalClass::Close() { Journal.Close(); }

bool LedgerJournalClass::Tick() { return Journal.Tick(); }

void LedgerJournalClass::Broken(const char* what) {
    StringClass text;
    Format_File_Error(&text, FILE_STEP_WRITE, Path.Peek_Buffer(), Journal.Get_Last_Error());
    StringClass line;
    line.Format("Bank System: %s: %s\n", what, text.Peek_Buffer());
    Report.Say(line);
    // A broken journal lets its file go; starting afresh opens it again.
    Journal.Close();
}

void LedgerJournalClass::Start_For(const JournalMarkClass& data_file, bool flush) {
    Save_Wanted = false;
    Start_Mark = data_file;
    if (Journal.Start(data_file, flush)) {
        Start_Wanted = false;
        return;
    }
    // Said once; the start is tried again at each command and host event.
    if (!Start_Wanted) {
        Broken("cannot start the journal; the bank is not available until it can be started");
    } else {
        Journal.Close();
    }
    Start_Wanted = true;
}

bool LedgerJournalClass::Retry_Start() {
    if (Start_Wanted && !Held && !Save_Wanted) Start_For(Start_Mark);
    return Journal.Is_Ready();
}

bool LedgerJournalClass::Retry_Read(AccountListClass& accounts) {
    if (!Held || !Told) return Journal.Is_Ready();
    // Replaying again onto a part already replayed gives the same accounts:
    // each record holds a whole new balance.
    Loaded = Told_Reload;
    After_Load(accounts, Told_Mark);
    return Journal.Is_Ready();
}

BankStoreResult LedgerJournalClass::Record_Commit(const BankChangeClass& change) {
    switch (Journal.Append_Change(change.Key, change.Name, change.Balance)) {
        case JOURNAL_DONE:
        case JOURNAL_DONE_UNFLUSHED:
            // Unflushed: written, so it survives the process; the flush is
            // tried again at the next append or host event.
            return BANK_STORE_DONE;
        case JOURNAL_FAILED:
            return BANK_STORE_FAILED;
        case JOURNAL_BROKEN:
            break;
    }
    // Said once, when the journal breaks; a journal already broken refuses
    // in silence until the save that starts it afresh.
    if (!Save_Wanted) Broken("cannot write the journal; the accounts are saved to start it afresh");
    Save_Wanted = true;
    return BANK_STORE_FAILED;
}

bool LedgerJournalClass::Replay(JournalReaderClass& reader, AccountListClass& accounts) {
    // Changes are read a few ahead of the one applied, each key's index slot
    // asked for early: a replay of many records on a large ledger waits on
    // memory at every lookup, and the waits then overlap.
    const int AHEAD = 8;
    ReplayFieldsClass ring[AHEAD];
    int held = 0;  // changes read and not yet applied
    int oldest = 0;
    bool applied = true;
    bool more = true;
    while (applied) {
        while (more && held < AHEAD) {
            JournalChangeClass change;
            more = reader.Next_Change(&change);
            if (!more) break;
            ReplayFieldsClass& fields = ring[(oldest + held) % AHEAD];
            if (!fields.Take(change)) return false;
            accounts.Prefetch_Key(fields.Key());
            ++held;
        }
        if (held == 0) break;
        ReplayFieldsClass& next = ring[oldest];
        applied = accounts.Apply_Change(next.Key(), next.Name(), next.Balance);
        oldest = (oldest + 1) % AHEAD;
        --held;
    }
    return applied;
}

bool LedgerJournalClass::Keep_Aside(const char* kind, StringClass* name) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileFailureClass failure;
    StringClass kept;
    if (Copy_To_Side_File(Path.Peek_Buffer(), Path.Peek_Buffer(), kind, now, &kept, &failure)) {
        // The name holds the data directory, which may hold any byte.
        *name = "";
        Append_Escaped(name, kept.Peek_Buffer());
        return true;
    }
    StringClass text;
    failure.Format(&text);
    StringClass line;
    line.Format(
        "Bank System: cannot keep the journal aside, so it is left as it is and the bank is "
        "not available: %s\n",
        text.Peek_Buffer());
    Report.Say(line);
    Held = true;
    return false;
}

void LedgerJournalClass::After_Load(AccountListClass& accounts, const JournalMarkClass& data_file) {
    Told = true;
    Told_Mark = data_file;
    Told_Reload = Loaded;
    // A reload (event 12) reads the journal as a load does; the writer lets
    // the file go first and takes it up again afterwards.
    Journal.Close();
    Save_Wanted = false;
    Start_Wanted = false;
    Held = false;
    JournalBytesClass read;
    const JournalFileRead found =
        JournalDiskFileClass::Read_Whole(Path.Peek_Buffer(), &read.Bytes, &read.Size, &read.Error);
    if (found == JOURNAL_FILE_MISSING) {
        Loaded = true;
        Start_For(data_file);
        return;
    }
    if (found == JOURNAL_FILE_UNREADABLE) {
        // Its records may be acknowledged ones: nothing may start over it.
        StringClass text;
        Format_File_Error(&text, FILE_STEP_READ, Path.Peek_Buffer(), read.Error);
        StringClass line;
        line.Format("Bank System: cannot read the journal, so the bank is not available: %s\n",
                    text.Peek_Buffer());
        Report.Say(line);
        Held = true;
        return;
    }
    JournalReaderClass reader(read.Bytes, read.Size, data_file,
                              Identity.Is_Set() ? Identity.Bytes : nullptr, Flushes_Each);
    StringClass kept;
    // A load after the first one (event 12) comes of a write from outside
    // the bank: the operator's file wins even where its bytes are those the
    // journal follows, and changes the journal holds are kept aside.
    const bool reload = Loaded;
    Loaded = true;
    JournalOutcome outcome = reader.Get_Outcome();
    if (reload && (outcome == JOURNAL_REPLAY || outcome == JOURNAL_DAMAGED)) {
        outcome = reader.Get_Change_Count() > 0 ? JOURNAL_OTHER_FILE : JOURNAL_EMPTY;
    }
    // A torn tail cut off (or started over) is kept first; a journal cut
    // inside its header holds no record.
    const bool cuts = outcome == JOURNAL_REPLAY || outcome == JOURNAL_ALREADY_SAVED ||
                      (outcome == JOURNAL_OTHER_FILE &&
                       !Holds_Unsaved_Changes(read.Bytes, read.Size)) ||
                      (outcome == JOURNAL_FOREIGN && !Holds_Unsaved_Changes(read.Bytes, read.Size) &&
                       reader.Get_Damage_Count() == 0);
    if (cuts && reader.Has_Torn_Tail() && !Keep_Torn_Tail(reader, read.Bytes, read.Size)) return;
    switch (outcome) {
        case JOURNAL_EMPTY:
        case JOURNAL_ALREADY_SAVED:
            Start_For(data_file);
            return;
        case JOURNAL_REPLAY:
            if (!Replay(reader, accounts)) break;
            if (reader.Get_Change_Count() > 0) {
                StringClass line;
                line.Format("Bank System: replayed %u changes from the journal\n",
                            static_cast<unsigned int>(reader.Get_Change_Count()));
                Report.Say(line);
            }
            if (!Journal.Continue(reader.Get_Good_End(), reader.Get_Next_Sequence())) {
                // The replayed changes are in memory only: a save keeps them.
                Broken("cannot go on with the journal; the accounts are saved to start it afresh");
                Save_Wanted = true;
            }
            return;
        case JOURNAL_OTHER_FILE: {
            // At a start memory holds nothing to compare the file with: what
            // the edit removed can be neither counted nor kept.
            if (!reload) {
                StringClass line;
                line.Format(
                    "Bank System: the data file is not the one the bank last saved: it was "
                    "changed outside the bank since; the accounts of the file the bank saved are "
                    "not known here (the journal holds only its mark), so what the edit removed "
                    "cannot be counted or kept\n");
                Report.Say(line);
            }
            // The operator's file wins; the journal's changes stay on the side
            // (one that holds none has nothing to keep).
            if (!Holds_Unsaved_Changes(read.Bytes, read.Size)) {
                Start_For(data_file);
                return;
            }
            if (!Keep_Aside(JOURNAL_KEPT_UNAPPLIED, &kept)) return;
            StringClass line;
            line.Format(
                "Bank System: the data file was changed outside the bank; the journal's "
                "changes were not applied and it is kept as %s\n",
                kept.Peek_Buffer());
            Report.Say(line);
            Start_For(data_file);
            return;
        }
        case JOURNAL_FOREIGN: {
            DirectoryIdentityClass theirs;
            reader.Get_Header_Identity(theirs.Bytes);
            char their_text[DIRECTORY_IDENTITY_SHORT_TEXT];
            char our_text[DIRECTORY_IDENTITY_SHORT_TEXT];
            theirs.Short_Text(their_text);
            Identity.Short_Text(our_text);
            // Its changes, if any, are that directory's: none belongs here,
            // and none may be taken for an outside edit of this data file.
            // Damage may hide changes behind it: such a journal is kept too.
            if (!Holds_Unsaved_Changes(read.Bytes, read.Size) && reader.Get_Damage_Count() == 0) {
                StringClass line;
                line.Format(
                    "Bank System: the journal was written in another data directory (identity "
                    "%s; this one is %s) and holds no change after its last save; it is "
                    "started afresh for this one\n",
                    their_text, our_text);
                Report.Say(line);
                Start_For(data_file);
                return;
            }
            if (!Keep_Aside(JOURNAL_KEPT_FOREIGN, &kept)) return;
            StringClass line;
            line.Format(
                "Bank System: the journal was written in another data directory (identity %s; "
                "this one is %s), so it does not belong here: its changes were not applied and "
                "it is kept as %s\n",
                their_text, our_text, kept.Peek_Buffer());
            Report.Say(line);
            Start_For(data_file);
            return;
        }
        case JOURNAL_DAMAGED: {
            const bool applied = Replay(reader, accounts);
            if (!Keep_Aside(JOURNAL_KEPT_DAMAGED, &kept)) return;
            Say_Damage(reader, read.Bytes, applied, kept);
            // Replayed changes reach the data file before a new journal may
            // start, or they would follow neither.
            if (applied && reader.Get_Change_Count() > 0) {
                Save_Wanted = true;
            } else {
                Start_For(data_file);
            }
            return;
        }
    }
    // A change could not be applied (no memory): the accounts hold part of
    // the journal. The journal stays whole beside them, and the bank stays
    // unavailable rather than save that part over the file.
    if (Keep_Aside(JOURNAL_KEPT_UNAPPLIED, &kept)) {
        StringClass line;
        line.Format(
            "Bank System: cannot replay the journal for lack of memory; it is kept as %s and "
            "the bank is not available\n",
            kept.Peek_Buffer());
        Report.Say(line);
    }
    Held = true;
}

bool LedgerJournalClass::Keep_Torn_Tail(const JournalReaderClass& reader,
                                        const unsigned char* bytes, size_t size) {
    const size_t from = reader.Get_Good_End();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileFailureClass failure;
    StringClass kept;
    if (!Write_Side_File(Path.Peek_Buffer(), JOURNAL_KEPT_TORN, now, bytes + from,
                         static_cast<int>(size - from), &kept, &failure)) {
        StringClass text;
        failure.Format(&text);
        StringClass line;
        line.Format(
            "Bank System: cannot keep the journal's torn tail aside, so the journal is left as "
            "it is and the bank is not available: %s\n",
            text.Peek_Buffer());
        Report.Say(line);
        Held = true;
        return false;
    }
    StringClass name;
    Append_Escaped(&name, kept.Peek_Buffer());
    StringClass line;
    line.Format(
        "Bank System: the journal ends in %lu byte(s) of %s, never acknowledged; they are kept "
        "as %s and cut off\n",
        static_cast<unsigned long>(size - from),
        reader.Is_Torn_Tail_Whole()
            ? "a whole record failing its checksum (as a power loss may leave one the policy "
              "had not flushed yet)"
            : "a record cut short",
        name.Peek_Buffer());
    Report.Say(line);
    return true;
}

void LedgerJournalClass::Say_Damage(const JournalReaderClass& reader, const unsigned char* bytes,
                                    bool applied, const StringClass& kept) {
    const unsigned int replayed =
        applied ? static_cast<unsigned int>(reader.Get_Change_Count()) : 0u;
    if (reader.Get_Change_Count() > 0) {
        StringClass line;
        line.Format(
            "Bank System: the journal holds %s at byte %lu; %u intact changes after the last "
            "record of this data file were replayed, and it is kept as %s\n",
            reader.Get_Problem(), static_cast<unsigned long>(reader.Get_Damage_Offset()), replayed,
            kept.Peek_Buffer());
        Report.Say(line);
    } else {
        StringClass line;
        line.Format(
            "Bank System: the journal holds %s at byte %lu; no intact record of it shows that "
            "its changes follow this data file, so none were replayed, and it is kept as %s\n",
            reader.Get_Problem(), static_cast<unsigned long>(reader.Get_Damage_Offset()),
            kept.Peek_Buffer());
        Report.Say(line);
    }
    // Each stretch of damage, a few at most: the kept journal has them all.
    const size_t MOST_SAID = 8;
    const size_t MOST_KEYS = 8;
    JournalDamageCursorClass cursor;
    JournalDamageClass damage;
    for (size_t said = 0; said < MOST_SAID && reader.Next_Damage(&cursor, &damage); ++said) {
        StringClass lost;
        if (damage.First_Lost != 0 && damage.Last_Lost != 0 &&
            damage.First_Lost > damage.Last_Lost) {
            lost = "no record lost (an intact record breaks the format)";
        } else if (damage.First_Lost != 0 && damage.Last_Lost != 0) {
            lost.Format("records %llu to %llu lost",
                        static_cast<unsigned long long>(damage.First_Lost),
                        static_cast<unsigned long long>(damage.Last_Lost));
        } else if (damage.First_Lost != 0) {
            lost.Format("records from %llu on lost",
                        static_cast<unsigned long long>(damage.First_Lost));
        } else {
            lost = "which records were lost cannot be told";
        }
        StringClass keys;
        size_t at = damage.Offset;
        const char* key = nullptr;
        size_t length = 0;
        for (size_t found = 0;
             found < MOST_KEYS && Journal_Next_Damaged_Key(bytes, damage.End, &at, &key, &length);
             ++found) {
            keys.Append(found == 0 ? "; keys still readable there, unverified: \"" : ", \"",
                        found == 0 ? 42 : 3);
            Append_Escaped(&keys, key, static_cast<int>(length));
            keys.Append("\"", 1);
        }
        StringClass line;
        line.Format("Bank System: the journal's bytes %lu to %lu are damaged (%s): %s%s\n",
                    static_cast<unsigned long>(damage.Offset),
                    static_cast<unsigned long>(damage.End), damage.Problem, lost.Peek_Buffer(),
                    keys.Peek_Buffer());
        Report.Say(line);
    }
    if (reader.Get_Damage_Count() > MOST_SAID) {
        StringClass line;
        line.Format("Bank System: and %lu more stretches of damage in the journal\n",
                    static_cast<unsigned long>(reader.Get_Damage_Count() - MOST_SAID));
        Report.Say(line);
    }
}

void LedgerJournalClass::Before_Replace(const JournalMarkClass& new_file) {
    // A failure here costs nothing: a journal that follows neither file is
    // only kept aside at the next load.
    Save_Recorded = Journal.Is_Ready() && Journal.Append_Save(new_file) == JOURNAL_DONE;
}

void LedgerJournalClass::Keep_History() {
    JournalBytesClass read;
    if (JournalDiskFileClass::Read_Whole(Path.Peek_Buffer(), &read.Bytes, &read.Size,
                                         &read.Error) != JOURNAL_FILE_READ) {
        return;  // nothing there to keep
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileFailureClass failure;
    if (Append_Journal_History(read.Bytes, read.Size, History_Path.Peek_Buffer(), now, Flushes,
                               &failure)) {
        return;
    }
    StringClass text;
    failure.Format(&text);
    // The save itself stands; only the lasting history misses these moves.
    StringClass line;
    line.Format("Bank System: the journal's records of this save are not in the history: %s\n",
                text.Peek_Buffer());
    Report.Say(line);
}

void LedgerJournalClass::After_Save(const JournalMarkClass& new_file) {
    if (!Held) {
        if (!History_Path.Is_Empty()) Keep_History();
        // The save record names the file in place already: a power loss
        // before the new header's flush (the next change's) finds the old
        // journal, which leads to the same file.
        Start_For(new_file, !Save_Recorded);
        Save_Recorded = false;
        return;
    }
    // A journal held as it is stays so until it is read again, then against
    // the file in place: one of other bytes than those it follows holds the
    // accounts without the journal's changes, and it is kept aside.
    if (Told) Told_Mark = new_file;
}
