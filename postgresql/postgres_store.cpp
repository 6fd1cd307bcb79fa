#include "postgresql/postgres_store.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ledger/directory_identity.h"
#include "postgresql/postgres_schema.h"
#include "postgresql/schema_check.h"
#include "postgresql/socket_wait.h"
#include "postgresql/unsettled_file.h"

namespace {

// SQLSTATEs that mean another transaction got there first.
bool Is_Conflict(const char* sqlstate) {
    // Begin and Commit answer these states with BANK_STORE_TRY_AGAIN and other failed statements
    // with BANK_STORE_FAILED, so adding a state here invites the caller to repeat the whole
    // transaction.
    return strcmp(sqlstate, "23505") == 0      // unique_violation: a first deposit raced
           || strcmp(sqlstate, "40001") == 0   // serialization_failure
           || strcmp(sqlstate, "40P01") == 0;  // deadlock_detected
}

// Decodes an int8 from a binary result, which PostgreSQL sends in network byte order. The bytes go
// through unsigned char so that values from 0x80 up do not sign-extend into the higher bits. Six
// zero bytes, 0x01 and 0x2C give 1 * 256 + 44 = 300; eight bytes of 0xFF give -1. The caller must
// have checked that eight bytes are there.
int64_t Read_Big_Endian_64(const char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<int64_t>(value);
}

// Changes only A to Z, in place, whatever the locale: 'B' (66) becomes 66 - 65 + 97 = 98, 'b', and
// bytes of accented letters stay as they are. Begin, Add_Open and Settle_Next must fold keys the
// same way, because the keys are compared byte by byte.
void Lower_Ascii(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

}  // namespace

PostgresStoreClass::PostgresStoreClass(const char* connection, const char* server,
                                       const char* unsettled_path, int timeout,
                                       BankStoreReportFunction report, void* report_context,
                                       const char* library)
    : Pq(nullptr),
      Session(nullptr),
      Options(nullptr),
      Server_Path(server),
      Saw_Settling_Line(false),
      Unsettled_Path(unsettled_path),
      Timeout(timeout <= 0                ? DEFAULT_TIMEOUT
              : timeout > LONGEST_TIMEOUT ? LONGEST_TIMEOUT
                                          : timeout),
      Settings(PostgresConnectionSettingsClass::For_Store(Timeout)),
      Report_Function(report),
      Report_Context(report_context),
      Refused(false),
      Was_Up(false),
      Reported_Unreachable(false),
      Reported_Schema(false),
      Attempt_Started(0),
      Attempt_Waited(false),
      Attempt_Host(0),
      Host_Until(0),
      Deadline(Timeout),
      Draining(false),
      Drain_Started(0),
      Roll_Back_After_Drain(false),
      In_Transaction(false),
      Found(false),
      Old_Balance(0),
      Staged(STAGED_NOTHING),
      New_Balance(0),
      Open_Entries(nullptr) {
    // What an earlier run could not tell is settled at the players' next
    // commands, even when the database cannot be used now.
    int unreadable = 0;
    if (!Read_Open_Unsettled(unsettled_path, &Add_Listed, this, &unreadable, &Add_Listed_Token))
        Report("Mirt Bank: mirt_bank.unsettled cannot be read; ",
               "the transactions it lists are not settled by this server", ".\n");
    if (unreadable > 0) {
        StringClass line;
        line.Format(
            "Mirt Bank: %d lines of mirt_bank.unsettled cannot be read and are left "
            "to the operator.\n",
            unreadable);
        if (Report_Function != nullptr) Report_Function(Report_Context, line);
    }
    if (Get_Open_Count() > 0) {
        StringClass line;
        line.Format(
            "Mirt Bank: %d transactions listed in mirt_bank.unsettled are open; each "
            "is settled at its player's next !bank command.\n",
            Get_Open_Count());
        if (Report_Function != nullptr) Report_Function(Report_Context, line);
    }
    const char* reason = "";
    Pq = library != nullptr ? LibpqClass::Load_From(library, &reason) : LibpqClass::Load(&reason);
    if (Pq == nullptr) {
        Refused = true;
        Set_Reason(reason);
        Report("Mirt Bank: the database store is not available: ", reason, ".\n");
        return;
    }
    Session = new PostgresSessionClass(Pq);
    Session->Set_Notice_Function(&Report_Notice, this);
    // Defaults first: what the operator's connection string says wins.
    Options = new PostgresOptionsClass();
    StringClass unresolved;
    if (!Options->Parse(Pq, connection, Settings.Defaults(), &reason, &unresolved)) {
        Refused = true;
        Set_Reason(reason);
        Report("Mirt Bank: the database store is not available: ", reason, ".\n");
        return;
    }
    if (!unresolved.Is_Empty())
        Report("Mirt Bank: the database host ", unresolved,
               " does not resolve now; every connection attempt will look it up again.\n");
    Set_Reason("not connected yet");
}

PostgresStoreClass::~PostgresStoreClass() {
    // Counted and reported before the list is emptied. Removing the entries frees memory only;
    // their lines in the file stay for the next start.
    if (Open_Entries != nullptr) {
        StringClass line;
        line.Format(
            "Mirt Bank: %d transactions stay open in mirt_bank.unsettled; the next "
            "start settles them at their players' next !bank command.\n",
            Get_Open_Count());
        if (Report_Function != nullptr) Report_Function(Report_Context, line);
    }
    while (Open_Entries != nullptr) Remove_Open(Open_Entries);
    // Closing rolls back whatever was open; waiting for it would gain nothing.
    delete Session;
    delete Options;
    // Pq goes after the session, which only borrows it and still calls PQfinish through it while
    // being destroyed.
    delete Pq;
}

void PostgresStoreClass::Set_Reason(const char* text) { Reason = text; }

// Joins the three parts into one line, and drops the line when there is no report function. With
// second "timeout expired." and third ".\n" the line ends in one full stop, not two.
void PostgresStoreClass::Report(const char* first, const char* second, const char* third) {
    if (Report_Function == nullptr) return;
    StringClass line(first);
    int second_length = static_cast<int>(strlen(second));
    // libpq's own sentences end in a full stop, which the line's end repeats.
    if (second_length > 0 && second[second_length - 1] == '.' && third[0] == '.') --second_length;
    line.Append(second, second_length);
    line.Append(third, static_cast<int>(strlen(third)));
    Report_Function(Report_Context, line);
}

void PostgresStoreClass::Report_Notice(void* store, const char* message) {
    static_cast<PostgresStoreClass*>(store)->Report("Mirt Bank: the database warns: ", message,
                                                    ".\n");
}

void PostgresStoreClass::Set_Directory_Identity(const DirectoryIdentityClass& identity) {
    // By its bytes: the ledger's code is not linked into this library.
    bool set = false;
    for (size_t i = 0; i < DIRECTORY_IDENTITY_SIZE; ++i) set = set || identity.Bytes[i] != 0;
    if (!set) return;
    static_assert(DIRECTORY_IDENTITY_SIZE == TRANSACTION_ID_SIZE, "both are 128 bits");
    char text[2 * TRANSACTION_ID_SIZE + 1];
    Transaction_Id_Text(identity.Bytes, text);
    Server = text;
    if (!Refused && !Session->Is_Open() && !Session->Is_Connecting()) Set_Reason("not connected yet");
}

bool PostgresStoreClass::Is_Available() {
    if (Refused) return false;
    // Nothing is written under a name other than the directory's identity.
    if (Server.Is_Empty()) {
        Set_Reason("the data directory's identity is not known");
        return false;
    }
    int64_t now = Monotonic_Milliseconds();
    if (Session->Is_Open()) return !Session->Is_Owed() || Finish_Drain(Deadline.Until(now));
    if (Session->Is_Connecting()) {
        if (Attempt_Expired(now)) return false;
        // Later calls of an attempt only take what has arrived: a distant
        // database's handshakes may span many calls, none of them waiting.
        // An attempt a host event started has not waited yet: the first call
        // of a command may, once.
        int64_t until = Attempt_Waited ? now : Deadline.Until(now);
        Attempt_Waited = true;
        return Advance_Connect(until, Deadline.Until(now));
    }
    // The call that starts an attempt may wait, as any call, its deadline.
    return Backoff.Is_Due(now) && Start_Attempt(now, true) &&
           Advance_Connect(Deadline.Until(now), Deadline.Until(now));
}

void PostgresStoreClass::Start_Command() { Deadline.Start(Monotonic_Milliseconds()); }

void PostgresStoreClass::End_Command() { Deadline.End(); }

void PostgresStoreClass::Advance() {
    if (Refused || Server.Is_Empty() || In_Transaction) return;
    int64_t now = Monotonic_Milliseconds();
    if (Session->Is_Open()) {
        if (Session->Is_Owed()) Finish_Drain(now);
    } else if (Session->Is_Connecting()) {
        if (!Attempt_Expired(now)) Advance_Connect(now, now + Timeout);
    } else if (Backoff.Is_Due(now) && Start_Attempt(now, false)) {
        Advance_Connect(now, now + Timeout);
    }
}

bool PostgresStoreClass::Start_Attempt(int64_t now, bool waits) {
    Attempt_Started = now;
    Attempt_Waited = waits;
    Attempt_Host = -1;
    if (Start_Next_Host(now)) return true;
    Set_Reason(Session->Reason());
    Connect_Failed();
    return false;
}

bool PostgresStoreClass::Start_Next_Host(int64_t now) {
    ++Attempt_Host;
    // What is left of the attempt, shared by the hosts still to try.
    int64_t left = Attempt_Started + Connect_Limit() - now;
    Host_Until = now + (left > 0 ? left : 0) / (Options->Host_Count() - Attempt_Host);
    return Session->Start_Connect(Options->Host_Keywords(Attempt_Host),
                                  Options->Host_Values(Attempt_Host));
}

bool PostgresStoreClass::Attempt_Expired(int64_t now) {
    if (now - Attempt_Started <= Connect_Limit()) return false;
    Session->Close();
    Set_Reason("the database did not answer in time");
    Connect_Failed();
    return true;
}

int64_t PostgresStoreClass::Drain_Limit() const { return Connect_Limit(); }

// An attempt may span ten timeouts but gets at least a second: a Timeout of 50 gives 500 and so
// 1000 ms, a Timeout of 250 gives 2500 ms. The product is taken as int for the comparison and as
// 64 bits for the result.
int64_t PostgresStoreClass::Connect_Limit() const {
    return Timeout * 10 > 1000 ? static_cast<int64_t>(Timeout) * 10 : 1000;
}

bool PostgresStoreClass::Advance_Connect(int64_t until, int64_t set_up_until) {
    PostgresWaitResult made;
    for (;;) {
        bool last = Attempt_Host + 1 >= Options->Host_Count();
        made = Session->Continue_Connect(last || until < Host_Until ? until : Host_Until);
        if (made == POSTGRES_WAIT_DONE || last) break;
        int64_t now = Monotonic_Milliseconds();
        if (made == POSTGRES_WAIT_TIMED_OUT && now < Host_Until) break;
        // This host failed or had its share (one that takes TCP and never
        // answers would hold libpq for ever): the next, within this call.
        if (!Start_Next_Host(now)) {
            made = POSTGRES_WAIT_BROKEN;
            break;
        }
    }
    if (made == POSTGRES_WAIT_TIMED_OUT) return false;
    // The session's setup is one round trip, within what is left.
    bool schema = false;
    if (made != POSTGRES_WAIT_DONE || !Set_Up_Session(set_up_until, &schema)) {
        // The session's reason, unless the setup left its own.
        if (!Refused && !schema)
            Set_Reason(Session->Reason()[0] != '\0' ? Session->Reason()
                                                    : "the database did not answer in time");
        Session->Close();
        if (!Refused && !schema) Connect_Failed();
        // A schema not made yet is tried again as a failed attempt is.
        if (schema) Backoff.Failed(Monotonic_Milliseconds());
        return false;
    }
    if (Reported_Unreachable) Report("Mirt Bank: the database is back.", "", "\n");
    Reported_Unreachable = false;
    Was_Up = true;
    Backoff.Connected();
    Refusals.Forget();
    Set_Reason("");
    return true;
}

void PostgresStoreClass::Connect_Failed() {
    const char* why = Get_Reason();
    if (Was_Up) {
        Report("Mirt Bank: the database is lost: ", why, ".\n");
        Was_Up = false;
    } else if (!Reported_Unreachable) {
        Report("Mirt Bank: the database cannot be reached: ", why, ".\n");
    }
    Reported_Unreachable = true;
    Backoff.Failed(Monotonic_Milliseconds());
}

void PostgresStoreClass::Refuse_Schema(const char* version_text) {
    // Never write into a schema this build does not understand.
    Refused = true;
    StringClass why;
    why.Format("the database holds a bank schema of version %s, which this build does not know",
               version_text);
    Set_Reason(why);
    Report("Mirt Bank: the database store is not available: ", why, ".\n");
}

bool PostgresStoreClass::Prepare_Schema() {
    if (Refused) return false;
    int64_t until = Monotonic_Milliseconds() + LOAD_SCHEMA_TIMEOUT;
    PostgresSessionClass session(Pq);
    session.Set_Notice_Function(&Report_Notice, this);
    // Each host of the list in turn, with its share of what is left.
    bool connected = false;
    for (int host = 0; host < Options->Host_Count() && !connected; ++host) {
        int64_t now = Monotonic_Milliseconds();
        int64_t host_until = now + (until - now) / (Options->Host_Count() - host);
        connected =
            session.Start_Connect(Options->Host_Keywords(host), Options->Host_Values(host)) &&
            session.Continue_Connect(host_until) == POSTGRES_WAIT_DONE;
    }
    if (!connected) return false;
    // Every wait of the load's transactions is bounded by the load's own.
    PostgresConnectionSettingsClass load("mirt_bank", 0, 15000, LOAD_SCHEMA_TIMEOUT,
                                         LOAD_SCHEMA_TIMEOUT, Settings.Statement_Timeout() * 10 >
                                                                      LOAD_SCHEMA_TIMEOUT
                                                                  ? Settings.Statement_Timeout() * 10
                                                                  : LOAD_SCHEMA_TIMEOUT);
    // First a look under the lock shared, as every connection takes it: a
    // current schema (the usual start) waits on nobody. Then, when it is
    // missing or older, the creation or upgrade under the lock exclusive,
    // which finds what another server's load made meanwhile and does nothing.
    char older[32] = "";
    const char* before = nullptr;
    for (int create = 0; create < 2; ++create) {
        int version_result = 0;
        int count = Queue_Schema_Check(&session, load, create != 0, before, &version_result);
        if (count == 0 || !session.Queue_Sync()) return false;
        PqResult* results[8];
        char sqlstate[6];
        char found[32];
        PostgresWaitResult ran = session.Run(count, results, sqlstate, until);
        PostgresSchemaState state =
            Read_Schema_State(Pq, results[version_result], ran, sqlstate, found, sizeof(found));
        // What this load found under the lock exclusive, before its creation:
        // another server's load may have made it meanwhile.
        char stood[32] = "";
        PqResult* before_result = create != 0 ? results[version_result - 2] : nullptr;
        if (before_result != nullptr && Pq->PQresultStatus(before_result) == LIBPQ_TUPLES_OK &&
            Pq->PQntuples(before_result) == 1)
            snprintf(stood, sizeof(stood), "%s", Pq->PQgetvalue(before_result, 0, 0));
        session.Clear_Results(count, results);
        if (state == POSTGRES_SCHEMA_CURRENT && create == 0) return true;
        if (state == POSTGRES_SCHEMA_UNKNOWN) {
            Refuse_Schema(found);
            return false;
        }
        if (create == 1) {
            if (state != POSTGRES_SCHEMA_CURRENT) {
                Report("Mirt Bank: the bank schema cannot be created or upgraded at load: ",
                       ran == POSTGRES_WAIT_TIMED_OUT ? "the database did not answer in time"
                                                      : session.Reason(),
                       ".\n");
                return false;
            }
            StringClass line;
            if (older[0] == '\0' && strcmp(stood, "true") == 0)
                line.Format("Mirt Bank: the bank schema (version %d) was created in the database.\n",
                            POSTGRES_SCHEMA_VERSION);
            else if (older[0] != '\0' && strcmp(stood, older) == 0)
                line.Format("Mirt Bank: the bank schema was upgraded from version %s to version %d.\n",
                            older, POSTGRES_SCHEMA_VERSION);
            if (Report_Function != nullptr && !line.Is_Empty())
                Report_Function(Report_Context, line);
            return true;
        }
        // Unread: the first connection attempt tells why.
        if (state != POSTGRES_SCHEMA_MISSING && state != POSTGRES_SCHEMA_OLDER) return false;
        if (state == POSTGRES_SCHEMA_OLDER) {
            snprintf(older, sizeof(older), "%s", found);
            before = POSTGRES_VERSION_SQL;
        } else {
            before = POSTGRES_SCHEMA_MISSING_SQL;
        }
        // The look failed inside its transaction: end it before the next.
        if (ran == POSTGRES_WAIT_FAILED &&
            (!session.Queue_Sql("ROLLBACK", 0, nullptr, nullptr, nullptr, 0) ||
             !session.Queue_Sync() || session.Run(1, nullptr, sqlstate, until) != POSTGRES_WAIT_DONE))
            return false;
    }
    return false;  // not reached: the creation's pass returns
}

// The schema's version under the schema lock shared: one round trip. The
// schema is never created or upgraded here. Nothing is prepared for the
// session: every statement is parsed unnamed in the transaction that runs
// it, so that a pooler may hand each transaction another backend.
bool PostgresStoreClass::Set_Up_Session(int64_t until, bool* schema_not_ready) {
    *schema_not_ready = false;
    int version_result = 0;
    int checks = Queue_Schema_Check(Session, Settings, false, nullptr, &version_result);
    if (checks == 0 || !Session->Queue_Sync()) return false;
    PqResult* results[8];
    char sqlstate[6];
    PostgresWaitResult ran = Session->Run(checks, results, sqlstate, until);
    char found[32];
    PostgresSchemaState state =
        Read_Schema_State(Pq, results[version_result], ran, sqlstate, found, sizeof(found));
    Session->Clear_Results(checks, results);
    if (state == POSTGRES_SCHEMA_UNKNOWN) {
        Refuse_Schema(found);
        return false;
    }
    if (state == POSTGRES_SCHEMA_MISSING || state == POSTGRES_SCHEMA_OLDER) {
        // Made off the game's deadline only: tried again at every attempt,
        // said once.
        StringClass why;
        if (state == POSTGRES_SCHEMA_MISSING)
            why = "the database holds no bank schema yet (bank-admin init creates it, or a "
                  "server's next load)";
        else
            why.Format("the database holds a bank schema of version %s (bank-admin upgrade "
                       "brings it to version %d, or a server's next load)",
                       found, POSTGRES_SCHEMA_VERSION);
        Set_Reason(why);
        if (!Reported_Schema) Report("Mirt Bank: the bank is not available: ", why, ".\n");
        Reported_Schema = true;
        Reported_Unreachable = true;
        *schema_not_ready = true;
        return false;
    }
    if (ran == POSTGRES_WAIT_DONE) Reported_Schema = false;
    return ran == POSTGRES_WAIT_DONE;
}

void PostgresStoreClass::Lose(const char* reason) {
    Session->Close();
    Draining = false;
    Roll_Back_After_Drain = false;
    // A session that worked is tried again at once: one failure is no outage.
    Backoff.Lost(Monotonic_Milliseconds());
    Set_Reason(reason);
    if (Was_Up) {
        Report("Mirt Bank: the database is lost: ", reason, ".\n");
        Was_Up = false;
        Reported_Unreachable = true;
    }
}

// Clears the local state and sends nothing. The server's side must have ended before, by COMMIT,
// by ROLLBACK or by closing the session, or the next BEGIN would land inside the old transaction.
void PostgresStoreClass::End_Transaction() {
    In_Transaction = false;
    Found = false;
    Old_Balance = 0;
    Staged = STAGED_NOTHING;
    New_Balance = 0;
    Key.Free();
    Name.Free();
}

bool PostgresStoreClass::Queue_Commit() {
    // Warnings reach the session for the COMMIT alone: the transaction's
    // settings keep them from every other statement.
    return Session->Queue_Sql("SELECT set_config('client_min_messages', 'warning', true)", 0,
                              nullptr, nullptr, nullptr, 0) &&
           Session->Queue_Sql("COMMIT", 0, nullptr, nullptr, nullptr, 0);
}

bool PostgresStoreClass::Queue_Begin() {
    return Session->Queue_Sql("BEGIN", 0, nullptr, nullptr, nullptr, 0) &&
           Session->Queue_Sql(Settings.Transaction_Sql(), Settings.Setting_Count(),
                              Settings.Setting_Values(), nullptr, nullptr, 0);
}

void PostgresStoreClass::Roll_Back(int64_t until) {
    char sqlstate[6];
    if (!Session->Queue_Sql("ROLLBACK", 0, nullptr, nullptr, nullptr, 0) ||
        !Session->Queue_Sync()) {
        Lose(Session->Reason());
        return;
    }
    PostgresWaitResult ran = Session->Run(1, nullptr, sqlstate, until);
    if (ran == POSTGRES_WAIT_TIMED_OUT)
        Start_Drain(false);
    else if (ran != POSTGRES_WAIT_DONE)
        Lose(Session->Reason());
}

void PostgresStoreClass::Start_Drain(bool roll_back) {
    // Not one more statement, nor a cancel request, on a session that owes
    // answers: a late cancel would hit whatever runs next on the backend.
    if (!Draining) Drain_Started = Monotonic_Milliseconds();
    Draining = true;
    Roll_Back_After_Drain = Roll_Back_After_Drain || roll_back;
    Set_Reason("the database did not answer in time");
}

bool PostgresStoreClass::Finish_Drain(int64_t until) {
    if (!Session->Is_Open()) return false;
    if (Session->Is_Owed()) {
        int64_t limit = Drain_Started + Drain_Limit();
        bool failed = false;
        PostgresWaitResult drained = Session->Drain(until < limit ? until : limit, &failed);
        if (drained == POSTGRES_WAIT_BROKEN) {
            Lose(Session->Reason());
            return false;
        }
        if (drained == POSTGRES_WAIT_TIMED_OUT) {
            if (Monotonic_Milliseconds() >= limit) {
                StringClass why;
                why.Format("the database did not answer within %lld ms",
                           static_cast<long long>(Drain_Limit()));
                Lose(why);
            }
            return false;
        }
        // An aborted explicit transaction stays so until it is rolled back.
        if (failed) Roll_Back_After_Drain = true;
    }
    if (Roll_Back_After_Drain) {
        Roll_Back_After_Drain = false;
        Roll_Back(until);
        if (!Session->Is_Open() || Session->Is_Owed()) return false;
    }
    Draining = false;
    Set_Reason("");
    return true;
}

void PostgresStoreClass::Flushed_Since(int64_t started) {
    Deadline.Add_Flush(Monotonic_Milliseconds() - started);
}

BankStoreResult PostgresStoreClass::Begin(const char* key, bool* found, int64_t* balance) {
    // Only Is_Available connects, so that no call waits twice the deadline.
    if (In_Transaction || Refused || !Session->Is_Open()) return BANK_STORE_FAILED;
    int64_t now = Monotonic_Milliseconds();
    int64_t until = Deadline.Until(now);
    if (Session->Is_Owed() && !Finish_Drain(until)) return BANK_STORE_FAILED;
    // Nothing is left of the command's deadline: nothing is sent.
    if (Monotonic_Milliseconds() >= until) return BANK_STORE_FAILED;
    Key = key;
    Lower_Ascii(Key.Peek_Buffer());

    const char* values[] = {Key};
    int lengths[] = {Key.Get_Length()};
    int formats[] = {1};
    char sqlstate[6];
    if (!Queue_Begin() ||
        !Session->Queue_Sql(POSTGRES_SELECT_SQL, 1, values, lengths, formats, 1) ||
        !Session->Queue_Sync()) {
        Lose(Session->Reason());
        End_Transaction();
        return BANK_STORE_FAILED;
    }
    PqResult* results[BEGUN + 1];
    PostgresWaitResult ran = Session->Run(BEGUN + 1, results, sqlstate, until);
    BankStoreResult answer = BANK_STORE_FAILED;
    if (ran == POSTGRES_WAIT_DONE) {
        PqResult* rows = results[BEGUN];
        int count = Pq->PQntuples(rows);
        if (count == 0) {
            Found = false;
            answer = BANK_STORE_DONE;
        } else if (count == 1 && Pq->PQgetlength(rows, 0, 0) == 8) {
            Found = true;
            Old_Balance = Read_Big_Endian_64(Pq->PQgetvalue(rows, 0, 0));
            // bytea arrives raw in binary results; a NUL would end the name.
            Name.Free();
            Name.Append(Pq->PQgetvalue(rows, 0, 1), Pq->PQgetlength(rows, 0, 1));
            answer = BANK_STORE_DONE;
        }
    }
    Session->Clear_Results(BEGUN + 1, results);
    if (answer == BANK_STORE_DONE) {
        In_Transaction = true;
        Staged = STAGED_NOTHING;
        *found = Found;
        if (Found) *balance = Old_Balance;
        return BANK_STORE_DONE;
    }
    if (ran == POSTGRES_WAIT_FAILED) {
        if (Is_Conflict(sqlstate)) answer = BANK_STORE_TRY_AGAIN;
        Report_Refusal(sqlstate);
        Roll_Back(until);
    } else if (ran == POSTGRES_WAIT_TIMED_OUT) {
        // The transaction may be open once its answers come.
        Start_Drain(true);
    } else if (ran == POSTGRES_WAIT_BROKEN) {
        Lose(Session->Reason());
    } else {
        // An answer of a shape the table cannot give: not this bank's table.
        Roll_Back(until);
    }
    End_Transaction();
    return answer;
}

// Stages the new balance in memory; nothing is sent before Commit, and a second call replaces the
// first. Found decides between this and Open_Account, so one transaction cannot stage both.
bool PostgresStoreClass::Write_Balance(int64_t balance) {
    if (!In_Transaction || !Found) return false;
    Staged = STAGED_BALANCE;
    New_Balance = balance;
    return true;
}

bool PostgresStoreClass::Open_Account(const char* name, int64_t balance) {
    if (!In_Transaction || Found) return false;
    Staged = STAGED_OPENING;
    New_Balance = balance;
    Name = name;
    return true;
}

BankStoreResult PostgresStoreClass::Commit() {
    if (!In_Transaction) return BANK_STORE_FAILED;
    int64_t until = Deadline.Until(Monotonic_Milliseconds());
    if (Staged == STAGED_NOTHING || !Session->Is_Open()) {
        // Nothing to record (or the session went while nothing was staged).
        BankStoreResult answer = Staged == STAGED_NOTHING ? BANK_STORE_DONE : BANK_STORE_FAILED;
        if (Session->Is_Open()) Roll_Back(until);
        End_Transaction();
        return answer;
    }
    unsigned char id[TRANSACTION_ID_SIZE];
    // With nothing left of the deadline COMMIT is never handed over: the
    // answer is a sure FAILED, not an unknown.
    if (Monotonic_Milliseconds() >= until || !Make_Transaction_Id(id)) {
        Roll_Back(until);
        End_Transaction();
        return BANK_STORE_FAILED;
    }
    char id_text[2 * TRANSACTION_ID_SIZE + 1];
    Transaction_Id_Text(id, id_text);
    // In unsigned arithmetic, so that no pair of balances is undefined.
    int64_t amount = static_cast<int64_t>(static_cast<uint64_t>(New_Balance) -
                                          static_cast<uint64_t>(Found ? Old_Balance : 0));
    char balance_text[24];
    char amount_text[24];
    snprintf(balance_text, sizeof(balance_text), "%lld", static_cast<long long>(New_Balance));
    snprintf(amount_text, sizeof(amount_text), "%lld", static_cast<long long>(amount));

    int count = 0;
    bool queued;
    if (Staged == STAGED_BALANCE) {
        const char* values[] = {Key, balance_text};
        int lengths[] = {Key.Get_Length(), 0};
        int formats[] = {1, 0};
        queued = Session->Queue_Sql(POSTGRES_UPDATE_SQL, 2, values, lengths, formats, 0);
    } else {
        const char* values[] = {Key, Name, balance_text};
        int lengths[] = {Key.Get_Length(), Name.Get_Length(), 0};
        int formats[] = {1, 1, 0};
        queued = Session->Queue_Sql(POSTGRES_OPEN_SQL, 3, values, lengths, formats, 0);
    }
    ++count;
    {
        const char* values[] = {reinterpret_cast<const char*>(id), Server, Key, amount_text,
                                balance_text, Server_Path};
        int lengths[] = {TRANSACTION_ID_SIZE, Server.Get_Length(), Key.Get_Length(), 0, 0,
                         Server_Path.Get_Length()};
        int formats[] = {1, 1, 1, 0, 0, 1};
        queued =
            queued && Session->Queue_Sql(POSTGRES_AUDIT_SQL, 6, values, lengths, formats, 0);
        ++count;
    }
    // An account opened holding 0 is as empty as one brought to 0: both go
    // at the end of the game, as the file store drops them at its save.
    if (New_Balance == 0) {
        const char* values[] = {Server, Key};
        int lengths[] = {Server.Get_Length(), Key.Get_Length()};
        int formats[] = {1, 1};
        queued = queued &&
                 Session->Queue_Sql(POSTGRES_EMPTIED_SQL, 2, values, lengths, formats, 0);
        ++count;
    }
    if (!queued) {
        // COMMIT never left: the server rolls back when the session closes.
        Lose(Session->Reason());
        End_Transaction();
        return BANK_STORE_FAILED;
    }
    // From here the COMMIT may reach the server whatever happens next.
    bool commit_queued = Queue_Commit();
    count += COMMITTING;
    PostgresWaitResult ran = POSTGRES_WAIT_BROKEN;
    char sqlstate[6] = "";
    if (commit_queued && Session->Queue_Sync()) ran = Session->Run(count, nullptr, sqlstate, until);
    bool warned = ran == POSTGRES_WAIT_DONE && Session->Last_Statement_Warnings() != 0;

    BankStoreResult answer;
    if (ran == POSTGRES_WAIT_DONE && !warned) {
        answer = BANK_STORE_DONE;
    } else if (ran == POSTGRES_WAIT_DONE) {
        // Success with a warning: committed here, but a cancel or a shutdown
        // ended its wait for the synchronous standby, which may never get
        // it. Settled like any unknown; the session is sound.
        answer = BANK_STORE_UNKNOWN;
        int64_t flush_started = Monotonic_Milliseconds();
        Record_Unsettled(id_text, amount);
        Flushed_Since(flush_started);
        Add_Open(id_text, Key, amount);
    } else if (ran == POSTGRES_WAIT_FAILED) {
        // A failed statement aborts the pipeline, COMMIT with it; a failed
        // COMMIT commits nothing either.
        answer = Is_Conflict(sqlstate) ? BANK_STORE_TRY_AGAIN : BANK_STORE_FAILED;
        Report_Refusal(sqlstate);
        Roll_Back(until);
    } else if (!commit_queued || strcmp(sqlstate, "25P03") == 0) {
        // 25P03: the database ended the session for idling in the
        // transaction, before it read the COMMIT.
        answer = BANK_STORE_FAILED;
        Lose(Session->Reason());
    } else {
        answer = BANK_STORE_UNKNOWN;
        // A late answer is read and dropped: only a settlement tells.
        if (ran == POSTGRES_WAIT_TIMED_OUT)
            Start_Drain(false);
        else
            Lose(Session->Reason());
        int64_t flush_started = Monotonic_Milliseconds();
        Record_Unsettled(id_text, amount);
        Flushed_Since(flush_started);
        Add_Open(id_text, Key, amount);
    }
    End_Transaction();
    return answer;
}

void PostgresStoreClass::Record_Unsettled(const char* id_text, int64_t amount) {
    bool written = Append_Unsettled_Line(Unsettled_Path, id_text, time(nullptr), Key, Name, amount);
    // Leaves room for four characters per byte of the key and a NUL: a key of 12 bytes gets 49.
    char* key = new char[4 * Key.Get_Length() + 1];
    Escape_Unsettled_Field(Key, key);
    StringClass line;
    line.Format(
        "Mirt Bank: transaction %s (%s of %lld credits, account %s) may or may not have "
        "been recorded; %s.\n",
        id_text, amount < 0 ? "withdrawal" : "deposit",
        static_cast<long long>(amount < 0 ? -amount : amount), key,
        written ? "it is listed in mirt_bank.unsettled"
                : "it could NOT be written to mirt_bank.unsettled");
    delete[] key;
    if (Report_Function != nullptr) Report_Function(Report_Context, line);
}

void PostgresStoreClass::Report_Refusal(const char* sqlstate) {
    if (Report_Function == nullptr || Is_Contention_State(sqlstate)) return;
    StringClass line;
    if (Refusals.Compose(sqlstate, Session->Reason(), &line))
        Report_Function(Report_Context, line);
}

void PostgresStoreClass::Abandon() {
    if (!In_Transaction) return;
    if (Session->Is_Open() && !Session->Is_Owed())
        Roll_Back(Deadline.Until(Monotonic_Milliseconds()));
    End_Transaction();
}

BankStoreResult PostgresStoreClass::Delete_Emptied_Accounts() {
    if (In_Transaction || Refused || Server.Is_Empty() || !Session->Is_Open())
        return BANK_STORE_FAILED;
    int64_t until = Deadline.Until(Monotonic_Milliseconds());
    if (Session->Is_Owed() && !Finish_Drain(until)) return BANK_STORE_FAILED;
    const char* values[] = {Server};
    int lengths[] = {Server.Get_Length()};
    int formats[] = {1};
    char sqlstate[6];
    if (!Queue_Begin() ||
        !Session->Queue_Sql(POSTGRES_SWEEP_SQL, 1, values, lengths, formats, 0) ||
        !Session->Queue_Sql("COMMIT", 0, nullptr, nullptr, nullptr, 0) || !Session->Queue_Sync()) {
        Lose(Session->Reason());
        return BANK_STORE_FAILED;
    }
    PostgresWaitResult ran = Session->Run(BEGUN + 2, nullptr, sqlstate, until);
    if (ran == POSTGRES_WAIT_DONE) return BANK_STORE_DONE;
    // One transaction: a failure deleted nothing. Past the deadline its
    // answers are drained and what they leave open rolled back.
    if (ran == POSTGRES_WAIT_FAILED) {
        Report_Refusal(sqlstate);
        Roll_Back(until);
    } else if (ran == POSTGRES_WAIT_TIMED_OUT) {
        Start_Drain(true);
    } else if (ran == POSTGRES_WAIT_BROKEN) {
        Lose(Session->Reason());
    }
    return BANK_STORE_FAILED;
}

void PostgresStoreClass::Add_Listed(void* context, const char* id, const char* key,
                                    const char* name, int64_t amount) {
    (void)name;
    static_cast<PostgresStoreClass*>(context)->Add_Open(id, key, amount);
}

void PostgresStoreClass::Add_Listed_Token(void* context, const char* id, const char* token) {
    PostgresStoreClass* store = static_cast<PostgresStoreClass*>(context);
    store->Saw_Settling_Line = true;
    for (OpenEntryClass* entry = store->Open_Entries; entry != nullptr; entry = entry->Next)
        if (strcmp(entry->Id, id) == 0) entry->Tokens.Append(token, static_cast<int>(strlen(token)));
}

bool PostgresStoreClass::Is_Own_Token(const OpenEntryClass* entry, const char* token_text) {
    const int size = 2 * TRANSACTION_ID_SIZE;
    const char* tokens = entry->Tokens;
    for (int at = 0; at + size <= entry->Tokens.Get_Length(); at += size)
        if (strncmp(tokens + at, token_text, size) == 0) return true;
    return false;
}

void PostgresStoreClass::Add_Open(const char* id, const char* key, int64_t amount) {
    OpenEntryClass* entry = new OpenEntryClass;
    snprintf(entry->Id, sizeof(entry->Id), "%s", id);
    entry->Key = key;
    // Lines written by hand may hold capitals; the store's keys are lowered.
    Lower_Ascii(entry->Key.Peek_Buffer());
    entry->Amount = amount;
    entry->Held = false;
    entry->Run_Token[0] = '\0';
    entry->Next = nullptr;
    OpenEntryClass** last = &Open_Entries;
    while (*last != nullptr) last = &(*last)->Next;
    *last = entry;
}

void PostgresStoreClass::Remove_Open(OpenEntryClass* entry) {
    // Walks the links rather than the entries, so the first entry needs no case of its own. The
    // entry is deleted, and the caller must not use it afterwards; one that is not in the list is
    // left alone.
    for (OpenEntryClass** at = &Open_Entries; *at != nullptr; at = &(*at)->Next) {
        if (*at == entry) {
            *at = entry->Next;
            delete entry;
            return;
        }
    }
}

int PostgresStoreClass::Get_Open_Count() const {
    int count = 0;
    for (const OpenEntryClass* entry = Open_Entries; entry != nullptr; entry = entry->Next) ++count;
    return count;
}

bool PostgresStoreClass::Write_Settled(const OpenEntryClass* entry, bool recorded,
                                       const char* how) {
    int64_t flush_started = Monotonic_Milliseconds();
    bool written = Append_Settled_Line(Unsettled_Path, entry->Id, recorded);
    Flushed_Since(flush_started);
    StringClass line;
    line.Format("Mirt Bank: transaction %s %s: %s%s.\n", entry->Id, how,
                recorded ? "recorded" : "not recorded",
                written ? "" : "; the settled line could NOT be written to mirt_bank.unsettled");
    if (Report_Function != nullptr) Report_Function(Report_Context, line);
    return written;
}

namespace {

// Reads 16 bytes of id from its 32 hex digits.
void Id_From_Text(const char* text, unsigned char* id) {
    // Two digits make one byte: "3f" gives 3 * 16 + 15 = 63. The text must hold 32 digits, 0 to 9
    // or lower-case a to f, as nothing is checked here.
    for (int i = 0; i < TRANSACTION_ID_SIZE; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            char c = text[2 * i + j];
            value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        id[i] = static_cast<unsigned char>(value);
    }
}

}  // namespace

bool PostgresStoreClass::Settle_Next(const char* key, BankSettlementClass* settled) {
    if (In_Transaction || Refused || Server.Is_Empty() || !Session->Is_Open() || key == nullptr)
        return false;
    if (Session->Is_Owed() && !Finish_Drain(Deadline.Until(Monotonic_Milliseconds())))
        return false;
    StringClass lowered(key);
    Lower_Ascii(lowered.Peek_Buffer());
    OpenEntryClass* entry = Open_Entries;
    while (entry != nullptr && (entry->Held || strcmp(entry->Key, lowered) != 0))
        entry = entry->Next;
    if (entry == nullptr) return false;

    // Written down before the settlement leaves: a settlement row carrying
    // this token is this directory's own, whatever its path is then. One
    // token a run: a copy of the directory made before it shares only the
    // tokens of earlier runs, never this one.
    unsigned char token[TRANSACTION_ID_SIZE];
    if (entry->Run_Token[0] == '\0') {
        char token_text[2 * TRANSACTION_ID_SIZE + 1];
        if (!Make_Transaction_Id(token)) return false;
        Transaction_Id_Text(token, token_text);
        int64_t flush_started = Monotonic_Milliseconds();
        bool written = Append_Settling_Line(Unsettled_Path, entry->Id, token_text);
        Flushed_Since(flush_started);
        if (!written) {
            Report("Mirt Bank: transaction ", entry->Id,
                   " is not settled now: its settling line could NOT be written to "
                   "mirt_bank.unsettled.\n");
            return false;
        }
        entry->Tokens.Append(token_text, 2 * TRANSACTION_ID_SIZE);
        snprintf(entry->Run_Token, sizeof(entry->Run_Token), "%s", token_text);
        Saw_Settling_Line = true;
    }
    Id_From_Text(entry->Run_Token, token);

    // The deadline is the database's: the flush above is the disk's, as
    // the unsettled line's is after a commit. A settlement takes at most
    // half of what is left of the command; one that does not fit is left
    // for the next command.
    int64_t now = Monotonic_Milliseconds();
    int64_t until = Deadline.Settlement_Until(now);
    if (until <= now) return false;
    unsigned char id[TRANSACTION_ID_SIZE];
    Id_From_Text(entry->Id, id);
    const char* values[] = {reinterpret_cast<const char*>(id), Server, entry->Key, Server_Path,
                            reinterpret_cast<const char*>(token)};
    int lengths[] = {TRANSACTION_ID_SIZE, Server.Get_Length(), entry->Key.Get_Length(),
                     Server_Path.Get_Length(), TRANSACTION_ID_SIZE};
    int formats[] = {1, 1, 1, 1, 1};
    char sqlstate[6] = "";
    if (!Queue_Begin() || !Session->Queue_Sql(POSTGRES_SETTLE_SQL, 5, values, lengths, formats, 0) ||
        !Queue_Commit() || !Session->Queue_Sync()) {
        Lose(Session->Reason());
        return false;
    }
    PqResult* results[BEGUN + 1 + COMMITTING];
    PostgresWaitResult ran = Session->Run(BEGUN + 1 + COMMITTING, results, sqlstate, until);
    bool known = false;
    bool recorded = false;
    // A settlement whose COMMIT warned (committed here, perhaps not on the
    // synchronous standby) is tried again: the next try finds its row.
    if (ran == POSTGRES_WAIT_DONE && Pq->PQntuples(results[BEGUN]) == 1 &&
        Session->Last_Statement_Warnings() == 0) {
        known = true;
        recorded = strcmp(Pq->PQgetvalue(results[BEGUN], 0, 0), "t") == 0;
    }
    Session->Clear_Results(BEGUN + 1 + COMMITTING, results);
    bool mine = true;
    bool earlier_build = false;
    StringClass earlier_settler;
    if (ran == POSTGRES_WAIT_FAILED) {
        if (strcmp(sqlstate, "23505") != 0) Report_Refusal(sqlstate);
        Roll_Back(until);
        // Any other failure (a COMMIT still in flight holds the id past
        // lock_timeout) leaves it open for the next command.
        if (strcmp(sqlstate, "23505") != 0 || !Session->Is_Open() || Session->Is_Owed())
            return false;
        // Settled already: by this directory before it stopped (delivered
        // now, as its settled line is missing) or by another settler.
        // In a transaction of its own, as every statement: under its
        // settings, and whole on one backend behind a pooler.
        if (!Queue_Begin() ||
            !Session->Queue_Sql(POSTGRES_SETTLED_SQL, 1, values, lengths, formats, 1) ||
            !Session->Queue_Sql("COMMIT", 0, nullptr, nullptr, nullptr, 0) ||
            !Session->Queue_Sync()) {
            Lose(Session->Reason());
            return false;
        }
        PqResult* found_results[BEGUN + 2];
        PqResult** found = found_results + BEGUN;
        ran = Session->Run(BEGUN + 2, found_results, sqlstate, until);
        // A failed look leaves its transaction aborted: it is ended first.
        if (ran == POSTGRES_WAIT_FAILED) Roll_Back(until);
        if (ran == POSTGRES_WAIT_DONE && Pq->PQntuples(found[0]) == 1 &&
            Pq->PQgetlength(found[0], 0, 0) == 1) {
            known = true;
            recorded = Pq->PQgetvalue(found[0], 0, 0)[0] != 0;
            StringClass settler;
            settler.Append(Pq->PQgetvalue(found[0], 0, 2), Pq->PQgetlength(found[0], 0, 2));
            if (!Pq->PQgetisnull(found[0], 0, 1) &&
                Pq->PQgetlength(found[0], 0, 1) == TRANSACTION_ID_SIZE) {
                // Only a token this directory's own file recorded is its own.
                char found_token[2 * TRANSACTION_ID_SIZE + 1];
                Transaction_Id_Text(
                    reinterpret_cast<const unsigned char*>(Pq->PQgetvalue(found[0], 0, 1)),
                    found_token);
                mine = Is_Own_Token(entry, found_token);
            } else if (strcmp(settler, POSTGRES_ADMIN_SERVER) == 0) {
                mine = false;
            } else if (settler.Get_Length() == Server_Path.Get_Length() &&
                       strcmp(settler, Server_Path) == 0) {
                // An earlier build named this server by the path it has now.
                mine = true;
            } else {
                // An earlier build's server under another path: perhaps this
                // directory spelled otherwise, perhaps another. Only the
                // operator can tell.
                mine = false;
                earlier_build = true;
                earlier_settler = settler;
            }
        }
        Session->Clear_Results(BEGUN + 2, found_results);
    }
    if (ran == POSTGRES_WAIT_TIMED_OUT) {
        // Its answer, late, is dropped: the next try finds the row by its token.
        Start_Drain(false);
        return false;
    }
    if (ran == POSTGRES_WAIT_BROKEN) {
        Lose(Session->Reason());
        return false;
    }
    if (!known) return false;
    if (earlier_build) {
        entry->Held = true;
        char* path = new char[4 * earlier_settler.Get_Length() + 1];
        Escape_Unsettled_Field(earlier_settler, path);
        StringClass line;
        line.Format(
            "Mirt Bank: transaction %s was settled by %s under an earlier build; it stays open "
            "in mirt_bank.unsettled: if that was this directory, run `bank-admin settle %s`.\n",
            entry->Id, path, entry->Id);
        delete[] path;
        if (Report_Function != nullptr) Report_Function(Report_Context, line);
        return false;
    }
    if (!mine) {
        // Whoever settled it moved what it called for; nothing moves here.
        Write_Settled(entry, recorded, "was settled by another settler");
        Remove_Open(entry);
        return false;
    }
    // Written down before anything moves; when it cannot be, the entry
    // stays open and the next try finds this settlement as its own.
    if (!Write_Settled(entry, recorded, "is settled")) return false;
    settled->Deposit = entry->Amount >= 0;
    settled->Recorded = recorded;
    settled->Amount = entry->Amount < 0 ? -entry->Amount : entry->Amount;
    Remove_Open(entry);
    return true;
}
