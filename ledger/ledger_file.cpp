#include "ledger/ledger_file.h"

#include <string.h>

#include "file/console_text.h"
#include "file/file_error_text.h"
#include "file/stream_file.h"
#include "file/win32.h"
#include "host/console.h"
#include "host/memory.h"
#include "ledger/field_splitter.h"
#include "ledger/line_scanner.h"

namespace {

// Lines are gathered into chunks of this size and written one chunk per
// call; a smaller buffer on the stack serves when the chunk cannot be had.
const int SAVE_CHUNK = 256 * 1024;
const int FALLBACK_CHUNK = 4096;

// Gathers bytes into a buffer and writes it to the file whenever it fills.
class LineWriterClass {
public:
    LineWriterClass(StreamFileClass& file, char* buffer, int capacity)
        : File(file), Buffer(buffer), Capacity(capacity), Used(0), Failed(false) {}

    void Put(const char* text, int length) {
        if (length <= Capacity - Used) {
            memcpy(Buffer + Used, text, length);
            Used += length;
            return;
        }
        while (length > 0 && !Failed) {
            if (Used == Capacity) Drain();
            int take = Capacity - Used;
            if (take > length) take = length;
            memcpy(Buffer + Used, text, take);
            Used += take;
            text += take;
            length -= take;
        }
    }

    // Writes what is gathered; true when every byte so far was written.
    bool Drain() {
        if (!Failed && Used > 0) {
            // A short write fails the save: the rest of the line would run
            // into the next one.
            if (File.Write(Buffer, Used) != Used) Failed = true;
            Used = 0;
        }
        return !Failed;
    }

private:
    StreamFileClass& File;
    char* Buffer;
    int Capacity;
    int Used;
    bool Failed;
};

// Owns a file object of the disk for one load or save.
class FileHolderClass {
public:
    explicit FileHolderClass(LedgerDiskClass& disk) : File(disk.New_File()) {}
    ~FileHolderClass() { delete File; }
    FileHolderClass(const FileHolderClass&) = delete;
    FileHolderClass& operator=(const FileHolderClass&) = delete;

    StreamFileClass* File;
};

// Builds one console line: plain pieces as they are, names quoted with their
// control bytes escaped; Say prints it (as an argument, never as a format).
class ConsoleLineClass {
public:
    ConsoleLineClass() : Line("Bank System: ") {}
    ConsoleLineClass& Text(const char* text) {
        Line.Append(text, static_cast<int>(strlen(text)));
        return *this;
    }
    ConsoleLineClass& Name(const char* name) {
        Line.Append("\"", 1);
        Append_Escaped(&Line, name);
        Line.Append("\"", 1);
        return *this;
    }
    ConsoleLineClass& Number(int number) {
        StringClass text;
        text.Format("%d", number);
        return Text(text.Peek_Buffer());
    }
    ConsoleLineClass& Failure(const FileFailureClass& failure) {
        StringClass text;
        failure.Format(&text);
        return Text(text.Peek_Buffer());
    }
    void Say() { Console_Output("%s\n", Line.Peek_Buffer()); }

private:
    StringClass Line;
};

// The system's last error, or code when it names none (a short write).
unsigned int Last_Error_Or(unsigned int code) {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<unsigned int>(error) : code;
}

// Whether two accounts hold the same balance: the same number, or the same
// text where either is no number.
bool Same_Balance(const BankAccountClass& one, const BankAccountClass& other) {
    int64_t first = 0;
    int64_t second = 0;
    if (one.Get_Balance(&first) && other.Get_Balance(&second)) return first == second;
    char first_text[CREDITS_TEXT_SIZE];
    char second_text[CREDITS_TEXT_SIZE];
    return strcmp(one.Get_Balance_Text(first_text), other.Get_Balance_Text(second_text)) == 0;
}

}  // namespace

LedgerFileClass::LedgerFileClass(LedgerDiskClass* disk)
    : Stamp(0), Version_Known(false), Disk(disk), Hook(nullptr), Available(true) {}

bool LedgerFileClass::Read_Line(StreamFileClass& file, StringClass& line) {
    line.Free();
    char buffer[LINE_PIECE + 1];
    memset(buffer, 0, sizeof(buffer));
    bool read_any = false;
    for (;;) {
        int count = file.Read(buffer, LINE_PIECE);
        if (count <= 0) break;
        if (count > LINE_PIECE) count = LINE_PIECE;
        read_any = true;
        const char* feed = static_cast<const char*>(memchr(buffer, '\n', count));
        if (feed != nullptr) {
            const int chunk = static_cast<int>(feed - buffer) + 1;
            // Leaves the file just past the line feed for the next line.
            if (count > chunk) file.Seek(chunk - count, ORIGIN_CURRENT);
            line.Append(buffer, chunk);
            break;
        }
        line.Append(buffer, count);
        if (count != LINE_PIECE) break;
    }
    if (read_any && !line.Is_Empty()) strtrim(line.Peek_Buffer());
    return read_any;
}

