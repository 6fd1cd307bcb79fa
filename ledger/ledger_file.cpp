#include "ledger/ledger_file.h"

#include <string.h>

#include "file/console_text.h"
#include "file/file_error_text.h"
#include "file/file_name_limit.h"
#include "file/stream_file.h"
#include "file/win32.h"
#include "host/console.h"  // strtrim
#include "host/memory.h"
#include "ledger/account_line.h"
#include "ledger/bank_names.h"
#include "ledger/balance_text.h"
#include "ledger/byte_buffer.h"
#include "ledger/float_readings.h"
#include "ledger/line_scanner.h"
#include "ledger/rejected_lines.h"
#include "ledger/utf16_text.h"
#include "ledger/utf8_mark.h"

namespace {

// Lines are gathered into chunks of this size and written one chunk per
// call; a smaller buffer on the stack serves when the chunk cannot be had.
const int SAVE_CHUNK = 256 * 1024;
const int FALLBACK_CHUNK = 4096;

void Append_Text(StringClass* line, const char* text) {
    line->Append(text, static_cast<int>(strlen(text)));
}

// A hint that the memory at address is wanted soon; no effect on results.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// True when some byte after the first carriage return is not white space.
bool Has_Text_After_Return(const char* bytes, int length) {
    const char* at = static_cast<const char*>(memchr(bytes, '\r', static_cast<size_t>(length)));
    if (at == nullptr) return false;
    for (const char* end = bytes + length; at < end; ++at) {
        if (*at != ' ' && (*at < '\t' || *at > '\r')) return true;
    }
    return false;
}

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

    // Where length more bytes can go straight into the buffer (writing out
    // what is gathered first when they would not fit), for Advance to take;
    // null when the buffer is smaller than that or a write failed.
    char* Room_For(int length) {
        if (length > Capacity - Used && (!Drain() || length > Capacity)) return nullptr;
        return Buffer + Used;
    }
    void Advance(int length) { Used += length; }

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

// Builds one console line: plain pieces as they are, names quoted with their
// control bytes escaped; Say hands it over whole (never as a format).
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
    void Say(const BankReportClass& report) { report.Say_Line(Line.Peek_Buffer()); }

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

// Whether the name held in memory is the one a file read back: a line is
// trimmed as it is read, so white space ahead of a name (the line's first
// field) never comes back, and its loss is no edit.
bool Same_Name_As_Read(const char* held, const char* read) {
    while (*held == ' ' || (*held >= '\t' && *held <= '\r')) ++held;
    return strcmp(held, read) == 0;
}

}  // namespace

LedgerFileClass::LedgerFileClass(LedgerDiskClass* disk, const BankReportClass& report)
    : Stamp(0),
      Version_Known(false),
      Disk(disk),
      Report(report),
      Hook(nullptr),
      Available(true),
      Settled(false),
      Stamp_Known(false),
      Path_Checked(false),
      Loaded_Once(false),
      Say_Again(true) {}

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
    if (!Path_Checked) {
        Path_Checked = true;
        Check_Path_Length();
    }
    StringClass problem;
    const LoadOutcome outcome = Read_File(accounts, &problem);
    Load_Problem = problem;
    if (outcome == LOAD_FAILED) {
        Report_Failed_Load(problem);
        if (!Settled) Available = false;
        return;
    }
    if (outcome == LOAD_UNCHANGED) return;
    // No data file yet: the hook hears of it once, before anything was read.
    if (outcome == LOAD_NO_FILE && !Loaded_Once) {
        Loaded_Once = true;
        if (Hook != nullptr) Hook->After_Load(accounts, JournalMarkClass());
    }
    Settled = true;
    if (Available) return;
    Available = true;
    StringClass line;
    line.Format("Bank System: the data file \"");
    Append_Escaped(&line, Field_Text(Path));
    if (outcome == LOAD_READ) {
        Append_Text(&line, "\" could be read now; the bank is available again");
    } else {
        Append_Text(&line, "\" is gone; the bank is available again, with no accounts");
    }
    Report.Say_Line(Field_Text(line));
}

