#include "ledger/bank_settings_file.h"

#include <stddef.h>
#include <string.h>

#include "file/disk_file.h"

namespace {

// White space as the host's reader trims it: blank, tab, line feed, vertical
// tab, form feed, carriage return.
bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Moves *start and *end (one past the last byte) inward past white space.
void Trim(const char** start, const char** end) {
    while (*start < *end && Is_Space(**start)) ++*start;
    while (*end > *start && Is_Space((*end)[-1])) --*end;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the length bytes at name are the terminated text wanted,
// ignoring ASCII case.
bool Same_Name(const char* name, int length, const char* wanted) {
    for (int i = 0; i < length; ++i, ++wanted) {
        if (*wanted == '\0' || Lower(name[i]) != Lower(*wanted)) return false;
    }
    return *wanted == '\0';
}

}  // namespace

BankSettingsFileClass::BankSettingsFileClass() : Text(nullptr), Entries(nullptr), Entry_Count(0) {}

BankSettingsFileClass::~BankSettingsFileClass() { Clear(); }

void BankSettingsFileClass::Clear() {
    Mem_Free(Entries);
    Entries = nullptr;
    Entry_Count = 0;
    Mem_Free(Text);
    Text = nullptr;
}

BankSettingsFileResult BankSettingsFileClass::Read_File(const char* path) {
    Clear();
    if (path == nullptr || *path == '\0') return BANK_SETTINGS_MISSING;
    DiskFileClass file;
    file.Set_Name(path);
    // Without memory for the name the file is not missing, only out of reach.
    if (*file.Get_Name() == '\0') return BANK_SETTINGS_UNREADABLE;
    if (!file.Open(RIGHTS_READ)) {
        // A file that is there but cannot be opened is not a missing one.
        return file.Is_Available(false) ? BANK_SETTINGS_UNREADABLE : BANK_SETTINGS_MISSING;
    }
    const int size = file.Size();
    if (size < 0) return BANK_SETTINGS_UNREADABLE;
    char* bytes = static_cast<char*>(Mem_Alloc(static_cast<size_t>(size) + 1));
    if (bytes == nullptr) return BANK_SETTINGS_UNREADABLE;
    // Every byte the size promised, or the file counts as unreadable: a read
    // that breaks off must not pass for a shorter file.
    int got = 0;
    while (got < size) {
        const int count = file.Read(bytes + got, size - got);
        if (count <= 0) break;
        got += count;
    }
    file.Close();
    BankSettingsFileResult result = BANK_SETTINGS_UNREADABLE;
    if (got == size) result = Parse(bytes, size);
    Mem_Free(bytes);
    return result;
}

BankSettingsFileResult BankSettingsFileClass::Parse(const char* text, int length) {
    Clear();
    if (text == nullptr || length <= 0) return BANK_SETTINGS_READ;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (length >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        return BANK_SETTINGS_UTF16;
    }
    // One entry at most per line; lines are counted by their line feeds.
    int lines = 1;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\n') ++lines;
    }
    if (static_cast<size_t>(lines) > static_cast<size_t>(-1) / sizeof(EntryClass)) {
        return BANK_SETTINGS_UNREADABLE;
    }
    Text = static_cast<char*>(Mem_Alloc(static_cast<size_t>(length) + 1));
    Entries = static_cast<EntryClass*>(Mem_Alloc(static_cast<size_t>(lines) * sizeof(EntryClass)));
    if (Text == nullptr || Entries == nullptr) {
        Clear();
        return BANK_SETTINGS_UNREADABLE;
    }
    memcpy(Text, text, static_cast<size_t>(length));
    Text[length] = '\0';

    const char* section = Text;  // keys ahead of any header: the section ""
    int section_length = 0;
    char* line = Text;
    char* const text_end = Text + length;
    // Editors on Windows may put a UTF-8 byte order mark ahead of the text.
    if (length >= 3 && memcmp(Text, "\xEF\xBB\xBF", 3) == 0) line += 3;
    while (line < text_end) {
        char* line_end =
            static_cast<char*>(memchr(line, '\n', static_cast<size_t>(text_end - line)));
        if (line_end == nullptr) line_end = text_end;
        char* const next = line_end + 1;
        const char* start = line;
        const char* end = line_end;
        Trim(&start, &end);
        line = next;
        if (start == end || *start == ';' || *start == '#') continue;
        if (*start == '[') {
            if (end[-1] != ']' || end - start < 2) continue;  // "[" alone has no ']'
            const char* name = start + 1;
            const char* name_end = end - 1;
            Trim(&name, &name_end);
            section = name;
            section_length = static_cast<int>(name_end - name);
            continue;
        }
        const char* equals = static_cast<const char*>(memchr(start, '=', end - start));
        if (equals == nullptr) continue;
        const char* key_end = equals;
        const char* key = start;
        Trim(&key, &key_end);
        if (key == key_end) continue;
        const char* value = equals + 1;
        const char* value_end = end;
        Trim(&value, &value_end);
        // The line's bytes after its value are no longer needed: the value's
        // terminator goes there. Names keep their lengths instead.
        Text[value_end - Text] = '\0';
        EntryClass& entry = Entries[Entry_Count++];
        entry.Section = section;
        entry.Section_Length = section_length;
        entry.Key = key;
        entry.Key_Length = static_cast<int>(key_end - key);
        entry.Value = value;
    }
    return BANK_SETTINGS_READ;
}

const char* BankSettingsFileClass::Get_Value(const char* section, const char* key) const {
    if (section == nullptr || key == nullptr) return nullptr;
    // From the end: the last occurrence of a key wins.
    for (int i = Entry_Count - 1; i >= 0; --i) {
        const EntryClass& entry = Entries[i];
        if (Same_Name(entry.Key, entry.Key_Length, key) &&
            Same_Name(entry.Section, entry.Section_Length, section)) {
            return entry.Value;
        }
    }
    return nullptr;
}
