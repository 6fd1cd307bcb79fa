// Where the balances are kept, as the transaction rules (BankTellerClass) see
// it. The rules decide what is refused, paged and moved; a store only finds,
// sets and opens accounts, so a second store can sit under the same rules.
#pragma once

class BankBalanceStoreClass {
public:
    virtual ~BankBalanceStoreClass() {}

    // Looks up the account held under key, ignoring ASCII case; with several,
    // the first one. True with *balance set to its balance as a number; false,
    // *balance untouched, when there is none.
    virtual bool Find_Balance(const char* key, float* balance) = 0;

    // Sets the balance of key's account to value in whole credits ("%.0f").
    // True with *stored set to the balance read back. False when there is no
    // such account or the new text cannot be stored; the balance is unchanged.
    virtual bool Store_Balance(const char* key, float value, float* stored) = 0;

    // Opens a new account for name and key holding value in whole credits.
    // True with *stored set to the balance read back. False when the account
    // cannot be opened (no memory); then no account exists afterwards.
    virtual bool Open_Account(const char* name, const char* key, float value, float* stored) = 0;
};
