// The directory lock: one holder at a time, in this process or another; the
// lock goes with a killed holder; failures say why.
#include "file/bank_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;

// Returns a std::string so that the text is copied before the local StringClass is destroyed.
std::string Described(const BankLockClass& lock) {
    StringClass text;
    lock.Describe_Failure(&text);
    return text.Peek_Buffer();
}

// The lock_holder program, run as another process that takes the lock of a
// directory and holds it until killed; it creates the file ready once it
// holds the lock.
class HolderProcess : public testing_support::ChildProcess {
public:
    HolderProcess(const std::string& directory, const std::string& ready)
        : ChildProcess(LOCK_HOLDER_PATH, {directory, ready}), ready_(ready) {}

    // Waits (20 s at most) until the holder says it holds the lock; false
    // when it ends first, with its exit status in *status.
    bool Wait_Until_Held(int* status) { return Wait_For(ready_, status); }

private:
    // The same path goes to the program as its second argument; the file appearing there is the
    // signal that the lock is held.
    std::string ready_;
};

// gtest builds a new fixture for each test, so every test locks a directory of its own and none
// can meet another's lock file.
class BankLockTest : public ::testing::Test {
protected:
    // The slash is needed because the lock file's name is appended to the directory as it stands.
    void SetUp() override { directory_ = dir_.Path() + "/"; }

    std::string Lock_File() const { return directory_ + BANK_LOCK_FILE; }

    TempDir dir_;
    std::string directory_;
};

TEST_F(BankLockTest, TakesTheLockFileAndNamesThisProcessInIt) {
    BankLockClass lock;
    EXPECT_FALSE(lock.Is_Held());
    ASSERT_TRUE(lock.Take(directory_.c_str()));
    EXPECT_TRUE(lock.Is_Held());
    EXPECT_EQ(0u, lock.Get_Error());
    EXPECT_EQ(Lock_File(), lock.Get_Path());
    // The same object asking for the same directory again succeeds; a second object would be
    // refused, as the next test shows.
    EXPECT_TRUE(lock.Take(directory_.c_str()));  // held already
    lock.Release();
    EXPECT_FALSE(lock.Is_Held());
    // The file stays, naming the last holder; only the lock is gone.
    EXPECT_EQ(std::to_string(GetCurrentProcessId()) + "\r\n", Read_File(Lock_File()));
    lock.Release();  // harmless twice
}

TEST_F(BankLockTest, ASecondHolderInTheSameProcessIsRefusedUntilTheFirstLetsGo) {
    // The lock belongs to the object, not to the process. A POSIX record lock taken with fcntl
    // belongs to the process and by itself would let the second object in.
    BankLockClass first;
    ASSERT_TRUE(first.Take(directory_.c_str()));
    BankLockClass second;
    EXPECT_FALSE(second.Take(directory_.c_str()));
    EXPECT_FALSE(second.Is_Held());
    EXPECT_TRUE(second.Is_Taken_By_Other());
    EXPECT_EQ(ERROR_SHARING_VIOLATION, second.Get_Error());
#if defined(_WIN32)
    EXPECT_EQ(0u, second.Get_Holder());  // unreadable while held
    EXPECT_EQ("data directory \"" + directory_ + "\" is in use by another bank", Described(second));
#else
    // The first holder lives in this very process, so the holder reported is our own id.
    EXPECT_EQ(GetCurrentProcessId(), second.Get_Holder());
    EXPECT_EQ("data directory \"" + directory_ + "\" is in use by another bank (process " +
                  std::to_string(GetCurrentProcessId()) + ")",
              Described(second));
#endif
    first.Release();
    EXPECT_TRUE(second.Take(directory_.c_str()));
    // A successful Take clears the error and the taken-by-other mark that the refused attempt left
    // in the same object.
    EXPECT_EQ(0u, second.Get_Error());
    EXPECT_FALSE(second.Is_Taken_By_Other());
}

TEST_F(BankLockTest, TakingAnotherDirectoryLetsTheFirstGo) {
    ASSERT_TRUE(fs::create_directory(dir_.File("other")));
    const std::string other = dir_.File("other") + "/";
    BankLockClass moving;
    ASSERT_TRUE(moving.Take(directory_.c_str()));
    // Taking a different directory gives up the one held before. The two fresh objects below check
    // both halves: the first directory is free again, the other one is locked.
    ASSERT_TRUE(moving.Take(other.c_str()));
    BankLockClass first_again;
    EXPECT_TRUE(first_again.Take(directory_.c_str()));
    BankLockClass other_again;
    EXPECT_FALSE(other_again.Take(other.c_str()));
}

TEST_F(BankLockTest, AMissingDirectoryIsAnotherReasonAndSaysSo) {
    const std::string missing = dir_.File("missing") + "/";
    BankLockClass lock;
    EXPECT_FALSE(lock.Take(missing.c_str()));
    EXPECT_FALSE(lock.Is_Taken_By_Other());
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, lock.Get_Error());
    const std::string start =
        "cannot open \"" + missing + BANK_LOCK_FILE + "\": Windows error 3";
    // Position 0 means the message starts with this text; what follows the error number is left
    // open.
    EXPECT_EQ(0u, Described(lock).find(start)) << Described(lock);
}