void LedgerFileClass::Load(AccountListClass& accounts) {
    if (Path.Is_Empty() || Disk == nullptr) return;
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr || !file->Open_Named(Field_Text(Path), RIGHTS_READ)) return;
    const unsigned int stamp = file->Get_Stamp();
    if (stamp == Stamp) {
        file->Close();
        return;
    }
    FileVersionClass version;
    const bool version_known = Disk->Get_Version(*file, &version);
    // The lines as Read_Line reads them, a block at a time. Without memory
    // for the block, or without the size to check the reads against, the
    // file counts as unreadable: memory and Stamp stay, and the next Load
    // tries again.
    const int size = file->Size();
    LineScannerClass lines(*file);
    if (size < 0 || !lines.Is_Ready()) {
        file->Close();
        return;
    }
    // The file's accounts go to a fresh list, and those in memory are given
    // up only once the whole file has been read: a read that fails midway
    // looks like the end of the file, and must not cost the accounts behind
    // that point.
    AccountListClass loaded;
    // Room for as many accounts as the file likely holds (lines of some 55
    // bytes), so that the list seldom grows while loading.
    if (size > 0) loaded.Reserve(size / 32);
    while (char* position = lines.Next_Line()) {
        char* name = Next_Field(position);
        char* key = Next_Field(position);
        char* balance = Next_Field(position);
        // A line without a name and a key holds no account; a line whose
        // account cannot be had adds none, and the others still load.
        if (name == nullptr || key == nullptr) continue;
        loaded.Add_Loaded_Account(name, key, balance);
    }
    file->Close();
    // Not read whole: the accounts read are dropped with the fresh list, and
    // those from before stay, still indexed as they were.
    if (lines.Get_Bytes_Read() != size) return;
    loaded.Index_Loaded();
    // Changes made here since the last save that the file would undo are
    // kept aside first; without that copy the file is not taken in.
    if (!Keep_Replaced(accounts, loaded)) return;
    accounts.Swap(loaded);
    Stamp = stamp;
    Version = version;
    Version_Known = version_known;
    if (Hook != nullptr) Hook->After_Load();
}

bool LedgerFileClass::Write_Lines(AccountListClass& accounts, StreamFileClass& file) {
    char fallback[FALLBACK_CHUNK];
    char* chunk = static_cast<char*>(Mem_Alloc(SAVE_CHUNK));
    LineWriterClass writer(file, chunk != nullptr ? chunk : fallback,
                           chunk != nullptr ? SAVE_CHUNK : FALLBACK_CHUNK);
    char balance[CREDITS_TEXT_SIZE];
    const int count = accounts.Get_Account_Count();
    for (int i = 0; i < count; ++i) {
        const BankAccountClass* account = accounts.Get_Account(i);
        int length = 0;
        const char* text = account->Get_Balance_Text(balance, &length);
        writer.Put(Field_Text(account->Name), account->Name.Get_Length());
        writer.Put("\t", 1);
        writer.Put(Field_Text(account->Key), account->Key.Get_Length());
        writer.Put("\t", 1);
        writer.Put(text, length);
        writer.Put("\r\n", 2);
    }
    const bool written = writer.Drain();
    Mem_Free(chunk);
    return written;
}

unsigned int LedgerFileClass::Stamp_Of(const char* path, FileVersionClass* version, bool* known) {
    *known = false;
    FileHolderClass holder(*Disk);
    if (holder.File == nullptr || !holder.File->Open_Named(path, RIGHTS_READ)) return 0;
    const unsigned int stamp = holder.File->Get_Stamp();
    *known = Disk->Get_Version(*holder.File, version);
    holder.File->Close();
    return stamp;
}

