// The ledger's data file: reading it (Load, Read_Line) and writing it safely
// (Save).
#include <string.h>

#include "file/disk_file.h"
#include "host/console.h"
#include "host/memory.h"
#include "ledger/bank_list.h"
#include "ledger/line_scanner.h"

namespace {

// Lines are gathered into chunks of this size and written one chunk per
// call; a smaller buffer on the stack serves when the chunk cannot be had.
const int SAVE_CHUNK = 256 * 1024;
const int FALLBACK_CHUNK = 4096;

const int LINE_CHUNK = 63;

// Gathers bytes into a buffer and writes it to the file whenever it fills.
class LineWriterClass {
public:
    LineWriterClass(StreamFileClass& file, char* buffer, int capacity)
        : File(file), Buffer(buffer), Capacity(capacity), Used(0), Failed(false) {}

    void Put(const char* text, int length) {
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

}  // namespace

bool BankListClass::Read_Line(StreamFileClass& file, StringClass& line) {
    line.Free();
    char buffer[LINE_CHUNK + 1];
    memset(buffer, 0, sizeof(buffer));
    bool read_any = false;
    for (;;) {
        int count = file.Read(buffer, LINE_CHUNK);
        if (count <= 0) break;
        if (count > LINE_CHUNK) count = LINE_CHUNK;
        read_any = true;
        const char* feed = static_cast<const char*>(memchr(buffer, '\n', count));
        if (feed != nullptr) {
            const int chunk = static_cast<int>(feed - buffer) + 1;
            // Leaves the file just past the line feed for the next line.
            if (count > chunk) file.Seek(chunk - count, 1);
            line.Append(buffer, chunk);
            break;
        }
        line.Append(buffer, count);
        if (count != LINE_CHUNK) break;
    }
    if (read_any && !line.Is_Empty()) strtrim(line.Peek_Buffer());
    return read_any;
}

void BankListClass::Load() {
    if (Path.Is_Empty()) return;
    DiskFileClass file;
    if (!file.Open_Named(Field_Text(Path), 1)) return;
    const unsigned int stamp = file.Get_Stamp();
    if (stamp == Stamp) {
        file.Close();
        return;
    }
    // The lines as Read_Line reads them, a block at a time. Without memory
    // for the block, or without the size to check the reads against, the
    // file counts as unreadable: memory and Stamp stay, and the next Load
    // tries again.
    const int size = file.Size();
    LineScannerClass lines(file);
    if (size < 0 || !lines.Is_Ready()) {
        file.Close();
        return;
    }
    // The file's accounts go to fresh storage, and those in memory are given
    // up only once the whole file has been read: a read that fails midway
    // looks like the end of the file, and must not cost the accounts behind
    // that point.
    BankAccountClass** const kept_accounts = Accounts;
    const int kept_count = Account_Count;
    const int kept_capacity = Account_Capacity;
    AccountPoolClass kept_pool;
    Pool.Swap(kept_pool);
    Accounts = nullptr;
    Account_Count = 0;
    Account_Capacity = 0;
    // Room for as many accounts as the file likely holds (lines of some 55
    // bytes), so that the list seldom grows while loading.
    if (size > 0) Reserve(size / 32);
    // Each key is hashed while it is at hand, for the index built at the end.
    unsigned int* hashes = nullptr;
    int hash_room = 0;
    bool hashing = true;
    while (char* position = lines.Next_Line()) {
        char* name = Next_Field(position);
        char* key = Next_Field(position);
        char* balance = Next_Field(position);
        // A line without a name and a key holds no account; a line whose
        // account cannot be had adds none, and the others still load.
        if (name == nullptr || key == nullptr) continue;
        if (Append_Account(name, key, balance, false) == nullptr || !hashing) continue;
        if (Account_Count > hash_room) {
            unsigned int* grown = static_cast<unsigned int*>(
                Mem_Alloc(static_cast<size_t>(Account_Capacity) * sizeof(unsigned int)));
            if (grown != nullptr && Account_Count > 1) {
                memcpy(grown, hashes, (Account_Count - 1) * sizeof(unsigned int));
            }
            Mem_Free(hashes);
            hashes = grown;
            hash_room = Account_Capacity;
            // Without room the index hashes the keys again itself.
            hashing = grown != nullptr;
            if (!hashing) continue;
        }
        hashes[Account_Count - 1] = AccountIndexClass::Hash(key);
    }
    file.Close();
    if (lines.Get_Bytes_Read() != size) {
        // The file was not read whole: the accounts read are dropped and
        // those from before come back, still indexed as they were.
        for (int i = 0; i < Account_Count; ++i) Pool.Delete_Account(Accounts[i]);
        Mem_Free(Accounts);
        Mem_Free(hashes);
        Pool.Swap(kept_pool);
        Accounts = kept_accounts;
        Account_Count = kept_count;
        Account_Capacity = kept_capacity;
        return;
    }
    for (int i = 0; i < kept_count; ++i) kept_pool.Delete_Account(kept_accounts[i]);
    Mem_Free(kept_accounts);
    Stamp = stamp;
    // Indexed once at the end, with the table sized for the whole file.
    Index.Rebuild(Accounts, Account_Count, hashes);
    Mem_Free(hashes);
}

bool BankListClass::Write_Lines(StreamFileClass& file) {
    char fallback[FALLBACK_CHUNK];
    char* chunk = static_cast<char*>(Mem_Alloc(SAVE_CHUNK));
    LineWriterClass writer(file, chunk != nullptr ? chunk : fallback,
                           chunk != nullptr ? SAVE_CHUNK : FALLBACK_CHUNK);
    for (int i = 0; i < Account_Count; ++i) {
        const BankAccountClass* account = Accounts[i];
        writer.Put(Field_Text(account->Name), account->Name.Get_Length());
        writer.Put("\t", 1);
        writer.Put(Field_Text(account->Key), account->Key.Get_Length());
        writer.Put("\t", 1);
        writer.Put(Field_Text(account->Balance), account->Balance.Get_Length());
        writer.Put("\r\n", 2);
    }
    const bool written = writer.Drain();
    Mem_Free(chunk);
    return written;
}

void BankListClass::Save() {
    Purge_Empty();
    if (Path.Is_Empty()) return;
    StringClass temporary;
    if (temporary.Format("%s.tmp", Field_Text(Path)) < 0) return;

    // The data file is replaced only by a complete, flushed copy, so a crash
    // or a full disk mid-save never leaves a partial file in its place.
    DiskFileClass file;
    const bool written =
        file.Open_Named(Field_Text(temporary), 2) != 0 && Write_Lines(file) && file.Flush();
    // The replacement keeps this stamp; it stands in should the file in
    // place not give its own.
    const unsigned int written_stamp = written ? file.Get_Stamp() : 0;
    file.Close();
    bool replaced = written && DiskFileClass::Replace_File(Field_Text(temporary), Field_Text(Path));
    // A replace whose last flush failed has still put the file in place, and
    // its temporary name is gone: the stamp must follow it all the same.
    if (written && !replaced && !file.Is_Available()) replaced = true;
    if (!replaced) {
        file.Delete();
        return;
    }
    // The stamp of the file now in place, so that the next Load sees its own
    // write as unchanged. A Stamp left behind it would have that Load read
    // the file back over whatever changed in memory since.
    unsigned int stamp = 0;
    DiskFileClass in_place;
    if (in_place.Open_Named(Field_Text(Path), 1)) {
        stamp = in_place.Get_Stamp();
        in_place.Close();
    }
    Stamp = stamp != 0 ? stamp : written_stamp;
}
