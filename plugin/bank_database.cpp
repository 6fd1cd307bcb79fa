#include "plugin/bank_database.h"

#include "host/string_class.h"
#include "ledger/bank_names.h"
#include "ledger/bank_settings.h"
#include "plugin/console_report.h"
#include "postgresql/postgres_store.h"

SharedStoreClass* Open_Database_Store(const BankSettingsClass& settings, const char* directory) {
    // The data directory names this server in the audit rows and the list of
    // the accounts it emptied.
    const char* server = directory != nullptr && *directory != '\0' ? directory : ".";
    StringClass unsettled;
    if (unsettled.Format("%s%s", directory != nullptr ? directory : "", BANK_UNSETTLED_FILE) < 0) {
        return nullptr;
    }
    const BankReportClass report = Console_Report();
    PostgresStoreClass* store =
        new PostgresStoreClass(settings.Database, server, unsettled, settings.Database_Timeout,
                               report.Get_Function(), report.Get_Context());
    // The game has not started: the schema is made here, if anywhere, and
    // never on a player's command.
    store->Prepare_Schema();
    return store;
}