int LedgerFileClass::Count_Accounts() {
    if (Path.Is_Empty() || Disk == nullptr) return 0;
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr) return -1;
    Disk->Clear_Error();
    if (!file->Open_Named(Field_Text(Path), RIGHTS_READ)) {
        const unsigned int code = Disk->Last_Error();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    AccountListClass loaded;
    RejectedLinesClass rejected;
    StringClass problem;
    const LoadOutcome outcome = Read_Lines(*file, loaded, rejected, &problem);
    file->Close();
    return outcome == LOAD_READ ? loaded.Get_Account_Count() : -1;
}

LedgerFileClass::LoadOutcome LedgerFileClass::Read_File(AccountListClass& accounts,
                                                        StringClass* problem) {
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr) {
        Format_File_Error(problem, FILE_STEP_OPEN, Field_Text(Path), ERROR_NOT_ENOUGH_MEMORY);
        return LOAD_FAILED;
    }
    Disk->Clear_Error();
    if (!file->Open_Named(Field_Text(Path), RIGHTS_READ)) {
        const unsigned int code = Disk->Last_Error();
        // Only a name the object could not even hold leaves it without one.
        if (*file->Get_Name() == '\0') {
            Format_File_Error(problem, FILE_STEP_OPEN, Field_Text(Path), ERROR_NOT_ENOUGH_MEMORY);
            return LOAD_FAILED;
        }
        // No file yet (or no folder for it): nothing to read, nothing to lose.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return LOAD_NO_FILE;
        Format_File_Error(problem, FILE_STEP_OPEN, Field_Text(Path), code);
        return LOAD_FAILED;
    }
    const unsigned int stamp = file->Get_Stamp();
    if (Stamp_Known && stamp == Stamp) {
        file->Close();
        return LOAD_UNCHANGED;
    }
    FileVersionClass version;
    const bool version_known = Disk->Get_Version(*file, &version);
    // The file's accounts go to a fresh list, and those in memory are given
    // up only once the whole file has been read and its rejected lines are
    // kept safe: a read that fails midway looks like the end of the file,
    // and must not cost the accounts behind that point.
    AccountListClass loaded;
    RejectedLinesClass rejected;
    JournalMarkClass mark;
    FloatReadingsClass readings;
    const LoadOutcome outcome = Read_Lines(*file, loaded, rejected, problem, &mark, &readings);
    file->Close();
    if (outcome != LOAD_READ) return outcome;
    StringClass rejected_path;
    if (rejected.Get_Count() > 0) {
        Beside_Data_File(BANK_REJECTED_FILE, &rejected_path);
        FileFailureClass failure;
        if (!rejected.Append_To(*Disk, Field_Text(rejected_path), &failure)) {
            failure.Format(problem);
            Append_Text(problem,
                        " The data file holds lines that cannot be loaded, and is read only "
                        "once they are kept there.");
            return LOAD_FAILED;
        }
    }
    loaded.Index_Loaded();
    // Changes made here since the last save that the file would undo are
    // kept aside first; without that copy the file is not taken in (that
    // says so itself, so the problem is left empty).
    if (!Keep_Replaced(accounts, loaded)) return LOAD_FAILED;
    accounts.Swap(loaded);
    Stamp = stamp;
    Stamp_Known = true;
    Version = version;
    Version_Known = version_known;
    if (rejected.Get_Count() > 0) Report_Rejected(rejected, rejected_path);
    readings.Report(Field_Text(Path), Report);
    Loaded_Once = true;
    if (Hook != nullptr) Hook->After_Load(accounts, mark);
    return LOAD_READ;
}

