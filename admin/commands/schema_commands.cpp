// init and upgrade: the bank schema made or brought to this build's version
// in the database, off every game's deadline, under the schema lock taken
// exclusive (the statements are the store's own, postgresql/postgres_schema.h).
#include "admin/commands/commands.h"
#include "admin/database/database_link.h"
#include "admin/exit_status.h"
#include "postgresql/postgres_schema.h"

namespace admin {

namespace {

// Opens the link and reads the version; false after saying why.
bool Open_And_Read(Context& context, DatabaseLink* link, int* version, int* status) {
    std::string error;
    context.progress.Finish();
    if (!link->Open(context.directory, context.settings, &error) ||
        !link->Schema_Version(version, &error)) {
        context.Fail(error);
        *status = EXIT_UNREACHABLE;
        return false;
    }
    if (*version > POSTGRES_SCHEMA_VERSION) {
        context.Fail("the database holds a bank schema of version " + std::to_string(*version) +
                     ", which this build does not know; nothing was changed");
        *status = EXIT_UNREACHABLE;
        return false;
    }
    return true;
}

int Prepare(Context& context, DatabaseLink& link, const std::string& done) {
    std::string error;
    if (!link.Prepare_Schema(&error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    context.out << done << "\n";
    return EXIT_DONE;
}

const std::string CURRENT = std::to_string(POSTGRES_SCHEMA_VERSION);

}  // namespace

int Init_Command(Context& context) {
    DatabaseLink link;
    int version = 0;
    int status = EXIT_DONE;
    if (!Open_And_Read(context, &link, &version, &status)) return status;
    if (version == POSTGRES_SCHEMA_VERSION) {
        context.out << "the bank schema is at version " << CURRENT << " already; nothing was changed\n";
        return EXIT_DONE;
    }
    if (version > 0) {
        context.Fail("the database holds a bank schema of version " + std::to_string(version) +
                     "; bank-admin upgrade brings it to version " + CURRENT);
        return EXIT_REFUSED;
    }
    return Prepare(context, link, "created the bank schema (version " + CURRENT + ")");
}

int Upgrade_Command(Context& context) {
    DatabaseLink link;
    int version = 0;
    int status = EXIT_DONE;
    if (!Open_And_Read(context, &link, &version, &status)) return status;
    if (version == POSTGRES_SCHEMA_VERSION) {
        context.out << "the bank schema is at version " << CURRENT << " already; nothing was changed\n";
        return EXIT_DONE;
    }
    if (version == 0) {
        context.Fail("the database holds no bank schema; bank-admin init creates it");
        return EXIT_REFUSED;
    }
    return Prepare(context, link,
                   "upgraded the bank schema from version " + std::to_string(version) +
                       " to version " + CURRENT);
}

}  // namespace admin
