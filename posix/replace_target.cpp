#include "posix/replace_target.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "posix/error_map.h"

namespace {

// As many links as Linux follows in one lookup.
const int MOST_LINKS = 40;

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

}  // namespace

bool Posix_Prepare_Replace(const char* replacement, const char* target, char* resolved,
                           size_t size) {
    if (replacement == nullptr || target == nullptr || resolved == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::string path = target;
    bool exists = false;
    struct stat info;
    for (int links = 0;; ++links) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return Fail(Win32_Error_For_Path(errno, path.c_str()));
            break;  // nothing there (yet): the rename makes it
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (links == MOST_LINKS) return Fail(ERROR_CANT_RESOLVE_FILENAME);
        char link[4096];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0) return Fail(Win32_Error_For_Path(errno, path.c_str()));
        if (static_cast<size_t>(length) >= sizeof link) return Fail(ERROR_FILENAME_EXCED_RANGE);
        const std::string to(link, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if ((!to.empty() && to[0] == '/') || slash == std::string::npos) {
            path = to;
        } else {
            path = path.substr(0, slash + 1) + to;
        }
    }
    if (path.size() + 1 > size) return Fail(ERROR_FILENAME_EXCED_RANGE);
    // The replacement is a fresh file of the caller's: when it cannot take
    // the old file's mode, the save must not go on and widen who may read it.
    if (exists && chmod(replacement, info.st_mode & 07777) != 0) {
        return Fail(Win32_Error_For_Path(errno, replacement));
    }
    memcpy(resolved, path.c_str(), path.size() + 1);
    return true;
}