LedgerFileClass::LoadOutcome LedgerFileClass::Read_Lines(StreamFileClass& file,
                                                         AccountListClass& loaded,
                                                         RejectedLinesClass& rejected,
                                                         StringClass* problem,
                                                         JournalMarkClass* mark,
                                                         FloatReadingsClass* readings) {
    const char* path = Field_Text(Path);
    Disk->Clear_Error();
    // Without the size to check the reads against, the file counts as
    // unreadable.
    const int size = file.Size();
    if (size < 0) {
        Format_File_Error(problem, FILE_STEP_READ, path, Disk->Last_Error());
        return LOAD_FAILED;
    }
    LineScannerClass lines(file);
    if (!lines.Is_Ready()) {
        Format_File_Error(problem, FILE_STEP_READ, path, ERROR_NOT_ENOUGH_MEMORY);
        return LOAD_FAILED;
    }
    // Room for as many accounts as the file likely holds (lines of some 55
    // bytes), so that the list seldom grows while loading.
    if (size > 0) loaded.Reserve(size / 32);
    // Each line is judged on a copy, so that a line not loaded is still at
    // hand byte for byte.
    ByteBufferClass copy;
    int number = 0;
    int length = 0;
    bool short_of_memory = false;
    while (const char* raw = lines.Next_Line(&length)) {
        ++number;
        if (number == 1) {
            const unsigned char* head = reinterpret_cast<const unsigned char*>(raw);
            if (Is_Utf16_Text(raw, length)) {
                problem->Format("the data file \"");
                Append_Escaped(problem, path);
                Append_Text(problem,
                            "\" could not be read: it is saved as UTF-16 (save it as UTF-8 or "
                            "ANSI).");
                return LOAD_FAILED;
            }
            if (length >= UTF8_MARK_LENGTH && memcmp(head, UTF8_MARK, UTF8_MARK_LENGTH) == 0) {
                raw += UTF8_MARK_LENGTH;
                length -= UTF8_MARK_LENGTH;
            }
            // A first line without a line feed is the whole file.
            if (length > 0 && raw[length - 1] != '\n' && Has_Text_After_Return(raw, length)) {
                problem->Format("the data file \"");
                Append_Escaped(problem, path);
                Append_Text(problem,
                            "\" could not be read: its lines end in carriage returns alone "
                            "(save it with CR LF or LF line ends).");
                return LOAD_FAILED;
            }
        }
        const int text_length = length > 0 && raw[length - 1] == '\n' ? length - 1 : length;
        // Nearly every line is as a save wrote it: read in place, its name
        // into the accounts' name arena, its balance as a number at once.
        PlainAccountLineClass plain;
        if (Split_Plain_Account_Line(raw, static_cast<size_t>(text_length), &plain)) {
            if (loaded.Add_Loaded_Account(plain.Name, plain.Name_Length, plain.Key,
                                          plain.Key_Length, plain.Balance) == nullptr) {
                short_of_memory = true;
                break;
            }
        } else if (memchr(raw, '\0', static_cast<size_t>(length)) != nullptr) {
            if (!rejected.Add(raw, length, number)) short_of_memory = true;
        } else {
            copy.Clear();
            if (!copy.Append(raw, text_length) || !copy.Append("", 1)) {
                short_of_memory = true;
                break;
            }
            char* text = strtrim(copy.Get_Bytes());
            char* name = nullptr;
            char* key = nullptr;
            char* balance = nullptr;
            switch (Split_Account_Line(text, &name, &key, &balance)) {
                case ACCOUNT_LINE_BLANK:
                    break;
                case ACCOUNT_LINE_REJECTED:
                    if (!rejected.Add(raw, length, number)) short_of_memory = true;
                    break;
                case ACCOUNT_LINE_ACCOUNT:
                    if (loaded.Add_Loaded_Account(name, key, balance) == nullptr) {
                        short_of_memory = true;
                    }
                    // Plain digits read as they always did.
                    if (readings != nullptr && balance != nullptr && !Is_Plain_Balance(balance)) {
                        readings->Consider(balance, number);
                    }
                    break;
            }
        }
        if (short_of_memory) break;
    }
    // Taken at once: the close that follows may set another.
    const unsigned int code = Disk->Last_Error();
    if (short_of_memory || lines.Is_Short_Of_Memory()) {
        Format_File_Error(problem, FILE_STEP_READ, path, ERROR_NOT_ENOUGH_MEMORY);
        return LOAD_FAILED;
    }
    if (lines.Get_Bytes_Read() != size) {
        // A read that ended early without a code met the end of the file
        // before its size: the file shrank while it was read.
        Format_File_Error(problem, FILE_STEP_READ, path, code != 0 ? code : ERROR_HANDLE_EOF);
        return LOAD_FAILED;
    }
    if (mark != nullptr) *mark = lines.Get_Mark();
    return LOAD_READ;
}

void LedgerFileClass::Beside_Data_File(const char* name, StringClass* path) const {
    const char* full = Field_Text(Path);
    int folder = Path.Get_Length();
    while (folder > 0 && full[folder - 1] != '/' && full[folder - 1] != '\\') --folder;
    path->Free();
    path->Append(full, folder);
    Append_Text(path, name);
}

