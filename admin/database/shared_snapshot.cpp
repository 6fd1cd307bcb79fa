#include "admin/database/shared_snapshot.h"

namespace admin {

namespace {

// A snapshot's name as the database gives it (hex digits and dashes), so it
// can stand in the statement that takes it, which has no parameters.
bool Is_Snapshot_Name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex && c != '-') return false;
    }
    return true;
}

}  // namespace

bool Export_Snapshot(DatabaseLink& link, std::string* snapshot, std::string* error) {
    SqlResult exported = link.Run(POSTGRES_EXPORT_SNAPSHOT_SQL);
    *snapshot = exported.Ok() && exported.Rows() == 1 ? exported.Bytes(0, 0) : "";
    if (Is_Snapshot_Name(*snapshot)) return true;
    snapshot->clear();
    link.Rollback();
    return link.Execute(READ_ONLY_SNAPSHOT_SQL, {}, error);
}

bool Join_Snapshot(DatabaseLink& link, const std::string& directory, const std::string& snapshot,
                   DatabaseLink* other) {
    if (snapshot.empty()) return false;
    std::string ignored;
    return other->Open(directory, link.Settings(), &ignored) &&
           other->Execute(READ_ONLY_SNAPSHOT_SQL, {}, &ignored) &&
           other->Execute(
               (POSTGRES_TAKE_SNAPSHOT_HEAD_SQL + snapshot + POSTGRES_TAKE_SNAPSHOT_TAIL_SQL)
                   .c_str(),
               {}, &ignored);
}

}  // namespace admin
