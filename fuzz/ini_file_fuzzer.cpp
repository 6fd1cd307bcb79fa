// Fuzzes the host's INI reader as the plug-in meets it: any bytes as the
// settings file "mirt_bank.ini", added through QorSettingsManager and read
// back with Get_Float.
//
// Checked, besides no crash or sanitizer finding:
// - section and key names ignore ASCII case and surrounding blanks;
// - whatever the file holds, a "[MirtBankSystem]" section with
//   "MirtBankLimit=250" appended after it gives 250 (a later section and a
//   later key win), and a key appended under another section changes
//   nothing;
// - a file that starts with a UTF-16 byte order mark gives no keys at all;
// - the bank's own reader (BankSettingsFileClass) gives the same answers as
//   the host's on the same file;
// - removing the file's last add leaves no settings object.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz/check_failure.h"
#include "fuzz/scratch_folder.h"
#include "host/settings.h"
#include "ledger/bank_names.h"
#include "ledger/bank_settings_file.h"
#include "server/stand_in_host.h"

namespace fs = std::filesystem;

namespace {

const char* const FILE_NAME = BANK_SETTINGS_FILE;
const float ABSENT = -7.5f;  // a default no file can hold as the value 250 does

const std::string& Folder() { return fuzzing::Scratch_Folder("bank-fuzz-ini-"); }

void Write_Settings(const std::string& bytes) {
    std::ofstream out(fs::path(Folder()) / FILE_NAME, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void Fail(const std::string& what, size_t size) {
    fuzzing::Report_Check_Failure(what, "input of " + std::to_string(size) + " bytes");
}

// Floats compared by their bits, so NaN equals NaN.
bool Same(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

bool Is_Utf16(const std::string& text) {
    return text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
}

// A value as Get_Float reads it: absent or empty gives the default, and the
// whole value must be the number.
float As_Host_Number(const char* value) {
    if (value == nullptr || *value == '\0') return ABSENT;
    char* end = nullptr;
    const float number = strtof(value, &end);
    return (end == value || *end != '\0') ? ABSENT : number;
}

float Limit(const char* section = "MirtBankSystem", const char* key = "MirtBankLimit") {
    QorSettingsClass* settings = QorSettingsManager::Get_Settings(0);
    if (settings == nullptr) Fail("the settings object went", 0);
    return settings->Get_Float(section, key, ABSENT);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::Host::Get().Reset();
    standin::Host::Get().Set_Data_Directory(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin::Host& host = standin::Host::Get();
    host.Reset();
    host.Set_Data_Directory(Folder());

    Write_Settings(text);
    QorSettingsManager::Add_Settings(FILE_NAME);
    if (QorSettingsManager::Get_Settings_Count() != 1)
        Fail("no settings object after an add", size);
    if (strcmp(QorSettingsManager::Get_Settings(0)->Get_File_Name(), FILE_NAME) != 0) {
        Fail("the settings object has another name", size);
    }
    const float limit = Limit();
    if (!Same(Limit(" mirtbanksystem\t", "MIRTBANKLIMIT "), limit)) {
        Fail("names read differently in another case or with blanks", size);
    }
    if (Is_Utf16(text) && !Same(limit, ABSENT)) Fail("a UTF-16 file gave a limit", size);
    // Other sections and keys the text may hold are read without harm.
    const float unsectioned = Limit("", "MirtBankLimit");
    Limit("MirtBankSystem", "");

    BankSettingsFileClass own;
    const std::string path = (fs::path(Folder()) / FILE_NAME).string();
    const BankSettingsFileResult result = own.Read_File(path.c_str());
    if (result != (Is_Utf16(text) ? BANK_SETTINGS_UTF16 : BANK_SETTINGS_READ)) {
        Fail("the bank's reader did not read the file", size);
    }
    if (!Same(As_Host_Number(own.Get_Value("MirtBankSystem", "MirtBankLimit")), limit) ||
        !Same(As_Host_Number(own.Get_Value("mirtbanksystem", "MIRTBANKLIMIT")), limit) ||
        !Same(As_Host_Number(own.Get_Value("", "MirtBankLimit")), unsectioned)) {
        Fail("the bank's reader and the host's disagree", size);
    }

    // Read again at event 0, as the host does, with a section appended.
    Write_Settings(text + "\n[Elsewhere]\nMirtBankLimit=1\n");
    host.Raise_Event(0);
    if (!Same(Limit(), limit)) Fail("a key under another section changed the limit", size);
    Write_Settings(text + "\n[MirtBankSystem]\nMirtBankLimit=250\n");
    host.Raise_Event(0);
    if (!Same(Limit(), Is_Utf16(text) ? ABSENT : 250.0f)) {
        Fail("an appended MirtBankLimit=250 did not read as 250", size);
    }

    QorSettingsManager::Remove_Settings(FILE_NAME);
    if (QorSettingsManager::Get_Settings_Count() != 0) Fail("the settings object stayed", size);
    return 0;
}
