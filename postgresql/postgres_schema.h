// The bank's tables in PostgreSQL and the statements the store prepares.
//
// mirt_bank_schema holds one row, the schema's version. A store creates the
// tables when the version table is missing and refuses to touch a schema of
// a version it does not know, so that a newer schema is never written by an
// older build. Keys and names are bytea (any bytes, the game's code page, not
// UTF-8); balances and amounts bigint whole credits; an account's id keeps
// the order in which accounts were opened.
#pragma once

#define POSTGRES_QUOTE(number) #number
#define POSTGRES_NUMBER_TEXT(number) POSTGRES_QUOTE(number)

#define POSTGRES_SCHEMA_VERSION 1

// Serialises the creation of the tables between servers starting together.
#define POSTGRES_SCHEMA_LOCK_SQL "SELECT pg_advisory_xact_lock(727100001)"

#define POSTGRES_VERSION_SQL "SELECT version FROM mirt_bank_schema"

// Version 1, created in one transaction when the version table is missing
// (nothing is created where it exists, so a role without the right to
// create tables can use a schema its owner made).
// clang-format off
#define POSTGRES_CREATE_SQL                                                     \
    "DO $create$ BEGIN"                                                         \
    " IF to_regclass('mirt_bank_schema') IS NULL THEN"                          \
    "  CREATE TABLE mirt_bank_schema (version integer NOT NULL);"               \
    /* The order accounts were opened in is their id. */                        \
    "  CREATE TABLE mirt_bank_accounts ("                                       \
    "   id bigserial PRIMARY KEY,"                                              \
    "   key bytea NOT NULL UNIQUE,"                                             \
    "   name bytea NOT NULL,"                                                   \
    "   balance bigint NOT NULL);"                                              \
    /* One row per committed move; id: the transaction's random 128 bits. */    \
    "  CREATE TABLE mirt_bank_audit ("                                          \
    "   id bytea PRIMARY KEY CHECK (length(id) = 16),"                          \
    "   server bytea NOT NULL,"                                                 \
    "   key bytea NOT NULL,"                                                    \
    "   amount bigint NOT NULL,"                                                \
    "   balance bigint NOT NULL,"                                               \
    "   at timestamptz NOT NULL DEFAULT now());"                                \
    "  CREATE INDEX mirt_bank_audit_key ON mirt_bank_audit (key);"              \
    /* The accounts each server brought to 0 since its last sweep. */           \
    "  CREATE TABLE mirt_bank_emptied ("                                        \
    "   server bytea NOT NULL,"                                                 \
    "   key bytea NOT NULL,"                                                    \
    "   PRIMARY KEY (server, key));"                                            \
    "  INSERT INTO mirt_bank_schema (version)"                                  \
    "   VALUES (" POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION) ");"            \
    " END IF;"                                                                  \
    " END $create$"
// clang-format on

// The prepared statements: name, then text.
#define POSTGRES_SELECT_NAME "mirt_bank_select"
#if defined(BANK_POSTGRES_SKIP_ROW_LOCK)
// Test builds only: proves the lost-update test can fail.
#define POSTGRES_SELECT_SQL "SELECT balance, name FROM mirt_bank_accounts WHERE key = $1::bytea"
#else
#define POSTGRES_SELECT_SQL \
    "SELECT balance, name FROM mirt_bank_accounts WHERE key = $1::bytea FOR UPDATE"
#endif
#define POSTGRES_UPDATE_NAME "mirt_bank_update"
#define POSTGRES_UPDATE_SQL \
    "UPDATE mirt_bank_accounts SET balance = $2::bigint WHERE key = $1::bytea"
#define POSTGRES_OPEN_NAME "mirt_bank_open"
#define POSTGRES_OPEN_SQL                                                                \
    "INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ($1::bytea, $2::bytea, " \
    "$3::bigint)"
#define POSTGRES_AUDIT_NAME "mirt_bank_audit"
#define POSTGRES_AUDIT_SQL                                           \
    "INSERT INTO mirt_bank_audit (id, server, key, amount, balance)" \
    " VALUES ($1::bytea, $2::bytea, $3::bytea, $4::bigint, $5::bigint)"
#define POSTGRES_EMPTIED_NAME "mirt_bank_emptied"
#define POSTGRES_EMPTIED_SQL                                                    \
    "INSERT INTO mirt_bank_emptied (server, key) VALUES ($1::bytea, $2::bytea)" \
    " ON CONFLICT DO NOTHING"
// Through the emptied list's key: no scan of the accounts. A row lock held by
// another server's transaction makes the delete wait and look again, so an
// account paid into meanwhile stays. At most POSTGRES_SWEEP_BATCH accounts a
// call, so the statement stays well inside the deadline; the rest wait for
// the next call.
#define POSTGRES_SWEEP_BATCH 1000
#define POSTGRES_SWEEP_NAME "mirt_bank_sweep"
// clang-format off
#define POSTGRES_SWEEP_SQL                                                      \
    "WITH gone AS (DELETE FROM mirt_bank_emptied"                               \
    " WHERE server = $1::bytea AND key IN (SELECT key FROM mirt_bank_emptied"   \
    " WHERE server = $1::bytea"                                                 \
    " LIMIT " POSTGRES_NUMBER_TEXT(POSTGRES_SWEEP_BATCH) ")"                    \
    " RETURNING key)"                                                           \
    " DELETE FROM mirt_bank_accounts AS a USING gone"                           \
    " WHERE a.key = gone.key AND a.balance = 0"
// clang-format on
