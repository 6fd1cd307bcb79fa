#include "ledger/bank_settings.h"

#include "file/console_text.h"
#include "ledger/ascii_text.h"
#include "ledger/bank_names.h"
#include "ledger/bank_settings_file.h"

namespace {

// A whole number above 0 written in decimal digits alone (no sign, no
// fraction, no exponent) that fits an int: true with *number set.
bool Whole_Number_Above_Zero(const char* text, int* number) {
    // Only digits are let through, so "250" is taken while "250ms", "+5" and "1.5" are refused.
    // *number is written only on success, which lets callers pass a field that already holds its
    // default.
    if (*text == '\0') return false;
    int value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        const int digit = *text - '0';
        // Tests before multiplying, as signed overflow is undefined. With value 214748364, a digit
        // 7 gives 2147483647 and passes; a digit 8 lowers the bound to 214748363 and is refused.
        if (value > (0x7FFFFFFF - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // Catches "0" and "000", which hold nothing but digits.
    if (value <= 0) return false;
    *number = value;
    return true;
}

// A journal policy as the settings file writes it.
void Journal_Sync_Text(int sync, StringClass* text) {
    // The two named policies are tested first because their constants, -1 and 0, would otherwise
    // be printed as milliseconds.
    if (sync == BANK_JOURNAL_SYNC_NEVER) {
        *text = "never";
    } else if (sync == BANK_JOURNAL_SYNC_ALWAYS) {
        *text = "always";
    } else {
        text->Format("%d", sync);
    }
}

// The setting's line on the console when its value cannot be used. The
// value is outside text: it goes in as an argument, never as the format.
void Report_Unusable(const BankReportClass& report, const char* key, const char* value,
                     const char* wanted, const char* default_text) {
    StringClass line;
    line.Format("Bank System: %s = \"%s\" in %s cannot be used (%s); the default %s applies\n",
                key, value, BANK_SETTINGS_FILE, wanted, default_text);
    report.Say(line);
}

}  // namespace

BankSettingsClass::BankSettingsClass()
    : Store(BANK_STORE_KIND_FILE),
      Database_Timeout(BANK_DATABASE_TIMEOUT_DEFAULT),
      Journal_Sync(BANK_JOURNAL_SYNC_DEFAULT),
      History(true) {}

void BankSettingsClass::Read_File(const char* directory, const BankReportClass& report) {
    StringClass path;
    if (path.Format("%s%s", directory != nullptr ? directory : "", BANK_SETTINGS_FILE) < 0) {
        StringClass line;
        line.Format("Bank System: the settings file %s could not be read; the defaults apply\n",
                    BANK_SETTINGS_FILE);
        report.Say(line);
        return;
    }
    BankSettingsFileClass file;
    const BankSettingsFileResult result = file.Read_File(path);
    // The data directory may hold any byte: a raw line feed or escape
    // sequence in the path would break or forge the console line.
    StringClass shown;
    if (result == BANK_SETTINGS_UTF16 || result == BANK_SETTINGS_UNREADABLE) {
        Append_Escaped(&shown, path);
    }
    switch (result) {
        case BANK_SETTINGS_READ:
            Take_Settings(file, report);
            break;
        case BANK_SETTINGS_MISSING:
            break;
        case BANK_SETTINGS_UTF16: {
            StringClass line;
            line.Format(
                "Bank System: the settings file %s could not be read: it is saved as UTF-16 "
                "(save it as UTF-8 or ANSI); the defaults apply\n",
                static_cast<const char*>(shown));
            report.Say(line);
            break;
        }
        case BANK_SETTINGS_UNREADABLE: {
            StringClass line;
            line.Format("Bank System: the settings file %s could not be read; the defaults apply\n",
                        static_cast<const char*>(shown));
            report.Say(line);
            break;
        }
    }
}

void BankSettingsClass::Take_Settings(const BankSettingsFileClass& file,
                                      const BankReportClass& report) {
    const char* value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_STORE_KEY);
    if (value != nullptr && *value != '\0') {
        if (Same_Text_Ignoring_Case(value, "file")) {
            Store = BANK_STORE_KIND_FILE;
        } else if (Same_Text_Ignoring_Case(value, "postgresql")) {
            Store = BANK_STORE_KIND_POSTGRESQL;
        } else {
            // The file as a default would serve a bank of its own beside a
            // shared one: no bank is safer than a split one.
            Store = BANK_STORE_KIND_UNKNOWN;
            StringClass line;
            line.Format(
                "Bank System: %s = \"%s\" in %s names no store this build knows (file or "
                "postgresql); the bank is not available until it names one\n",
                BANK_SETTINGS_STORE_KEY, value, BANK_SETTINGS_FILE);
            report.Say(line);
        }
    }

    // Any text will do; what it says is the database's business.
    value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_DATABASE_KEY);
    if (value != nullptr && *value != '\0') Database = value;
    value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_ADMIN_DATABASE_KEY);
    if (value != nullptr && *value != '\0') Admin_Database = value;

    value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_DATABASE_TIMEOUT_KEY);
    if (value != nullptr && *value != '\0' && !Whole_Number_Above_Zero(value, &Database_Timeout)) {
        StringClass default_text;
        default_text.Format("%d", BANK_DATABASE_TIMEOUT_DEFAULT);
        Report_Unusable(report, BANK_SETTINGS_DATABASE_TIMEOUT_KEY, value,
                        "a whole number of milliseconds above 0", default_text);
    }

    value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_JOURNAL_SYNC_KEY);
    if (value != nullptr && *value != '\0') {
        if (Same_Text_Ignoring_Case(value, "never")) {
            Journal_Sync = BANK_JOURNAL_SYNC_NEVER;
        } else if (Same_Text_Ignoring_Case(value, "always")) {
            Journal_Sync = BANK_JOURNAL_SYNC_ALWAYS;
        } else if (!Whole_Number_Above_Zero(value, &Journal_Sync)) {
            StringClass default_text;
            Journal_Sync_Text(BANK_JOURNAL_SYNC_DEFAULT, &default_text);
            Report_Unusable(report, BANK_SETTINGS_JOURNAL_SYNC_KEY, value,
                            "never, always or a whole number of milliseconds above 0",
                            default_text);
        }
    }

    value = file.Get_Value(BANK_SETTINGS_SECTION, BANK_SETTINGS_HISTORY_KEY);
    if (value != nullptr && *value != '\0') {
        if (Same_Text_Ignoring_Case(value, "on")) {
            History = true;
        } else if (Same_Text_Ignoring_Case(value, "off")) {
            History = false;
        } else {
            Report_Unusable(report, BANK_SETTINGS_HISTORY_KEY, value, "on or off", "on");
        }
    }
}
