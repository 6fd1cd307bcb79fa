/*
 * Runs a list of COPY statements and hands their rows to one callback, with a connection and a
 * thread for each statement when enough connections join the snapshot, and in list order over the
 * caller's connection otherwise. The caller's thread reads the first statement itself. A shared
 * stop flag ends the other reads early, and errors are kept per statement until all threads have
 * joined.
 */
#include "admin/database/copy_out_together.h"

#include <atomic>
#include <memory>
#include <thread>

#include "admin/database/database_copy.h"
#include "admin/database/shared_snapshot.h"

namespace admin {

bool Copy_Out_Together(
    DatabaseLink& link, const std::string& directory, const std::vector<std::string>& statements,
    const std::function<bool(size_t statement, const char* row, size_t size)>& on_row,
    std::string* error) {
    const size_t count = statements.size();
    std::vector<std::unique_ptr<DatabaseLink>> links;
    if (count > 1) {
        std::string snapshot;
        if (!Export_Snapshot(link, &snapshot, error)) return false;
        for (size_t i = 1; i < count; ++i) {
            links.emplace_back(new DatabaseLink);
            if (!Join_Snapshot(link, directory, snapshot, links.back().get())) {
                links.clear();
                break;
            }
        }
    }
    // Joining is all or nothing: with three statements, a failed join leaves 0 links, and 0 + 1 is
    // not 3. A single statement needs no link and passes on to receive(0).
    if (links.size() + 1 != count) {
        for (size_t i = 0; i < count; ++i) {
            const bool read = Copy_Out(
                link, statements[i].c_str(),
                [&](const char* row, size_t size) { return on_row(i, row, size); }, error);
            if (!read) return false;
        }
        return true;
    }
    // One statement's trouble stops the others at their next row.
    std::atomic<bool> stopped(false);
    std::vector<std::string> errors(count);
    // One char per statement, not vector<bool>, whose packed bits would make threads writing
    // neighbouring elements race.
    std::vector<char> read(count, 0);
    const auto receive = [&](size_t i) {
        DatabaseLink& over = i == 0 ? link : *links[i - 1];
        read[i] = Copy_Out(
            over, statements[i].c_str(),
            [&](const char* row, size_t size) {
                if (stopped.load(std::memory_order_relaxed)) return false;
                if (on_row(i, row, size)) return true;
                stopped = true;
                return false;
            },
            &errors[i]);
        if (!read[i]) stopped = true;
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i) threads.emplace_back(receive, i);
    receive(0);
    for (std::thread& thread : threads) thread.join();
    for (std::unique_ptr<DatabaseLink>& other : links) other->Rollback();
    // Reached only after the joins, so no thread still writes to errors or read. The lowest failed
    // index with a text wins.
    for (size_t i = 0; i < count; ++i) {
        // The first failure of its own, not a stop that another's caused.
        if (!read[i] && !errors[i].empty()) {
            *error = errors[i];
            return false;
        }
    }
    // Reads that failed without a text of their own, as when on_row answered false, still fail the
    // whole call.
    for (size_t i = 0; i < count; ++i) {
        if (!read[i]) return false;
    }
    return true;
}

}  // namespace admin