bool LedgerFileClass::Keep_Replaced(AccountListClass& accounts, AccountListClass& loaded) {
    AccountListClass replaced;
    bool whole = true;
    char text[CREDITS_TEXT_SIZE];
    const int count = accounts.Get_Account_Count();
    for (int i = 0; i < count; ++i) {
        if (!accounts.Is_Changed(i)) continue;
        const BankAccountClass* account = accounts.Get_Account(i);
        const BankAccountClass* other = loaded.Find_Account(Field_Text(account->Key));
        // Nothing is lost where the file holds the same balance, or lacks
        // an account that is empty here (a save would drop it).
        if (other != nullptr ? Same_Balance(*account, *other) : account->Is_Empty()) continue;
        if (replaced.Add_Loaded_Account(Field_Text(account->Name), Field_Text(account->Key),
                                        account->Get_Balance_Text(text)) == nullptr) {
            whole = false;
        }
    }
    if (whole && replaced.Get_Account_Count() == 0) return true;

    FileFailureClass failure;
    StringClass kept;
    if (!whole) {
        failure.Set(FILE_STEP_WRITE, ERROR_NOT_ENOUGH_MEMORY, Field_Text(Path));
    } else if (StreamFileClass* side =
                   Disk->New_Side_File(Field_Text(Path), "replaced", &failure)) {
        kept = side->Get_Name();
        if (!Write_Lines(replaced, *side)) {
            failure.Set(FILE_STEP_WRITE, Last_Error_Or(ERROR_DISK_FULL), kept);
        } else if (!Disk->Flush(*side)) {
            failure.Set(FILE_STEP_FLUSH, Last_Error_Or(ERROR_DISK_FULL), kept);
        } else {
            side->Close();
            delete side;
            ConsoleLineClass()
                .Text("took in ")
                .Name(Field_Text(Path))
                .Text(", changed outside the bank; it replaced ")
                .Number(replaced.Get_Account_Count())
                .Text(replaced.Get_Account_Count() == 1 ? " account" : " accounts")
                .Text(" changed here since the last save, whose balances as they were are kept in ")
                .Name(kept)
                .Say();
            return true;
        }
        side->Close();
        side->Delete();
        delete side;
    }
    ConsoleLineClass()
        .Text("did not take in ")
        .Name(Field_Text(Path))
        .Text(
            ", changed outside the bank: it would replace accounts changed here since the "
            "last save, and they could not be kept aside (")
        .Failure(failure)
        .Text("); the accounts in memory stay, and the next save keeps the file as an edited copy")
        .Say();
    return false;
}

bool LedgerFileClass::Keep_Outside_Edit() {
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr) return false;
    // No data file in place (never written, or deleted by hand): nothing to keep.
    if (!file->Open_Named(Field_Text(Path), RIGHTS_READ)) return true;
    const unsigned int stamp = file->Get_Stamp();
    FileVersionClass version;
    const bool known = Disk->Get_Version(*file, &version);
    file->Close();
    // The stamp alone misses an edit within its two seconds; size and the
    // full time tell it. What cannot be told counts as changed.
    if (stamp != 0 && stamp == Stamp && known && Version_Known && version.Same_As(Version)) {
        return true;
    }
    StringClass kept;
    FileFailureClass failure;
    if (Disk->Copy_To_Side_File(Field_Text(Path), Field_Text(Path), "edited", &kept, &failure)) {
        ConsoleLineClass()
            .Name(Field_Text(Path))
            .Text(
                " was changed outside the bank since the bank last read or wrote it; it is kept "
                "as ")
            .Name(kept)
            .Text(", and the accounts in memory are saved in its place")
            .Say();
        return true;
    }
    ConsoleLineClass()
        .Name(Field_Text(Path))
        .Text(
            " was changed outside the bank since the bank last read or wrote it, and it could "
            "not be kept aside (")
        .Failure(failure)
        .Text("); it stays as it is, and the accounts in memory are not saved")
        .Say();
    return false;
}

void LedgerFileClass::Save(AccountListClass& accounts) {
    accounts.Purge_Empty();
    if (Path.Is_Empty() || Disk == nullptr) return;
    StringClass temporary;
    if (temporary.Format("%s.tmp", Field_Text(Path)) < 0) return;

    // The data file is replaced only by a complete, flushed copy, so a crash
    // or a full disk mid-save never leaves a partial file in its place.
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr) return;
    const bool written = file->Open_Named(Field_Text(temporary), RIGHTS_WRITE) != 0 &&
                         Write_Lines(accounts, *file) && Disk->Flush(*file);
    // The replacement keeps this stamp; it stands in should the file in
    // place not give its own.
    const unsigned int written_stamp = written ? file->Get_Stamp() : 0;
    FileVersionClass written_version;
    const bool written_known = written && Disk->Get_Version(*file, &written_version);
    file->Close();
    // Looked at as late as can be, right before it would be replaced.
    const bool may_replace = written && Keep_Outside_Edit();
    bool replaced = may_replace && Disk->Replace_File(Field_Text(temporary), Field_Text(Path));
    // A replace whose last flush failed has still put the file in place, and
    // its temporary name is gone: the stamp must follow it all the same.
    if (may_replace && !replaced && !file->Is_Available()) replaced = true;
    if (!replaced) {
        file->Delete();
        return;
    }
    // The stamp of the file now in place, so that the next Load sees its own
    // write as unchanged. A Stamp left behind it would have that Load read
    // the file back over whatever changed in memory since.
    FileVersionClass version;
    bool known = false;
    const unsigned int stamp = Stamp_Of(Field_Text(Path), &version, &known);
    Stamp = stamp != 0 ? stamp : written_stamp;
    Version = known ? version : written_version;
    Version_Known = known || written_known;
    accounts.Forget_Changes();
    if (Hook != nullptr) Hook->After_Save();
}
