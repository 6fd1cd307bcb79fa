/*
 * Holds a connection's timeouts as numbers and renders them as the texts libpq and PostgreSQL
 * take. Each constructor and the assignment end in Build, which prints the numbers into the
 * object's own buffers, lists pointers to them as defaults and parameters, and writes the two SQL
 * statements.
 */
#include "postgresql/connection_settings.h"

#include <stdio.h>
#include <string.h>

PostgresConnectionSettingsClass::PostgresConnectionSettingsClass(
    const char* application_name, int connect_seconds, int tcp_user_timeout, int lock_timeout,
    int statement_timeout, int idle_in_transaction)
    : Connect_Seconds(connect_seconds),
      Tcp_User_Milliseconds(tcp_user_timeout),
      Lock_Milliseconds(lock_timeout),
      Statement_Milliseconds(statement_timeout),
      Idle_Milliseconds(idle_in_transaction),
      Count(0) {
    // A longer name is cut to 63 characters.
    snprintf(Application_Name, sizeof(Application_Name), "%s", application_name);
    Build();
}

// Copies only the name and numbers and runs Build again: Default_List and Values point into the
// object's own buffers, so copied pointers would lead into other.
PostgresConnectionSettingsClass::PostgresConnectionSettingsClass(
    const PostgresConnectionSettingsClass& other)
    : Connect_Seconds(other.Connect_Seconds),
      Tcp_User_Milliseconds(other.Tcp_User_Milliseconds),
      Lock_Milliseconds(other.Lock_Milliseconds),
      Statement_Milliseconds(other.Statement_Milliseconds),
      Idle_Milliseconds(other.Idle_Milliseconds),
      Count(0) {
    memcpy(Application_Name, other.Application_Name, sizeof(Application_Name));
    Build();
}

PostgresConnectionSettingsClass& PostgresConnectionSettingsClass::operator=(
    const PostgresConnectionSettingsClass& other) {
    if (this != &other) {
        memcpy(Application_Name, other.Application_Name, sizeof(Application_Name));
        Connect_Seconds = other.Connect_Seconds;
        Tcp_User_Milliseconds = other.Tcp_User_Milliseconds;
        Lock_Milliseconds = other.Lock_Milliseconds;
        Statement_Milliseconds = other.Statement_Milliseconds;
        Idle_Milliseconds = other.Idle_Milliseconds;
        Build();
    }
    return *this;
}

PostgresConnectionSettingsClass PostgresConnectionSettingsClass::For_Store(int deadline) {
    // A deadline of 1000 gives lock 500, statement 1000 and idle 10000; with 100, idle is raised
    // from 1000 to 2000. The lock timeout stays at 1 or more because PostgreSQL reads 0 as no
    // limit.
    return PostgresConnectionSettingsClass("mirt_bank", 0, 15000,
                                           deadline / 2 > 0 ? deadline / 2 : 1, deadline,
                                           deadline * 10 > 2000 ? deadline * 10 : 2000);
}

PostgresConnectionSettingsClass PostgresConnectionSettingsClass::For_Tool(int deadline) {
    enum { CONNECT_SECONDS = 10, LOCK_WAIT = 10000, IDLE_IN_TRANSACTION = 60000 };
    // Rounds up to whole seconds so that the connection gets no less than the deadline: 12500
    // gives 13, while 1500 gives 2 and is raised to 10.
    int connect_seconds = (deadline + 999) / 1000;
    return PostgresConnectionSettingsClass(
        "bank-admin", connect_seconds > CONNECT_SECONDS ? connect_seconds : CONNECT_SECONDS, 30000,
        deadline > LOCK_WAIT ? deadline : LOCK_WAIT, 0, IDLE_IN_TRANSACTION);
}

void PostgresConnectionSettingsClass::Build() {
    snprintf(Connect_Text, sizeof(Connect_Text), "%d", Connect_Seconds);
    snprintf(Tcp_User_Text, sizeof(Tcp_User_Text), "%d", Tcp_User_Milliseconds);
    snprintf(Lock_Text, sizeof(Lock_Text), "%dms", Lock_Milliseconds);
    snprintf(Statement_Text, sizeof(Statement_Text), "%dms", Statement_Milliseconds);
    snprintf(Idle_Text, sizeof(Idle_Text), "%dms", Idle_Milliseconds);

    int at = 0;
    Default_List[at++] = "application_name";
    Default_List[at++] = Application_Name;
    if (Connect_Seconds > 0) {
        Default_List[at++] = "connect_timeout";
        Default_List[at++] = Connect_Text;
    }
    Default_List[at++] = "keepalives";
    Default_List[at++] = "1";
    Default_List[at++] = "keepalives_idle";
    Default_List[at++] = "10";
    Default_List[at++] = "keepalives_interval";
    Default_List[at++] = "5";
    Default_List[at++] = "keepalives_count";
    Default_List[at++] = "3";
    Default_List[at++] = "tcp_user_timeout";
    Default_List[at++] = Tcp_User_Text;
    Default_List[at] = nullptr;

    // Starts from zero again because assignment runs Build on a filled object. The order is that
    // of $1, $2 and $3; the statement timeout comes last so that leaving it out renumbers nothing.
    Count = 0;
    Values[Count++] = Lock_Text;
    Values[Count++] = Idle_Text;
    if (Statement_Milliseconds > 0) Values[Count++] = Statement_Text;
    for (int local = 0; local < 2; ++local) {
        const char* flag = local ? "true" : "false";
        char* text = local ? Sql : Session;
        // Without a statement timeout the last three pieces are empty, so the text uses $1 and $2
        // only, matching a Count of 2.
        snprintf(text, sizeof(Sql),
                 "SELECT set_config('lock_timeout', $1, %s),"
                 " set_config('idle_in_transaction_session_timeout', $2, %s),"
                 " set_config('client_min_messages', 'error', %s)%s%s%s",
                 flag, flag, flag, Statement_Milliseconds > 0 ? ", set_config('statement_timeout', $3, " : "",
                 Statement_Milliseconds > 0 ? flag : "", Statement_Milliseconds > 0 ? ")" : "");
    }
}
