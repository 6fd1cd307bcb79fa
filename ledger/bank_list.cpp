// The account list, its key index, the store the transaction rules run over,
// and the forwarding of the transactions to those rules.
#include "ledger/bank_list.h"

#include <stdio.h>
#include <string.h>

#include "host/console.h"
#include "host/settings.h"
#include "ledger/balance_text.h"
#include "ledger/bank_names.h"
#include "ledger/bank_teller.h"

namespace {

// The list grows by 10 slots at first and by half its size once that is
// more, always to a multiple of 10, so that loading a large file does not
// copy the list once every ten accounts.
int Grown_Capacity(int capacity) {
    const int step = capacity / 2 > 10 ? capacity / 2 : 10;
    if (capacity > 0x7FFFFFFF - step - 10) return -1;
    const int grown = capacity + step;
    return grown + (10 - grown % 10) % 10;
}

// The name of an account opened for a player with neither a name nor a key
// that a load would keep.
const char NO_NAME[] = "(no name)";

bool Is_Blank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && (*text < '\t' || *text > '\r')) return false;
    }
    return true;
}

}  // namespace

BankListClass::BankListClass()
    : Stamp(0),
      Accounts(nullptr),
      Account_Count(0),
      Account_Capacity(0),
      Limit(BANK_DEFAULT_LIMIT) {
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    const char* directory = Get_File_Path();
    // Without a path Load and Save do nothing rather than use a bare name.
    if (Path.Format("%s%s", directory != nullptr ? directory : "", BANK_DATA_FILE) < 0) Path.Free();
    Stamp = 0;
    Load();
}

BankListClass::~BankListClass() {
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
    Save();
    Delete_Accounts();
    Mem_Free(Accounts);
    Accounts = nullptr;
    Account_Capacity = 0;
    Path.Free();
}

char* BankListClass::Next_Field(char*& position) {
    if (position == nullptr) return nullptr;
    while (*position == '\t') *position++ = '\0';
    if (*position == '\0') return nullptr;
    char* field = position;
    position = strchr(position, '\t');
    if (position == nullptr) {
        position = field + strlen(field);
    } else {
        *position++ = '\0';
    }
    return field;
}

bool BankListClass::Reserve(int count) {
    if (count <= Account_Capacity) return true;
    if (static_cast<size_t>(count) > static_cast<size_t>(-1) / sizeof(BankAccountClass*)) {
        return false;
    }
    BankAccountClass** grown =
        static_cast<BankAccountClass**>(Mem_Alloc(count * sizeof(BankAccountClass*)));
    if (grown == nullptr) return false;
    if (Account_Count > 0) memcpy(grown, Accounts, Account_Count * sizeof(BankAccountClass*));
    Mem_Free(Accounts);
    Accounts = grown;
    Account_Capacity = count;
    return true;
}

bool BankListClass::Reserve_One() {
    if (Account_Count < Account_Capacity) return true;
    const int capacity = Grown_Capacity(Account_Capacity);
    return capacity > 0 && Reserve(capacity);
}

BankAccountClass* BankListClass::Append_Account(const char* name, const char* key,
                                                const char* balance, bool index) {
    if (!Reserve_One()) return nullptr;
    BankAccountClass* account = Pool.New_Account(name, key, balance);
    if (account == nullptr) return nullptr;
    Accounts[Account_Count] = account;
    ++Account_Count;
    if (index) Index.Insert(Accounts, Account_Count - 1);
    return account;
}

void BankListClass::Delete_Accounts() {
    for (int i = 0; i < Account_Count; ++i) Pool.Delete_Account(Accounts[i]);
    Account_Count = 0;
    Pool.Release_Unused();
    Index.Clear();
}

BankAccountClass* BankListClass::Find_Account(const char* key) {
    if (key == nullptr) key = "";
    if (Index.Is_On()) {
        const int position = Index.Find(Accounts, key);
        return position < 0 ? nullptr : Accounts[position];
    }
    for (int i = 0; i < Account_Count; ++i) {
        if (AccountIndexClass::Same_Key(Field_Text(Accounts[i]->Key), key)) return Accounts[i];
    }
    return nullptr;
}

