// The ledger's data file, "mirt_bank.tsv": one account a line, name, key and
// balance separated by tabs, each line ending in CR LF. Load reads it into an
// account list when its stamp has changed; Save writes a list out safely.
// Works over a LedgerDiskClass, which it borrows.
//
// Grammar as read: lines end at LF; each is trimmed of surrounding white
// space (strtrim) and split at runs of tabs (Next_Field); a NUL byte ends
// the 63-byte piece of the line it stands in (Read_Line's pieces); a line
// needs a name and a key, the balance may be missing, a fourth field is
// ignored.
#pragma once

#include "file/file_version.h"
#include "host/string_class.h"
#include "ledger/account_list.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_hook.h"
#include "ledger/line_piece.h"

class StreamFileClass;

class LedgerFileClass {
public:
    // No path (Load and Save do nothing until one is set), Stamp 0.
    explicit LedgerFileClass(LedgerDiskClass* disk);
    LedgerFileClass(const LedgerFileClass&) = delete;
    LedgerFileClass& operator=(const LedgerFileClass&) = delete;

    // False while the data file cannot be used, so that no command is served
    // over accounts that may not be the file's. Always true for now.
    bool Is_Available() const { return Available; }
    // The hook told after a load and after a save (borrowed; null: none).
    void Set_Hook(LedgerHookClass* hook) { Hook = hook; }

    // Reads the data file when its stamp differs from Stamp: the file's
    // accounts then replace those in accounts, and Stamp becomes its stamp. A
    // file that cannot be opened or read whole (a read that fails or ends
    // before the file's size) leaves accounts and Stamp as they are, so the
    // next Load tries again. While it reads, the file's accounts are held
    // beside those in memory. Accounts that commits changed since the last
    // save and that the file's accounts would replace by other balances (or
    // drop) are first written, as they are in memory, to the side file
    // "<Path>.replaced-YYYYMMDD-HHMMSS" in the data file's format, with a
    // console line saying how many; when that cannot be written, a console
    // line says so and memory and Stamp stay as they are.
    void Load(AccountListClass& accounts);
    // Removes empty accounts (Purge_Empty), then writes the data file safely:
    // all lines go to "<Path>.tmp", which is flushed and then replaces the
    // data file. On any failure the temporary file is removed, the data file
    // and Stamp stay as they were, and memory stays authoritative for the
    // next save. Once the data file is replaced (even should the flush after
    // that fail), Stamp is its stamp, and the accounts' changes are
    // forgotten (AccountListClass::Forget_Changes). A data file in place that
    // is not the one last read or written (its stamp, size or full
    // last-write time differ from Stamp and Version, or they are unknown) is
    // first copied to the side file "<Path>.edited-YYYYMMDD-HHMMSS", with a
    // console line; when that copy cannot be made, a console line says so
    // and the save fails as above, so an outside edit is never replaced
    // unseen.
    void Save(AccountListClass& accounts);

    // Reads the next line of an open file into line, in pieces of LINE_PIECE
    // bytes, leaving the file just past the line's line feed; the line is
    // trimmed. False when no byte was read.
    static bool Read_Line(StreamFileClass& file, StringClass& line);

    StringClass Path;
    unsigned int Stamp;
    // Which content the data file had when last read or written (Stamp is
    // its stamp), finer than the stamp; Version_Known is false before that.
    FileVersionClass Version;
    bool Version_Known;

private:
    // Writes every account line to the open file; false on a short write.
    bool Write_Lines(AccountListClass& accounts, StreamFileClass& file);
    // The stamp of the file at path (0 when it cannot be opened), and its
    // version (*known false when that cannot be read).
    unsigned int Stamp_Of(const char* path, FileVersionClass* version, bool* known);
    // Before a save replaces the data file: keeps a data file that is not
    // the one last read or written. False when it had to be kept and could
    // not be.
    bool Keep_Outside_Edit();
    // Before a load replaces the accounts by loaded: keeps the changed
    // accounts it would replace. False when they could not be kept.
    bool Keep_Replaced(AccountListClass& accounts, AccountListClass& loaded);

    LedgerDiskClass* Disk;
    LedgerHookClass* Hook;
    bool Available;
};
