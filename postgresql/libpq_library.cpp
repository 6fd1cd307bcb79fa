/*
 * Binds libpq at run time: it opens the shared library, resolves each function by name into a
 * table of pointers, and hands that table out as a heap object owning the library handle. Load
 * picks the platform's file name and delegates to Load_From, which returns either a completely
 * filled object or null with a reason. Deleting the object unmaps the code its pointers lead to,
 * so nothing may call through them afterwards.
 */
#include "postgresql/libpq_library.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void* Open_Library(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(name));
#else
    // RTLD_NOW resolves undefined symbols here, so a broken dependency fails the load instead of a
    // later call; RTLD_LOCAL keeps libpq's symbols from satisfying those of libraries loaded
    // later.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
}

void Close_Library(void* library) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

// Looks name up and stores it in *slot; false when missing.
template <typename Function>
bool Find(void* library, const char* name, Function* slot) {
#if defined(_WIN32)
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
#else
    void* address = dlsym(library, name);
#endif
    // Returning before the copy leaves the slot null, as the constructor set it.
    if (address == nullptr) return false;
    // Object-to-function pointer conversion: what dlsym is for.
    memcpy(slot, &address, sizeof(*slot));
    return true;
}

}  // namespace

const char* LibpqClass::Library_Name() {
#if defined(_WIN32)
    return "libpq.dll";
#else
    return "libpq.so.5";
#endif
}

// Zeroing the raw bytes works because the members are all plain pointers; a virtual function or a
// member with its own constructor would be overwritten.
LibpqClass::LibpqClass() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

LibpqClass::~LibpqClass() {
    if (Library != nullptr) Close_Library(Library);
}

// Load recognises this reason by its address, not its text, so both functions must use this one
// array.
static const char LIBRARY_MISSING[] = "the PostgreSQL client library could not be loaded";

LibpqClass* LibpqClass::Load(const char** reason) {
    LibpqClass* pq = Load_From(Library_Name(), reason);
    // Only a failed open gets the message naming the file; a missing function's reason passes
    // through unchanged. The null test comes first because Load_From leaves *reason unwritten on
    // success.
    if (pq == nullptr && *reason == LIBRARY_MISSING) {
#if defined(_WIN32)
        *reason = "the PostgreSQL client library libpq.dll could not be loaded";
#else
        *reason = "the PostgreSQL client library libpq.so.5 could not be loaded";
#endif
    }
    return pq;
}

LibpqClass* LibpqClass::Load_From(const char* file, const char** reason) {
    void* library = Open_Library(file);
    if (library == nullptr) {
        *reason = LIBRARY_MISSING;
        return nullptr;
    }
    LibpqClass* pq = new LibpqClass();
    // Stored before the lookups, so that deleting pq after a failed one also closes the library.
    pq->Library = library;
    // The chain stops at the first missing name. A function pointer added to the class needs its
    // own Find here, or it stays null although the load succeeds.
    bool found =
        Find(library, "PQconnectStartParams", &pq->PQconnectStartParams) &&
        Find(library, "PQconnectPoll", &pq->PQconnectPoll) &&
        Find(library, "PQfinish", &pq->PQfinish) && Find(library, "PQstatus", &pq->PQstatus) &&
        Find(library, "PQtransactionStatus", &pq->PQtransactionStatus) &&
        Find(library, "PQerrorMessage", &pq->PQerrorMessage) &&
        Find(library, "PQsocket", &pq->PQsocket) &&
        Find(library, "PQbackendPID", &pq->PQbackendPID) &&
        Find(library, "PQsetnonblocking", &pq->PQsetnonblocking) &&
        Find(library, "PQflush", &pq->PQflush) &&
        Find(library, "PQconsumeInput", &pq->PQconsumeInput) &&
        Find(library, "PQisBusy", &pq->PQisBusy) &&
        Find(library, "PQgetResult", &pq->PQgetResult) &&
        Find(library, "PQenterPipelineMode", &pq->PQenterPipelineMode) &&
        Find(library, "PQpipelineSync", &pq->PQpipelineSync) &&
        Find(library, "PQsendQueryParams", &pq->PQsendQueryParams) &&
        Find(library, "PQsendPrepare", &pq->PQsendPrepare) &&
        Find(library, "PQsendQueryPrepared", &pq->PQsendQueryPrepared) &&
        Find(library, "PQsetNoticeReceiver", &pq->PQsetNoticeReceiver) &&
        Find(library, "PQresultStatus", &pq->PQresultStatus) &&
        Find(library, "PQresultErrorMessage", &pq->PQresultErrorMessage) &&
        Find(library, "PQresultErrorField", &pq->PQresultErrorField) &&
        Find(library, "PQntuples", &pq->PQntuples) &&
        Find(library, "PQgetvalue", &pq->PQgetvalue) &&
        Find(library, "PQgetlength", &pq->PQgetlength) &&
        Find(library, "PQgetisnull", &pq->PQgetisnull) && Find(library, "PQclear", &pq->PQclear) &&
        Find(library, "PQlibVersion", &pq->PQlibVersion) &&
        Find(library, "PQconninfoParse", &pq->PQconninfoParse) &&
        Find(library, "PQconninfoFree", &pq->PQconninfoFree) &&
        Find(library, "PQfreemem", &pq->PQfreemem) &&
        Find(library, "PQconnectdbParams", &pq->PQconnectdbParams) &&
        Find(library, "PQexec", &pq->PQexec) && Find(library, "PQexecParams", &pq->PQexecParams) &&
        Find(library, "PQcmdTuples", &pq->PQcmdTuples) &&
        Find(library, "PQnfields", &pq->PQnfields) &&
        Find(library, "PQsetSingleRowMode", &pq->PQsetSingleRowMode) &&
        Find(library, "PQputCopyData", &pq->PQputCopyData) &&
        Find(library, "PQputCopyEnd", &pq->PQputCopyEnd) &&
        Find(library, "PQgetCopyData", &pq->PQgetCopyData);
    if (!found) {
        *reason =
            "the PostgreSQL client library lacks a function the bank needs (libpq 14 or newer "
            "is required)";
        // The reason is a literal of this module, not of libpq, so it outlives the unloading done
        // here.
        delete pq;
        return nullptr;
    }
    return pq;
}
