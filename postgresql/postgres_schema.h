// The bank's tables in PostgreSQL and the statements the store prepares.
//
// mirt_bank_schema holds one row, the schema's version. A server's load (and
// bank-admin) creates the tables when the version table is missing; nothing
// ever touches a schema of
// a version it does not know, so that a newer schema is never written by an
// older build. Keys and names are bytea (any bytes, the game's code page, not
// UTF-8); balances and amounts bigint whole credits; an account's id keeps
// the order in which accounts were opened.
#pragma once

#define POSTGRES_QUOTE(number) #number
#define POSTGRES_NUMBER_TEXT(number) POSTGRES_QUOTE(number)

// 2 added the settlements and let a settlement's marker row in the audit
// table go without a balance; 3 gave the audit rows the operator's reason
// and operating-system user (null in the servers' rows and in rows written
// before); 4 added the data files bank-admin imported; 5 told each import by
// what it held besides its bytes (POSTGRES_IMPORTS_UPGRADE_5_SQL), and names
// a server by its data directory's identity (mirt_bank.id) instead of its
// path, keeping the path as given in a nullable column of its own, and
// gives a server's settlement the token it wrote down first
// (POSTGRES_IDENTITY_UPGRADE_SQL). Older schemas are upgraded in place by
// bank-admin upgrade (and its changes) and by a server's load, never at a
// connection (see POSTGRES_CREATE_SQL).
// An earlier build refuses a schema of version 5, so every server and
// bank-admin are upgraded together.
#define POSTGRES_SCHEMA_VERSION 5

// The schema lock. Creating or upgrading the schema takes it exclusive (a
// server's load, bank-admin init and upgrade, and a change of bank-admin's on
// a database without the schema), so that two creators never race; every
// connection's set-up takes it shared while it reads the version, so that it
// never reads a version an uncommitted upgrade is changing, and any number of
// servers may connect at once.
#define POSTGRES_SCHEMA_LOCK_ID "727100001"
#define POSTGRES_SCHEMA_LOCK_SQL "SELECT pg_advisory_xact_lock(" POSTGRES_SCHEMA_LOCK_ID ")"
#define POSTGRES_SCHEMA_SHARED_LOCK_SQL \
    "SELECT pg_advisory_xact_lock_shared(" POSTGRES_SCHEMA_LOCK_ID ")"
// Serialises bank-admin's imports, so that each is compared with every
// import committed before it; answers false while another import holds it.
#define POSTGRES_IMPORT_LOCK_SQL "SELECT pg_try_advisory_xact_lock(727100005)::text"

#define POSTGRES_VERSION_SQL "SELECT version FROM mirt_bank_schema"

// The current version, created in one transaction when the version table is
// missing (nothing is created where it exists, so a role without the right
// to create tables can use a schema its owner made). An older schema is
// brought to the current version step by step in the same transaction,
// which needs the tables' owner once; a later version is left alone and
// refused.
// clang-format off
/* Who settled each transaction whose outcome a broken connection hid, and
   what was found: the first settler's row is the only one. */
#define POSTGRES_SETTLEMENTS_TABLE_SQL                                          \
    "  CREATE TABLE mirt_bank_settlements ("                                    \
    "   id bytea PRIMARY KEY CHECK (length(id) = 16),"                          \
    "   settler bytea NOT NULL,"                                                \
    "   recorded boolean NOT NULL,"                                             \
    "   at timestamptz NOT NULL DEFAULT now());"
/* Version 5's columns for a server known by its data directory's identity.
   server (audit) and settler (settlements) hold the identity as 32 hex
   digits, or bank-admin; the path the server was given is kept beside it
   for people (null in bank-admin's rows and in rows written before). A
   server's settlement also holds the random token it appended to its
   mirt_bank.unsettled before sending it: only the directory whose file
   recorded that token takes the settlement for its own. Null token: an
   earlier build's settlement, whose settler is that server's path, or
   bank-admin's. */
#define POSTGRES_AUDIT_PATH_COLUMN_SQL "server_path bytea"
#define POSTGRES_SETTLEMENT_TOKEN_COLUMN_SQL                                    \
    "token bytea CHECK (length(token) = 16)"
#define POSTGRES_SETTLEMENT_PATH_COLUMN_SQL "settler_path bytea"
#define POSTGRES_IDENTITY_UPGRADE_SQL                                           \
    "   ALTER TABLE mirt_bank_audit ADD COLUMN "                                \
    POSTGRES_AUDIT_PATH_COLUMN_SQL ";"                                          \
    "   ALTER TABLE mirt_bank_settlements ADD COLUMN "                          \
    POSTGRES_SETTLEMENT_TOKEN_COLUMN_SQL ", ADD COLUMN "                        \
    POSTGRES_SETTLEMENT_PATH_COLUMN_SQL ";"
/* The operator's reason and operating-system user: bank-admin's rows only. */
#define POSTGRES_AUDIT_REASON_COLUMN_SQL "reason bytea"
#define POSTGRES_AUDIT_USER_COLUMN_SQL "os_user bytea"
#define POSTGRES_AUDIT_OPERATOR_COLUMNS_SQL                                     \
    "   " POSTGRES_AUDIT_REASON_COLUMN_SQL ","                                  \
    "   " POSTGRES_AUDIT_USER_COLUMN_SQL
