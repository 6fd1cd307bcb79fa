/*
 * Gives the name of the effective user, or the user id in digits when no name can be found.
 */
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "posix/windows_system.h"

BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size) {
    if (buffer == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uid_t uid = geteuid();
    std::string name;
    std::vector<char> scratch(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // The name found points into scratch, so it is copied while scratch is alive.
    if (getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        name = found->pw_name;
    } else {
        name = std::to_string(static_cast<unsigned long>(uid));
    }
    // Counts the terminator: user id 1000 without a name gives "1000" and needs 5 bytes.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), needed);
    *size = needed;
    return TRUE;
}