BankAccountClass* BankListClass::Add_Account_Line(const char* line) {
    if (line == nullptr) line = "";
    // Next_Field writes terminators, so it runs over a private copy.
    const size_t length = strlen(line);
    char* copy = static_cast<char*>(Mem_Alloc(length + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, line, length + 1);
    char* position = copy;
    char* name = Next_Field(position);
    char* key = Next_Field(position);
    char* balance = Next_Field(position);
    BankAccountClass* account = Append_Account(name, key, balance, true);
    Mem_Free(copy);
    return account;
}

void BankListClass::Set_Balance(BankAccountClass* account, const char* text) {
    if (account == nullptr || text == nullptr) return;
    account->Balance = text;
}

int BankListClass::Get_Account_Count() const { return Account_Count; }

BankAccountClass* BankListClass::Get_Account(int index) const {
    return (index >= 0 && index < Account_Count) ? Accounts[index] : nullptr;
}

bool BankListClass::Find_Balance(const char* key, float* balance) {
    BankAccountClass* account = Find_Account(key);
    if (account == nullptr) return false;
    if (balance != nullptr) *balance = Balance_Value(Field_Text(account->Balance));
    return true;
}

bool BankListClass::Store_Balance(const char* key, float value, float* stored) {
    BankAccountClass* account = Find_Account(key);
    if (account == nullptr) return false;
    // "%.0f" of a float needs at most 40 characters.
    char text[64];
    const int length = snprintf(text, sizeof(text), "%.0f", static_cast<double>(value));
    if (length < 0 || length >= static_cast<int>(sizeof(text))) return false;
    const int held = account->Balance.Get_Length();
    if (length <= held) {
        // Rewritten in place (a terminator shortens the text): nothing to
        // allocate, so nothing can fail.
        memcpy(account->Balance.Peek_Buffer(), text, length + 1);
    } else {
        // A failed copy empties the text, so the old one is put back then.
        char previous[sizeof(text)];
        const bool kept = held < static_cast<int>(sizeof(previous));
        if (kept) memcpy(previous, Field_Text(account->Balance), held + 1);
        account->Balance = text;
        if (strcmp(Field_Text(account->Balance), text) != 0) {
            if (kept) account->Balance = previous;
            return false;
        }
    }
    if (stored != nullptr) *stored = Balance_Value(Field_Text(account->Balance));
    return true;
}

bool BankListClass::Open_Account(const char* name, const char* key, float value, float* stored) {
    if (key == nullptr || *key == '\0') return false;
    if (name == nullptr) name = "";
    // The account line separates fields by tabs and ends at CR LF, and a load
    // trims white space off each line: a name must hold none of the first
    // and must not be white space alone, or the line would lose a field. A
    // blank name becomes the key, and when the key is white space too, a
    // fixed stand-in.
    const size_t name_length = strlen(name);
    char* clean = static_cast<char*>(Mem_Alloc(name_length + 1));
    if (clean == nullptr) return false;
    for (size_t i = 0; i <= name_length; ++i) {
        const char c = name[i];
        clean[i] = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    }
    char balance[64];
    const int length = snprintf(balance, sizeof(balance), "%.0f", static_cast<double>(value));
    BankAccountClass* account = nullptr;
    if (length > 0 && length < static_cast<int>(sizeof(balance))) {
        const char* stored_name = !Is_Blank(clean) ? clean : !Is_Blank(key) ? key : NO_NAME;
        account = Append_Account(stored_name, key, balance, true);
    }
    Mem_Free(clean);
    if (account == nullptr) return false;
    if (stored != nullptr) *stored = Balance_Value(Field_Text(account->Balance));
    return true;
}

float BankListClass::Get_Balance(cPlayer* player) {
    return BankTellerClass(*this, Limit).Get_Balance(player);
}

void BankListClass::Show_Usage(cPlayer* player) {
    BankTellerClass(*this, Limit).Show_Usage(player);
}

void BankListClass::Show_Info(cPlayer* player) { BankTellerClass(*this, Limit).Show_Info(player); }

void BankListClass::Deposit(cPlayer* player, float amount) {
    BankTellerClass(*this, Limit).Deposit(player, amount);
}

void BankListClass::Withdraw(cPlayer* player, float amount) {
    BankTellerClass(*this, Limit).Withdraw(player, amount);
}

void BankListClass::Purge_Empty() {
    int kept = 0;
    for (int i = 0; i < Account_Count; ++i) {
        BankAccountClass* account = Accounts[i];
        if (Balance_Is_Zero(Field_Text(account->Balance))) {
            Pool.Delete_Account(account);
        } else {
            Accounts[kept++] = account;
        }
    }
    if (kept == Account_Count) return;
    Account_Count = kept;
    // Positions moved: the index is built anew.
    Index.Rebuild(Accounts, Account_Count);
}
