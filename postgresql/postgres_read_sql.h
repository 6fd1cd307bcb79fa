// The statements bank-admin reads the bank's tables with (export, check,
// history, unsettled, its own audit rows), beside the schema they are
// written against (postgres_schema.h). Where a number the program computed
// goes into a statement, the statement comes as a head and a tail, the
// number between them.
#pragma once

#include "postgresql/postgres_schema.h"

// clang-format off
// Whether the schema is there (its version table), and its version, as text.
#define POSTGRES_SCHEMA_PRESENT_SQL "SELECT (to_regclass('mirt_bank_schema') IS NOT NULL)::text"
#define POSTGRES_VERSION_TEXT_SQL "SELECT version::text FROM (" POSTGRES_VERSION_SQL ") AS v"

// The transaction such reads are made in: one snapshot of every row, which
// other connections may take (SET TRANSACTION SNAPSHOT, the snapshot's name
// quoted between head and tail; pg_export_snapshot() gives the name).
#define POSTGRES_READ_ONLY_SNAPSHOT_SQL "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
#define POSTGRES_EXPORT_SNAPSHOT_SQL "SELECT pg_export_snapshot()"
#define POSTGRES_TAKE_SNAPSHOT_HEAD_SQL "SET TRANSACTION SNAPSHOT '"
#define POSTGRES_TAKE_SNAPSHOT_TAIL_SQL "'"

// Every account in COPY's binary format, in the order of their ids, whole
// or in two ranges of ids (id at most, or above, the middle): head, the
// select list, from, the range (if any) with its number, tail.
#define POSTGRES_ACCOUNTS_COPY_HEAD_SQL "COPY (SELECT "
#define POSTGRES_ACCOUNTS_COPY_FROM_SQL " FROM mirt_bank_accounts"
#define POSTGRES_ACCOUNTS_ID_AT_MOST_SQL " WHERE id <= "
#define POSTGRES_ACCOUNTS_ID_ABOVE_SQL " WHERE id > "
#define POSTGRES_ACCOUNTS_COPY_TAIL_SQL " ORDER BY id) TO STDOUT (FORMAT binary)"
// The select lists: an account whole, and as an export writes it.
#define POSTGRES_ACCOUNT_COLUMNS_SQL "id, key, name, balance"
#define POSTGRES_EXPORT_COLUMNS_SQL "name, key, balance"
// The accounts' lowest and highest ids (both null when there are none).
#define POSTGRES_ACCOUNTS_ID_SPAN_SQL "SELECT min(id), max(id) FROM mirt_bank_accounts"

// check: the accounts' and the audit table's sizes in pages (text).
#define POSTGRES_CHECK_TABLE_PAGES_SQL                                                       \
    "SELECT (pg_relation_size('mirt_bank_accounts') / current_setting('block_size')::int)"  \
    "::text, (pg_relation_size('mirt_bank_audit') / current_setting('block_size')::int)"    \
    "::text"
// Each table's key and one number column (the accounts' balance, the audit
// rows' amount) in COPY's binary format, as the table lies on disk: whole,
// or in two ranges of its pages (a scan of a range of row addresses reads
// only those pages), the middle page's number between head and tail.
#define POSTGRES_CHECK_ACCOUNTS_COPY_SQL \
    "COPY mirt_bank_accounts (key, balance) TO STDOUT (FORMAT binary)"
#define POSTGRES_CHECK_ACCOUNTS_BELOW_HEAD_SQL \
    "COPY (SELECT key, balance FROM mirt_bank_accounts WHERE ctid < '("
#define POSTGRES_CHECK_ACCOUNTS_FROM_HEAD_SQL \
    "COPY (SELECT key, balance FROM mirt_bank_accounts WHERE ctid >= '("
#define POSTGRES_CHECK_AUDIT_COPY_SQL \
    "COPY mirt_bank_audit (key, amount) TO STDOUT (FORMAT binary)"
#define POSTGRES_CHECK_AUDIT_BELOW_HEAD_SQL \
    "COPY (SELECT key, amount FROM mirt_bank_audit WHERE ctid < '("
#define POSTGRES_CHECK_AUDIT_FROM_HEAD_SQL \
    "COPY (SELECT key, amount FROM mirt_bank_audit WHERE ctid >= '("
#define POSTGRES_CHECK_PAGES_TAIL_SQL ",0)'::tid) TO STDOUT (FORMAT binary)"
// How many primary keys the audit table has (text): 0 where a restore left
// it without its key on the transaction id.
#define POSTGRES_CHECK_AUDIT_KEYED_SQL                                          \
    "SELECT count(*)::text FROM pg_constraint"                                  \
    " WHERE conrelid = to_regclass('mirt_bank_audit') AND contype = 'p'"
// Every transaction id given to more than one audit row (hex), and how many.
#define POSTGRES_CHECK_SAME_IDS_SQL                                             \
    "SELECT encode(id, 'hex'), count(*)::text FROM mirt_bank_audit"             \
    " GROUP BY id HAVING count(*) > 1"
#define POSTGRES_SERVER_VERSION_SQL "SELECT current_setting('server_version')"

// history: the audit rows of key $1, newest first (rows of one transaction
// share its time; the later inserted shows first): time (UTC, ISO 8601),
// server, amount, balance, id (hex), reason, os_user, server_path.
#define POSTGRES_HISTORY_SQL                                                    \
    "SELECT to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), server," \
    " amount, balance, encode(id, 'hex'), reason, os_user, server_path"         \
    " FROM mirt_bank_audit WHERE key = $1::bytea ORDER BY at DESC, ctid DESC"

// Whether the audit table holds the transaction of id $1 (hex), as text.
#define POSTGRES_AUDIT_ID_EXISTS_SQL \
    "SELECT EXISTS (SELECT 1 FROM mirt_bank_audit WHERE id = decode($1, 'hex'))::text"

// unsettled: for each transaction id of $1 (a text array of hex ids), once:
// the id (hex), whether its move is recorded (an audit row with a balance),
// and its settlement's settler, recorded, settler_path and whether it is an
// earlier build's server's (all null where none settled it).
#define POSTGRES_UNSETTLED_SQL                                                  \
    "SELECT encode(i.id, 'hex'),"                                               \
    " EXISTS (SELECT 1 FROM mirt_bank_audit AS a WHERE a.id = i.id AND "        \
    "a.balance IS NOT NULL),"                                                   \
    " s.settler, s.recorded, s.settler_path,"                                   \
    " s.token IS NULL AND s.settler <> '" POSTGRES_ADMIN_SERVER "'::bytea"      \
    " FROM (SELECT DISTINCT decode(unnest($1::text[]), 'hex') AS id) AS i"      \
    " LEFT JOIN mirt_bank_settlements AS s ON s.id = i.id"
// The same answer's shape where no schema is there yet: no rows.
#define POSTGRES_NO_ROWS_SQL "SELECT NULL::text WHERE false"
// clang-format on
