// The database store as the bank's own settings choose it at load.
#pragma once

class BankSettingsClass;
class SharedStoreClass;

// The PostgreSQL store for settings (MirtBankDatabase, MirtBankDatabaseTimeout),
// this server known by its data directory (as the host gives it, ending in a
// separator), its unknown outcomes appended to "mirt_bank.unsettled" there,
// and its reports as console lines. A store that cannot work (no libpq, a
// connection string it cannot read) is still made: it said why on the
// console and is never available. The bank schema is created (or an older
// one upgraded) here when the database holds none, waiting a few seconds at
// most (PostgresStoreClass::Prepare_Schema). Null only when memory runs out.
SharedStoreClass* Open_Database_Store(const BankSettingsClass& settings, const char* directory);
