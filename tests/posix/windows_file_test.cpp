// The Windows file functions as the file object relies on them. Written
// against documented Windows behaviour, so the same tests run against the
// real functions; the few that Wine answers differently from Windows, and the
// fault switch, are left to the POSIX build.
#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/win32.h"
#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/fault_switch.h"
#endif

namespace {

using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// Seconds from the FILETIME epoch, 1601-01-01, to the Unix epoch, 1970-01-01. Both conversions
// below use it, so a time taken through one and back through the other keeps its whole seconds.
constexpr int64_t EPOCH_GAP_SECONDS = 11644473600LL;

// Shifts the seconds to the 1601 epoch, scales them to ticks of 100 nanoseconds and splits the
// 64-bit count into two halves. Unix second 0 becomes 116444736000000000 ticks. Moments before
// 1601 would turn negative ahead of the unsigned cast and come out as huge times, so callers must
// stay at or after that year.
FILETIME File_Time_Of_Unix(int64_t seconds) {
    const uint64_t ticks = static_cast<uint64_t>(seconds + EPOCH_GAP_SECONDS) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// The inverse of File_Time_Of_Unix. The integer division drops any part of a second, so a
// comparison through it is exact to the second and no finer.
int64_t Unix_Of(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - EPOCH_GAP_SECONDS;
}

// An open handle closed at the end of the scope.
class Handle {
public:
    // Opens the file and then stores the last error, on success as well as on failure, because
    // some successful opens also report a code. The initializers run in the order the members are
    // declared, not the order written here.
    Handle(const std::string& path, DWORD access, DWORD share, DWORD disposition)
        : value_(CreateFileA(path.c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr)),
          error_(GetLastError()) {}
    // CloseHandle can itself change the last error, so a test that needs the code of the open
    // should ask Error() instead of GetLastError().
    ~Handle() {
        if (value_ != INVALID_HANDLE_VALUE) CloseHandle(value_);
    }
    // A copy would close the same handle twice, and the second close could hit a handle value that
    // had been given out again in between.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool Valid() const { return value_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return value_; }
    DWORD Error() const { return error_; }  // GetLastError right after CreateFileA

private:
    // Must stay declared before error_: the members are initialized in this order, and
    // GetLastError has to run after CreateFileA.
    HANDLE value_;
    DWORD error_;
};

// Moves by zero from the current position, which changes nothing and returns where the file
// stands. Without a pointer for the high half it can only report positions that fit in 32 bits.
DWORD Position_Of(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

// Each test gets its own fixture object and so its own temporary folder. Handles local to a test
// body are closed before dir_ is destroyed, which matters on Windows, where an open file can keep
// its folder from being removed.
class WindowsFileTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test body early, so a fault that was armed but not yet
    // used cannot strike in the next test.
    void TearDown() override {
#if !defined(_WIN32)
        Posix_Fault_Reset();
#endif
    }
    TempDir dir_;
};

// The blocks build on each other: the file is missing, then created with five bytes, reopened,
// refused as new and finally emptied. Each block has to close its handle first, because a share
// mode of 0 would turn the next open into a sharing violation.
TEST_F(WindowsFileTest, DispositionsCreateTruncateOrRequireTheFile) {
    const std::string path = dir_.File("data.txt");
    {
        Handle missing(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_FALSE(missing.Valid());
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.Error());
        // OPEN_EXISTING must not leave an empty file behind when it fails.
        EXPECT_FALSE(File_Exists(path));
    }
    {
        Handle created(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
        ASSERT_TRUE(created.Valid());
        // OPEN_ALWAYS succeeds whether or not the file was there, so the last error is the only
        // sign of which it was: NO_ERROR for a new file, ERROR_ALREADY_EXISTS for an old one.
        EXPECT_EQ(NO_ERROR, created.Error());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(created.Get(), "hello", 5, &written, nullptr));
        EXPECT_EQ(5u, written);
    }
    {
        Handle again(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
        ASSERT_TRUE(again.Valid());
        EXPECT_EQ(ERROR_ALREADY_EXISTS, again.Error());
        EXPECT_EQ(5u, GetFileSize(again.Get(), nullptr));  // kept
    }
    {
        Handle fresh(path, GENERIC_WRITE, 0, CREATE_NEW);
        EXPECT_FALSE(fresh.Valid());
        // CREATE_NEW fails with ERROR_FILE_EXISTS, which is a different code from the
        // ERROR_ALREADY_EXISTS that accompanies the successful opens of an existing file.
        EXPECT_EQ(ERROR_FILE_EXISTS, fresh.Error());
    }
    {
        Handle truncated(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(truncated.Valid());
        // CREATE_ALWAYS reports the old file in the same way as OPEN_ALWAYS, although its five
        // bytes are gone.
        EXPECT_EQ(ERROR_ALREADY_EXISTS, truncated.Error());
        EXPECT_EQ(0u, GetFileSize(truncated.Get(), nullptr));
    }
    Handle reader(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(reader.Valid());
    EXPECT_EQ(NO_ERROR, reader.Error());
}

TEST_F(WindowsFileTest, ErrorCodesNameTheFault) {
    Write_File(dir_.File("plain.txt"), "x");
    ASSERT_TRUE(std::filesystem::create_directory(dir_.File("folder")));

    // One open that must fail, with the exact code expected. A missing last part of the path and a
    // missing folder on the way to it are told apart by their codes.
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"missing file", dir_.File("missing.txt"), ERROR_FILE_NOT_FOUND},
        {"missing folder", dir_.File("nowhere") + "/missing.txt", ERROR_PATH_NOT_FOUND},
        {"empty name", "", ERROR_PATH_NOT_FOUND},
        {"directory", dir_.File("folder"), ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        Handle file(c.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_FALSE(file.Valid()) << c.what;
        EXPECT_EQ(c.error, file.Error()) << c.what;
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir_.File("missing.txt").c_str()));
    // Has to follow the failing call directly, since another call in between could replace the
    // code.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA((dir_.File("nowhere") + "/missing.txt").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_NE(0u, GetFileAttributesA(dir_.File("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // The failure value INVALID_FILE_ATTRIBUTES has all its bits set, so this check also fails if
    // the query itself does.
    EXPECT_EQ(0u, GetFileAttributesA(dir_.File("plain.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_FALSE(DeleteFileA(dir_.File("missing.txt").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // DeleteFileA removes files only. A folder is refused as access denied and not as missing, the
    // same code as opening it gives.
    EXPECT_FALSE(DeleteFileA(dir_.File("folder").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

#if !defined(_WIN32)
// A file created in a folder the process may not write in is refused as
// access denied, as Windows says it, and not as the missing file that the
// write-only retry (for a file that may be written but not read) then meets.
// Checked in a child without root's rights, which would override the mode.
TEST_F(WindowsFileTest, CreatingInAFolderWithoutWriteAccessIsAccessDenied) {
    const std::string folder = dir_.File("read-only");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Once the child has given up root it must still be able to walk through the temporary folder
    // to reach the one under test.
    ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0755));
    // Mode 0555 lets anyone list and enter the folder but gives no one the right to create a name
    // in it.
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports only through its exit code. It leaves with _exit, which runs no
    // destructors or exit handlers, so it cannot remove the temporary folder that the parent is
    // still using.
    if (child == 0) {
        // The group has to go first: after setuid the process would no longer have the right to
        // change it. A process that did not start as root skips both calls.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // These are the dispositions that can create a file; the name is missing each time, so
        // each of them has to try.
        for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, CREATE_NEW}) {
            HANDLE file = CreateFileA((folder + "/new.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) _exit(1);
            // Adding 10 keeps the error codes clear of 1 and 3. An answer of ERROR_FILE_NOT_FOUND,
            // which is 2, would show up as exit code 12.
            if (GetLastError() != ERROR_ACCESS_DENIED) _exit(10 + static_cast<int>(GetLastError()));
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: created; 3: could not drop root; 10 + the error";
    EXPECT_EQ(0, chmod(folder.c_str(), 0755));
}
#endif

// Windows marks a file it created or wrote for archiving, and adds the
// read-only bit for a file that may not be written.
TEST_F(WindowsFileTest, AttributesAreThoseWindowsGivesAFile) {
    namespace fs = std::filesystem;
    const std::string plain = dir_.File("plain.txt"), locked = dir_.File("locked.txt");
    Write_File(plain, "x");
    Write_File(locked, "y");
    // Write permission is taken from owner, group and others alike, so no class of user is left
    // that may write the file.
    fs::permissions(locked,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(fs::create_directory(dir_.File("folder")));

    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(plain.c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, GetFileAttributesA(locked.c_str()));
    // Only the read-only bit is masked out, so a folder that also carried the archive bit would
    // fail here.
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY,
              GetFileAttributesA(dir_.File("folder").c_str()) & ~FILE_ATTRIBUTE_READONLY);
    {
        Handle file(plain, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file.Valid());
        BY_HANDLE_FILE_INFORMATION information;
        ASSERT_TRUE(GetFileInformationByHandle(file.Get(), &information));
        // The query through an open handle must agree with the one by name above.
        EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, information.dwFileAttributes);
    }
    // Windows will not delete a read-only file, so the temporary folder could not go.
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
}

// The variable keeps its old value after CloseHandle, which is what the test needs: using it again
// must fail cleanly instead of reaching some other file.
TEST_F(WindowsFileTest, ClosedAndMadeUpHandlesAreRefused) {
    const std::string path = dir_.File("data.txt");
    Write_File(path, "abc");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ASSERT_TRUE(CloseHandle(file));

    char byte = 0;
    // Starts at a value other than zero, so the check below proves that ReadFile clears the count
    // even when it refuses the handle.
    DWORD read = 7;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(0u, read);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(INVALID_HANDLE_VALUE, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    // A number that did not come from an open. It must be rejected as a handle and not followed as
    // a pointer.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234))));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

// The access asked for at the open decides what the handle can do, even though the same user could
// have opened the file for more.
TEST_F(WindowsFileTest, AccessLimitsWhatAHandleMayDo) {
    const std::string path = dir_.File("data.txt");
    Write_File(path, "abc");
    {
        Handle reader(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reader.Valid());
        // Nonzero on purpose, so that a refused write is seen to reset the count. The read below
        // does the same with its own count.
        DWORD written = 9;
        EXPECT_FALSE(WriteFile(reader.Get(), "x", 1, &written, nullptr));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        EXPECT_EQ(0u, written);
        // Flushing counts as a write operation, so a handle opened only for reading is refused
        // here too, while the write-only handle further down may flush.
        EXPECT_FALSE(FlushFileBuffers(reader.Get()));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    }
    // Asks for exclusive use, so the reader above must already have been closed by the end of its
    // block.
    Handle writer(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(writer.Valid());
    char bytes[4];
    DWORD read = 9;
    EXPECT_FALSE(ReadFile(writer.Get(), bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(0u, read);
    EXPECT_TRUE(FlushFileBuffers(writer.Get()));
}

// Reads and writes share one position. Ten bytes written leave it at 10; after the move back to 4,
// a read that asks for 16 bytes gets the 6 that remain.
TEST_F(WindowsFileTest, ReadsAndWritesMoveThePositionAndStopAtTheEnd) {
    const std::string path = dir_.File("data.txt");
    Handle file(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.Valid());
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file.Get(), "0123456789", 10, &count, nullptr));
    EXPECT_EQ(10u, Position_Of(file.Get()));
    EXPECT_EQ(4u, SetFilePointer(file.Get(), 4, nullptr, FILE_BEGIN));
    char bytes[16] = {};
    ASSERT_TRUE(ReadFile(file.Get(), bytes, sizeof bytes, &count, nullptr));
    EXPECT_EQ(6u, count);
    EXPECT_EQ("456789", std::string(bytes, count));
    // At the end a read succeeds with nothing, and a successful call leaves
    // the last error alone.
    SetLastError(77);
    ASSERT_TRUE(ReadFile(file.Get(), bytes, sizeof bytes, &count, nullptr));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(77u, GetLastError());
}

// The cases share one open file of 100 bytes and run in order, each starting where the last one
// stopped. The failures leave the position at 40, then -40 gives 0, -100 from the end gives 0, +10
// from the end gives 110 and -10 gives 100. Reordering or inserting rows changes the expected
// results.
TEST_F(WindowsFileTest, SetFilePointerFailsWithoutMoving) {
    const std::string path = dir_.File("data.txt");
    Write_File(path, std::string(100, 'x'));
    Handle file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file.Valid());
    ASSERT_EQ(40u, SetFilePointer(file.Get(), 40, nullptr, FILE_BEGIN));

    struct Case {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;  // for failures
    };
    const Case cases[] = {
        {-41, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-101, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
        {-40, FILE_CURRENT, 0, 0},
        {-100, FILE_END, 0, 0},
        {10, FILE_END, 110, 0},  // beyond the end is allowed
        {-10, FILE_CURRENT, 100, 0},
    };
    for (const Case& c : cases) {
        // Taken before the marker is set, so that only the call under test lies between
        // SetLastError and GetLastError.
        const DWORD before = Position_Of(file.Get());
        // An arbitrary marker: a failure must replace it with its own code, and a success must
        // leave it as it is.
        SetLastError(77);
        const DWORD result = SetFilePointer(file.Get(), c.distance, nullptr, c.method);
        EXPECT_EQ(c.result, result) << c.distance << " from " << c.method;
        if (c.result == INVALID_SET_FILE_POINTER) {
            EXPECT_EQ(c.error, GetLastError()) << c.distance << " from " << c.method;
            EXPECT_EQ(before, Position_Of(file.Get()));
        } else {
            EXPECT_EQ(77u, GetLastError());
        }
    }
}

// Distances are signed 32-bit numbers when no high half is passed, so the upper positions are
// reached in steps: 0x7FFFFFFF, then 0xFFFFFFFE, then 0xFFFFFFFF. None of the steps needs the file
// to have that size.
TEST_F(WindowsFileTest, PositionsUseAllThirtyTwoBits) {
    const std::string path = dir_.File("data.txt");
    Handle file(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(0x7FFFFFFFu, SetFilePointer(file.Get(), 0x7FFFFFFF, nullptr, FILE_BEGIN));
    EXPECT_EQ(0xFFFFFFFEu, SetFilePointer(file.Get(), 0x7FFFFFFF, nullptr, FILE_CURRENT));
    // The last 32-bit position looks like the failure value: the last error
    // tells them apart.
    SetLastError(77);
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file.Get(), 1, nullptr, FILE_CURRENT));
    // The marker 77 has been replaced by NO_ERROR. A caller who receives 0xFFFFFFFF depends on
    // this to know that the move worked.
    EXPECT_EQ(NO_ERROR, GetLastError());
    // With this pointer the distance and the result are 64 bits wide. It goes in as the upper half
    // of the distance, here 0, and comes back as the upper half of the position: 0xFFFFFFFF + 1 is
    // low half 0 and high half 1.
    LONG high = 0;
    EXPECT_EQ(0u, SetFilePointer(file.Get(), 1, &high, FILE_CURRENT));
    EXPECT_EQ(1, high);
    EXPECT_EQ(0u, GetFileSize(file.Get(), nullptr));  // seeking writes nothing
#if !defined(_WIN32)
    // Windows documents this failure; Wine wraps instead.
    ASSERT_EQ(0xFFFFFFFFu, SetFilePointer(file.Get(), -1, nullptr, FILE_CURRENT));
    // The same step as the one above but without room for a high half. The new position would need
    // 33 bits, so the call must fail instead of returning a low half of 0.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file.Get(), 1, nullptr, FILE_CURRENT));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
#endif
}

// Whether a second open may join a first one, for each pair of access and
// share mode the file object uses.
TEST_F(WindowsFileTest, ShareModesAdmitOnlyWhatBothSidesAllow) {
    const DWORD READ = GENERIC_READ, WRITE = GENERIC_WRITE, BOTH = GENERIC_READ | GENERIC_WRITE;
    const DWORD SHARE_READ = FILE_SHARE_READ, SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Sharing is judged in both directions: the access of the second open must be allowed by the
    // share mode of the first, and the access already held must be allowed by the share mode of
    // the second. A writer that shares reading therefore admits a reader only if that reader
    // shares writing in turn.
    struct Case {
        DWORD first_access, first_share, second_access, second_share;
        bool admitted;
    };
    const Case cases[] = {
        {READ, SHARE_READ, READ, SHARE_READ, true},  // readers together
        {READ, SHARE_READ, WRITE, 0, false},         // a writer among readers
        {READ, SHARE_READ, BOTH, 0, false},
        {BOTH, 0, READ, SHARE_READ, false},  // an exclusive open
        {BOTH, 0, READ, SHARE_ALL, false},
        {WRITE, 0, WRITE, 0, false},
        {READ, SHARE_READ, READ, 0, false},            // refuses the reader already there
        {READ, SHARE_ALL, WRITE, SHARE_ALL, true},     // sharing everything
        {WRITE, SHARE_READ, READ, SHARE_READ, false},  // reader must share writing
        {WRITE, SHARE_READ, READ, SHARE_ALL, true},
        {BOTH, 0, 0, 0, true},  // attributes only
    };
    const std::string path = dir_.File("shared.txt");
    for (const Case& c : cases) {
        // Both handles of the previous round were closed at the end of the loop body, so the file
        // can be written afresh and no earlier open influences this case.
        Write_File(path, "content");
        Handle first(path, c.first_access, c.first_share, OPEN_EXISTING);
        ASSERT_TRUE(first.Valid());
        Handle second(path, c.second_access, c.second_share, OPEN_EXISTING);
        EXPECT_EQ(c.admitted, second.Valid())
            << std::hex << c.first_access << "/" << c.first_share << " then " << c.second_access
            << "/" << c.second_share;
        if (!c.admitted) {
            EXPECT_EQ(ERROR_SHARING_VIOLATION, second.Error());
        }
    }
}

// Sharing has to be settled before the file is touched. If CREATE_ALWAYS emptied the file first
// and then found the reader, the open would fail and the content would still be lost.
TEST_F(WindowsFileTest, RefusedOpenLeavesTheFileWholeAndClosingAdmitsAgain) {
    const std::string path = dir_.File("shared.txt");
    Write_File(path, "keep me");
    {
        Handle reader(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reader.Valid());
        Handle truncating(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_FALSE(truncating.Valid());
        EXPECT_EQ(ERROR_SHARING_VIOLATION, truncating.Error());
        EXPECT_EQ("keep me", Read_File(path));

        // The reader shares reading but not deletion, so the name must stay as long as its handle
        // is open.
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
        EXPECT_TRUE(File_Exists(path));
    }
    // The very open that was refused above, tried again now that the end of the block has closed
    // the reader.
    Handle writer(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_TRUE(writer.Valid());
}

#if !defined(_WIN32)
// Runs open in a child process and reports whether it got a handle there.
bool Opens_In_Other_Process(const std::string& path, DWORD access, DWORD share) {
    const pid_t child = fork();
    if (child == 0) {
        HANDLE file = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // _exit ends the child at once, without unwinding into the parent's test, and whatever the
        // child opened goes with it.
        _exit(file != INVALID_HANDLE_VALUE ? 0 : GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(2, WEXITSTATUS(status)) << "the child's open failed for another reason";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Repeats the main sharing rules with the second open in another process, so bookkeeping held only
// in one process's memory would not be enough to pass.
TEST_F(WindowsFileTest, SharingHoldsAcrossProcesses) {
    const std::string path = dir_.File("shared.txt");
    Write_File(path, "content");
    {
        Handle exclusive(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_TRUE(exclusive.Valid());
        EXPECT_FALSE(Opens_In_Other_Process(path, GENERIC_READ, FILE_SHARE_READ));
    }
    Handle reader(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(reader.Valid());
    // The reader is still open here, so a second reader gets in while the writer after it does
    // not.
    EXPECT_TRUE(Opens_In_Other_Process(path, GENERIC_READ, FILE_SHARE_READ));
    EXPECT_FALSE(Opens_In_Other_Process(path, GENERIC_WRITE, 0));
}
#endif

// Windows takes names of up to MAX_PATH characters through the A functions
// and refuses longer ones before looking at the disk (Wine alike). Built from
// short folders, so the length of the whole path is the only fault.
TEST_F(WindowsFileTest, NamesLongerThanMaxPathAreRefusedAsTooLong) {
    std::string folder = dir_.Path();
    // Each round adds 41 characters, so the loop ends between 200 and 240 for a short temporary
    // path. Starting from 30 the lengths are 71, 112, 153, 194 and 235; the slash makes 236, and
    // 24 letters then fill the name up to 260. The final part stays far below the limit for a
    // single name.
    while (folder.size() < 200) {
        folder += "/" + std::string(40, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    }
    folder += "/";
    const std::string longest = folder + std::string(MAX_PATH - folder.size(), 'f');
    const std::string too_long = longest + "g";
    // Pins the boundary: this length must be accepted, and the name with one more letter must be
    // refused.
    ASSERT_EQ(260u, longest.size());
    {
        Handle made(longest, GENERIC_WRITE, 0, CREATE_NEW);
        EXPECT_TRUE(made.Valid()) << made.Error();
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(longest.c_str()));

    Handle refused(too_long, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_FALSE(refused.Valid());
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, refused.Error());
    EXPECT_FALSE(File_Exists(too_long));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(too_long.c_str()));
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
    EXPECT_FALSE(DeleteFileA(too_long.c_str()));
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
    // Here the name that is too long is the source, while the target is one that was accepted
    // before.
    EXPECT_FALSE(MoveFileExA(too_long.c_str(), longest.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
#if !defined(_WIN32)
    // Windows documents the limit for the new name too; Wine takes a longer one.
    EXPECT_FALSE(MoveFileExA(longest.c_str(), too_long.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, GetLastError());
#endif
    // The refused moves used this file once as target and once as source, and neither may have
    // removed it.
    EXPECT_TRUE(File_Exists(longest));
}

#if !defined(_WIN32)
// A name the POSIX system itself finds too long (one part over 255 bytes)
// gives the same code.
TEST_F(WindowsFileTest, NamesThePosixSystemFindsTooLongAreTooLong) {
    // Relative, so the whole name stays within MAX_PATH.
    const std::string part(256, 'p');
    // At 256 characters the name is under the limit of 260, so the refusal has to come from the
    // system and be translated into the Windows code.
    Handle refused(part, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_FALSE(refused.Valid());
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, refused.Error());
}
#endif

// The moves run in sequence on the same two names: refused without the replace flag, done with it,
// refused because the source is now gone, and finally moved back to the freed name.
TEST_F(WindowsFileTest, MoveReplacesTheTargetInOneStep) {
    const std::string source = dir_.File("new.tmp");
    const std::string target = dir_.File("data.txt");
    Write_File(source, "new");
    Write_File(target, "old");

    EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), 0));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ("old", Read_File(target));

    ASSERT_TRUE(MoveFileExA(source.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ("new", Read_File(target));
    EXPECT_FALSE(File_Exists(source));

    // The missing source must be noticed before the target is given up, which the content check
    // below confirms.
    EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ("new", Read_File(target));

    // Into a name that is free, without the replace flag.
    ASSERT_TRUE(MoveFileExA(target.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ("new", Read_File(source));
    EXPECT_FALSE(File_Exists(target));
}

// The code depends on which side is in use: an open target gives ERROR_ACCESS_DENIED, an open
// source ERROR_SHARING_VIOLATION. Each handle has its own block so that only one side is open at a
// time.
TEST_F(WindowsFileTest, MoveRefusesFilesInUse) {
    const std::string source = dir_.File("new.tmp");
    const std::string target = dir_.File("data.txt");
    Write_File(source, "new");
    Write_File(target, "old");
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    {
        Handle reading_target(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reading_target.Valid());
        EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), flags));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    }
    {
        Handle reading_source(source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reading_source.Valid());
        EXPECT_FALSE(MoveFileExA(source.c_str(), target.c_str(), flags));
        EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    }
    // Checked after both attempts, so neither refusal may have moved or emptied anything.
    EXPECT_EQ("new", Read_File(source));
    EXPECT_EQ("old", Read_File(target));
}

TEST_F(WindowsFileTest, FileTimesRoundTripAndMatchInformation) {
    const std::string path = dir_.File("data.txt");
    Handle file(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.Valid());
    const FILETIME moment = File_Time_Of_Unix(1709214331);
    // The null argument leaves the creation time alone; the two others set the access and the
    // write time. Nothing may be read or written through the handle afterwards, or the times could
    // move on before they are checked.
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, &moment, &moment));
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file.Get(), &information));
    EXPECT_EQ(1709214331, Unix_Of(information.ftLastWriteTime));
    EXPECT_EQ(1709214331, Unix_Of(information.ftLastAccessTime));
    EXPECT_EQ(0u, information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(0u, information.nFileSizeLow);
    EXPECT_EQ(1u, information.nNumberOfLinks);
}

// A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits; the time
// packs hour, minute and half the seconds into 5, 6 and 5. For 2024-02-29 13:45:31 that is 44, 2,
// 29 and 13, 45, 15. Seven bits of year end at 127, which is 2107.
TEST_F(WindowsFileTest, DosTimesCoverOnly1980To2107) {
    struct Case {
        const char* when;
        int64_t unix_seconds;
        bool converts;
        WORD date, time;
    };
    const Case cases[] = {
        {"1980-01-01 00:00:00", 315532800, true, (1 << 5) | 1, 0},
        {"1980-01-01 00:00:01 (rounds down)", 315532801, true, (1 << 5) | 1, 0},
        {"1979-12-31 23:59:59", 315532799, false, 0, 0},
        {"2024-02-29 13:45:31", 1709214331, true, (44 << 9) | (2 << 5) | 29,
         (13 << 11) | (45 << 5) | 15},
        {"2107-12-31 23:59:59", 4354819199, true, (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
#if !defined(_WIN32)
        // Windows documents the end of the range; Wine converts anyway.
        {"2108-01-01 00:00:00", 4354819200, false, 0, 0},
#endif
    };
    for (const Case& c : cases) {
        const FILETIME moment = File_Time_Of_Unix(c.unix_seconds);
        // Filled with patterns, so that a call which reports success without storing anything
        // cannot match, not even in the rows that expect a time of 0.
        WORD date = 0xAAAA, time = 0x5555;
        EXPECT_EQ(c.converts, FileTimeToDosDateTime(&moment, &date, &time) != 0) << c.when;
        if (c.converts) {
            EXPECT_EQ(c.date, date) << c.when;
            EXPECT_EQ(c.time, time) << c.when;
            FILETIME back;
            ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back)) << c.when;
            // DOS time counts in steps of two seconds, so an odd second comes back one lower:
            // 1709214331 returns as 1709214330.
            EXPECT_EQ(c.unix_seconds / 2 * 2, Unix_Of(back)) << c.when;
        } else {
            EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError()) << c.when;
        }
    }
}

// The bit fields can hold more than a calendar can: months up to 15, hours up to 31, minutes up to
// 63 and seconds up to 62. Such values must be refused and not carried over into the next day or
// month.
TEST_F(WindowsFileTest, DosDatesNamingNoMomentDoNotConvert) {
    // A valid date, so that in the last three rows the time is the only fault.
    const WORD DAY = (44 << 9) | (2 << 5) | 28;  // 2024-02-28
    struct Case {
        const char* what;
        WORD date, time;
    };
    const Case cases[] = {
        {"month 0", (44 << 9) | (0 << 5) | 1, 0},
        {"month 13", (44 << 9) | (13 << 5) | 1, 0},
        {"day 0", (44 << 9) | (2 << 5) | 0, 0},
        {"30 February", (44 << 9) | (2 << 5) | 30, 0},
#if !defined(_WIN32)
        {"29 February 2023", (43 << 9) | (2 << 5) | 29, 0},  // Wine takes it
#endif
        {"hour 24", DAY, 24 << 11},
        {"minute 60", DAY, 60 << 5},
        {"second 62", DAY, 31},
    };
    for (const Case& c : cases) {
        FILETIME moment = {123, 456};
        EXPECT_FALSE(DosDateTimeToFileTime(c.date, c.time, &moment)) << c.what;
#if !defined(_WIN32)
        // Windows names no code for this failure (Wine sets none).
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError()) << c.what;
#endif
    }
}

#if !defined(_WIN32)
TEST_F(WindowsFileTest, FaultSwitchFailsTheNthCallOnly) {
    const std::string path = dir_.File("data.txt");
    // Arms the second CreateFileA from here on; the first must work normally and the third must
    // work again.
    Posix_Fault_Arm(FAULT_CREATE_FILE, 2, ERROR_DISK_FULL);
    {
        Handle first(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_TRUE(first.Valid());
    }
    // Removes what the first open made, so that a file found after the failed open could only have
    // come from that open.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    {
        Handle second(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_FALSE(second.Valid());
        EXPECT_EQ(ERROR_DISK_FULL, second.Error());
        EXPECT_FALSE(File_Exists(path));  // did nothing
    }
    Handle third(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_TRUE(third.Valid());
}

// The writes add up to one known content: the failed one contributes nothing, then come "abc",
// "de" out of "defgh", and "ij", which gives "abcdeij".
TEST_F(WindowsFileTest, FaultSwitchCutsWritesAndFailsFlushesAndMoves) {
    const std::string path = dir_.File("data.txt");
    const std::string other = dir_.File("other.txt");
    Write_File(other, "other");
    {
        Handle file(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.Valid());
        DWORD written = 0;
        Posix_Fault_Arm(FAULT_WRITE_FILE, 1, ERROR_DISK_FULL);
        EXPECT_FALSE(WriteFile(file.Get(), "abc", 3, &written, nullptr));
        EXPECT_EQ(ERROR_DISK_FULL, GetLastError());
        EXPECT_EQ(0u, written);

        // The counting starts at this call, so the next write goes through whole and the one after
        // it is cut to two bytes.
        Posix_Fault_Short_Write(2, 2);
        ASSERT_TRUE(WriteFile(file.Get(), "abc", 3, &written, nullptr));
        EXPECT_EQ(3u, written);
        // A cut write still returns success. Only the count shows the loss, so callers must
        // compare it with what they asked for.
        ASSERT_TRUE(WriteFile(file.Get(), "defgh", 5, &written, nullptr));
        EXPECT_EQ(2u, written);
        ASSERT_TRUE(WriteFile(file.Get(), "ij", 2, &written, nullptr));
        EXPECT_EQ(2u, written);

        Posix_Fault_Arm(FAULT_FLUSH_FILE_BUFFERS, 1, ERROR_IO_DEVICE);
        EXPECT_FALSE(FlushFileBuffers(file.Get()));
        EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
        // The fault was used up by the flush before, so the same handle can flush again.
        EXPECT_TRUE(FlushFileBuffers(file.Get()));
    }
    EXPECT_EQ("abcdeij", Read_File(path));

    Posix_Fault_Arm(FAULT_MOVE_FILE, 1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("abcdeij", Read_File(path));
    // A move failed by the switch must leave both files as they were, source and target.
    EXPECT_EQ("other", Read_File(other));

    Posix_Fault_Arm(FAULT_MOVE_FILE, 1, ERROR_ACCESS_DENIED);
    // Disarms the fault set just above, so the move that follows goes through. TearDown depends on
    // this effect.
    Posix_Fault_Reset();
    EXPECT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("other", Read_File(path));
}
#endif

#if !defined(_WIN32)
// A flush the disk fails is reported, and the power-loss model believes only
// the flushes that worked: of a file's bytes, and of a rename's folder.
TEST_F(WindowsFileTest, AFailedSyncIsReportedAndNeverBelieved) {
    const std::string path = dir_.File("data.txt");
    const std::string temporary = dir_.File("target.tmp");
    const std::string target = dir_.File("target");
    // Switched on before the first file is made, so that the model follows each write, flush and
    // rename below.
    Posix_Fault_Power_Mode(true);
    DWORD written = 0;
    {
        Handle file(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.Valid());
        ASSERT_TRUE(WriteFile(file.Get(), "kept", 4, &written, nullptr));
        // From here on "kept" counts as being on the disk. The bytes written next are covered only
        // by the flush that fails.
        ASSERT_TRUE(FlushFileBuffers(file.Get()));
        ASSERT_TRUE(WriteFile(file.Get(), " lost", 5, &written, nullptr));
        // Judging by its two uses in this test, false picks the flush of a file's bytes and true
        // that of a folder; the number says which such flush fails.
        Posix_Fault_Fail_Sync(false, 1);
        EXPECT_FALSE(FlushFileBuffers(file.Get()));
        EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
    }
    {
        Handle file(temporary, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.Valid());
        ASSERT_TRUE(WriteFile(file.Get(), "new", 3, &written, nullptr));
        // The new content is flushed under its temporary name, so after the power loss it is the
        // rename alone that is in doubt.
        ASSERT_TRUE(FlushFileBuffers(file.Get()));
    }
    Posix_Fault_Fail_Sync(true, 1);
    // The rename is carried out first and its folder flushed afterwards. The call therefore
    // reports failure although the new name is already visible, and a caller cannot take the error
    // to mean that nothing changed.
    EXPECT_FALSE(MoveFileExA(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
    EXPECT_TRUE(File_Exists(target)) << "the rename itself took place";
    // Puts the files back to what the successful flushes covered: the first file loses " lost",
    // and the rename is undone, so the content is found under the temporary name again.
    Posix_Fault_Power_Loss();
    Posix_Fault_Power_Mode(false);
    EXPECT_EQ("kept", Read_File(path));
    EXPECT_FALSE(File_Exists(target)) << "a rename whose folder was not flushed lasted";
    EXPECT_EQ("new", Read_File(temporary));
}

// A write the system cuts short and then refuses (here the file size limit)
// is reported as failed, with the bytes that did go counted.
TEST_F(WindowsFileTest, AWriteCutShortBySystemIsAFailureWithWhatWent) {
    const std::string path = dir_.File("limited.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child because it holds for the whole process and would otherwise
    // restrict the tests that run later.
    if (child == 0) {
        // By default this signal ends the process at the limit. When it is ignored, the write
        // returns an error instead, and that error is what the test is about.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) _exit(11);
        const std::string bytes(3000, 'x');
        DWORD written = 0;
        // Asks for 3000 bytes with room for 1000. The system takes the first 1000 and refuses the
        // rest, so the call has to report both a failure and a count of 1000.
        const BOOL wrote = WriteFile(file, bytes.data(), 3000, &written, nullptr);
        // Saved before CloseHandle, which might change it.
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (wrote) _exit(12);  // reported as done
        if (written != 1000) _exit(13);
        if (error != ERROR_FILE_TOO_LARGE) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "12: reported as done, 13: wrong count, 14: wrong code";
    // The count given to the caller must match what is really in the file.
    EXPECT_EQ(1000u, Read_File(path).size());
}
#endif

// The current position becomes the new size. At 4 the ten bytes are cut to four, at 6 the file
// grows again, and at 0 it is emptied.
TEST_F(WindowsFileTest, SetEndOfFileCutsOrGrowsAtThePosition) {
    const std::string path = dir_.File("data.txt");
    Handle file(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.Valid());
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file.Get(), "0123456789", 10, &count, nullptr));
    ASSERT_EQ(4u, SetFilePointer(file.Get(), 4, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.Get()));
    EXPECT_EQ(4u, GetFileSize(file.Get(), nullptr));
    EXPECT_EQ(4u, Position_Of(file.Get()));  // the position stays
    // Past the end the file grows, with zero bytes.
    ASSERT_EQ(6u, SetFilePointer(file.Get(), 6, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.Get()));
    EXPECT_EQ(6u, GetFileSize(file.Get(), nullptr));
    // Written at position 6, so the file is seven bytes long when the last cut takes it to zero.
    ASSERT_TRUE(WriteFile(file.Get(), "x", 1, &count, nullptr));
    ASSERT_EQ(0u, SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.Get()));
    EXPECT_EQ(0u, GetFileSize(file.Get(), nullptr));
}

TEST_F(WindowsFileTest, SetEndOfFileNeedsAWritableHandle) {
    const std::string path = dir_.File("data.txt");
    Write_File(path, "0123456789");
    {
        Handle reader(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reader.Valid());
        // Moving the position needs no write access, so the refusal below can only concern
        // changing the size.
        ASSERT_EQ(3u, SetFilePointer(reader.Get(), 3, nullptr, FILE_BEGIN));
        EXPECT_FALSE(SetEndOfFile(reader.Get()));
#if !defined(_WIN32)
        // Wine answers ERROR_INVALID_PARAMETER here.
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
#endif
    }
    EXPECT_EQ("0123456789", Read_File(path));
    {
        Handle writer(path, GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_TRUE(writer.Valid());
        // Write access alone is enough, and cutting at 3 leaves the first three characters.
        ASSERT_EQ(3u, SetFilePointer(writer.Get(), 3, nullptr, FILE_BEGIN));
        EXPECT_TRUE(SetEndOfFile(writer.Get()));
    }
    EXPECT_EQ("012", Read_File(path));
    EXPECT_FALSE(SetEndOfFile(INVALID_HANDLE_VALUE));
}

}  // namespace
