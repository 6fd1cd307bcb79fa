/*
 * Opens a libpq connection, sends statements over it in pipeline mode and collects their answers
 * without waiting past a given deadline. Start_Connect creates the connection and Continue_Connect
 * polls it until it can take statements. Statements and a closing sync point are then queued, and
 * Run sends them and reads the answers in the same order. Owed_Syncs ties these steps together:
 * queuing a sync point raises it, and reading that point's answer in Run or Drain lowers it. After
 * a timeout the count stays up, so Drain or Close must come before the next pipeline.
 */
#include "postgresql/postgres_session.h"

#include <string.h>

#include "postgresql/notice_filter.h"
#include "postgresql/refusal_text.h"
#include "postgresql/socket_wait.h"

PostgresSessionClass::PostgresSessionClass(LibpqClass* pq)
    : Pq(pq),
      Connection(nullptr),
      Connected(false),
      Poll_Status(LIBPQ_POLLING_WRITING),
      Owed_Syncs(0),
      Warnings_Before_Last(0),
      Notice_Function(nullptr),
      Notice_Context(nullptr) {}

void PostgresSessionClass::Set_Notice_Function(PostgresNoticeFunction function, void* context) {
    Notice_Function = function;
    Notice_Context = context;
}

// Static because libpq calls it through a plain function pointer, with the session as the untyped
// argument registered in Start_Connect. It runs inside the libpq calls that parse input. The
// notice stays libpq's property, so it is not cleared here.
void PostgresSessionClass::Receive_Notice(void* session, const PqResult* notice) {
    PostgresSessionClass* self = static_cast<PostgresSessionClass*>(session);
    LibpqClass* pq = self->Pq;
    // Counted whether or not it is reported: a warned COMMIT is no sure
    // success.
    self->Notices.Take(pq, notice);
    const char* severity = pq->PQresultErrorField(notice, LIBPQ_DIAG_SEVERITY_NONLOCALIZED);
    // Servers before 9.6 send only the translated one.
    if (severity == nullptr) severity = pq->PQresultErrorField(notice, LIBPQ_DIAG_SEVERITY);
    if (self->Notice_Function == nullptr ||
        !Is_Notice_Worth_Reporting(severity,
                                   pq->PQresultErrorField(notice, LIBPQ_DIAG_SQLSTATE)))
        return;
    const char* message = pq->PQresultErrorField(notice, LIBPQ_DIAG_MESSAGE_PRIMARY);
    if (message == nullptr) message = pq->PQresultErrorMessage(notice);
    if (message == nullptr) return;
    StringClass line;
    Append_One_Line(&line, message);
    self->Notice_Function(self->Notice_Context, line);
}

PostgresSessionClass::~PostgresSessionClass() { Close(); }

// Can be called repeatedly. Owed_Syncs is zeroed because the owed answers vanish with the
// connection; a leftover count would make Run refuse the first pipeline of the next one.
// Reason_Text is kept, so a failure path can set the reason and then close.
void PostgresSessionClass::Close() {
    if (Connection != nullptr) {
        Pq->PQfinish(Connection);
        Connection = nullptr;
    }
    Connected = false;
    Owed_Syncs = 0;
}

int PostgresSessionClass::Backend_Pid() const {
    return Connection != nullptr ? Pq->PQbackendPID(Connection) : 0;
}

// The old reason is emptied before text is read, so text must not point into Reason_Text.
void PostgresSessionClass::Set_Reason(const char* text) {
    // One line: libpq's messages end in a line feed and may hold several.
    Reason_Text.Free();
    Append_One_Line(&Reason_Text, text);
}

// Call this before Close: once Connection is null, only the fallback text is left to report.
void PostgresSessionClass::Set_Reason_From_Connection() {
    const char* message = Connection != nullptr ? Pq->PQerrorMessage(Connection) : nullptr;
    Set_Reason(message != nullptr && message[0] != '\0' ? message : "the connection broke");
}

bool PostgresSessionClass::Start_Connect(const char* const* keywords, const char* const* values) {
    Close();
    Reason_Text.Free();
    // The final 0 tells libpq not to expand a dbname value as a connection string.
    Connection = Pq->PQconnectStartParams(keywords, values, 0);
    if (Connection == nullptr) {
        Set_Reason("out of memory");
        return false;
    }
    // Before anything is read: libpq's default prints notices on stderr.
    Pq->PQsetNoticeReceiver(Connection, &Receive_Notice, this);
    // A failed start still returns a connection object, which holds the error text and must be
    // released with PQfinish; hence reason first, Close second.
    if (Pq->PQstatus(Connection) == LIBPQ_CONNECTION_BAD) {
        Set_Reason_From_Connection();
        Close();
        return false;
    }
    // As the manual says: wait for writing first, then as each poll asks.
    Poll_Status = LIBPQ_POLLING_WRITING;
    return true;
}

