// The ledger's data file, "mirt_bank.tsv": one account a line, name, key and
// balance separated by tabs, each line ending in CR LF. Load reads it into an
// account list when its stamp has changed; Save writes a list out safely.
// Works over a LedgerDiskClass, which it borrows.
//
// Grammar as read: a UTF-8 byte order mark at the start is skipped; lines end
// at LF; each is trimmed of surrounding white space (strtrim) and split at
// runs of tabs (Next_Field); a blank line is skipped; a line gives an account
// when it has a name and a key and a balance that loads or none
// (Split_Account_Line), a fourth field being ignored. Any other line, and
// any line holding a NUL byte, is not loaded: it goes byte for byte to
// "mirt_bank.rejected" beside the data file. A file that starts with a
// UTF-16 byte order mark followed by UTF-16 text (a NUL byte in its first
// line), or holds no line feed but text after a carriage return, cannot be
// read; a first name that merely starts with those two bytes loads.
//
// Every failure says so in one console line, handed to the report function
// the file was made with: the file, the step, the Windows error and its
// meaning (or, for a file in a form it cannot read, the cause).
#pragma once

#include "file/file_error_text.h"
#include "file/file_version.h"
#include "host/string_class.h"
#include "ledger/account_list.h"
#include "ledger/bank_report.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_hook.h"
#include "ledger/line_piece.h"

class StreamFileClass;
class RejectedLinesClass;
class FloatReadingsClass;

class LedgerFileClass {
public:
    // No path (Load and Save do nothing until one is set), Stamp 0; its
    // console lines go to report.
    LedgerFileClass(LedgerDiskClass* disk, const BankReportClass& report);
    LedgerFileClass(const LedgerFileClass&) = delete;
    LedgerFileClass& operator=(const LedgerFileClass&) = delete;

    // False while the data file is there but could not be read, from the
    // first load on until a load reads it (or finds it gone): the accounts
    // in memory are then not the file's, so no command may be served over
    // them and no save may write them over the file. Once true it stays so:
    // a later load that fails keeps the accounts in memory, which are the
    // file's and the commands' since.
    bool Is_Available() const { return Available; }
    // The hook told after a load that read the data file (also after the
    // first load finding none), before a save replaces the data file (once
    // an outside edit is kept and the replace will be tried) and after it
    // did (borrowed; null: none).
    void Set_Hook(LedgerHookClass* hook) { Hook = hook; }

    // Reads the data file when it has not been read or written yet, or when
    // its stamp differs from Stamp: the file's accounts then replace those in
    // accounts, and Stamp becomes its stamp. A file that cannot be opened
    // (but is there), read whole, or held in memory, or that is in a form
    // it cannot read, leaves accounts and Stamp as they are, with a console
    // line, and the next Load tries again; before the first read it makes
    // the file unavailable (Is_Available). No file at all loads nothing.
    // While it reads, the file's accounts are held beside those in memory.
    // At the first load a data directory too long to save into is said.
    // Accounts that commits changed since the last save and that the file's
    // accounts would replace by other balances (or drop) are first written,
    // as they are in memory, to the side file
    // "<Path>.replaced-YYYYMMDD-HHMMSS" in the data file's format, with a
    // console line saying how many; when that cannot be written, a console
    // line says so and memory and Stamp stay as they are.
    void Load(AccountListClass& accounts);
    // Why the last Load could not read the file, as its console line put it
    // (without the "Bank System: " before it and what the bank does about
    // it after); empty when the last Load did not fail, or failed saying so
    // in a line of its own.
    const StringClass& Get_Load_Problem() const { return Load_Problem; }
    // The number of accounts the data file holds, read as Load reads it but
    // changing nothing (no rejected lines kept, no stamp, no hook); 0 when
    // there is no file, -1 when it cannot be read.
    int Count_Accounts();
    // While available: removes empty accounts (Purge_Empty), then writes the
    // data file safely: all lines go to "<Path>.tmp", which is flushed and
    // then replaces the data file. On any failure a console line names the
    // file, step and error, the temporary file is removed, the data file and
    // Stamp stay as they were, and memory stays authoritative for the next
    // save. Once the data file is replaced (even should the flush after that
    // fail), Stamp is its stamp, and the accounts' changes are forgotten
    // (AccountListClass::Forget_Changes). A data file in place that is not
    // the one last read or written (its stamp, size or full last-write time
    // differ from Stamp and Version, or they are unknown) is first copied to
    // the side file "<Path>.edited-YYYYMMDD-HHMMSS", with a console line;
    // when that copy cannot be made, a console line says so and the save
    // fails as above, so an outside edit is never replaced unseen. While not
    // available it does nothing. A failure the same as the last save's is
    // told again only when say_again.
    void Save(AccountListClass& accounts, bool say_again = true);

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
    enum LoadOutcome { LOAD_READ, LOAD_UNCHANGED, LOAD_NO_FILE, LOAD_FAILED };

    // One try at reading the file; on LOAD_FAILED, *problem says why, as a
    // console line's first words.
    LoadOutcome Read_File(AccountListClass& accounts, StringClass* problem);
    // The reading proper, from the open file's start; accounts are put in
    // loaded and the lines not loaded in rejected. *mark (when not null)
    // becomes the mark of every byte read, those of lines not loaded too;
    // *readings (when not null) gets the balances that read otherwise than
    // earlier builds read them.
    LoadOutcome Read_Lines(StreamFileClass& file, AccountListClass& loaded,
                           RejectedLinesClass& rejected, StringClass* problem,
                           JournalMarkClass* mark = nullptr,
                           FloatReadingsClass* readings = nullptr);
    // Writes every account line to the open file; false on a short write.
    // *mark (when not null) becomes the mark of the bytes written.
    bool Write_Lines(AccountListClass& accounts, StreamFileClass& file,
                     JournalMarkClass* mark = nullptr);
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
    // "<the data file's folder><name>".
    void Beside_Data_File(const char* name, StringClass* path) const;
    // Says at the first load when a save cannot write its temporary file.
    void Check_Path_Length() const;
    // The console line of a load that kept lines aside.
    void Report_Rejected(const RejectedLinesClass& rejected,
                         const StringClass& rejected_path) const;
    void Report_Failed_Load(const StringClass& problem) const;
    void Report_Failed_Save(FileStepType step, unsigned int code, const char* name);

    LedgerDiskClass* Disk;
    BankReportClass Report;
    LedgerHookClass* Hook;
    bool Available;
    // The ledger has read the file or found none, or has saved it: from then
    // on a failed load keeps the accounts in memory.
    bool Settled;
    // Stamp is the stamp of the file as the ledger last read or wrote it.
    // Not a value of Stamp: every value is some file's stamp.
    bool Stamp_Known;
    bool Path_Checked;
    // A load has read a data file, or found none (and told the hook so).
    bool Loaded_Once;
    StringClass Load_Problem;
    // The console line of the last save's failure (empty: it did not fail),
    // and whether this save tells it again.
    StringClass Save_Problem;
    bool Say_Again;
};
