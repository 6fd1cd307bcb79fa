/*
 * Turns a connection string and a table of defaults into the keyword and value arrays that start a
 * libpq connection. Parse fills one pair of arrays: the defaults the string leaves unset, the
 * string's own options, then a hostaddr made by Resolve_Hosts. Split_Hosts reads the finished pair
 * and, for a list of hosts, copies it once per host with that host's entries in place. The arrays
 * hold pointers into the parsed options, the caller's defaults and this object's strings, so those
 * must stay alive and unchanged while the arrays are used.
 */
#include "postgresql/connection_options.h"

#include <string.h>

#include "postgresql/host_lookup.h"

PostgresOptionsClass::PostgresOptionsClass()
    : Pq(nullptr),
      Options(nullptr),
      Keyword_List(nullptr),
      Value_List(nullptr),
      Count(0),
      Room(0),
      Hosts(1),
      Host_Keyword_Lists(nullptr),
      Host_Value_Lists(nullptr),
      Pieces(nullptr) {}

PostgresOptionsClass::~PostgresOptionsClass() {
    // libpq allocated the options, so libpq must free them; the pointer is null when Parse failed
    // or never ran.
    if (Options != nullptr) Pq->PQconninfoFree(Options);
    delete[] Keyword_List;
    delete[] Value_List;
    delete[] Host_Keyword_Lists;
    delete[] Host_Value_Lists;
    delete[] Pieces;
}

namespace {

// How many comma-separated entries list holds (0 for none).
int Entry_Count(const char* list) {
    if (list == nullptr) return 0;
    // An empty string still counts as one entry, and so does a gap: "a,,b" holds 3.
    int count = 1;
    for (const char* p = list; *p != '\0'; ++p)
        if (*p == ',') ++count;
    return count;
}

// The index-th comma-separated entry of list into *entry.
void Entry_Of(const char* list, int index, StringClass* entry) {
    const char* start = list;
    // Needs index below Entry_Count(list), as strchr returns null once the commas run out. For
    // "a,b,c" and index 1 the entry runs from after the first comma to the second, giving "b".
    for (int i = 0; i < index; ++i) start = strchr(start, ',') + 1;
    const char* end = strchr(start, ',');
    entry->Free();
    entry->Append(start, end != nullptr ? static_cast<int>(end - start)
                                        : static_cast<int>(strlen(start)));
}

}  // namespace

const char* const* PostgresOptionsClass::Host_Keywords(int host) const {
    // Each host's row is Count + 1 long, its null terminator included: with Count 5, host 1 starts
    // at index 6. When nothing was split, the host number is not looked at.
    return Host_Keyword_Lists != nullptr ? Host_Keyword_Lists + host * (Count + 1) : Keyword_List;
}

const char* const* PostgresOptionsClass::Host_Values(int host) const {
    return Host_Value_Lists != nullptr ? Host_Value_Lists + host * (Count + 1) : Value_List;
}

void PostgresOptionsClass::Split_Hosts() {
    const char* host = nullptr;
    const char* address = nullptr;
    const char* port = nullptr;
    const char* attributes = nullptr;
    for (int i = 0; i < Count; ++i) {
        if (strcmp(Keyword_List[i], "host") == 0) host = Value_List[i];
        if (strcmp(Keyword_List[i], "hostaddr") == 0) address = Value_List[i];
        if (strcmp(Keyword_List[i], "port") == 0) port = Value_List[i];
        if (strcmp(Keyword_List[i], "target_session_attrs") == 0) attributes = Value_List[i];
    }
    int hosts = Entry_Count(host);
    int addresses = Entry_Count(address);
    int count = hosts > addresses ? hosts : addresses;
    int ports = Entry_Count(port);
    // host=a,b with port=5432 is split and both hosts share the port; with port=1,2,3 the counts
    // disagree and the whole list stays for libpq.
    if (count <= 1 || (hosts > 0 && addresses > 0 && hosts != addresses) ||
        (ports > 1 && ports != count) ||
        (attributes != nullptr && strcmp(attributes, "prefer-standby") == 0))
        return;
    Hosts = count;
    Pieces = new StringClass[3 * count];
    Host_Keyword_Lists = new const char*[count * (Count + 1)];
    Host_Value_Lists = new const char*[count * (Count + 1)];
    for (int h = 0; h < count; ++h) {
        const char** keywords = Host_Keyword_Lists + h * (Count + 1);
        const char** values = Host_Value_Lists + h * (Count + 1);
        // Host h owns slots 3h to 3h + 2; a keyword missing from the arrays leaves its slot
        // unused.
        if (host != nullptr) Entry_Of(host, h, &Pieces[3 * h]);
        if (address != nullptr) Entry_Of(address, h, &Pieces[3 * h + 1]);
        if (port != nullptr) Entry_Of(port, ports > 1 ? h : 0, &Pieces[3 * h + 2]);
        // Runs up to and including Count so that the null terminator is copied too, and leaves
        // before strcmp would be handed the null keyword.
        for (int i = 0; i <= Count; ++i) {
            keywords[i] = Keyword_List[i];
            values[i] = Value_List[i];
            if (i == Count) break;
            // An empty entry is as if unset: libpq's default for that host.
            if (strcmp(Keyword_List[i], "host") == 0) values[i] = Pieces[3 * h];
            if (strcmp(Keyword_List[i], "hostaddr") == 0) values[i] = Pieces[3 * h + 1];
            if (strcmp(Keyword_List[i], "port") == 0) values[i] = Pieces[3 * h + 2];
        }
    }
}