/* The data files bank-admin imported, by the SHA-256 of their bytes, so
   that the same file is never imported twice. */
#define POSTGRES_IMPORTS_TABLE_SQL                                              \
    "  CREATE TABLE mirt_bank_imports ("                                        \
    "   digest bytea PRIMARY KEY CHECK (length(digest) = 32),"                  \
    "   path bytea NOT NULL,"                                                   \
    "   accounts bigint NOT NULL,"                                              \
    "   credits numeric NOT NULL,"                                              \
    "   os_user bytea,"                                                         \
    "   at timestamptz NOT NULL DEFAULT now());"
/* Version 5: an import is told by what it holds, not by its bytes alone.
   source_id: the source directory's identity (null: it had none);
   accounts_digest: the SHA-256 of its sorted (lowered key, balance) set
   (null: not known, for an import of version 4 whose audit rows are gone);
   key_hashes: for a source without an identity, the first 8 bytes of the
   SHA-256 of each key it brought in, sorted (empty: not known); again_why:
   the operator's reason when --again imported it though it was refused.
   The digest is no longer unique: --again may bring the same file twice,
   and bank-admin serialises imports with a lock of their own. */
#define POSTGRES_IMPORTS_UPGRADE_5_SQL                                          \
    "  ALTER TABLE mirt_bank_imports DROP CONSTRAINT mirt_bank_imports_pkey,"   \
    "   ADD COLUMN source_id bytea CHECK (length(source_id) = 16),"             \
    "   ADD COLUMN accounts_digest bytea CHECK (length(accounts_digest) = 32)," \
    "   ADD COLUMN key_hashes bytea CHECK (length(key_hashes) % 8 = 0),"        \
    "   ADD COLUMN again_why bytea;"                                            \
    "  CREATE INDEX mirt_bank_imports_digest ON mirt_bank_imports (digest);"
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
    /* A settlement's marker row holds amount 0 and no balance. */              \
    "  CREATE TABLE mirt_bank_audit ("                                          \
    "   id bytea PRIMARY KEY CHECK (length(id) = 16),"                          \
    "   server bytea NOT NULL,"                                                 \
    "   key bytea NOT NULL,"                                                    \
    "   amount bigint NOT NULL,"                                                \
    "   balance bigint,"                                                        \
    "   at timestamptz NOT NULL DEFAULT now(),"                                 \
    POSTGRES_AUDIT_OPERATOR_COLUMNS_SQL ");"                                    \
    "  CREATE INDEX mirt_bank_audit_key ON mirt_bank_audit (key);"              \
    /* The accounts each server brought to 0 since its last sweep. */           \
    "  CREATE TABLE mirt_bank_emptied ("                                        \
    "   server bytea NOT NULL,"                                                 \
    "   key bytea NOT NULL,"                                                    \
    "   PRIMARY KEY (server, key));"                                            \
    POSTGRES_SETTLEMENTS_TABLE_SQL                                              \
    POSTGRES_IMPORTS_TABLE_SQL                                                  \
    POSTGRES_IMPORTS_UPGRADE_5_SQL                                              \
    POSTGRES_IDENTITY_UPGRADE_SQL                                               \
    "  INSERT INTO mirt_bank_schema (version)"                                  \
    "   VALUES (" POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION) ");"            \
    " ELSIF (SELECT count(*) FROM mirt_bank_schema) = 1"                        \
    "  AND (SELECT version FROM mirt_bank_schema) IN (1, 2, 3, 4) THEN"         \
    "  IF (SELECT version FROM mirt_bank_schema) = 1 THEN"                      \
    POSTGRES_SETTLEMENTS_TABLE_SQL                                              \
    "   ALTER TABLE mirt_bank_audit ALTER COLUMN balance DROP NOT NULL;"        \
    "  END IF;"                                                                 \
    "  IF (SELECT version FROM mirt_bank_schema) IN (1, 2) THEN"                \
    "   ALTER TABLE mirt_bank_audit ADD COLUMN"                                 \
    "    " POSTGRES_AUDIT_REASON_COLUMN_SQL ", ADD COLUMN"                      \
    "    " POSTGRES_AUDIT_USER_COLUMN_SQL ";"                                   \
    "  END IF;"                                                                 \
    "  IF (SELECT version FROM mirt_bank_schema) IN (1, 2, 3) THEN"             \
    POSTGRES_IMPORTS_TABLE_SQL                                                  \
    "  END IF;"                                                                 \
    POSTGRES_IMPORTS_UPGRADE_5_SQL                                              \
    POSTGRES_IDENTITY_UPGRADE_SQL                                               \
    "  UPDATE mirt_bank_schema SET version = "                                  \
    POSTGRES_NUMBER_TEXT(POSTGRES_SCHEMA_VERSION) ";"                           \
    " END IF;"                                                                  \
    " END $create$"