// Can be resumed: a timeout leaves both Connection and Poll_Status in place, so the next call
// waits for what the last poll asked.
PostgresWaitResult PostgresSessionClass::Continue_Connect(int64_t until) {
    if (Is_Open()) return POSTGRES_WAIT_DONE;
    if (Connection == nullptr) {
        Set_Reason("not connected");
        return POSTGRES_WAIT_BROKEN;
    }
    while (Poll_Status != LIBPQ_POLLING_OK) {
        if (Poll_Status == LIBPQ_POLLING_FAILED) {
            Set_Reason_From_Connection();
            Close();
            return POSTGRES_WAIT_BROKEN;
        }
        // The socket is fetched anew each round, since libpq may switch to another one while
        // connecting, for instance when it tries the next address.
        int ready =
            Wait_For_Socket(Pq->PQsocket(Connection), Poll_Status == LIBPQ_POLLING_WRITING, until);
        // A socket that cannot be waited on is left to PQconnectPoll to
        // report, but never past the deadline.
        if (ready == 0 || (ready < 0 && Monotonic_Milliseconds() >= until))
            return POSTGRES_WAIT_TIMED_OUT;
        Poll_Status = Pq->PQconnectPoll(Connection);
    }
    // The two calls report success differently: PQsetnonblocking with 0, PQenterPipelineMode with
    // 1.
    if (Pq->PQsetnonblocking(Connection, 1) != 0 || Pq->PQenterPipelineMode(Connection) != 1) {
        Set_Reason_From_Connection();
        Close();
        return POSTGRES_WAIT_BROKEN;
    }
    Connected = true;
    return POSTGRES_WAIT_DONE;
}

// The null argument leaves parameter types to the server. Statements are not counted here, so the
// count given to Run must match the number queued before the sync point.
bool PostgresSessionClass::Queue_Sql(const char* sql, int count, const char* const* values,
                                     const int* lengths, const int* formats, int result_format) {
    return Is_Open() && Pq->PQsendQueryParams(Connection, sql, count, nullptr, values, lengths,
                                              formats, result_format) == 1;
}

bool PostgresSessionClass::Queue_Sync() {
    if (!Is_Open() || Pq->PQpipelineSync(Connection) != 1) return false;
    ++Owed_Syncs;
    return true;
}

// PQflush gives 0 when all is sent, 1 when some is left and -1 on failure. After a timeout the
// unsent rest stays in libpq's buffer, and Drain's own Flush carries on with it.
PostgresWaitResult PostgresSessionClass::Flush(int64_t until) {
    for (;;) {
        int left = Pq->PQflush(Connection);
        if (left == 0) return POSTGRES_WAIT_DONE;
        if (left < 0) {
            Set_Reason_From_Connection();
            return POSTGRES_WAIT_BROKEN;
        }
        int ready = Wait_For_Socket(Pq->PQsocket(Connection), true, until);
        if (ready == 0) return POSTGRES_WAIT_TIMED_OUT;
        if (ready < 0) {
            Set_Reason("the connection's socket cannot be waited on");
            return POSTGRES_WAIT_BROKEN;
        }
        // Reading what arrived keeps the server from stalling on its output.
        if (Pq->PQconsumeInput(Connection) == 0) {
            Set_Reason_From_Connection();
            return POSTGRES_WAIT_BROKEN;
        }
    }
}

PostgresWaitResult PostgresSessionClass::Next_Result(int64_t until, PqResult** result) {
    for (;;) {
        // Buffered input is checked before the socket: one read may bring several results, and
        // waiting first could time out on an answer already in memory. PQgetResult would block
        // while libpq is busy, so it is called only when it is not. A non-null result belongs to
        // the caller.
        if (Pq->PQisBusy(Connection) == 0) {
            *result = Pq->PQgetResult(Connection);
            return POSTGRES_WAIT_DONE;
        }
        int ready = Wait_For_Socket(Pq->PQsocket(Connection), false, until);
        if (ready == 0) return POSTGRES_WAIT_TIMED_OUT;
        if (ready < 0) {
            Set_Reason("the connection's socket cannot be waited on");
            return POSTGRES_WAIT_BROKEN;
        }
        if (Pq->PQconsumeInput(Connection) == 0) {
            Set_Reason_From_Connection();
            return POSTGRES_WAIT_BROKEN;
        }
    }
}

void PostgresSessionClass::Clear_Results(int count, PqResult** results) {
    if (results == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (results[i] != nullptr) Pq->PQclear(results[i]);
        results[i] = nullptr;
    }
}

