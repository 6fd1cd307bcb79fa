// The store declares the libpq types and functions it calls itself (the
// Windows build has no libpq headers). Where the real header exists, this
// file does not compile unless every declaration matches it.
#include <libpq-fe.h>
#include <stddef.h>

#include <type_traits>

#include "postgresql/libpq_library.h"

// Compares, at compile time, the store's own libpq function types, option structure and constants
// with those of the installed libpq-fe.h. It consists of static_asserts, so there is nothing to
// run: a mismatch stops the build with a message naming the declaration. Three macros do most of
// the comparing: functions by exact type, structure fields by offset, constants by value. A name
// without a line here is not compared, so a function or constant newly used by the store needs its
// own.
#define SAME_FUNCTION(name, type) \
    static_assert(std::is_same<decltype(&::name), type>::value, #name " differs from libpq-fe.h")

// decltype does not evaluate &::name, so nothing of libpq is called. The address makes it a
// pointer type, so the alias on the right has to be a pointer to function with exactly the same
// return type and parameters, const included.
SAME_FUNCTION(PQconnectStartParams, PqConnectStartParamsFunction);
SAME_FUNCTION(PQconnectPoll, PqConnectPollFunction);
SAME_FUNCTION(PQfinish, PqFinishFunction);
SAME_FUNCTION(PQstatus, PqStatusFunction);
SAME_FUNCTION(PQtransactionStatus, PqTransactionStatusFunction);
SAME_FUNCTION(PQerrorMessage, PqErrorMessageFunction);
SAME_FUNCTION(PQsocket, PqSocketFunction);
SAME_FUNCTION(PQbackendPID, PqBackendPidFunction);
SAME_FUNCTION(PQsetnonblocking, PqSetNonblockingFunction);
SAME_FUNCTION(PQflush, PqFlushFunction);
SAME_FUNCTION(PQconsumeInput, PqConsumeInputFunction);
SAME_FUNCTION(PQisBusy, PqIsBusyFunction);
SAME_FUNCTION(PQgetResult, PqGetResultFunction);
SAME_FUNCTION(PQsetNoticeReceiver, PqSetNoticeReceiverFunction);
SAME_FUNCTION(PQenterPipelineMode, PqEnterPipelineModeFunction);
SAME_FUNCTION(PQpipelineSync, PqPipelineSyncFunction);
SAME_FUNCTION(PQsendQueryParams, PqSendQueryParamsFunction);
SAME_FUNCTION(PQsendPrepare, PqSendPrepareFunction);
SAME_FUNCTION(PQsendQueryPrepared, PqSendQueryPreparedFunction);
SAME_FUNCTION(PQresultStatus, PqResultStatusFunction);
SAME_FUNCTION(PQresultErrorMessage, PqResultErrorMessageFunction);
SAME_FUNCTION(PQresultErrorField, PqResultErrorFieldFunction);
SAME_FUNCTION(PQntuples, PqNtuplesFunction);
SAME_FUNCTION(PQgetvalue, PqGetvalueFunction);
SAME_FUNCTION(PQgetlength, PqGetlengthFunction);
SAME_FUNCTION(PQgetisnull, PqGetisnullFunction);
SAME_FUNCTION(PQclear, PqClearFunction);
SAME_FUNCTION(PQlibVersion, PqLibVersionFunction);
SAME_FUNCTION(PQconninfoParse, PqConninfoParseFunction);
SAME_FUNCTION(PQconninfoFree, PqConninfoFreeFunction);
SAME_FUNCTION(PQfreemem, PqFreememFunction);
SAME_FUNCTION(PQconnectdbParams, PqConnectdbParamsFunction);
SAME_FUNCTION(PQexec, PqExecFunction);
SAME_FUNCTION(PQexecParams, PqExecParamsFunction);
SAME_FUNCTION(PQcmdTuples, PqCmdTuplesFunction);
SAME_FUNCTION(PQnfields, PqNfieldsFunction);
SAME_FUNCTION(PQsetSingleRowMode, PqSetSingleRowModeFunction);
SAME_FUNCTION(PQputCopyData, PqPutCopyDataFunction);
SAME_FUNCTION(PQputCopyEnd, PqPutCopyEndFunction);
SAME_FUNCTION(PQgetCopyData, PqGetCopyDataFunction);

// Where the header is absent the store reads parsed options through its own
// copy of the structure.
#define SAME_FIELD(field)                                                                  \
    static_assert(offsetof(LibpqOptionFields, field) == offsetof(PQconninfoOption, field), \
                  #field " is elsewhere in PQconninfoOption")
// Positions are compared, not the fields' types: those have to be kept in step by hand when
// LibpqOptionFields changes.
SAME_FIELD(keyword);
SAME_FIELD(envvar);
SAME_FIELD(compiled);
SAME_FIELD(val);
SAME_FIELD(label);
SAME_FIELD(dispchar);
SAME_FIELD(dispsize);
// PQconninfoParse returns an array of these, so the size is the step from one option to the next.
// A field appended to the header's structure would leave the offsets above equal and show up here.
static_assert(sizeof(LibpqOptionFields) == sizeof(PQconninfoOption), "PQconninfoOption's size");

// The store's own view of these types, as the library code sees them.
static_assert(sizeof(ConnStatusType) == sizeof(int), "enums are passed as int");
static_assert(sizeof(PostgresPollingStatusType) == sizeof(int), "enums are passed as int");
static_assert(sizeof(ExecStatusType) == sizeof(int), "enums are passed as int");
static_assert(sizeof(PGTransactionStatusType) == sizeof(int), "enums are passed as int");
// PQsendQueryParams, PQsendPrepare and PQexecParams take an array of parameter types as Oid, so
// another width would shift its elements.
static_assert(std::is_same<Oid, unsigned int>::value, "Oid differs");

// Every constant the store uses has the header's value.
#define SAME_VALUE(ours, theirs)                                      \
    static_assert(static_cast<int>(ours) == static_cast<int>(theirs), \
                  #ours " differs from " #theirs)

// Both sides are cast to int because they may come from different enums, or from a macro on the
// header's side.
SAME_VALUE(LIBPQ_CONNECTION_OK, CONNECTION_OK);
SAME_VALUE(LIBPQ_CONNECTION_BAD, CONNECTION_BAD);
SAME_VALUE(LIBPQ_POLLING_FAILED, PGRES_POLLING_FAILED);
SAME_VALUE(LIBPQ_POLLING_READING, PGRES_POLLING_READING);
SAME_VALUE(LIBPQ_POLLING_WRITING, PGRES_POLLING_WRITING);
SAME_VALUE(LIBPQ_POLLING_OK, PGRES_POLLING_OK);
SAME_VALUE(LIBPQ_EMPTY_QUERY, PGRES_EMPTY_QUERY);
SAME_VALUE(LIBPQ_COMMAND_OK, PGRES_COMMAND_OK);
SAME_VALUE(LIBPQ_TUPLES_OK, PGRES_TUPLES_OK);
SAME_VALUE(LIBPQ_COPY_OUT, PGRES_COPY_OUT);
SAME_VALUE(LIBPQ_COPY_IN, PGRES_COPY_IN);
SAME_VALUE(LIBPQ_BAD_RESPONSE, PGRES_BAD_RESPONSE);
// Pairs are matched by name, so their order here is free: the header numbers PGRES_SINGLE_TUPLE
// after PGRES_FATAL_ERROR.
SAME_VALUE(LIBPQ_SINGLE_TUPLE, PGRES_SINGLE_TUPLE);
SAME_VALUE(LIBPQ_NONFATAL_ERROR, PGRES_NONFATAL_ERROR);
SAME_VALUE(LIBPQ_FATAL_ERROR, PGRES_FATAL_ERROR);
SAME_VALUE(LIBPQ_PIPELINE_SYNC, PGRES_PIPELINE_SYNC);
SAME_VALUE(LIBPQ_PIPELINE_ABORTED, PGRES_PIPELINE_ABORTED);
SAME_VALUE(LIBPQ_TRANS_IDLE, PQTRANS_IDLE);
SAME_VALUE(LIBPQ_TRANS_ACTIVE, PQTRANS_ACTIVE);
SAME_VALUE(LIBPQ_TRANS_INTRANS, PQTRANS_INTRANS);
SAME_VALUE(LIBPQ_TRANS_INERROR, PQTRANS_INERROR);
// The header defines these field codes as character constants, which PQresultErrorField takes as
// int: 'C' for the SQLSTATE is compared as 67.
SAME_VALUE(LIBPQ_DIAG_SQLSTATE, PG_DIAG_SQLSTATE);
SAME_VALUE(LIBPQ_DIAG_SEVERITY, PG_DIAG_SEVERITY);
SAME_VALUE(LIBPQ_DIAG_SEVERITY_NONLOCALIZED, PG_DIAG_SEVERITY_NONLOCALIZED);
SAME_VALUE(LIBPQ_DIAG_MESSAGE_PRIMARY, PG_DIAG_MESSAGE_PRIMARY);
