// One libpq connection in non-blocking pipeline mode, every wait bounded by
// a deadline on the monotonic clock (see socket_wait.h). The session never
// blocks: when a deadline passes, the caller decides what the unanswered
// work means, and either drains its answers later (Drain) or closes the
// session.
#pragma once

#include <stdint.h>

#include "host/string_class.h"
#include "postgresql/libpq_library.h"
#include "postgresql/notice_watch.h"

// The answer of Flush, Next_Result and Run.
enum PostgresWaitResult {
    POSTGRES_WAIT_DONE = 0,
    // The deadline passed first; the session is as it was, work unanswered.
    POSTGRES_WAIT_TIMED_OUT,
    // The connection is broken; Reason says why.
    POSTGRES_WAIT_BROKEN,
    // Run only: a statement failed (its SQLSTATE in Run's sqlstate); the
    // pipeline was synced and the session can go on.
    POSTGRES_WAIT_FAILED
};

// Receives a notice worth reporting (see notice_filter.h): its primary
// message on one line, valid during the call only.
typedef void (*PostgresNoticeFunction)(void* context, const char* message);

class PostgresSessionClass {
public:
    // Borrows pq, which must outlive the session.
    explicit PostgresSessionClass(LibpqClass* pq);
    ~PostgresSessionClass();  // Close()

    // Starts a connection with libpq's keyword/value arrays (null-terminated,
    // taken as they are), without waiting. False: closed, Reason says why.
    bool Start_Connect(const char* const* keywords, const char* const* values);
    // Drives a started connection until it is made or the clock reads until
    // (which may be now: then it only takes what has arrived). DONE when
    // connected, in non-blocking pipeline mode; TIMED_OUT while it is still
    // on its way (call again later); BROKEN when it failed: closed, Reason
    // says why.
    PostgresWaitResult Continue_Connect(int64_t until);
    // Connected and ready for statements.
    bool Is_Open() const { return Connection != nullptr && Connected; }
    // Started and neither made nor failed yet.
    bool Is_Connecting() const { return Connection != nullptr && !Connected; }
    // Abandons the connection, made or not (PQfinish); the server rolls
    // back whatever was not committed once it notices.
    void Close();
    // The backend's process id, 0 when closed.
    int Backend_Pid() const;
    // Why the last connect or wait failed: libpq's text whole, on one line
    // (see Append_One_Line); empty when nothing failed. Never holds the
    // connection string.
    const char* Reason() const { return Reason_Text; }

    // Queue one statement (parsed unnamed: nothing prepared outlives its
    // transaction, which a pooler needs) or the pipeline's sync point. False
    // when libpq refuses (broken).
    bool Queue_Sql(const char* sql, int count, const char* const* values, const int* lengths,
                   const int* formats, int result_format);
    bool Queue_Sync();

    // Sends everything queued and collects the results of count queued
    // statements and the sync after them. results (count entries, or null)
    // receives each statement's result, which the caller clears with
    // Clear_Results; entries stay null for statements that did not answer.
    // DONE when every statement succeeded; FAILED with the first failure's
    // SQLSTATE (5 characters and a NUL) in sqlstate; TIMED_OUT when the
    // pipeline did not complete in time (its answers are still owed: Drain
    // them before anything else, or close the session); BROKEN when the
    // connection failed, and the session must be closed (BROKEN keeps the
    // SQLSTATE of the error that ended the connection, when the server sent
    // one; sqlstate is empty otherwise). Never call it while Is_Owed.
    PostgresWaitResult Run(int count, PqResult** results, char* sqlstate, int64_t until);
    void Clear_Results(int count, PqResult** results);

    // Whether answers of a pipeline that timed out are still to come: no new
    // statement may be queued before they are drained.
    bool Is_Owed() const { return Owed_Syncs > 0; }
    // Reads and discards the owed answers until the clock reads until (which
    // may be now: then it only takes what has arrived). DONE when every
    // owed sync point has answered, TIMED_OUT while some are still to come,
    // BROKEN when the connection failed (Reason says why). *failed (may be
    // null) is set when a discarded answer was an error or a statement the
    // server skipped after one: an explicit transaction is then left
    // aborted and needs a ROLLBACK.
    PostgresWaitResult Drain(int64_t until, bool* failed);

    LibpqClass* Library() const { return Pq; }
    // How many warnings the server has sent on this session's connections
    // (see PostgresNoticeWatchClass); nothing of them is printed.
    unsigned Warning_Count() const { return Notices.Warning_Count(); }
    // The warnings the last statement of the last Run drew (a COMMIT's):
    // libpq parses a pipeline's next statement's messages only once the
    // previous result is taken, so none of an earlier statement's (an
    // operator's trigger's) are counted here.
    unsigned Last_Statement_Warnings() const {
        return Notices.Warning_Count() - Warnings_Before_Last;
    }

    // Where the notices of this session's connections go (null: dropped).
    // Never to standard error either way.
    void Set_Notice_Function(PostgresNoticeFunction function, void* context);

private:
    PostgresSessionClass(const PostgresSessionClass&);
    PostgresSessionClass& operator=(const PostgresSessionClass&);

    PostgresWaitResult Flush(int64_t until);
    // The next result (null between statements), waiting up to until.
    PostgresWaitResult Next_Result(int64_t until, PqResult** result);
    void Set_Reason(const char* text);
    void Set_Reason_From_Connection();
    static void Receive_Notice(void* session, const PqResult* notice);

    LibpqClass* Pq;
    PqConnection* Connection;
    bool Connected;
    // What the last PQconnectPoll asked to wait for.
    int Poll_Status;
    // Sync points queued whose answer has not been read yet.
    int Owed_Syncs;
    PostgresNoticeWatchClass Notices;
    unsigned Warnings_Before_Last;
    StringClass Reason_Text;
    PostgresNoticeFunction Notice_Function;
    void* Notice_Context;
};
