// A store that several servers share (a database): the bank neither loads
// nor saves it, and at the end of a game it clears away the accounts this
// server emptied. The bank owns the one it is given and deletes it at unload,
// which closes it.
#pragma once

#include "ledger/bank_store.h"

class DirectoryIdentityClass;

class SharedStoreClass : public BankStoreClass {
public:
    // Deletes the accounts this server brought to 0 since the last call and
    // that still hold 0 (another server may have paid into one since).
    // BANK_STORE_DONE, or BANK_STORE_FAILED with them kept for the next call.
    // Not inside a transaction.
    virtual BankStoreResult Delete_Emptied_Accounts() = 0;

    // The data directory's identity (ledger/directory_identity.h), handed in
    // by the bank once it holds the directory's lock and has read or made
    // it, before any command; the store names this server by it. A store
    // that needs it serves nothing before it is set.
    virtual void Set_Directory_Identity(const DirectoryIdentityClass& identity) { (void)identity; }

    // Whether the bank may make a new identity for a directory that has no
    // identity file: false when what the store keeps in the directory was
    // written under an identity (one made now would be another server's).
    virtual bool May_Make_Directory_Identity() const { return true; }

    // A player's command starts and ends: a store whose calls wait on a
    // network may share one deadline across the command's calls.
    virtual void Start_Command() {}
    virtual void End_Command() {}
    // At a host event, outside any command: a store that reconnects by
    // itself may move an attempt on, without waiting.
    virtual void Advance() {}
};
