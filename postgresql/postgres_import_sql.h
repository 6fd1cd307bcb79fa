// The statements of bank-admin's import over the bank's tables (see
// admin/commands/import_command.cpp and admin/import/earlier_imports.cpp for how they are
// used), beside the schema they are written against (postgres_schema.h).
#pragma once

#include "postgresql/postgres_schema.h"

// clang-format off
// The file's keys and balances, to find the accounts the bank holds already.
#define POSTGRES_IMPORT_CREATE_KEYS_SQL                                                  \
    "CREATE TEMPORARY TABLE mirt_bank_import (key bytea NOT NULL, balance bigint NOT NULL)" \
    " ON COMMIT DROP"
#define POSTGRES_IMPORT_COPY_KEYS_SQL \
    "COPY mirt_bank_import (key, balance) FROM STDIN (FORMAT binary)"
#define POSTGRES_IMPORT_ANALYZE_KEYS_SQL "ANALYZE mirt_bank_import"
#define POSTGRES_IMPORT_ANY_ACCOUNT_SQL "SELECT EXISTS (SELECT 1 FROM mirt_bank_accounts)::text"
// Those accounts, locked until the commit: their balances after the import
// are known exactly, and no server changes them meanwhile. Answers key,
// name and balance (text).
#define POSTGRES_IMPORT_HELD_SQL                                                \
    "SELECT a.key, a.name, a.balance::text FROM mirt_bank_import t"             \
    " JOIN mirt_bank_accounts a ON a.key = t.key FOR UPDATE OF a"
// One set-based statement adds the file's balances to them.
#define POSTGRES_IMPORT_ADD_SQL                                                 \
    "UPDATE mirt_bank_accounts a SET balance = a.balance + t.balance"           \
    " FROM mirt_bank_import t WHERE a.key = t.key"
// Ids for the accounts to open, one nextval each from the accounts' own
// sequence, so a server opening an account meanwhile still draws an id of
// its own: the count goes between the head and the tail. Answers one id a
// line, in COPY's text format.
#define POSTGRES_IMPORT_RESERVE_IDS_HEAD_SQL                                    \
    "COPY (SELECT nextval((SELECT pg_get_serial_sequence('mirt_bank_accounts', 'id')::regclass))" \
    " FROM generate_series(1, "
#define POSTGRES_IMPORT_RESERVE_IDS_TAIL_SQL ")) TO STDOUT"
// The accounts opened, in COPY's binary format: without ids where the
// sequence numbers the rows as they come (key, name, balance), or with the
// ids drawn beforehand (id, key, name, balance).
#define POSTGRES_IMPORT_COPY_ACCOUNTS_IN_ORDER_SQL \
    "COPY mirt_bank_accounts (key, name, balance) FROM STDIN (FORMAT binary)"
#define POSTGRES_IMPORT_COPY_ACCOUNTS_SQL \
    "COPY mirt_bank_accounts (id, key, name, balance) FROM STDIN (FORMAT binary)"
// One audit row an account, in COPY's binary format, in this column order.
#define POSTGRES_IMPORT_COPY_AUDIT_SQL                                          \
    "COPY mirt_bank_audit (id, server, key, amount, balance, reason, os_user)"  \
    " FROM STDIN (FORMAT binary)"
// The import itself: $1 the file's digest, $2 its path, $3 the accounts, $4
// the credits (numeric text), $5 the operating-system user, $6 the source's
// identity, $7 the accounts digest, $8 the key hashes, $9 the reason given
// with --again.
#define POSTGRES_IMPORT_RECORD_SQL                                              \
    "INSERT INTO mirt_bank_imports (digest, path, accounts, credits, os_user, source_id," \
    " accounts_digest, key_hashes, again_why)"                                  \
    " VALUES ($1::bytea, $2::bytea, $3::bigint, $4::numeric, $5::bytea, $6::bytea, $7::bytea," \
    " $8::bytea, $9::bytea)"

