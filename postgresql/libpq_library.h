// The PostgreSQL client library (libpq), loaded at run time so that the
// module loads and runs the file store on a machine without it.
//
// The few libpq types and constants the store needs are declared here rather
// than taken from libpq-fe.h, which the Windows build does not have; a test
// compares them with the real header where it exists. When libpq-fe.h was
// included first, its own types are used, so the function pointer types can
// be compared exactly.
#pragma once

// One option of a parsed connection string, as libpq lays it out.
struct LibpqOptionFields {
    char* keyword;
    char* envvar;
    char* compiled;
    char* val;
    char* label;
    char* dispchar;
    int dispsize;
};

#if defined(LIBPQ_FE_H)
typedef PQconninfoOption PqConninfoOption;
typedef PGconn PqConnection;
typedef PGresult PqResult;
typedef ConnStatusType PqConnectionStatus;
typedef PostgresPollingStatusType PqPollingStatus;
typedef ExecStatusType PqExecStatus;
typedef PGTransactionStatusType PqTransactionStatus;
typedef Oid PqOid;
typedef PQnoticeReceiver PqNoticeReceiver;
#else
typedef LibpqOptionFields PqConninfoOption;
struct pg_conn;
struct pg_result;
typedef struct pg_conn PqConnection;
typedef struct pg_result PqResult;
// Enums are passed as int by the C ABI of every platform this builds for.
typedef int PqConnectionStatus;
typedef int PqPollingStatus;
typedef int PqExecStatus;
typedef int PqTransactionStatus;
typedef unsigned int PqOid;
typedef void (*PqNoticeReceiver)(void* arg, const PqResult* res);
#endif

// ConnStatusType
enum { LIBPQ_CONNECTION_OK = 0, LIBPQ_CONNECTION_BAD = 1 };
// PostgresPollingStatusType
enum {
    LIBPQ_POLLING_FAILED = 0,
    LIBPQ_POLLING_READING = 1,
    LIBPQ_POLLING_WRITING = 2,
    LIBPQ_POLLING_OK = 3
};
// ExecStatusType
enum {
    LIBPQ_EMPTY_QUERY = 0,
    LIBPQ_COMMAND_OK = 1,
    LIBPQ_TUPLES_OK = 2,
    LIBPQ_COPY_OUT = 3,
    LIBPQ_COPY_IN = 4,
    LIBPQ_BAD_RESPONSE = 5,
    LIBPQ_NONFATAL_ERROR = 6,
    LIBPQ_FATAL_ERROR = 7,
    LIBPQ_SINGLE_TUPLE = 9,
    LIBPQ_PIPELINE_SYNC = 10,
    LIBPQ_PIPELINE_ABORTED = 11
};
// PGTransactionStatusType
enum {
    LIBPQ_TRANS_IDLE = 0,
    LIBPQ_TRANS_ACTIVE = 1,
    LIBPQ_TRANS_INTRANS = 2,
    LIBPQ_TRANS_INERROR = 3
};
// Field codes of PQresultErrorField: the SQLSTATE, the severity (in the
// server's language, and never translated) and the primary message.
enum {
    LIBPQ_DIAG_SQLSTATE = 'C',
    LIBPQ_DIAG_SEVERITY = 'S',
    LIBPQ_DIAG_SEVERITY_NONLOCALIZED = 'V',
    LIBPQ_DIAG_MESSAGE_PRIMARY = 'M'
};

typedef PqConnection* (*PqConnectStartParamsFunction)(const char* const* keywords,
                                                      const char* const* values, int expand_dbname);
typedef PqPollingStatus (*PqConnectPollFunction)(PqConnection* conn);
typedef void (*PqFinishFunction)(PqConnection* conn);
typedef PqConnectionStatus (*PqStatusFunction)(const PqConnection* conn);
typedef PqTransactionStatus (*PqTransactionStatusFunction)(const PqConnection* conn);
typedef char* (*PqErrorMessageFunction)(const PqConnection* conn);
typedef int (*PqSocketFunction)(const PqConnection* conn);
typedef int (*PqBackendPidFunction)(const PqConnection* conn);
typedef int (*PqSetNonblockingFunction)(PqConnection* conn, int arg);
typedef int (*PqFlushFunction)(PqConnection* conn);
typedef int (*PqConsumeInputFunction)(PqConnection* conn);
typedef int (*PqIsBusyFunction)(PqConnection* conn);
typedef PqResult* (*PqGetResultFunction)(PqConnection* conn);
typedef int (*PqEnterPipelineModeFunction)(PqConnection* conn);
typedef int (*PqPipelineSyncFunction)(PqConnection* conn);
typedef int (*PqSendQueryParamsFunction)(PqConnection* conn, const char* command, int nParams,
                                         const PqOid* paramTypes, const char* const* paramValues,
                                         const int* paramLengths, const int* paramFormats,
                                         int resultFormat);
typedef int (*PqSendPrepareFunction)(PqConnection* conn, const char* stmtName, const char* query,
                                     int nParams, const PqOid* paramTypes);
typedef int (*PqSendQueryPreparedFunction)(PqConnection* conn, const char* stmtName, int nParams,
                                           const char* const* paramValues, const int* paramLengths,
                                           const int* paramFormats, int resultFormat);
