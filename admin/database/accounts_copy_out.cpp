#include "admin/database/accounts_copy_out.h"

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "admin/database/database_copy.h"
#include "postgresql/postgres_read_sql.h"

namespace admin {

namespace {

std::string Range_Sql(const char* columns, const std::string& condition) {
    return std::string(POSTGRES_ACCOUNTS_COPY_HEAD_SQL) + columns +
           POSTGRES_ACCOUNTS_COPY_FROM_SQL + condition + POSTGRES_ACCOUNTS_COPY_TAIL_SQL;
}

// One range's COPY stream, received on one thread and taken on another in
// blocks of about BLOCK bytes (a lock a block, not a row).
class CopyPipe {
public:
    static constexpr size_t BLOCK = 1 << 18;

    // On the receiving thread: the whole COPY, then the end.
    void Receive(DatabaseLink& link, const std::string& sql) {
        std::string gathered;
        const bool read = Copy_Out(
            link, sql.c_str(),
            [&](const char* piece, size_t size) {
                gathered.append(piece, size);
                if (gathered.size() >= BLOCK) return Push(&gathered);
                return true;
            },
            &error_);
        std::lock_guard<std::mutex> hold(lock_);
        if (!gathered.empty()) blocks_.push_back(std::move(gathered));
        // A stop asked for is not the database's failure.
        read_ = read || stopped_;
        if (!read && stopped_) error_.clear();
        ended_ = true;
        ready_.notify_one();
    }

    // On the taking thread: the next block, waiting for it; false once the
    // stream has ended and every block was taken.
    bool Next(std::string* block) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return !blocks_.empty() || ended_; });
        if (blocks_.empty()) return false;
        *block = std::move(blocks_.front());
        blocks_.pop_front();
        return true;
    }

    void Stop() {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }

    // After the receiving thread ended: false with *error when the COPY failed.
    bool Received(std::string* error) const {
        if (read_) return true;
        *error = error_.empty() ? "the database did not send every row" : error_;
        return false;
    }

private:
    // False once the taker has stopped: the COPY then ends early.
    bool Push(std::string* gathered) {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopped_) return false;
        blocks_.push_back(std::move(*gathered));
        gathered->clear();
        gathered->reserve(BLOCK + 4096);
        ready_.notify_one();
        return true;
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> blocks_;
    std::string error_;
    bool ended_ = false;
    bool stopped_ = false;
    bool read_ = false;
};

// Hands every piece of each range's COPY stream (range 0, then range 1 when
// read in two) to on_piece, which answers false to stop. *ranges: how many
// ranges were handed (each a whole binary COPY stream).
bool Copy_Accounts_Out(
    DatabaseLink& link, const std::string& directory, const char* columns,
    const std::function<bool(int range, const char* piece, size_t size)>& on_piece, int* ranges,
    std::string* error) {
    *ranges = 1;
    const auto whole = [&] {
        return Copy_Out(
            link, Range_Sql(columns, "").c_str(),
            [&](const char* piece, size_t size) { return on_piece(0, piece, size); }, error);
    };
    SqlResult span = link.Run(POSTGRES_ACCOUNTS_ID_SPAN_SQL);
    if (!span.Ok()) {
        *error = span.Raw() != nullptr ? span.Error() : link.Connection_Error();
        return false;
    }
    if (span.Rows() != 1 || span.Is_Null(0, 0)) return whole();
    const int64_t low = span.Int8(0, 0);
    const int64_t high = span.Int8(0, 1);
    // In unsigned arithmetic: ids may be anywhere in a bigint's range.
    const uint64_t width = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (high < low || width < static_cast<uint64_t>(SPLIT_COPY_FLOOR)) return whole();
    std::string snapshot;
    if (!Export_Snapshot(link, &snapshot, error)) return false;
    DatabaseLink upper_link;
    if (!Join_Snapshot(link, directory, snapshot, &upper_link)) return whole();
    // Numbers the program computed from the database's own ids.
    const int64_t middle = static_cast<int64_t>(static_cast<uint64_t>(low) + width / 2);
    const std::string lower_sql =
        Range_Sql(columns, POSTGRES_ACCOUNTS_ID_AT_MOST_SQL + std::to_string(middle));
    const std::string upper_sql =
        Range_Sql(columns, POSTGRES_ACCOUNTS_ID_ABOVE_SQL + std::to_string(middle));
    // Both ranges are received on threads of their own, in blocks, so this
    // thread only decodes: the lower range as it comes, then the upper one,
    // which meanwhile gathers whatever arrives.
    CopyPipe lower_pipe;
    CopyPipe upper_pipe;
    std::thread lower([&] { lower_pipe.Receive(link, lower_sql); });
    std::thread upper([&] { upper_pipe.Receive(upper_link, upper_sql); });
    bool handed = true;
    for (int range = 0; range < 2 && handed; ++range) {
        CopyPipe& pipe = range == 0 ? lower_pipe : upper_pipe;
        std::string block;
        while (pipe.Next(&block)) {
            if (!on_piece(range, block.data(), block.size())) {
                handed = false;
                break;
            }
        }
    }
    // Nothing more is wanted: the receivers stop at their next piece.
    lower_pipe.Stop();
    upper_pipe.Stop();
    lower.join();
    upper.join();
    upper_link.Rollback();
    if (!handed) return false;
    for (CopyPipe* pipe : {&lower_pipe, &upper_pipe}) {
        if (!pipe->Received(error)) return false;
    }
    *ranges = 2;
    return true;
}

}  // namespace

bool Copy_Accounts_Rows(DatabaseLink& link, const std::string& directory, const char* columns,
                        int column_count, const BinaryCopyReader::RowHandler& on_row,
                        std::string* error) {
    // Each id range read is a COPY stream of its own.
    BinaryCopyReader lower(column_count, on_row);
    BinaryCopyReader upper(column_count, on_row);
    // A fault of a stream itself (not of a row, which says its own).
    std::string fault;
    int ranges = 0;
    bool read = Copy_Accounts_Out(
        link, directory, columns,
        [&](int range, const char* piece, size_t size) {
            return (range == 0 ? lower : upper).Feed(piece, size, &fault);
        },
        &ranges, error);
    if (read && (!lower.Finish(&fault) || (ranges == 2 && !upper.Finish(&fault)))) read = false;
    if (!fault.empty()) *error = "the accounts cannot be read: " + fault;
    return read;
}

}  // namespace admin