// clang-format on

// The statements of a command, each parsed unnamed in its transaction.
#if defined(BANK_POSTGRES_SKIP_ROW_LOCK)
// Test builds only: proves the lost-update test can fail.
#define POSTGRES_SELECT_SQL "SELECT balance, name FROM mirt_bank_accounts WHERE key = $1::bytea"
#else
#define POSTGRES_SELECT_SQL \
    "SELECT balance, name FROM mirt_bank_accounts WHERE key = $1::bytea FOR UPDATE"
#endif
#define POSTGRES_UPDATE_SQL \
    "UPDATE mirt_bank_accounts SET balance = $2::bigint WHERE key = $1::bytea"
#define POSTGRES_OPEN_SQL                                                                \
    "INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ($1::bytea, $2::bytea, " \
    "$3::bigint)"
// $2 the identity, $6 the path as given.
#define POSTGRES_AUDIT_SQL                                                        \
    "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, server_path)" \
    " VALUES ($1::bytea, $2::bytea, $3::bytea, $4::bigint, $5::bigint, $6::bytea)"
#define POSTGRES_EMPTIED_SQL                                                    \
    "INSERT INTO mirt_bank_emptied (server, key) VALUES ($1::bytea, $2::bytea)" \
    " ON CONFLICT DO NOTHING"
// Through the emptied list's key: no scan of the accounts. A row lock held by
// another server's transaction makes the delete wait and look again, so an
// account paid into meanwhile stays. At most POSTGRES_SWEEP_BATCH accounts a
// call, so the statement stays well inside the deadline; the rest wait for
// the next call.
#define POSTGRES_SWEEP_BATCH 1000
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

// Settles the transaction $1 (key $3) for settler $2 (path $4, token $5:
// null for bank-admin) in one statement. The
// marker row takes the transaction's id in the audit table: while the
// transaction's COMMIT is in flight its audit row holds the unique index and
// the insert waits (up to lock_timeout, and fails then: still open); a
// conflict means it committed; a marker that goes in means it never will, as
// its own audit row can no longer go in. Only the first settlement row for
// the id goes in; a second settler gets a unique violation and moves nothing.
// Answers the one column recorded.
// clang-format off
#define POSTGRES_SETTLE_SQL                                                     \
    "WITH marker AS (INSERT INTO mirt_bank_audit"                               \
    " (id, server, key, amount, server_path)"                                   \
    " VALUES ($1::bytea, $2::bytea, $3::bytea, 0, $4::bytea)"                   \
    " ON CONFLICT (id) DO NOTHING RETURNING id)"                                \
    " INSERT INTO mirt_bank_settlements"                                        \
    " (id, settler, recorded, token, settler_path)"                             \
    " SELECT $1::bytea, $2::bytea, NOT EXISTS (SELECT 1 FROM marker),"          \
    " $5::bytea, $4::bytea"                                                     \
    " RETURNING recorded"
// clang-format on
// An earlier settlement of $1: whether it found the move recorded, its
// token (null: an earlier build's or bank-admin's) and its settler.
#define POSTGRES_SETTLED_SQL \
    "SELECT recorded, token, settler FROM mirt_bank_settlements WHERE id = $1::bytea"

// bank-admin's audit row: the server column names the tool, and the row
// holds the operator's reason and operating-system user.
#define POSTGRES_ADMIN_SERVER "bank-admin"
#define POSTGRES_ADMIN_AUDIT_SQL                                                       \
    "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, reason, os_user)" \
    " VALUES ($1::bytea, $2::bytea, $3::bytea, $4::bigint, $5::bigint, $6::bytea, $7::bytea)"
// bank-admin drops an account its change leaves at 0 at once, in the same
// transaction, as the file store drops one at its save; the audit rows stay,
// summing to 0.
#define POSTGRES_ADMIN_DROP_EMPTY_SQL \
    "DELETE FROM mirt_bank_accounts WHERE key = $1::bytea AND balance = 0"
// Who settled $1, whether the move was found recorded, and when; the
// settler's path, and whether the row is an earlier build's server's (no
// token, and not bank-admin's).
#define POSTGRES_SETTLER_SQL                                                \
    "SELECT settler, recorded::text,"                                       \
    " to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"    \
    " settler_path,"                                                        \
    " (token IS NULL AND settler <> '" POSTGRES_ADMIN_SERVER "'::bytea)::text" \
    " FROM mirt_bank_settlements WHERE id = $1::bytea"
// bank-admin settle takes over an earlier build's server's settlement of $1
// that the operator says was this directory's: the row becomes the tool's
// ($2, with a fresh token $3, so that it is never taken over twice), the
// earlier settler's path kept as its path. Answers recorded when it did.
#define POSTGRES_ADMIN_TAKE_OVER_SQL                                            \
    "UPDATE mirt_bank_settlements SET settler = $2::bytea, token = $3::bytea,"  \
    " settler_path = settler"                                                   \
    " WHERE id = $1::bytea AND token IS NULL AND settler <> $2::bytea"          \
    " RETURNING recorded"