// The earlier imports. Whether any import of version 4 still lacks what it
// held (its accounts digest and key hashes).
#define POSTGRES_IMPORT_PENDING_SQL                                             \
    "SELECT EXISTS (SELECT 1 FROM mirt_bank_imports"                            \
    " WHERE accounts_digest IS NULL AND key_hashes IS NULL)::text"
// Rebuilds those from their audit rows. An import's audit rows are the
// tool's, each with the reason "import " and the first 16 hex digits of the
// file's digest, the key as lowered and the balance as the amount; the
// accounts digest and the key hashes are encoded as admin/import/import_content.h
// says. All of an import's rows share one time, so the archive recipe folds
// all of them or none.
#define POSTGRES_IMPORT_REBUILD_SQL                                             \
    "WITH pending AS ("                                                         \
    " SELECT digest, accounts,"                                                 \
    "  convert_to('import ' || encode(substr(digest, 1, 8), 'hex'), 'UTF8') AS reason" \
    " FROM mirt_bank_imports WHERE accounts_digest IS NULL AND key_hashes IS NULL)," \
    " rebuilt AS ("                                                             \
    " SELECT p.digest, p.accounts, count(u.key) AS found,"                      \
    "  sha256(coalesce(string_agg(int4send(length(u.key)) || u.key || int8send(u.amount)," \
    "   ''::bytea ORDER BY u.key), ''::bytea)) AS accounts_digest,"             \
    "  coalesce(string_agg(substr(sha256(u.key), 1, 8), ''::bytea"              \
    "   ORDER BY substr(sha256(u.key), 1, 8)), ''::bytea) AS key_hashes"        \
    " FROM pending p LEFT JOIN mirt_bank_audit u"                               \
    "  ON u.reason = p.reason AND u.server = '" POSTGRES_ADMIN_SERVER "'"       \
    " GROUP BY p.digest, p.accounts)"                                           \
    " UPDATE mirt_bank_imports i SET"                                           \
    "  accounts_digest = CASE WHEN r.found = r.accounts THEN r.accounts_digest END," \
    "  key_hashes = r.key_hashes"                                               \
    " FROM rebuilt r"                                                           \
    " WHERE i.digest = r.digest AND i.accounts_digest IS NULL AND i.key_hashes IS NULL"
// An earlier import as each of the lookups below answers it: its time (UTC,
// ISO 8601), path, accounts and credits (text).
#define POSTGRES_IMPORT_EARLIER_COLUMNS_SQL                                     \
    "to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), path,"   \
    " accounts::text, credits::text"
// The first earlier import of the same file ($1 its digest), of the same
// source directory ($1 its identity), of the same accounts ($1 their digest).
#define POSTGRES_IMPORT_BY_FILE_SQL                                             \
    "SELECT " POSTGRES_IMPORT_EARLIER_COLUMNS_SQL                               \
    " FROM mirt_bank_imports WHERE digest = $1::bytea"                          \
    " ORDER BY at LIMIT 1"
#define POSTGRES_IMPORT_BY_SOURCE_SQL                                           \
    "SELECT " POSTGRES_IMPORT_EARLIER_COLUMNS_SQL                               \
    " FROM mirt_bank_imports WHERE source_id = $1::bytea"                       \
    " ORDER BY at LIMIT 1"
#define POSTGRES_IMPORT_BY_ACCOUNTS_SQL                                         \
    "SELECT " POSTGRES_IMPORT_EARLIER_COLUMNS_SQL                               \
    " FROM mirt_bank_imports WHERE accounts_digest = $1::bytea"                 \
    " ORDER BY at LIMIT 1"
// Every earlier import of a directory without an identity whose key hashes
// are known, oldest first; the hashes follow the columns above.
#define POSTGRES_IMPORT_WITHOUT_IDENTITY_SQL                                    \
    "SELECT " POSTGRES_IMPORT_EARLIER_COLUMNS_SQL ", key_hashes FROM mirt_bank_imports" \
    " WHERE source_id IS NULL AND length(key_hashes) >= 8 ORDER BY at"
// clang-format on
