// The keyword and value arrays a connection is started with: the store's
// defaults, then what the operator's connection string sets (which wins),
// and the host names resolved to addresses once, here, so that no later
// connection attempt waits on a name lookup. Holds the only copy of the
// parsed string; nothing here is ever printed.
#pragma once

#include "host/string_class.h"
#include "postgresql/libpq_library.h"

class PostgresOptionsClass {
public:
    PostgresOptionsClass();
    ~PostgresOptionsClass();

    // Parses connection (key=value pairs or a URI) with pq, which must
    // outlive this object, and builds the arrays. defaults: keyword/value
    // pairs ending in a null keyword. False when the string cannot be read;
    // *reason (static text) then says so without quoting it. *unresolved
    // receives the first host name that did not resolve (libpq will look it
    // up itself at each attempt), empty when every name did.
    bool Parse(LibpqClass* pq, const char* connection, const char* const* defaults,
               const char** reason, StringClass* unresolved);

    // Null-terminated arrays for PQconnectStartParams (expand_dbname 0).
    const char* const* Keywords() const { return Keyword_List; }
    const char* const* Values() const { return Value_List; }

    // The same, one host of the string's host list at a time, so that the
    // caller gives each host its own share of an attempt and moves on
    // itself: libpq's non-blocking connect never gives up on a host that
    // accepts TCP and never answers. One entry (the whole arrays above)
    // when the string names one host, or when libpq must walk the list
    // itself: target_session_attrs=prefer-standby looks at every host
    // before it takes any, and lists libpq would refuse (ports that do not
    // match the hosts) keep libpq's own message.
    int Host_Count() const { return Hosts; }
    const char* const* Host_Keywords(int host) const;
    const char* const* Host_Values(int host) const;

private:
    PostgresOptionsClass(const PostgresOptionsClass&);
    PostgresOptionsClass& operator=(const PostgresOptionsClass&);

    void Add(const char* keyword, const char* value);
    // Builds the arrays of each host, when the list is to be split.
    void Split_Hosts();
    // hostaddr for host's comma-separated names; empty when none needs it.
    void Resolve_Hosts(const char* hosts, StringClass* unresolved);

    LibpqClass* Pq;
    PqConninfoOption* Options;
    const char** Keyword_List;
    const char** Value_List;
    int Count;
    int Room;
    StringClass Host_Addresses;
    int Hosts;
    // Hosts arrays of Count + 1 entries each, and the host, hostaddr and
    // port pieces they point into (three a host).
    const char** Host_Keyword_Lists;
    const char** Host_Value_Lists;
    StringClass* Pieces;
};