// The sqlstate buffer needs at least 6 characters. On a timeout, results already stored remain the
// caller's to clear.
PostgresWaitResult PostgresSessionClass::Run(int count, PqResult** results, char* sqlstate,
                                             int64_t until) {
    if (results != nullptr)
        for (int i = 0; i < count; ++i) results[i] = nullptr;
    sqlstate[0] = '\0';
    if (!Is_Open()) {
        Set_Reason("not connected");
        return POSTGRES_WAIT_BROKEN;
    }
    // Exactly one sync point must be outstanding. With 0 nothing would end the answers; with 2,
    // say after a timed-out Run and a fresh Queue_Sync, the older pipeline's answers would come
    // first.
    if (Owed_Syncs != 1) {
        // Answers of an earlier pipeline would be taken for these.
        Set_Reason("the database's answers lost their order");
        return POSTGRES_WAIT_BROKEN;
    }
    PostgresWaitResult sent = Flush(until);
    if (sent != POSTGRES_WAIT_DONE) return sent;

    bool failed = false;
    // Each statement answers with its results and then a null; the sync
    // point answers last.
    Warnings_Before_Last = Notices.Warning_Count();
    for (int i = 0; i <= count; ++i) {
        // With count 2, rounds 0 and 1 read the statements and round 2 the sync point, so the
        // snapshot is retaken at round 1. If 3 warnings were counted before and each statement
        // draws one, it holds 4, the total reaches 5 and Last_Statement_Warnings gives 1.
        if (i == count - 1) Warnings_Before_Last = Notices.Warning_Count();
        for (;;) {
            PqResult* result = nullptr;
            PostgresWaitResult waited = Next_Result(until, &result);
            if (waited != POSTGRES_WAIT_DONE) return waited;
            if (result == nullptr) {
                if (i == count) {
                    // Nothing follows a sync point but another statement.
                    Set_Reason("the database's answers lost their order");
                    return POSTGRES_WAIT_BROKEN;
                }
                break;
            }
            int status = Pq->PQresultStatus(result);
            // Lowered ahead of the branches below, so a sync point that arrives too early is
            // counted as answered too.
            if (status == LIBPQ_PIPELINE_SYNC) --Owed_Syncs;
            if (i == count) {
                Pq->PQclear(result);
                if (status != LIBPQ_PIPELINE_SYNC) {
                    Set_Reason_From_Connection();
                    return POSTGRES_WAIT_BROKEN;
                }
                // A failed statement is reported only here, once the sync point is read:
                // Owed_Syncs is then back to 0 and another pipeline can be queued.
                return failed ? POSTGRES_WAIT_FAILED : POSTGRES_WAIT_DONE;
            }
            if (status == LIBPQ_PIPELINE_SYNC) {
                // A sync before every statement answered: the stream is off.
                Pq->PQclear(result);
                Set_Reason("the database's answers lost their order");
                return POSTGRES_WAIT_BROKEN;
            }
            // Only the first error is recorded. If the first of three statements fails with 23505,
            // the other two answer as aborted, and sqlstate and the reason keep describing the
            // first.
            if (status != LIBPQ_COMMAND_OK && status != LIBPQ_TUPLES_OK &&
                status != LIBPQ_PIPELINE_ABORTED && !failed) {
                failed = true;
                const char* state = Pq->PQresultErrorField(result, LIBPQ_DIAG_SQLSTATE);
                if (state != nullptr) {
                    // strncpy adds no terminator when it copies all 5 characters, so the next line
                    // writes it.
                    strncpy(sqlstate, state, 5);
                    sqlstate[5] = '\0';
                }
                const char* message = Pq->PQresultErrorMessage(result);
                Set_Reason(message != nullptr && message[0] != '\0' ? message
                                                                    : "a statement failed");
                // On a dead connection no sync point will follow, so reading stops here.
                if (Pq->PQstatus(Connection) == LIBPQ_CONNECTION_BAD) {
                    Pq->PQclear(result);
                    return POSTGRES_WAIT_BROKEN;
                }
            }
            if (results != nullptr && results[i] == nullptr)
                results[i] = result;
            else
                Pq->PQclear(result);
        }
    }
    return POSTGRES_WAIT_BROKEN;  // not reached: the sync point returns
}

// With nothing owed, this only flushes and returns DONE.
PostgresWaitResult PostgresSessionClass::Drain(int64_t until, bool* failed) {
    if (!Is_Open()) {
        Set_Reason("not connected");
        return POSTGRES_WAIT_BROKEN;
    }
    // What was queued may still sit in libpq's buffer: it goes out first.
    PostgresWaitResult sent = Flush(until);
    if (sent != POSTGRES_WAIT_DONE) return sent;
    // Counts sync points, not statements, so it can pick up wherever a timed-out Run stopped
    // reading.
    while (Owed_Syncs > 0) {
        PqResult* result = nullptr;
        PostgresWaitResult waited = Next_Result(until, &result);
        if (waited != POSTGRES_WAIT_DONE) return waited;
        // Null between one statement's answers and the next's.
        if (result == nullptr) continue;
        int status = Pq->PQresultStatus(result);
        Pq->PQclear(result);
        if (status == LIBPQ_PIPELINE_SYNC) {
            --Owed_Syncs;
        } else if (status != LIBPQ_COMMAND_OK && status != LIBPQ_TUPLES_OK) {
            // Never reset to false here, so the caller initialises it and it can gather over
            // several calls. Aborted answers count as well, unlike in Run, because Run may have
            // read the error itself before its deadline passed.
            if (failed != nullptr) *failed = true;
            if (Pq->PQstatus(Connection) == LIBPQ_CONNECTION_BAD) {
                Set_Reason_From_Connection();
                return POSTGRES_WAIT_BROKEN;
            }
        }
    }
    return POSTGRES_WAIT_DONE;
}