void LedgerFileClass::Check_Path_Length() const {
    const int longest = Path.Get_Length() + static_cast<int>(strlen(BANK_TEMPORARY_SUFFIX));
    if (File_Name_Fits(longest)) return;
    StringClass folder;
    Beside_Data_File("", &folder);
    StringClass line;
    line.Format("Bank System: the data directory \"");
    Append_Escaped(&line, Field_Text(folder));
    StringClass middle;
    middle.Format("\" is too long to save into: a save writes \"");
    line.Append(Field_Text(middle), middle.Get_Length());
    Append_Escaped(&line, Field_Text(Path));
    middle.Format("%s\" (%d characters), and the Windows file functions take names of at most %d",
                  BANK_TEMPORARY_SUFFIX, longest, LONGEST_FILE_NAME);
    line.Append(Field_Text(middle), middle.Get_Length());
    Report.Say_Line(Field_Text(line));
}

void LedgerFileClass::Report_Rejected(const RejectedLinesClass& rejected,
                                      const StringClass& rejected_path) const {
    const int count = rejected.Get_Count();
    StringClass line;
    if (count == 1) {
        line.Format("Bank System: 1 line of the data file \"");
    } else {
        line.Format("Bank System: %d lines of the data file \"", count);
    }
    Append_Escaped(&line, Field_Text(Path));
    StringClass middle;
    if (count == 1) {
        middle.Format("\" could not be loaded (line %d); it is kept in \"",
                      rejected.Get_First_Line());
    } else {
        middle.Format("\" could not be loaded (the first is line %d); they are kept in \"",
                      rejected.Get_First_Line());
    }
    line.Append(Field_Text(middle), middle.Get_Length());
    Append_Escaped(&line, Field_Text(rejected_path));
    line.Append("\"", 1);
    Report.Say_Line(Field_Text(line));
}

void LedgerFileClass::Report_Failed_Load(const StringClass& problem) const {
    // A failure that said so itself.
    if (problem.Is_Empty()) return;
    // Before the file was ever read, nothing in memory is the file's: the
    // bank waits for it. Afterwards memory holds the file's accounts and
    // every change since, and stays.
    const char* tail = Settled ? "The accounts in memory stay, and the next save writes them."
                               : "The bank is not available until the data file can be read; "
                                 "the file is left as it is.";
    StringClass line;
    line.Format("Bank System: %s %s\n", Field_Text(problem), tail);
    Report.Say(line);
}

void LedgerFileClass::Report_Failed_Save(FileStepType step, unsigned int code,
                                         const char* name) {
    StringClass problem;
    Format_File_Error(&problem, step, name, code);
    const bool same = problem.Get_Length() == Save_Problem.Get_Length() &&
                      strcmp(Field_Text(problem), Field_Text(Save_Problem)) == 0;
    if (Say_Again || !same) {
        StringClass line;
        line.Format("Bank System: %s The accounts stay in memory for the next save.\n",
                    Field_Text(problem));
        Report.Say(line);
    }
    Save_Problem = problem;
}

