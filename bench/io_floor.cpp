/*
 * Reads and replaces files through plain POSIX calls, with each failure turned into an exception
 * that carries the path and the system's error text. Descriptors are held by a small owner class,
 * so they are closed on the way out of a throw too. The line reader builds on the whole-file
 * reader, while the writer works beside the target and renames only once its bytes are flushed.
 */
#include "bench/io_floor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Sole owner of one open descriptor. Copying is deleted because two owners would close the same
// number twice.
class Descriptor {
public:
    Descriptor(const std::string& path, int flags, mode_t mode = 0)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {
        if (fd_ < 0) Fail("open", path);
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor to the caller; the -1 left behind makes the destructor skip its close.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string Folder_Of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/d/a" gives "/d", "/a" gives "/" and a bare "a" gives ".", so the result can always be
    // opened as a folder path.
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string Read_Whole_File(const std::string& path) {
    Descriptor file(path, O_RDONLY);
    struct stat info;
    if (::fstat(file.Get(), &info) != 0) Fail("stat", path);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // A read may return fewer bytes than asked, so it repeats from done. Zero means the file ended
    // before the size fstat gave, and the resize below cuts the unused tail.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Get(), &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("read", path);
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::vector<std::string> Floor_Read_Lines(const std::string& path) {
    const std::string bytes = Read_Whole_File(path);
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    std::vector<std::string> lines;
    // The extra one is for a last line without a line feed; reserving up front keeps the vector
    // from moving its strings as it grows.
    lines.reserve(static_cast<size_t>(std::count(at, end, '\n')) + 1);
    while (at < end) {
        const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* stop = feed ? feed : end;
        const char* line_end = stop;
        // The first test keeps an empty line from looking at the byte before its start.
        if (line_end > at && line_end[-1] == '\r') --line_end;
        lines.emplace_back(at, line_end);
        at = feed ? feed + 1 : end;
    }
    return lines;
}

void Floor_Write_Replace(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    {
        Descriptor file(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR) continue;
            // Zero counts as a failure, since retrying without progress could loop forever.
            if (put <= 0) {
                ::unlink(temporary.c_str());
                Fail("write", temporary);
            }
            done += static_cast<size_t>(put);
        }
        // Must come before the rename, or a crash could leave the target's name on bytes that
        // never reached the disk.
        if (::fsync(file.Get()) != 0) {
            ::unlink(temporary.c_str());
            Fail("fsync", temporary);
        }
        // Closed by hand because a destructor could not report the error; releasing first prevents
        // a second close.
        if (::close(file.Release()) != 0) {
            ::unlink(temporary.c_str());
            Fail("close", temporary);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        Fail("rename", temporary);
    }
    // The rename changes the folder's entry, which needs its own flush to survive a crash.
    Descriptor folder(Folder_Of(path), O_RDONLY | O_DIRECTORY);
    if (::fsync(folder.Get()) != 0) Fail("fsync", Folder_Of(path));
}

}  // namespace bench
