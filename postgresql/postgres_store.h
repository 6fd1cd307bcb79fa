// The bank's accounts in a PostgreSQL database shared by several servers,
// under the store seam: one database transaction per command.
//
// Begin opens a transaction and reads the balance under a row lock (SELECT
// ... FOR UPDATE); Write_Balance and Open_Account only stage; Commit sends
// the change, one audit row and COMMIT in one pipelined round trip; every
// transaction sets its own timeouts after its BEGIN (connection_settings.h),
// and a connection only reads the schema's version (Prepare_Schema, at load,
// is the store's only schema work). A player's command (Start_Command to
// End_Command) waits at most the store's deadline across all its calls
// (non-blocking libpq, its own clock); a call outside a command has a
// deadline of its own. A deadline that passes before COMMIT was handed to
// libpq answers FAILED, one that passes after answers UNKNOWN and appends the
// transaction to "mirt_bank.unsettled"; so does a COMMIT that succeeds with a
// warning (a cancel or a shutdown ended its wait for a synchronous standby:
// committed locally, perhaps never replicated). The store never sends a
// cancel request. A session past its deadline is kept:
// nothing new is queued on it until its owed answers have come (they are
// read and dropped, never taken for an outcome) and a ROLLBACK has ended
// whatever transaction they left open; it is closed only when that takes
// longer than DRAIN_LIMIT (see Drain_Limit) or the connection breaks. After a
// loss the next call tries to connect at once, and after each failed attempt
// a little later (ReconnectBackoffClass); host events move an attempt or a
// drain on without waiting (Advance). A connection string naming several
// hosts is tried one host at a time, each with an equal share of what is
// left of the attempt (PostgresOptionsClass::Host_Count), so that a host
// that takes TCP and never answers does not hold the bank.
//
// libpq is loaded at run time; without it the store is never available. The
// connection string is never printed: it may hold a password.
#pragma once

#include <stdint.h>

#include "host/string_class.h"
#include "ledger/bank_report.h"
#include "ledger/shared_store.h"
#include "postgresql/command_deadline.h"
#include "postgresql/connection_options.h"
#include "postgresql/connection_settings.h"
#include "postgresql/libpq_library.h"
#include "postgresql/postgres_session.h"
#include "postgresql/reconnect_backoff.h"
#include "postgresql/refusal_text.h"
#include "postgresql/transaction_id.h"

// The store's console lines (ledger/bank_report.h's BankStoreReportFunction)
// say when the database is lost or back, and each transaction left unknown.

class PostgresStoreClass : public SharedStoreClass {
public:
    enum {
        // Milliseconds a call may wait for the database.
        DEFAULT_TIMEOUT = 100,
        // The longest deadline taken; longer ones are cut to it.
        LONGEST_TIMEOUT = 60000,
        // Milliseconds Prepare_Schema may take at load, the connection
        // included: the game has not started.
        LOAD_SCHEMA_TIMEOUT = 5000
    };

    // connection: a libpq connection string (key=value pairs or a URI);
    // server: the data directory's path as given, kept beside the identity
    // in the audit and settlement rows for people (the identity, handed in
    // by Set_Directory_Identity, names the server there and in the emptied
    // list; nothing is served before it is);
    // unsettled_path: where unknown transactions are appended; timeout: the
    // deadline in milliseconds (0 or less: DEFAULT_TIMEOUT; at most
    // LONGEST_TIMEOUT); report, with
    // context: the console (may be null); library: libpq's file (null: the
    // platform's, see LibpqClass). Loads libpq and reads the connection
    // string, resolving its host names once; reports when either fails (the
    // store is then never available). Connects at the first Is_Available.
    PostgresStoreClass(const char* connection, const char* server, const char* unsettled_path,
                       int timeout, BankStoreReportFunction report, void* report_context,
                       const char* library = nullptr);
    // Abandons any open transaction, closes the connection, unloads libpq.
    ~PostgresStoreClass() override;

    // At load, before the game starts: creates the bank schema when the
    // database holds none and brings an older one to this build's version,
    // under the schema lock taken exclusive, in one transaction, waiting at
    // most LOAD_SCHEMA_TIMEOUT in all (non-blocking libpq, the connection
    // included); a console line says what it did. A connection's set-up
    // never creates or upgrades: it finds a missing or older schema not
    // available (saying so once) until bank-admin init or upgrade, or a
    // server's next load, has made it. A database it cannot reach is left to
    // the first Is_Available to report. A schema of a version this build
    // does not know is refused (never available). True when the schema is
    // this build's.
    bool Prepare_Schema();