// The notices a connection receives go to proc instead of libpq's default,
// which prints them on standard error.
typedef PqNoticeReceiver (*PqSetNoticeReceiverFunction)(PqConnection* conn, PqNoticeReceiver proc,
                                                        void* arg);
typedef PqExecStatus (*PqResultStatusFunction)(const PqResult* res);
typedef char* (*PqResultErrorMessageFunction)(const PqResult* res);
typedef char* (*PqResultErrorFieldFunction)(const PqResult* res, int fieldcode);
typedef int (*PqNtuplesFunction)(const PqResult* res);
typedef char* (*PqGetvalueFunction)(const PqResult* res, int tup_num, int field_num);
typedef int (*PqGetlengthFunction)(const PqResult* res, int tup_num, int field_num);
typedef int (*PqGetisnullFunction)(const PqResult* res, int tup_num, int field_num);
typedef void (*PqClearFunction)(PqResult* res);
typedef int (*PqLibVersionFunction)(void);
typedef PqConninfoOption* (*PqConninfoParseFunction)(const char* conninfo, char** errmsg);
typedef void (*PqConninfoFreeFunction)(PqConninfoOption* connOptions);
typedef void (*PqFreememFunction)(void* ptr);
// The blocking calls and the row-by-row and COPY transfers bank-admin uses.
typedef PqConnection* (*PqConnectdbParamsFunction)(const char* const* keywords,
                                                   const char* const* values, int expand_dbname);
typedef PqResult* (*PqExecFunction)(PqConnection* conn, const char* query);
typedef PqResult* (*PqExecParamsFunction)(PqConnection* conn, const char* command, int nParams,
                                          const PqOid* paramTypes, const char* const* paramValues,
                                          const int* paramLengths, const int* paramFormats,
                                          int resultFormat);
typedef char* (*PqCmdTuplesFunction)(PqResult* res);
typedef int (*PqNfieldsFunction)(const PqResult* res);
typedef int (*PqSetSingleRowModeFunction)(PqConnection* conn);
typedef int (*PqPutCopyDataFunction)(PqConnection* conn, const char* buffer, int nbytes);
typedef int (*PqPutCopyEndFunction)(PqConnection* conn, const char* errormsg);
typedef int (*PqGetCopyDataFunction)(PqConnection* conn, char** buffer, int async);

// The loaded library and the functions the store calls. Every pointer is set
// once Load has succeeded.
class LibpqClass {
public:
    // Loads "libpq.so.5" (Linux) or "libpq.dll" (Windows) and looks up every
    // function. Null when the library or a function is missing (a libpq older
    // than 14 has no pipeline mode); *reason then says which, as plain text
    // of static storage. The caller owns and deletes the result.
    static LibpqClass* Load(const char** reason);
    // The same from the library file name (tests load a missing one).
    static LibpqClass* Load_From(const char* file, const char** reason);
    // Unloads the library. Every connection made through it must be closed.
    ~LibpqClass();

    // The library's file name this build loads.
    static const char* Library_Name();

    PqConnectStartParamsFunction PQconnectStartParams;
    PqConnectPollFunction PQconnectPoll;
    PqFinishFunction PQfinish;
    PqStatusFunction PQstatus;
    PqTransactionStatusFunction PQtransactionStatus;
    PqErrorMessageFunction PQerrorMessage;
    PqSocketFunction PQsocket;
    PqBackendPidFunction PQbackendPID;
    PqSetNonblockingFunction PQsetnonblocking;
    PqFlushFunction PQflush;
    PqConsumeInputFunction PQconsumeInput;
    PqIsBusyFunction PQisBusy;
    PqGetResultFunction PQgetResult;
    PqSetNoticeReceiverFunction PQsetNoticeReceiver;
    PqEnterPipelineModeFunction PQenterPipelineMode;
    PqPipelineSyncFunction PQpipelineSync;
    PqSendQueryParamsFunction PQsendQueryParams;
    PqSendPrepareFunction PQsendPrepare;
    PqSendQueryPreparedFunction PQsendQueryPrepared;
    PqResultStatusFunction PQresultStatus;
    PqResultErrorMessageFunction PQresultErrorMessage;
    PqResultErrorFieldFunction PQresultErrorField;
    PqNtuplesFunction PQntuples;
    PqGetvalueFunction PQgetvalue;
    PqGetlengthFunction PQgetlength;
    PqGetisnullFunction PQgetisnull;
    PqClearFunction PQclear;
    PqLibVersionFunction PQlibVersion;
    PqConninfoParseFunction PQconninfoParse;
    PqConninfoFreeFunction PQconninfoFree;
    PqFreememFunction PQfreemem;
    PqConnectdbParamsFunction PQconnectdbParams;
    PqExecFunction PQexec;
    PqExecParamsFunction PQexecParams;
    PqCmdTuplesFunction PQcmdTuples;
    PqNfieldsFunction PQnfields;
    PqSetSingleRowModeFunction PQsetSingleRowMode;
    PqPutCopyDataFunction PQputCopyData;
    PqPutCopyEndFunction PQputCopyEnd;
    PqGetCopyDataFunction PQgetCopyData;

private:
    LibpqClass();
    LibpqClass(const LibpqClass&);
    LibpqClass& operator=(const LibpqClass&);

    void* Library;
};