TEST_F(BankLockTest, AnotherProcessHoldingTheLockIsRefusedAndNamed) {
    HolderProcess holder(directory_, dir_.File("ready"));
    int status = 0;
    // Without this wait our own Take could run before the child has the lock and win it.
    ASSERT_TRUE(holder.Wait_Until_Held(&status)) << "holder ended with " << status;
    BankLockClass lock;
    EXPECT_FALSE(lock.Take(directory_.c_str()));
    EXPECT_TRUE(lock.Is_Taken_By_Other());
#if defined(_WIN32)
    EXPECT_EQ(0u, lock.Get_Holder());
#else
    EXPECT_EQ(holder.Id(), lock.Get_Holder());
    EXPECT_NE(std::string::npos,
              Described(lock).find("(process " + std::to_string(holder.Id()) + ")"));
#endif
}

TEST_F(BankLockTest, AKilledHolderLeavesTheFileButNoLock) {
    {
        HolderProcess holder(directory_, dir_.File("ready"));
        int status = 0;
        ASSERT_TRUE(holder.Wait_Until_Held(&status)) << "holder ended with " << status;
        BankLockClass refused;
        // Shows that the lock was really in force, so the success after the kill can be put down
        // to the kill.
        ASSERT_FALSE(refused.Take(directory_.c_str()));
        // Kill returns once the process is gone, so the Take below needs no retry.
        holder.Kill();
    }
    // The file by itself must not count as a lock, or a crashed holder would shut the directory
    // for good.
    EXPECT_TRUE(File_Exists(Lock_File()));
    BankLockClass lock;
    EXPECT_TRUE(lock.Take(directory_.c_str())) << Described(lock);
}

TEST_F(BankLockTest, AnotherProcessIsRefusedWhileThisOneHolds) {
    BankLockClass lock;
    ASSERT_TRUE(lock.Take(directory_.c_str()));
    HolderProcess refused(directory_, dir_.File("ready"));
    int status = 0;
    // The refused program exits with status 1, which ends the wait early instead of after 20
    // seconds.
    EXPECT_FALSE(refused.Wait_Until_Held(&status));
    EXPECT_EQ(1, status);
    // This also matters for the second holder, which uses the same path: a file already there
    // would end its wait before it held the lock.
    EXPECT_FALSE(File_Exists(dir_.File("ready")));
    lock.Release();
    HolderProcess admitted(directory_, dir_.File("ready"));
    EXPECT_TRUE(admitted.Wait_Until_Held(&status)) << "holder ended with " << status;
}

#if !defined(_WIN32)
// 0: refused as it should be; 1: taken; 2: refused for another reason.
int Try_Read_Only(const std::string& directory) {
    // Reports by number instead of EXPECT because it also runs in a forked child, whose gtest
    // failures would not reach the parent; the exit status does.
    BankLockClass lock;
    if (lock.Take(directory.c_str())) return 1;
    if (lock.Get_Error() != ERROR_ACCESS_DENIED || lock.Is_Taken_By_Other()) return 2;
    const std::string expected = "cannot open \"" + directory + BANK_LOCK_FILE +
                                 "\": Windows error 5: Access is denied.";
    // 3 means refused for the right reason but described in other words.
    return Described(lock) == expected ? 0 : 3;
}

TEST_F(BankLockTest, AReadOnlyDirectoryIsAnotherReasonAndSaysSo) {
    ASSERT_TRUE(fs::create_directory(dir_.File("sealed")));
    const std::string sealed = dir_.File("sealed") + "/";
    // Mode 0555 allows listing and entering but no writing, so the lock file cannot be created.
    ASSERT_EQ(0, chmod(dir_.File("sealed").c_str(), 0555));
    if (geteuid() != 0) {
        EXPECT_EQ(0, Try_Read_Only(sealed));
        return;
    }
    // Root writes into a read-only directory anyway: try as nobody instead.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. 9 lies outside the 0 to 3 of Try_Read_Only, so the parent can tell "could not
        // switch user" from a failed check.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // exit would flush a second time.
        _exit(Try_Read_Only(sealed));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 9) {
        GTEST_SKIP() << "running as root, which can write into a read-only directory, and "
                        "unable to try as an unprivileged user";
    }
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(BankLockTest, ControlBytesInTheDirectoryAreShownEscaped) {
    ASSERT_TRUE(fs::create_directory(dir_.File("line\nbreak")));
    const std::string odd = dir_.File("line\nbreak") + "/";
    BankLockClass first;
    ASSERT_TRUE(first.Take(odd.c_str()));
    BankLockClass second;
    ASSERT_FALSE(second.Take(odd.c_str()));
    const std::string text = Described(second);
    // The message must stay on one line whatever the path contains, so the line feed appears as
    // the four characters \x0A.
    EXPECT_EQ(std::string::npos, text.find('\n'));
    EXPECT_NE(std::string::npos, text.find("line\\x0Abreak/\" is in use"));
}
#endif

}  // namespace