    // True when a session is connected and free. A session whose answers
    // are owed (a call past its deadline) is drained first, within the
    // deadline; when down, an attempt starts when one is due (at once after
    // a loss, later after failed attempts) and the call that starts it waits
    // at most the deadline; while the attempt goes on (a distant database,
    // TLS), later calls only take what has arrived, for at most ten
    // deadlines (at least a second) in all. The only call that connects,
    // with Advance.
    bool Is_Available() override;
    BankStoreResult Begin(const char* key, bool* found, int64_t* balance) override;
    bool Write_Balance(int64_t balance) override;
    bool Open_Account(const char* name, int64_t balance) override;
    BankStoreResult Commit() override;
    void Abandon() override;

    // A player's command starts: every call until End_Command waits at most
    // one deadline in all, beyond the flushes of mirt_bank.unsettled.
    void Start_Command() override;
    void End_Command() override;
    // At a host event: moves a connection attempt (starting one when due)
    // or the drain of a session past its deadline on, taking only what has
    // arrived; a connection that is made is set up within one deadline.
    void Advance() override;
    // How long a session past its deadline may take to answer what it owes
    // before it is closed: ten deadlines, at least a second.
    int64_t Drain_Limit() const;

    // Deletes the accounts this server brought to 0 since the last call and
    // that still hold 0 (another server may have paid into one since), up to
    // POSTGRES_SWEEP_BATCH of them; the rest stay listed for the next call.
    // DONE, or FAILED with the list kept for the next call (also while
    // down). Not inside a transaction.
    BankStoreResult Delete_Emptied_Accounts() override;

    // Settles key's oldest open transaction (listed at construction from
    // the unsettled file, or answered unknown since): a marker row under the
    // transaction's id in the audit table, which waits while its COMMIT is
    // in flight, and the settlement row, in one transaction within the
    // deadline. A settlement this server wrote before a crash but never
    // delivered is delivered now. The settled line is appended before true
    // is answered. Never connects; false while down.
    bool Settle_Next(const char* key, BankSettlementClass* settled) override;
    // How many transactions are still open.
    int Get_Open_Count() const;

    // The identity that names this server (see the constructor). Until it
    // is set the store is not available.
    void Set_Directory_Identity(const DirectoryIdentityClass& identity) override;
    // Whether a data directory without an identity file may be given a new
    // one: not when its mirt_bank.unsettled holds a settling line, which a
    // settlement under an identity wrote (that identity is lost, and a new
    // one would be another settler's).
    bool May_Make_Directory_Identity() const override { return !Saw_Settling_Line; }

    // Why the store is not available (plain text, no connection string);
    // empty while it is.
    const char* Get_Reason() const { return Reason; }
    // The connected session's backend process id; 0 while down.
    int Get_Backend_Pid() const { return Session != nullptr ? Session->Backend_Pid() : 0; }

private:
    PostgresStoreClass(const PostgresStoreClass&);
    PostgresStoreClass& operator=(const PostgresStoreClass&);

    enum StagedChange { STAGED_NOTHING, STAGED_BALANCE, STAGED_OPENING };

    // A transaction answered unknown and not settled yet, oldest first.
    struct OpenEntryClass {
        char Id[2 * TRANSACTION_ID_SIZE + 1];
        StringClass Key;
        int64_t Amount;
        // The tokens of this directory's settlement attempts, as written to
        // the unsettled file: 32 hex digits each, one after another.
        StringClass Tokens;
        // The token this run wrote down and sends with every attempt (32 hex
        // digits; empty before the first).
        char Run_Token[2 * TRANSACTION_ID_SIZE + 1];
        // Settled by an earlier build under another path: left open for the
        // operator, and not tried again before the next start.
        bool Held;
        OpenEntryClass* Next;
    };
    static void Add_Listed(void* context, const char* id, const char* key, const char* name,
                           int64_t amount);
    static void Add_Listed_Token(void* context, const char* id, const char* token);
    // Whether the settlement row's token is one of entry's.
    static bool Is_Own_Token(const OpenEntryClass* entry, const char* token_text);
    void Add_Open(const char* id, const char* key, int64_t amount);
    void Remove_Open(OpenEntryClass* entry);
    // Appends the settled line; true when written.
    bool Write_Settled(const OpenEntryClass* entry, bool recorded, const char* how);