bool LedgerFileClass::Write_Lines(AccountListClass& accounts, StreamFileClass& file,
                                  JournalMarkClass* mark) {
    char fallback[FALLBACK_CHUNK];
    char* chunk = static_cast<char*>(Mem_Alloc(SAVE_CHUNK));
    LineWriterClass writer(file, chunk != nullptr ? chunk : fallback,
                           chunk != nullptr ? SAVE_CHUNK : FALLBACK_CHUNK);
    char balance[CREDITS_TEXT_SIZE];
    const int count = accounts.Get_Account_Count();
    // The load skips a UTF-8 byte order mark at the start of the file. A
    // first name that starts with the mark's bytes (an ANSI name such as
    // "\xEF\xBB\xBF...") gets a mark of its own ahead of it, so the load
    // skips that one and reads the name whole.
    if (count > 0 && Starts_With_Utf8_Mark(accounts.Get_Account(0)->Name)) {
        writer.Put(UTF8_MARK, UTF8_MARK_LENGTH);
    }
    for (int i = 0; i < count; ++i) {
        const BankAccountClass* account = accounts.Get_Account(i);
        Prefetch(accounts.Get_Account(i + 8));
        int length = 0;
        const char* text = account->Get_Balance_Text(balance, &length);
        const char* name = Field_Text(account->Name);
        const char* key = Field_Text(account->Key);
        const int name_length = account->Name.Get_Length();
        const int key_length = account->Key.Get_Length();
        // The whole line at once where it fits, as nearly every line does.
        if (name_length < SAVE_CHUNK && key_length < SAVE_CHUNK && length < SAVE_CHUNK) {
            if (char* at = writer.Room_For(name_length + key_length + length + 4)) {
                memcpy(at, name, static_cast<size_t>(name_length));
                at += name_length;
                *at++ = '\t';
                memcpy(at, key, static_cast<size_t>(key_length));
                at += key_length;
                *at++ = '\t';
                memcpy(at, text, static_cast<size_t>(length));
                at += length;
                *at++ = '\r';
                *at = '\n';
                writer.Advance(name_length + key_length + length + 4);
                continue;
            }
        }
        writer.Put(name, name_length);
        writer.Put("\t", 1);
        writer.Put(key, key_length);
        writer.Put("\t", 1);
        writer.Put(text, length);
        writer.Put("\r\n", 2);
    }
    const bool written = writer.Drain();
    if (mark != nullptr) *mark = writer.Get_Mark();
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
    int removed = 0;
    int changed = 0;
    // The credits of the accounts the edit removes, added up; past the
    // balance range the line says "more than" it.
    int64_t credits = 0;
    bool beyond = false;
    const int count = accounts.Get_Account_Count();
    for (int i = 0; i < count; ++i) {
        const BankAccountClass* account = accounts.Get_Account(i);
        const BankAccountClass* other = loaded.Find_Account(Field_Text(account->Key));
        // Nothing is lost where the file holds the same account, or lacks
        // one that is empty here (a save would drop it).
        if (other != nullptr ? Same_Balance(*account, *other) &&
                                   Same_Name_As_Read(Field_Text(account->Name),
                                                     Field_Text(other->Name))
                             : account->Is_Empty()) {
            continue;
        }
        if (replaced.Add_Loaded_Account(Field_Text(account->Name), Field_Text(account->Key),
                                        account->Get_Balance_Text(text)) == nullptr) {
            whole = false;
        }
        if (other != nullptr) {
            ++changed;
            continue;
        }
        ++removed;
        int64_t balance = 0;
        if (!account->Get_Balance(&balance)) continue;
        if ((balance > 0 && credits > MOST_CREDITS - balance) ||
            (balance < 0 && credits < -MOST_CREDITS - balance)) {
            beyond = true;
        } else {
            credits += balance;
        }
    }
    if (whole && replaced.Get_Account_Count() == 0) return true;

    FileFailureClass failure;
    StringClass kept;
    if (!whole) {
        failure.Set(FILE_STEP_WRITE, ERROR_NOT_ENOUGH_MEMORY, Field_Text(Path));
    } else if (StreamFileClass* side =
                   Disk->New_Side_File(Field_Text(Path), BANK_KEPT_REPLACED, &failure)) {
        kept = side->Get_Name();
        if (!Write_Lines(replaced, *side)) {
            failure.Set(FILE_STEP_WRITE, Last_Error_Or(ERROR_DISK_FULL), kept);
        } else if (!Disk->Flush(*side)) {
            failure.Set(FILE_STEP_FLUSH, Last_Error_Or(ERROR_DISK_FULL), kept);
        } else {
            side->Close();
            delete side;
            ConsoleLineClass line;
            line.Text("took in ").Name(Field_Text(Path)).Text(", changed outside the bank: the edit ");
            if (removed > 0) {
                Format_Credits(credits, text);
                line.Text("removes ")
                    .Number(removed)
                    .Text(" of ")
                    .Number(count)
                    .Text(count == 1 ? " account, " : " accounts, ")
                    .Text(beyond ? "more than " : "")
                    .Text(beyond ? "9223372036854775807" : text)
                    .Text(" credits");
                if (changed > 0) line.Text(", and changes ").Number(changed);
            } else {
                line.Text("changes ")
                    .Number(changed)
                    .Text(" of ")
                    .Number(count)
                    .Text(count == 1 ? " account" : " accounts");
            }
            line.Text(replaced.Get_Account_Count() == 1 ? "; it is kept in " : "; they are kept in ")
                .Name(kept)
                .Say(Report);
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
            ", changed outside the bank: it would remove or change accounts the bank holds, and "
            "they could not be kept aside (")
        .Failure(failure)
        .Text("); the accounts in memory stay, and the next save keeps the file as an edited copy")
        .Say(Report);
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
    if (Disk->Copy_To_Side_File(Field_Text(Path), Field_Text(Path), BANK_KEPT_EDITED, &kept,
                                &failure)) {
        ConsoleLineClass()
            .Name(Field_Text(Path))
            .Text(
                " was changed outside the bank since the bank last read or wrote it; it is kept "
                "as ")
            .Name(kept)
            .Text(", and the accounts in memory are saved in its place")
            .Say(Report);
        return true;
    }
    ConsoleLineClass()
        .Name(Field_Text(Path))
        .Text(
            " was changed outside the bank since the bank last read or wrote it, and it could "
            "not be kept aside (")
        .Failure(failure)
        .Text("); it stays as it is, and the accounts in memory are not saved")
        .Say(Report);
    return false;
}

void LedgerFileClass::Save(AccountListClass& accounts, bool say_again) {
    // A file that could not be read is never written over.
    if (!Available) return;
    Say_Again = say_again;
    accounts.Purge_Empty();
    if (Path.Is_Empty() || Disk == nullptr) return;
    StringClass temporary;
    if (temporary.Format("%s%s", Field_Text(Path), BANK_TEMPORARY_SUFFIX) < 0) {
        Report_Failed_Save(FILE_STEP_OPEN, ERROR_NOT_ENOUGH_MEMORY, Field_Text(Path));
        return;
    }

    // The data file is replaced only by a complete, flushed copy, so a crash
    // or a full disk mid-save never leaves a partial file in its place.
    FileHolderClass holder(*Disk);
    StreamFileClass* file = holder.File;
    if (file == nullptr) {
        Report_Failed_Save(FILE_STEP_OPEN, ERROR_NOT_ENOUGH_MEMORY, Field_Text(temporary));
        return;
    }
    Disk->Clear_Error();
    if (!file->Open_Named(Field_Text(temporary), RIGHTS_WRITE)) {
        const unsigned int code =
            *file->Get_Name() == '\0' ? ERROR_NOT_ENOUGH_MEMORY : Disk->Last_Error();
        Report_Failed_Save(FILE_STEP_OPEN, code, Field_Text(temporary));
        return;
    }
    Disk->Clear_Error();
    JournalMarkClass mark;
    if (!Write_Lines(accounts, *file, &mark)) {
        const unsigned int code = Disk->Last_Error();
        // A write cut short without a code is a full disk.
        Report_Failed_Save(FILE_STEP_WRITE, code != 0 ? code : ERROR_DISK_FULL,
                           Field_Text(temporary));
        file->Close();
        file->Delete();
        return;
    }
    Disk->Clear_Error();
    if (!Disk->Flush_Before_Replace(*file)) {
        Report_Failed_Save(FILE_STEP_FLUSH, Disk->Last_Error(), Field_Text(temporary));
        file->Close();
        file->Delete();
        return;
    }
    // The replacement keeps this stamp and version; they stand in should the
    // file in place not give its own.
    const unsigned int written_stamp = file->Get_Stamp();
    FileVersionClass written_version;
    const bool written_known = Disk->Get_Version(*file, &written_version);
    file->Close();
    // Looked at as late as can be, right before it would be replaced; it
    // says itself why it would not let the save go on.
    if (!Keep_Outside_Edit()) {
        file->Delete();
        return;
    }
    // The journal records which file is about to take the data file's place,
    // so that a crash right after the replace still finds its changes saved.
    if (Hook != nullptr) Hook->Before_Replace(mark);
    Disk->Clear_Error();
    if (!Disk->Replace_File(Field_Text(temporary), Field_Text(Path))) {
        const unsigned int code = Disk->Last_Error();
        Report_Failed_Save(FILE_STEP_REPLACE, code, Field_Text(Path));
        // A replace whose last flush failed has still put the file in place,
        // and its temporary name is gone: the stamp must follow it all the
        // same.
        if (file->Is_Available()) {
            file->Delete();
            return;
        }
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
    Stamp_Known = true;
    Settled = true;
    Save_Problem.Free();
    accounts.Forget_Changes();
    if (Hook != nullptr) Hook->After_Save(mark);
}
