/*
 * Moves rows in bulk over a DatabaseLink with libpq's COPY protocol. Each direction starts its
 * statement through Run, checks that the server has entered the expected COPY state, and then
 * passes data between the connection and the caller's callback. After the data ends, the
 * statement's results are read until none is left, since libpq takes no new command on the
 * connection before that.
 */
#include "admin/database/database_copy.h"

namespace admin {

namespace {

// The results that follow a COPY's end; the first failure's message.
bool Finish_Results(DatabaseLink& link, std::string* error, std::string* sqlstate = nullptr) {
    LibpqClass& pq = link.Library();
    bool ok = true;
    for (;;) {
        // The loop goes on past a failed result, because only a null from PQgetResult leaves the
        // connection ready for the next statement.
        SqlResult result(&pq, pq.PQgetResult(link.Connection()));
        if (result.Raw() == nullptr) break;
        if (!result.Ok() && ok) {
            ok = false;
            *error = result.Error();
            if (sqlstate != nullptr) *sqlstate = result.Sqlstate();
        }
    }
    return ok;
}

}  // namespace

bool Copy_In(DatabaseLink& link, const char* copy_sql,
             const std::function<bool(std::string* block)>& next_block, std::string* error,
             std::string* sqlstate) {
    LibpqClass& pq = link.Library();
    SqlResult started = link.Run(copy_sql);
    if (started.Raw() == nullptr || pq.PQresultStatus(started.Raw()) != LIBPQ_COPY_IN) {
        *error = started.Raw() != nullptr ? started.Error() : link.Connection_Error();
        if (sqlstate != nullptr && started.Raw() != nullptr) *sqlstate = started.Sqlstate();
        // A statement that succeeds without being a COPY FROM STDIN has an empty Error(), so this
        // text stands in for it.
        if (error->empty()) *error = "the database did not take the rows";
        return false;
    }
    std::string block;
    bool sent = true;
    while (next_block(&block)) {
        // An empty block is skipped and does not end the transfer; only a false answer from
        // next_block does.
        if (block.empty()) continue;
        if (pq.PQputCopyData(link.Connection(), block.data(), static_cast<int>(block.size())) !=
            1) {
            sent = false;
            break;
        }
    }
    if (!sent) {
        *error = link.Connection_Error();
        // A message in place of null makes the server fail the COPY, so the blocks already sent
        // are not kept as a partial load.
        pq.PQputCopyEnd(link.Connection(), "bank-admin could not send every row");
        // The first failed result, if there is one, replaces the connection's message in *error.
        Finish_Results(link, error, sqlstate);
        return false;
    }
    if (pq.PQputCopyEnd(link.Connection(), nullptr) != 1) {
        *error = link.Connection_Error();
        return false;
    }
    // A row the server rejects is reported here, even when PQputCopyData took each block.
    return Finish_Results(link, error, sqlstate);
}

bool Copy_Out(DatabaseLink& link, const char* copy_sql,
              const std::function<bool(const char* row, size_t size)>& on_row, std::string* error) {
    LibpqClass& pq = link.Library();
    SqlResult started = link.Run(copy_sql);
    if (started.Raw() == nullptr || pq.PQresultStatus(started.Raw()) != LIBPQ_COPY_OUT) {
        *error = started.Raw() != nullptr ? started.Error() : link.Connection_Error();
        if (error->empty()) *error = "the database did not send the rows";
        return false;
    }
    bool wanted = true;
    for (;;) {
        char* row = nullptr;
        const int size = pq.PQgetCopyData(link.Connection(), &row, 0);
        if (size < 0) break;  // -1: done; -2: failed, said by the result
        // After a refusal the remaining rows are still fetched and freed, but on_row is not called
        // again; this drains the COPY so that the connection can be used afterwards.
        if (wanted && !on_row(row, static_cast<size_t>(size))) wanted = false;
        pq.PQfreemem(row);
    }
    // Kept apart from *error, which may already hold the message on_row set.
    std::string failure;
    const bool finished = Finish_Results(link, &failure);
    if (!wanted) return false;
    if (!finished) {
        *error = failure.empty() ? link.Connection_Error() : failure;
        return false;
    }
    return true;
}

}  // namespace admin