    // Drives the connection attempt up to until, then sets the session up
    // within set_up_until.
    bool Advance_Connect(int64_t until, int64_t set_up_until);
    // How long one attempt may take across calls before it is given up.
    int64_t Connect_Limit() const;
    // Starts an attempt at now (waits: whether this call waits for it);
    // false, reported, when it failed at once.
    bool Start_Attempt(int64_t now, bool waits);
    // Starts the attempt on the list's next host, giving it an equal share
    // of what is left of the attempt; false when libpq refused at once.
    bool Start_Next_Host(int64_t now);
    // Gives the attempt under way up when it has taken too long; true then.
    bool Attempt_Expired(int64_t now);
    // Reports a failed attempt: lost once, or unreachable once.
    void Connect_Failed();
    // *schema_not_ready: the schema is missing or older (said once).
    bool Set_Up_Session(int64_t until, bool* schema_not_ready);
    // Never available again: the schema's version is one this build does not know.
    void Refuse_Schema(const char* version_text);
    // Closes the session after a failure and reports the loss once.
    void Lose(const char* reason);
    // A pipeline did not answer in time: its answers are drained later, and
    // the session's transaction rolled back after them when roll_back.
    void Start_Drain(bool roll_back);
    // Drains the owed answers up to until and rolls back what they leave
    // open; true when the session is free. Closes it past Drain_Limit.
    bool Finish_Drain(int64_t until);
    // A flush of mirt_bank.unsettled started at started has ended.
    void Flushed_Since(int64_t started);
    // Rolls the open transaction back, or closes the session when it cannot.
    void Roll_Back(int64_t until);
    void End_Transaction();
    // Queues BEGIN and the transaction's settings (BEGUN statements): every
    // transaction carries its own, whichever backend serves it.
    enum { BEGUN = 2 };
    bool Queue_Begin();
    // Queues COMMIT with the warnings let through for it alone (COMMITTING
    // statements): a success that warned is no sure success.
    enum { COMMITTING = 2 };
    bool Queue_Commit();
    void Record_Unsettled(const char* id_text, int64_t amount);
    // Names a statement's refusal by the database on the console, once per
    // distinct cause (contention is no refusal and says nothing). Call it
    // before anything else runs on the session, which keeps libpq's text.
    void Report_Refusal(const char* sqlstate);
    void Report(const char* first, const char* second, const char* third);
    // A warning the database sent (see notice_filter.h), on the console.
    static void Report_Notice(void* store, const char* message);
    void Set_Reason(const char* text);

    LibpqClass* Pq;
    PostgresSessionClass* Session;
    PostgresOptionsClass* Options;
    // The path as given, and the identity as 32 hex digits (empty until set).
    StringClass Server_Path;
    StringClass Server;
    bool Saw_Settling_Line;
    StringClass Unsettled_Path;
    int Timeout;
    // The connection's defaults and each transaction's settings.
    PostgresConnectionSettingsClass Settings;
    BankStoreReportFunction Report_Function;
    void* Report_Context;

    // Set when the library is missing or the schema is unknown: never available.
    bool Refused;
    // True once connected and reported, until a loss has been reported.
    bool Was_Up;
    bool Reported_Unreachable;
    ReconnectBackoffClass Backoff;
    // A missing or older schema found at a connection, said once.
    bool Reported_Schema;
    int64_t Attempt_Started;
    // Whether a call has waited for the attempt under way (one may).
    bool Attempt_Waited;
    // The host of the connection string's list the attempt is on, and when
    // its share of the attempt ends.
    int Attempt_Host;
    int64_t Host_Until;
    CommandDeadlineClass Deadline;
    // Set while the session owes the answers of a pipeline that timed out.
    bool Draining;
    int64_t Drain_Started;
    // The drained pipeline may leave a transaction open.
    bool Roll_Back_After_Drain;
    StringClass Reason;
    // The refusal said last, forgotten with each new session.
    RefusalNoticeClass Refusals;

    bool In_Transaction;
    bool Found;
    int64_t Old_Balance;
    StagedChange Staged;
    int64_t New_Balance;
    StringClass Key;
    StringClass Name;

    OpenEntryClass* Open_Entries;
};
