// What every connection of the bank to its database starts with, for the
// store (a game server's non-blocking connection under its deadline) and for
// bank-admin (a blocking connection that may wait seconds): the libpq
// keywords added where the operator's connection string says nothing, and
// the settings each transaction takes right after its BEGIN. The two differ
// only in the values handed in here.
//
// The settings are set with set_config(..., true) inside each transaction,
// never once for the session, so that nothing the bank relies on depends on
// which backend a session lands on (a connection pooler may hand each
// transaction another one).
#pragma once

class PostgresConnectionSettingsClass {
public:
    // application_name: how the connection shows in pg_stat_activity;
    // connect_seconds: libpq's connect_timeout for a blocking connection (0:
    // none; a non-blocking attempt keeps its own clock); tcp_user_timeout:
    // milliseconds unacknowledged data may wait before the connection breaks
    // (with the keepalives, a vanished server breaks the connection instead
    // of holding it for ever); lock_timeout, statement_timeout (0: left as
    // the database sets it) and idle_in_transaction: milliseconds, for each
    // transaction. Messages below errors are never sent: libpq prints
    // notices on stderr.
    PostgresConnectionSettingsClass(const char* application_name, int connect_seconds,
                                    int tcp_user_timeout, int lock_timeout,
                                    int statement_timeout, int idle_in_transaction);

    // A game server's store with the deadline (milliseconds): a held row lock
    // answers within half of it, so a busy account fails cleanly instead of
    // costing the connection; a statement gets the deadline; a transaction
    // left open (the server stopped between Begin and Commit) lets its row
    // lock go after ten deadlines, at least 2 s.
    static PostgresConnectionSettingsClass For_Store(int deadline);
    // bank-admin, with the directory's MirtBankDatabaseTimeout: it waits 10 s
    // for the connection (each host) and for a row a server holds, or the
    // directory's deadline when that is longer; its statements run as long
    // as they need; a transaction it left open (it was stopped) lets its
    // row locks go after a minute.
    static PostgresConnectionSettingsClass For_Tool(int deadline);

    // Keyword/value pairs ending in a null keyword, for
    // PostgresOptionsClass::Parse; valid while this object lives.
    const char* const* Defaults() const { return Default_List; }

    // The statement that sets the transaction's settings, to run right after
    // BEGIN with Setting_Count() text parameters Setting_Values(). One
    // round trip in a pipeline with the BEGIN and what follows.
    const char* Transaction_Sql() const { return Sql; }
    // The same for the whole session (set_config(..., false)): for bank-admin
    // only, whose statements outside its own transactions (autocommit reads,
    // read-only snapshots) get them too on its one direct connection.
    const char* Session_Sql() const { return Session; }
    int Setting_Count() const { return Count; }
    const char* const* Setting_Values() const { return Values; }

    int Lock_Timeout() const { return Lock_Milliseconds; }
    int Statement_Timeout() const { return Statement_Milliseconds; }

    PostgresConnectionSettingsClass(const PostgresConnectionSettingsClass& other);
    PostgresConnectionSettingsClass& operator=(const PostgresConnectionSettingsClass& other);

private:
    void Build();

    char Application_Name[64];
    int Connect_Seconds;
    int Tcp_User_Milliseconds;
    int Lock_Milliseconds;
    int Statement_Milliseconds;
    int Idle_Milliseconds;

    char Connect_Text[16];
    char Tcp_User_Text[16];
    char Lock_Text[24];
    char Statement_Text[24];
    char Idle_Text[24];
    const char* Default_List[2 * 7 + 1];
    char Sql[320];
    char Session[320];
    int Count;
    const char* Values[3];
};
