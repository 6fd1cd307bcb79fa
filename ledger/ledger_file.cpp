#include "ledger/ledger_file.h"

#include <string.h>

#include "file/stream_file.h"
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
        : File(file), Buffer(buffer), Capacity(capacity), Used(0), Failed(false) {
        Mark.Begin_File();
    }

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
            Mark.Add(Buffer, Used);
            Used = 0;
        }
        return !Failed;
    }

    // The mark of the bytes drained so far.
    const JournalMarkClass& Get_Mark() const { return Mark; }

private:
    StreamFileClass& File;
    char* Buffer;
    int Capacity;
    int Used;
    bool Failed;
    JournalMarkClass Mark;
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

}  // namespace

LedgerFileClass::LedgerFileClass(LedgerDiskClass* disk)
    : Stamp(0), Disk(disk), Hook(nullptr), Available(true), Loaded_Once(false) {}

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
    if (file == nullptr) return;
    if (!file->Open_Named(Field_Text(Path), RIGHTS_READ)) {
        // No data file yet: the hook hears of it once, at the first load.
        if (!Loaded_Once && !file->Is_Available()) {
            Loaded_Once = true;
            if (Hook != nullptr) Hook->After_Load(accounts, JournalMarkClass());
        }
        return;
    }
    const unsigned int stamp = file->Get_Stamp();
    if (stamp == Stamp) {
        file->Close();
        return;
    }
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
    accounts.Swap(loaded);
    Stamp = stamp;
    Loaded_Once = true;
    if (Hook != nullptr) Hook->After_Load(accounts, lines.Get_Mark());
}

bool LedgerFileClass::Write_Lines(AccountListClass& accounts, StreamFileClass& file,
                                  JournalMarkClass* mark) {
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
    *mark = writer.Get_Mark();
    Mem_Free(chunk);
    return written;
}

unsigned int LedgerFileClass::Stamp_Of(const char* path) {
    FileHolderClass holder(*Disk);
    if (holder.File == nullptr || !holder.File->Open_Named(path, RIGHTS_READ)) return 0;
    const unsigned int stamp = holder.File->Get_Stamp();
    holder.File->Close();
    return stamp;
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
    JournalMarkClass mark;
    const bool written = file->Open_Named(Field_Text(temporary), RIGHTS_WRITE) != 0 &&
                         Write_Lines(accounts, *file, &mark) && Disk->Flush(*file);
    // The replacement keeps this stamp; it stands in should the file in
    // place not give its own.
    const unsigned int written_stamp = written ? file->Get_Stamp() : 0;
    file->Close();
    // The journal records which file is about to take the data file's place,
    // so that a crash right after the replace still finds its changes saved.
    if (written && Hook != nullptr) Hook->Before_Replace(mark);
    bool replaced = written && Disk->Replace_File(Field_Text(temporary), Field_Text(Path));
    // A replace whose last flush failed has still put the file in place, and
    // its temporary name is gone: the stamp must follow it all the same.
    if (written && !replaced && !file->Is_Available()) replaced = true;
    if (!replaced) {
        file->Delete();
        return;
    }
    // The stamp of the file now in place, so that the next Load sees its own
    // write as unchanged. A Stamp left behind it would have that Load read
    // the file back over whatever changed in memory since.
    const unsigned int stamp = Stamp_Of(Field_Text(Path));
    Stamp = stamp != 0 ? stamp : written_stamp;
    if (Hook != nullptr) Hook->After_Save(mark);
}
