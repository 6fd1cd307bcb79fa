// The bank's own reader of its INI file, for the settings the host cannot
// give (the host hands out numbers only, and only once it has read the file).
// It keeps to the stand-in host's rules, so both read a file alike:
// - "[Section]" headers; keys ahead of the first header belong to the
//   section named "". A section given twice is one section.
// - "key=value" lines; white space around section names, keys and values is
//   trimmed; the value is everything after the first '='.
// - Section names and keys compare ignoring ASCII case.
// - LF or CRLF line ends; a UTF-8 byte order mark ahead of the text is skipped.
// - Lines starting with ';' or '#' are comments; there are no comments at the
//   end of a line.
// - A key given twice keeps its LAST value, as the host's reader does.
// - A header without its ']', a line without '=' and a line without a key
//   name are skipped.
// - Text saved as UTF-16 (byte order mark FF FE or FE FF) is refused whole.
#pragma once

#include "host/memory.h"

enum BankSettingsFileResult {
    BANK_SETTINGS_READ = 0,    // the keys are the file's
    BANK_SETTINGS_MISSING,     // there is no such file: no keys
    BANK_SETTINGS_UNREADABLE,  // it could not be opened or read whole, or no memory: no keys
    BANK_SETTINGS_UTF16        // it is UTF-16 text: no keys
};

class BankSettingsFileClass : public HostObjectClass {
public:
    BankSettingsFileClass();
    ~BankSettingsFileClass();
    BankSettingsFileClass(const BankSettingsFileClass&) = delete;
    BankSettingsFileClass& operator=(const BankSettingsFileClass&) = delete;

    // Replaces the keys by those of the file at path, read once through the
    // file object; on any result but BANK_SETTINGS_READ no keys are left.
    BankSettingsFileResult Read_File(const char* path);
    // The same for length bytes of text in memory (which may hold NUL bytes).
    BankSettingsFileResult Parse(const char* text, int length);

    // The trimmed value of key in section, or null when the key is absent.
    // Names are compared as given, ignoring ASCII case. The text stays valid
    // until the next Read_File or Parse. A value holding a NUL byte ends there.
    const char* Get_Value(const char* section, const char* key) const;

private:
    // One key=value line; the names point into Text, each Length bytes long
    // (a NUL byte may be among them), the value terminated in place.
    struct EntryClass {
        const char* Section;
        int Section_Length;
        const char* Key;
        int Key_Length;
        const char* Value;
    };

    void Clear();

    char* Text;  // a copy of the file's bytes, cut up in place
    EntryClass* Entries;
    int Entry_Count;
};
