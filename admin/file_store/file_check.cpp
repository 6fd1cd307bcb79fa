// check: everything the bank would meet in a data directory, read without
// changing a byte of it. The data file is read once into memory; its lines
// go through the ledger's own line reader and field splitter, beside their
// raw bytes, so each line is judged as the bank would load it and its
// problem is named with its number.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#include "admin/commands/check_report.h"
#include "admin/commands/check_store.h"
#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/identity_look.h"
#include "admin/file_store/memory_file.h"
#include "admin/file_store/side_files.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
#include "file/bank_lock.h"
#include "file/win32.h"
#include "host/console.h"
#include "journal/journal_reader.h"
#include "ledger/account_index.h"
#include "ledger/account_line.h"
#include "ledger/balance_text.h"
#include "ledger/bank_names.h"
#include "ledger/bank_settings.h"
#include "ledger/line_scanner.h"
#include "ledger/utf16_text.h"

namespace admin {

namespace {

// A balance text that reads exactly as the number it shows: a sign and
// digits alone.
bool Is_Plain_Whole(const char* text) {
    if (*text == '+' || *text == '-') ++text;
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

std::string Quoted(const char* text, size_t length) { return "\"" + Escaped(text, length) + "\""; }
std::string Quoted(const std::string& text) { return Quoted(text.data(), text.size()); }

// Reads the data file whole. False, with *error, when it is there but
// cannot be read; *present false when there is none.
bool Read_Data_File(const std::string& path, ProgressLine& progress, std::string* bytes,
                    bool* present, std::string* error) {
    *present = false;
    if (State_Of(path) == PATH_MISSING) return true;
    *present = true;
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(path, failed);
    progress.Begin("checking " + path, failed ? 0 : static_cast<uint64_t>(size));
    return Read_Whole_File(path, bytes, nullptr, &progress, error);
}

// An account's key: its hash as the account index files it, its line, and
// where its text starts in the keys kept end to end.
struct KeyAt {
    unsigned int hash;
    long long line;
    size_t offset;
    size_t length;
};

// Keys that compare equal ignoring case: the first in the file answers for
// all, so every later one is a problem.
void Check_Same_Keys(const std::string& keys, std::vector<KeyAt>* key_lines, Report* report) {
    std::vector<KeyAt>& all = *key_lines;
    std::sort(all.begin(), all.end(), [](const KeyAt& a, const KeyAt& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.line < b.line;
    });
    for (size_t run = 0; run < all.size();) {
        size_t end = run + 1;
        while (end < all.size() && all[end].hash == all[run].hash) ++end;
        // Within one hash, each key is matched against the earlier lines.
        for (size_t i = run + 1; i < end; ++i) {
            const char* key = keys.data() + all[i].offset;
            for (size_t j = run; j < i; ++j) {
                const char* earlier = keys.data() + all[j].offset;
                if (!AccountIndexClass::Same_Key(key, earlier)) continue;
                const bool same = strcmp(key, earlier) == 0;
                Add_Problem(report, all[i].line, "same-key",
                            "key " + Quoted(key, all[i].length) + " is also on line " +
                                std::to_string(all[j].line) +
                                (same ? "" : " as " + Quoted(earlier, all[j].length)) + ": line " +
                                std::to_string(all[j].line) +
                                " answers for it, this account is never used");
                break;
            }
        }
        run = end;
    }
}

// The lines of the data file, each as raw bytes and as the ledger reads it.
void Check_Lines(const std::string& bytes, Report* report, long long* accounts,
                 ProgressLine& progress) {
    MemoryFileClass memory(bytes);
    LineScannerClass scanner(memory);
    if (!scanner.Is_Ready()) {
        Add_Problem(report, 0, "no-memory", "no memory to read the lines");
        report->unreadable = true;
        return;
    }
    // Every account's key, kept end to end, with its line: keys that differ
    // only in case are found by sorting on the index's own hash afterwards,
    // rather than by a table of a million texts.
    std::string keys;
    keys.reserve(bytes.size() / 2);
    std::vector<KeyAt> key_lines;
    key_lines.reserve(bytes.size() / 40 + 1);
    const char* const kept_in = "; the bank keeps it in mirt_bank.rejected at its next load";
    long long number = 0;
    long long crlf = 0;
    long long lf = 0;
    std::string copy;
    int length = 0;
    // Each line as the ledger's load meets it: its raw bytes, a NUL byte
    // rejecting it, then a trimmed copy judged by the ledger's own splitter.
    while (const char* raw = scanner.Next_Line(&length)) {
        ++number;
        if (number == 1 && length >= 3 && memcmp(raw, "\xEF\xBB\xBF", 3) == 0) {
            raw += 3;  // the byte order mark the load skips
            length -= 3;
        }
        const size_t raw_length = static_cast<size_t>(length);
        const bool has_feed = raw_length > 0 && raw[raw_length - 1] == '\n';
        if (has_feed) {
            if (raw_length > 1 && raw[raw_length - 2] == '\r') {
                ++crlf;
            } else {
                ++lf;
            }
        }
        if ((number & 0xFFFF) == 0)
            progress.Advance(static_cast<uint64_t>(scanner.Get_Bytes_Read()));
        if (memchr(raw, '\0', raw_length) != nullptr) {
            Add_Problem(report, number, "nul-byte",
                        std::string("holds a NUL byte: not loaded") + kept_in);
            continue;
        }
        copy.assign(raw, has_feed ? raw_length - 1 : raw_length);
        copy.push_back('\0');
        char* text = strtrim(&copy[0]);
        char* name = nullptr;
        char* key = nullptr;
        char* balance = nullptr;
        const AccountLineKind kind = Split_Account_Line(text, &name, &key, &balance);
        if (kind == ACCOUNT_LINE_BLANK) continue;
        if (kind == ACCOUNT_LINE_REJECTED) {
            if (name == nullptr || key == nullptr) {
                const bool blanks = memchr(raw, '\t', raw_length) == nullptr &&
                                    memchr(raw, ' ', raw_length) != nullptr;
                Add_Problem(report, number, "not-loaded",
                            std::string(blanks ? "fields separated by blanks, not tabs"
                                               : "no name and key") +
                                ": not loaded" + kept_in);
            } else {
                Add_Problem(report, number, "not-a-balance",
                            "balance " + Quoted(balance, strlen(balance)) +
                                " is not a balance the bank reads whole: not loaded" + kept_in);
            }
            continue;
        }
        ++*accounts;
        const size_t key_length = strlen(key);
        key_lines.push_back({AccountIndexClass::Hash(key), number, keys.size(), key_length});
        keys.append(key, key_length + 1);
        if (balance == nullptr) {
            Add_Problem(report, number, "no-balance",
                        "no balance: reads as 0, and the next save drops the account");
            continue;
        }
        int64_t value = 0;
        Read_Balance(balance, &value);  // a balance that loads reads
        if (!Is_Plain_Whole(balance)) {
            Add_Problem(report, number, "not-whole",
                        "balance " + Quoted(balance, strlen(balance)) +
                            " is not whole credits in digits: the bank reads it as " +
                            Credits_Text(value));
            // Versions that read such texts through a 32-bit float held
            // another balance for some of them.
            int64_t earlier = 0;
            const bool earlier_loads = Read_Balance_As_Float(balance, &earlier);
            if (!earlier_loads || earlier != value) {
                Add_Problem(report, number, "read-otherwise",
                            "balance " + Quoted(balance, strlen(balance)) + " reads as " +
                                Credits_Text(value) +
                                "; earlier versions read it through a 32-bit float " +
                                (earlier_loads ? "as " + Credits_Text(earlier)
                                               : std::string("as no balance and did not load "
                                                             "the line")));
            }
        }
        if (value < 0) {
            Add_Problem(report, number, "negative",
                        "balance " + Credits_Text(value) + " is negative");
        }
    }
    Check_Same_Keys(keys, &key_lines, report);
    std::string ends = "none";
    if (crlf > 0 && lf == 0) ends = "CR LF";
    if (lf > 0 && crlf == 0) ends = "LF";
    if (lf > 0 && crlf > 0) {
        ends = "mixed: " + std::to_string(crlf) + " CR LF, " + std::to_string(lf) + " LF";
    }
    report->facts.push_back({"lines", std::to_string(number)});
    report->facts.push_back({"line-ends", ends});
}

void Check_Data_File(Context& context, const std::string& path, JournalMarkClass* mark,
                     Report* report) {
    std::string bytes;
    bool present = false;
    std::string error;
    const bool read = Read_Data_File(path, context.progress, &bytes, &present, &error);
    report->facts.push_back({"data-file", Quoted(path)});
    if (!present) {
        report->facts.push_back({"state", "none yet: the bank starts empty"});
        return;
    }
    if (!read) {
        Add_Problem(report, 0, "unreadable", error);
        report->unreadable = true;
        return;
    }
    *mark = JournalMarkClass::Of_Bytes(bytes.data(), bytes.size());
    report->facts.push_back({"bytes", std::to_string(bytes.size())});
    const unsigned char* start = reinterpret_cast<const unsigned char*>(bytes.data());
    if (Is_Utf16_Text(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)))) {
        report->facts.push_back({"encoding", "UTF-16"});
        Add_Problem(report, 0, "utf-16",
                    "the file is UTF-16 (a spreadsheet's \"Unicode text\"): the bank cannot read "
                    "it and is not available; bank-admin repair converts it");
        return;
    }
    if (bytes.find('\n') == std::string::npos) {
        const size_t cr = bytes.find('\r');
        if (cr != std::string::npos &&
            bytes.find_first_not_of(" \t\n\v\f\r", cr) != std::string::npos) {
            report->facts.push_back({"line-ends", "CR alone"});
            Add_Problem(report, 0, "cr-only",
                        "carriage returns but no line feeds (an old spreadsheet export): the "
                        "bank cannot read it and is not available; bank-admin repair converts "
                        "it");
            return;
        }
    }
    const bool utf8_mark =
        bytes.size() >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF;
    report->facts.push_back(
        {"encoding", utf8_mark ? "UTF-8 with a byte order mark" : "8-bit text"});
    // The bank writes a mark itself only ahead of a first name that starts
    // with the mark's bytes, so that its load reads that name whole.
    const bool own_mark = utf8_mark && bytes.compare(3, 3, "\xEF\xBB\xBF") == 0;
    if (utf8_mark && !own_mark) {
        Add_Problem(report, 1, "utf-8-mark",
                    "starts with a UTF-8 byte order mark, which the bank skips and its next "
                    "save leaves out");
    }
    long long accounts = 0;
    Check_Lines(bytes, report, &accounts, context.progress);
    report->facts.push_back({"accounts", std::to_string(accounts)});
}

void Check_Identity(const IdentityLook& look, Report* report) {
    report->facts.push_back({"identity", look.Text()});
    if (look.problem.empty()) return;
    Add_Problem(report, 0,
                look.state == IDENTITY_MISSING       ? "identity-missing"
                : look.state == IDENTITY_MALFORMED ? "identity-malformed"
                                                   : "identity-unreadable",
                look.problem);
    if (look.state == IDENTITY_UNREADABLE) report->unreadable = true;
}

// The identity a journal's header names, short, for people.
std::string Header_Identity_Text(const JournalReaderClass& reader) {
    DirectoryIdentityClass theirs;
    if (!reader.Get_Header_Identity(theirs.Bytes)) return "none";
    char text[DIRECTORY_IDENTITY_TEXT];
    theirs.Text(text);
    return text;
}

void Check_Journal(Context& context, const JournalMarkClass& mark, const IdentityLook& identity,
                   Report* report) {
    std::string journal;
    bool present = false;
    std::string error;
    if (!Read_Shared_File(context.directory + BANK_JOURNAL_FILE, &journal, &present, &error)) {
        Add_Problem(report, 0, "journal-unreadable", error);
        report->unreadable = true;
        return;
    }
    if (!present) {
        report->facts.push_back({"journal", "none"});
        return;
    }
    const size_t size = journal.size();
    // The directory's policy says whether a whole last record failing its
    // checksum was flushed before it was acknowledged (damage) or not (torn).
    BankSettingsClass settings;
    settings.Read_File(context.directory.c_str(), context.bank_lines->Report());
    const bool flushes_each = settings.Journal_Sync == BANK_JOURNAL_SYNC_ALWAYS;
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(journal.data()), size, mark,
                              identity.Bytes(), flushes_each);
    std::string state;
    switch (reader.Get_Outcome()) {
        case JOURNAL_EMPTY:
            state = "empty";
            break;
        case JOURNAL_REPLAY:
            state = "belongs to the data file: " + std::to_string(reader.Get_Change_Count()) +
                    " change(s) since the last save, applied at load";
            if (reader.Has_Torn_Tail()) {
                state += "; " + std::to_string(size - reader.Get_Good_End()) +
                         (reader.Is_Torn_Tail_Whole()
                              ? " byte(s) at its end of a whole record failing its checksum, "
                                "torn by a power loss under this policy (never flushed when it "
                                "was acknowledged)"
                              : " byte(s) of a record cut short at its end (never "
                                "acknowledged)") +
                         ", copied to mirt_bank.journal.torn-... and cut off at load";
            }
            break;
        case JOURNAL_ALREADY_SAVED:
            state = "already in the data file (dropped at load)";
            break;
        case JOURNAL_OTHER_FILE:
            state = "follows another data file";
            Add_Problem(report, 0, "journal-other-file",
                        "the journal does not belong to the data file (changed outside the "
                        "bank since): the bank will not apply it and keeps it aside as "
                        "mirt_bank.journal.unapplied-...");
            break;
        case JOURNAL_FOREIGN:
            state = "written in another data directory (identity " + Header_Identity_Text(reader) +
                    ")";
            Add_Problem(report, 0, "journal-foreign",
                        "the journal was written in another data directory (identity " +
                            Header_Identity_Text(reader) +
                            "), so it does not belong here: the bank will not apply it and "
                            "keeps it aside as mirt_bank.journal.foreign-... (when it holds "
                            "changes after its last save)");
            break;
        case JOURNAL_DAMAGED:
            state = "damaged";
            Add_Problem(report, 0, "journal-damaged",
                        std::string("the journal holds ") + reader.Get_Problem() + " at byte " +
                            std::to_string(reader.Get_Damage_Offset()) + " (" +
                            std::to_string(reader.Get_Damage_Count()) +
                            " stretch(es) of damage): the bank applies the " +
                            std::to_string(reader.Get_Change_Count()) +
                            " intact change(s) after the last record of the data file, on both "
                            "sides of the damage, and keeps the journal aside as "
                            "mirt_bank.journal.damaged-... (bank-admin journal lists it)");
            break;
    }
    report->facts.push_back({"journal", state});
}

void Check_Lock(Context& context, Report* report) {
    BankLockClass lock;
    if (lock.Probe(context.directory.c_str())) {
        StringClass text;
        lock.Describe_Failure(&text);
        report->facts.push_back({"server", text.Peek_Buffer()});
        Add_Problem(report, 0, "locked",
                    std::string(text.Peek_Buffer()) +
                        ": a server runs there, and changes are refused until it quits");
        return;
    }
    if (lock.Get_Error() != 0) {
        StringClass text;
        lock.Describe_Failure(&text);
        Add_Problem(report, 0, "lock-unreadable", text.Peek_Buffer());
        return;
    }
    report->facts.push_back({"server", "none holds the directory"});
}

}  // namespace

IntentJudge Check_File_Store(Context& context, Report* report) {
    JournalMarkClass mark;
    Check_Data_File(context, context.directory + BANK_DATA_FILE, &mark, report);
    context.progress.Finish();
    const IdentityLook identity = Look_At_Identity(context.directory);
    Check_Identity(identity, report);
    Check_Journal(context, mark, identity, report);
    Check_Lock(context, report);
    // The bank as it would load now (the journal applied) tells what an
    // interrupted change did.
    return File_Intent_Judge(context.directory);
}

}  // namespace admin