void PostgresOptionsClass::Add(const char* keyword, const char* value) {
    // Room was counted before: every option, every default, hostaddr, the end.
    Keyword_List[Count] = keyword;
    Value_List[Count] = value;
    ++Count;
    Keyword_List[Count] = nullptr;
    Value_List[Count] = nullptr;
}

// Builds a list with one entry per host, matched by position: "/tmp,db" gives a comma followed by
// the address of db, the empty first entry standing for the socket folder.
void PostgresOptionsClass::Resolve_Hosts(const char* hosts, StringClass* unresolved) {
    Host_Addresses.Free();
    bool any = false;
    const char* start = hosts;
    for (;;) {
        const char* end = strchr(start, ',');
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
        char* name = new char[length + 1];
        memcpy(name, start, length);
        name[length] = '\0';
        char address[64] = "";
        // Sockets (a folder or an abstract name) and addresses need no lookup;
        // an empty hostaddr entry tells libpq to use the host as it is.
        if (name[0] != '\0' && name[0] != '/' && name[0] != '@' && !Is_Numeric_Address(name)) {
            if (Look_Up_Host(name, address, sizeof(address)))
                any = true;
            else if (unresolved->Is_Empty())
                *unresolved = name;
        }
        delete[] name;
        if (start != hosts) Host_Addresses.Append(",", 1);
        Host_Addresses.Append(address, static_cast<int>(strlen(address)));
        if (end == nullptr) break;
        start = end + 1;
    }
    // Without one resolved name a hostaddr would tell libpq nothing new, so the list is emptied
    // and Parse adds none.
    if (!any) Host_Addresses.Free();
}

bool PostgresOptionsClass::Parse(LibpqClass* pq, const char* connection,
                                 const char* const* defaults, const char** reason,
                                 StringClass* unresolved) {
    Pq = pq;
    unresolved->Free();
    char* error = nullptr;
    Options = pq->PQconninfoParse(connection, &error);
    // The message may quote the string, which may hold a password.
    if (error != nullptr) pq->PQfreemem(error);
    if (Options == nullptr) {
        *reason = "the connection string (MirtBankDatabase) cannot be read";
        return false;
    }
    int options = 0;
    for (PqConninfoOption* option = Options; option->keyword != nullptr; ++option) ++options;
    int default_count = 0;
    while (defaults[2 * default_count] != nullptr) ++default_count;
    Room = options + default_count + 2;
    Keyword_List = new const char*[Room];
    Value_List = new const char*[Room];
    Keyword_List[0] = nullptr;
    Value_List[0] = nullptr;

    const char* host = nullptr;
    bool host_address_set = false;
    // A default is dropped when the string sets the same keyword, even to an empty value, so a
    // keyword set by both does not appear twice.
    for (int i = 0; i < default_count; ++i) {
        bool overridden = false;
        for (PqConninfoOption* option = Options; option->keyword != nullptr; ++option)
            if (option->val != nullptr && strcmp(option->keyword, defaults[2 * i]) == 0)
                overridden = true;
        if (!overridden) Add(defaults[2 * i], defaults[2 * i + 1]);
    }
    for (PqConninfoOption* option = Options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) continue;
        Add(option->keyword, option->val);
        if (strcmp(option->keyword, "host") == 0) host = option->val;
        if (strcmp(option->keyword, "hostaddr") == 0) host_address_set = true;
    }
    if (host != nullptr && !host_address_set) {
        Resolve_Hosts(host, unresolved);
        if (!Host_Addresses.Is_Empty()) Add("hostaddr", Host_Addresses);
    }
    // Must come last: the rows are sized from Count, so an Add after this would shift where
    // Host_Keywords and Host_Values look.
    Split_Hosts();
    return true;
}
