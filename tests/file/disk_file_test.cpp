// DiskFileClass on real files: rights, windows, stamps, sharing, deletion and
// the atomic replace.
#include "file/disk_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// 100 distinct bytes, so a read shows where it came from.
std::string Hundred_Bytes() {
    std::string bytes;
    // The values run from '!' (33) to 'z' (122), all printable, with no NUL and no line end; after
    // 90 of them the sequence starts over.
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('!' + i % 90));
    return bytes;
}

// Packs a DOS date into the high word and a DOS time into the low one. 2024-02-29 13:45:30 gives
// the date 44 << 9 | 2 << 5 | 29 = 0x585D and the time 13 << 11 | 45 << 5 | 15 = 0x6DAF, so
// 0x585D6DAF. Seconds are stored halved, so an odd one loses a second. Nothing is checked: month
// 13 still fits its four bits, which the refusal tests rely on.
unsigned int Stamp_Of(int year, int month, int day, int hour, int minute, int second) {
    const unsigned int date = ((year - 1980) << 9) | (month << 5) | day;
    const unsigned int time = (hour << 11) | (minute << 5) | (second / 2);
    return (date << 16) | time;
}

// Seconds since 1970 (UTC) of a stamp.
long long Unix_Of_Stamp(unsigned int stamp) {
    FILETIME moment;
    // Fails for fields that make no date, and the caller then gets -1.
    if (!DosDateTimeToFileTime(static_cast<WORD>(stamp >> 16), static_cast<WORD>(stamp & 0xFFFF),
                               &moment)) {
        return -1;
    }
    // The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(moment.dwHighDateTime) << 32) | moment.dwLowDateTime;
    // A FILETIME counts units of 100 ns since 1601: ten million make a second, and 11644473600
    // seconds lie between 1601 and 1970.
    return static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
}

// The file's modification time in seconds since 1970, as the C++ library
// sees it (its file clock has no portable conversion in C++17, so go
// through both clocks' present).
long long Unix_Modification_Time(const std::string& path) {
    // The file's age by its own clock is taken off the system clock's present. The two clocks are
    // read one after the other and to_time_t works in whole seconds, so callers must allow a small
    // difference.
    const auto written = fs::last_write_time(path);
    const auto as_system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    return static_cast<long long>(std::chrono::system_clock::to_time_t(as_system));
}

// path_ is just a name in a fresh temporary directory; no file exists there until a test makes
// one, so tests can start from a missing file.
class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.File("data.txt"); }

    // A file of the hundred bytes, named and closed.
    void Make_Hundred(DiskFileClass* file) {
        Write_File(path_, Hundred_Bytes());
        // Set_Name removes a window, so tests call Set_Window after this helper.
        file->Set_Name(path_.c_str());
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(DiskFileTest, StartsClosedWithoutNameOrWindow) {
    DiskFileClass file;
    EXPECT_EQ(0, file.Rights);
    EXPECT_EQ(0, file.Window_Start);
    // Length -1 means no window; 0 would be a window with nothing in it.
    EXPECT_EQ(-1, file.Window_Length);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.Handle);
    EXPECT_STREQ("", file.Get_Name());
    EXPECT_FALSE(file.Is_Open());
    EXPECT_FALSE(file.Has_Window());
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.Get_Handle());
    EXPECT_EQ(0u, file.Get_Stamp());
    // The date is a valid one, so the refusal comes from the file being closed.
    EXPECT_FALSE(file.Set_Stamp(Stamp_Of(2024, 1, 1, 0, 0, 0)));
}

TEST_F(DiskFileTest, OpenNeedsTheFileForReadingAndCreatesItForWriting) {
    DiskFileClass file;
    file.Set_Name(path_.c_str());
    EXPECT_EQ(0, file.Open(1));
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.Handle);
    // A failed open for reading must not leave an empty file behind.
    EXPECT_FALSE(File_Exists(path_));

    EXPECT_NE(0, file.Open(2));
    EXPECT_TRUE(file.Is_Open());
    EXPECT_EQ(2, file.Rights);
    EXPECT_EQ(file.Handle, file.Get_Handle());
    file.Close();
    EXPECT_FALSE(file.Is_Open());
    EXPECT_TRUE(File_Exists(path_));
}

TEST_F(DiskFileTest, RightsChooseAccessAndWhatHappensToTheFile) {
    struct Case {
        // 0 reads and writes and keeps the content, 1 reads and needs the file, 2 writes and
        // starts from an empty file.
        int rights;
        bool file_there;
        bool opens;
        const char* left;  // the file's bytes afterwards, null: no file
    };
    const Case cases[] = {
        {0, false, true, ""},       {0, true, true, "content"}, {1, false, false, nullptr},
        {1, true, true, "content"}, {2, false, true, ""},       {2, true, true, ""},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, so that file_there alone decides the starting state.
        fs::remove(path_);
        if (c.file_there) Write_File(path_, "content");
        DiskFileClass file;
        file.Set_Name(path_.c_str());
        EXPECT_EQ(c.opens, file.Open(c.rights) != 0) << "rights " << c.rights;
        file.Close();
        if (c.left == nullptr) {
            EXPECT_FALSE(File_Exists(path_)) << "rights " << c.rights;
        } else {
            EXPECT_EQ(c.left, Read_File(path_)) << "rights " << c.rights;
        }
    }
}

TEST_F(DiskFileTest, RightsOutsideTheTableMakeNoCallAndSetEinval) {
    for (int rights : {3, 5, -1}) {
        DiskFileClass file;
        file.Set_Name(path_.c_str());
        // Cleared first, so the EINVAL below can only stem from this Open.
        errno = 0;
        EXPECT_EQ(0, file.Open(rights));
        EXPECT_EQ(EINVAL, errno);
        // Rights keeps even the refused value, so it says nothing about whether the file is open;
        // Is_Open does.
        EXPECT_EQ(rights, file.Rights);
        EXPECT_FALSE(file.Is_Open());
        EXPECT_FALSE(File_Exists(path_));
    }
}

TEST_F(DiskFileTest, OpensShareAsTheRightsSay) {
    struct Case {
        int first, second;
        bool admitted;
    };
    // Of these pairs just two readers get along; a holder that may write admits nobody, and a
    // reader admits no writer.
    const Case cases[] = {
        {1, 1, true},  {1, 2, false}, {1, 0, false}, {0, 1, false},
        {2, 1, false}, {2, 2, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        DiskFileClass first, second;
        Make_Hundred(&first);
        second.Set_Name(path_.c_str());
        ASSERT_NE(0, first.Open(c.first));
        EXPECT_EQ(c.admitted, second.Open(c.second) != 0) << c.first << " then " << c.second;
        second.Close();
        first.Close();
    }
    // A refused writer did not empty the file.
    DiskFileClass reader, writer;
    Make_Hundred(&reader);
    writer.Set_Name(path_.c_str());
    ASSERT_NE(0, reader.Open(1));
    // A write on a closed file opens it with rights 2, which empties it. The refusal has to come
    // before the emptying, or the reader would lose its bytes.
    EXPECT_EQ(0, writer.Write("x", 1));
    EXPECT_EQ(Hundred_Bytes(), Read_File(path_));
}

TEST_F(DiskFileTest, ReadOnAClosedFileOpensReadsAndClosesAgain) {
    DiskFileClass file;
    Make_Hundred(&file);
    char bytes[10] = {};
    EXPECT_EQ(10, file.Read(bytes, 10));
    EXPECT_EQ(Hundred_Bytes().substr(0, 10), std::string(bytes, 10));
    // The handle does not outlive the call, so no position carries over to a later read; Rights
    // keeps the 1 used for the opening.
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(1, file.Rights);

    DiskFileClass missing;
    missing.Set_Name(dir_.File("missing.txt").c_str());
    EXPECT_EQ(0, missing.Read(bytes, 10));
}

TEST_F(DiskFileTest, EachWriteOnAClosedFileStartsItAfresh) {
    DiskFileClass file;
    file.Set_Name(path_.c_str());
    EXPECT_EQ(5, file.Write("first", 5));
    // This write opens with rights 2 again and so drops "first". Writing in pieces needs one Open
    // around the calls.
    EXPECT_EQ(3, file.Write("two", 3));
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(2, file.Rights);
    EXPECT_EQ("two", Read_File(path_));
}

TEST_F(DiskFileTest, ReadAndWriteMoveThroughAnOpenFile) {
    DiskFileClass file;
    file.Set_Name(path_.c_str());
    ASSERT_NE(0, file.Open(0));
    EXPECT_EQ(6, file.Write("abcdef", 6));
    EXPECT_EQ(6, file.Tell());
    // Four back from 6 is 2, which leaves four bytes: the read below asks for eight and gets those
    // four.
    EXPECT_EQ(2, file.Seek(-4, 1));
    char bytes[8] = {};
    EXPECT_EQ(4, file.Read(bytes, 8));
    EXPECT_EQ("cdef", std::string(bytes, 4));
    EXPECT_EQ(0, file.Read(bytes, 8));  // at the end
    EXPECT_EQ(6, file.Size());
    EXPECT_EQ(10, file.Seek(4, 2));  // past the end is a position too
    EXPECT_EQ(0, file.Seek(0, 0));
}

TEST_F(DiskFileTest, FailedSeeksGiveMinusOneAndKeepThePosition) {
    DiskFileClass file;
    Make_Hundred(&file);
    EXPECT_EQ(-1, file.Seek(0, 0));  // closed
    ASSERT_NE(0, file.Open(1));
    ASSERT_EQ(40, file.Seek(40, 0));
    // 40 - 41 lies before the file's start. Without a window that is an error; under a window the
    // same move is clamped instead.
    EXPECT_EQ(-1, file.Seek(-41, 1));
    EXPECT_EQ(-1, file.Seek(-1, 0));
    EXPECT_EQ(-1, file.Seek(0, 7));  // without a window origins go to the system as they are
    EXPECT_EQ(40, file.Tell());
}

TEST_F(DiskFileTest, NegativeCountsReadAndWriteNothing) {
    DiskFileClass file;
    Make_Hundred(&file);
    // Rights 0 permit both calls, so the zeros below come from the negative count and not from a
    // lack of rights.
    ASSERT_NE(0, file.Open(0));
    // The filler shows up any byte written into the buffer.
    char bytes[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(0, file.Read(bytes, -1));
    EXPECT_EQ(0, file.Write(bytes, -1));
    EXPECT_EQ(std::string(4, 'z'), std::string(bytes, 4));
    EXPECT_EQ(0, file.Tell());
    file.Close();
    EXPECT_EQ(Hundred_Bytes(), Read_File(path_));
}

TEST_F(DiskFileTest, SizeOfAClosedFileOpensForIt) {
    DiskFileClass file;
    Make_Hundred(&file);
    EXPECT_EQ(100, file.Size());
    EXPECT_FALSE(file.Is_Open());
    DiskFileClass missing;
    missing.Set_Name(dir_.File("missing.txt").c_str());
    // -1 keeps a file that cannot be opened apart from an empty one, whose size is 0.
    EXPECT_EQ(-1, missing.Size());
}

TEST_F(DiskFileTest, SetNameClosesAndNoNameLeavesItEmpty) {
    DiskFileClass file;
    Make_Hundred(&file);
    ASSERT_NE(0, file.Open(1));
    // Null is accepted and means no name; the open file is closed at the same time.
    file.Set_Name(nullptr);
    EXPECT_FALSE(file.Is_Open());
    EXPECT_STREQ("", file.Get_Name());
    EXPECT_EQ(0, file.Open(1));
    EXPECT_FALSE(file.Is_Available());

    file.Set_Name(path_.c_str());
    file.Set_Window(10, 5);
    ASSERT_TRUE(file.Has_Window());
    // Setting the very same name still resets the window, so the size below is the whole 100
    // again.
    file.Set_Name(path_.c_str());
    EXPECT_FALSE(file.Has_Window());
    EXPECT_EQ(0, file.Window_Start);
    EXPECT_STREQ(path_.c_str(), file.Get_Name());
    EXPECT_EQ(100, file.Size());
}

TEST_F(DiskFileTest, WindowOfTenByFiveOnAHundredBytes) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 5);
    EXPECT_EQ(5, file.Size());
    ASSERT_NE(0, file.Open(1));
    EXPECT_EQ(0, file.Tell());
    // Positions count from the window's start: 5 is its end and byte 15 of the file.
    EXPECT_EQ(5, file.Seek(0, 2));
    EXPECT_EQ(0, file.Seek(-3, 0));
    char bytes[50] = {};
    // Fifty bytes are asked for, but the read stops at the window's end. The next one gives 0
    // although the file goes on behind it.
    EXPECT_EQ(5, file.Read(bytes, 50));
    EXPECT_EQ(Hundred_Bytes().substr(10, 5), std::string(bytes, 5));
    EXPECT_EQ(0, file.Read(bytes, 50));
}

TEST_F(DiskFileTest, SetWindowArithmetic) {
    struct Case {
        int start, length;
        int window_start, window_length;
    };
    // A negative length other than -1 becomes 0, and a length above the file's size is cut to that
    // size: 500 becomes 100, without taking off the start of 10.
    const Case cases[] = {
        {10, -1, 10, 100},  // the whole file's size, not the part behind the start
        {10, 5, 10, 5},    {10, 500, 10, 100}, {10, -7, 10, 0},
        {10, 0, 10, 0},    {0, 5, 0, -1},  // start 0 removes the window
    };
    for (const Case& c : cases) {
        DiskFileClass file;
        Make_Hundred(&file);
        file.Set_Window(c.start, c.length);
        EXPECT_EQ(c.window_start, file.Window_Start) << c.start << "," << c.length;
        EXPECT_EQ(c.window_length, file.Window_Length) << c.start << "," << c.length;
        // Without a window Size falls back to the file's own 100 bytes.
        EXPECT_EQ(c.window_length == -1 ? 100 : c.window_length, file.Size());
        // Set_Window leaves a closed file closed, even where it has to learn the size first.
        EXPECT_FALSE(file.Is_Open());
    }
    // A window within a window: starts add up, the length is the outer one's.
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 20);
    file.Set_Window(5, -1);
    // 10 + 5 = 15. The -1 takes the size seen through the outer window, 20, not the 15 bytes left
    // behind the new start.
    EXPECT_EQ(15, file.Window_Start);
    EXPECT_EQ(20, file.Window_Length);
    file.Set_Window(0, 3);
    EXPECT_EQ(0, file.Window_Start);
    EXPECT_FALSE(file.Has_Window());
}

TEST_F(DiskFileTest, SeeksUnderAWindowAreClampedIntoIt) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 5);
    ASSERT_NE(0, file.Open(1));
    struct Case {
        int offset, origin, position;
    };
    // The steps build on one another and cannot be reordered, since origin 1 counts from where the
    // step before ended: after 3, one more gives 4, then 4 + 7 = 11 is clamped to 5, and 5 - 10 to
    // 0.
    const Case steps[] = {
        {3, 0, 3},  {1, 1, 4}, {7, 1, 5},  {-10, 1, 0}, {99, 0, 5},
        {-2, 2, 3}, {2, 2, 5}, {-9, 2, 0}, {2, 7, 2},  // another origin counts as 0
        {-1, 9, 0}, {4, 0, 4}, {0, 1, 4},
    };
    for (const Case& s : steps) {
        EXPECT_EQ(s.position, file.Seek(s.offset, s.origin)) << s.offset << " from " << s.origin;
        // The system's position is the window's start further on.
        EXPECT_EQ(static_cast<DWORD>(10 + s.position),
                  SetFilePointer(file.Get_Handle(), 0, nullptr, FILE_CURRENT));
        EXPECT_EQ(s.position, file.Tell());
    }
}

TEST_F(DiskFileTest, WriteUnderAWindowGrowsItPastItsEnd) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 5);
    // Rights 0 keep the hundred bytes; 2 would empty the file first.
    ASSERT_NE(0, file.Open(0));
    EXPECT_EQ(3, file.Write("abc", 3));  // inside: no change
    EXPECT_EQ(5, file.Size());
    EXPECT_EQ(5, file.Seek(0, 2));
    // Written at window position 5, byte 15 of the file, so the window grows to 5 + 4 = 9.
    EXPECT_EQ(4, file.Write("defg", 4));
    EXPECT_EQ(9, file.Size());
    EXPECT_EQ(9, file.Tell());
    file.Close();
    const std::string bytes = Read_File(path_);
    EXPECT_EQ("abc", bytes.substr(10, 3));
    EXPECT_EQ("defg", bytes.substr(15, 4));
    // The window grew over bytes already there, so the file itself did not get longer.
    EXPECT_EQ(100u, bytes.size());
}

TEST_F(DiskFileTest, AWindowBehindThePositionReadsNothing) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 5);
    ASSERT_NE(0, file.Open(1));
    // A length that went negative (a file past 2 GiB reports a negative size).
    file.Window_Length = -20;
    char bytes[8] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    // What is left, -20 less the position, is negative. It has to be caught before it becomes an
    // unsigned count, which would ask for gigabytes into a buffer of eight bytes.
    EXPECT_EQ(0, file.Read(bytes, 8));
    EXPECT_EQ(std::string(8, 'z'), std::string(bytes, 8));
}

TEST_F(DiskFileTest, CreateEmptiesTheFileAlsoWithAWindow) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(10, 5);
    EXPECT_TRUE(file.Create());
    EXPECT_FALSE(file.Is_Open());
    // Create empties the whole file, not just the windowed part, and leaves the window set on it.
    EXPECT_TRUE(file.Has_Window());
    EXPECT_EQ("", Read_File(path_));

    DiskFileClass nowhere;
    // Create makes the file but not a missing folder above it.
    nowhere.Set_Name((dir_.File("no_folder") + "/data.txt").c_str());
    EXPECT_FALSE(nowhere.Create());
}

TEST_F(DiskFileTest, OpenUnderAWindowStartsAtTheWindow) {
    DiskFileClass file;
    Make_Hundred(&file);
    file.Set_Window(20, 30);
    ASSERT_NE(0, file.Open(1));
    // Open itself moves the system's position to the window's start, so the first read needs no
    // Seek.
    EXPECT_EQ(20u, SetFilePointer(file.Get_Handle(), 0, nullptr, FILE_CURRENT));
    char bytes[4];
    ASSERT_EQ(4, file.Read(bytes, 4));
    EXPECT_EQ(Hundred_Bytes().substr(20, 4), std::string(bytes, 4));
}

TEST_F(DiskFileTest, IsAvailableAndDelete) {
    ASSERT_TRUE(fs::create_directory(dir_.File("folder")));
    DiskFileClass file;
    EXPECT_FALSE(file.Is_Available());
    EXPECT_FALSE(file.Delete());  // no name

    file.Set_Name(path_.c_str());
    EXPECT_FALSE(file.Is_Available());
    EXPECT_TRUE(file.Is_Available(true));  // forced: true whatever the open did
    EXPECT_FALSE(File_Exists(path_));
    // Nothing was there to delete, and that counts as a failure.
    EXPECT_FALSE(file.Delete());

    Write_File(path_, "x");
    EXPECT_TRUE(file.Is_Available());
    ASSERT_NE(0, file.Open(1));
    // The object's own open handle does not make the file count as unavailable.
    EXPECT_TRUE(file.Is_Available());

    DiskFileClass other;
    other.Set_Name(path_.c_str());
    // Another object's open handle blocks the deletion; the object's own does not, because Delete
    // closes it beforehand.
    EXPECT_FALSE(other.Delete());  // in use
    EXPECT_TRUE(File_Exists(path_));
    EXPECT_TRUE(file.Delete());  // closes itself first
    EXPECT_FALSE(file.Is_Open());
    EXPECT_FALSE(File_Exists(path_));

    DiskFileClass folder;
    folder.Set_Name(dir_.File("folder").c_str());
    // A directory does not count as an available file, and Delete must leave it in place.
    EXPECT_FALSE(folder.Is_Available());
    EXPECT_FALSE(folder.Delete());
    EXPECT_TRUE(fs::is_directory(dir_.File("folder")));
}

TEST_F(DiskFileTest, StampsRoundTripAndAreTheModificationTimeInUtc) {
    // The earliest and the latest moment a DOS stamp can hold, with a leap day between. The
    // seconds are even because an odd one would come back a second lower.
    const unsigned int stamps[] = {
        Stamp_Of(1980, 1, 1, 0, 0, 0),
        Stamp_Of(2024, 2, 29, 13, 45, 30),
        Stamp_Of(2107, 12, 31, 23, 59, 58),
    };
    for (unsigned int stamp : stamps) {
        DiskFileClass file;
        file.Set_Name(path_.c_str());
        ASSERT_NE(0, file.Open(0));
        EXPECT_TRUE(file.Set_Stamp(stamp)) << std::hex << stamp;
        EXPECT_EQ(stamp, file.Get_Stamp()) << std::hex << stamp;
        // Closing and opening again makes the second check read the time from the file system
        // through a new handle.
        file.Close();
        // Beyond 2106 the C library's 32-bit seconds (Wine's among them) run out.
        if (Unix_Of_Stamp(stamp) < 0xFFFFFFFFLL) {
            EXPECT_NEAR(static_cast<double>(Unix_Of_Stamp(stamp)),
                        static_cast<double>(Unix_Modification_Time(path_)), 1.0)
                << std::hex << stamp;
        }
        // The loop body ends without a Close. The next round's Open(0) shares with nobody, so it
        // relies on the destructor to let this handle go.
        ASSERT_NE(0, file.Open(1));
        EXPECT_EQ(stamp, file.Get_Stamp()) << std::hex << stamp;
    }
    // Checks the helper itself against a fixed number that comes from neither clock.
    EXPECT_EQ(1709214330, Unix_Of_Stamp(Stamp_Of(2024, 2, 29, 13, 45, 30)));
}

TEST_F(DiskFileTest, AFreshStampIsNowInUtc) {
    DiskFileClass file;
    file.Set_Name(path_.c_str());
    ASSERT_EQ(4, file.Write("data", 4));
    ASSERT_NE(0, file.Open(1));
    const long long stamped = Unix_Of_Stamp(file.Get_Stamp());
    const long long now = static_cast<long long>(time(nullptr));
    // time() reads the clock as of the last tick, while the file system may
    // stamp with a finer clock: across a second's turn the file can be a
    // second ahead of it.
    EXPECT_LE(stamped, now + 1);
    // A stamp holds even seconds and so may lag by one; the rest is room for a slow run.
    EXPECT_GE(stamped, now - 5);
}

TEST_F(DiskFileTest, SetStampRefusesAClosedFileAndATimeThatIsNone) {
    DiskFileClass file;
    Make_Hundred(&file);
    EXPECT_FALSE(file.Set_Stamp(Stamp_Of(2024, 2, 29, 13, 45, 30)));
    ASSERT_NE(0, file.Open(0));
    const unsigned int before = file.Get_Stamp();
    // Day 30 and month 13 both fit their bit fields, so the refusal must come from checking the
    // date. The file is open with rights 0, which rules out the other reasons.
    EXPECT_FALSE(file.Set_Stamp(Stamp_Of(2024, 2, 30, 13, 45, 30)));
    EXPECT_FALSE(file.Set_Stamp(Stamp_Of(2024, 13, 1, 0, 0, 0)));
    EXPECT_EQ(before, file.Get_Stamp());
}

TEST_F(DiskFileTest, AdoptAndReleaseAHandle) {
    Write_File(path_, Hundred_Bytes());
    HANDLE handle = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);

    DiskFileClass file;
    // A name and a window are set first, so that adopting the handle can be seen to drop both.
    file.Set_Name(dir_.File("other.txt").c_str());
    file.Set_Window(3, 3);
    file.Adopt_Handle(handle, 1);
    EXPECT_TRUE(file.Is_Open());
    EXPECT_EQ(handle, file.Get_Handle());
    EXPECT_EQ(1, file.Rights);
    EXPECT_STREQ("", file.Get_Name());
    EXPECT_FALSE(file.Has_Window());
    // Measured through the adopted handle and without the old window, hence 100 and not 3.
    EXPECT_EQ(100, file.Size());
    char bytes[3];
    EXPECT_EQ(3, file.Read(bytes, 3));

    // From here on the handle is the test's to close again.
    file.Release_Handle();
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ(0, file.Rights);
    EXPECT_FALSE(file.Has_Window());
    EXPECT_TRUE(CloseHandle(handle));  // still open: releasing did not close it
}

TEST_F(DiskFileTest, FlushNeedsAFileOpenForWriting) {
    DiskFileClass file;
    Make_Hundred(&file);
    EXPECT_FALSE(file.Flush());
    ASSERT_NE(0, file.Open(1));
    EXPECT_FALSE(file.Flush());
    // Open without a Close in between: a handle still held for reading would refuse rights 0, so
    // Open has to give up its old handle first.
    ASSERT_NE(0, file.Open(0));
    ASSERT_EQ(2, file.Write("ab", 2));
    EXPECT_TRUE(file.Flush());
}

TEST_F(DiskFileTest, ReplaceFileSwapsInTheReplacement) {
    const std::string replacement = dir_.File("data.tmp");
    Write_File(path_, "old");
    Write_File(replacement, "new");
    EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str()));
    EXPECT_EQ("new", Read_File(path_));
    // The replacement is moved, not copied, so its old name is gone.
    EXPECT_FALSE(File_Exists(replacement));

    // Missing replacement: the target stays.
    EXPECT_FALSE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str()));
    EXPECT_EQ("new", Read_File(path_));
    EXPECT_FALSE(DiskFileClass::Replace_File(nullptr, path_.c_str()));

    // A target somebody reads stays as it was, and so does the replacement.
    Write_File(replacement, "newer");
    DiskFileClass reader;
    reader.Set_Name(path_.c_str());
    ASSERT_NE(0, reader.Open(1));
    // A failed replace changes neither file, so the caller can try again with the same
    // replacement.
    EXPECT_FALSE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str()));
    reader.Close();
    EXPECT_EQ("new", Read_File(path_));
    EXPECT_EQ("newer", Read_File(replacement));

    // Into a name not yet there.
    const std::string fresh = dir_.File("fresh.txt");
    // A target that does not exist is no error, so a first save can take the same way as later
    // ones.
    EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), fresh.c_str()));
    EXPECT_EQ("newer", Read_File(fresh));
}

TEST_F(DiskFileTest, TruncateSetsTheEndAndThePosition) {
    DiskFileClass file;
    Make_Hundred(&file);
    EXPECT_FALSE(file.Truncate(10));  // closed
    ASSERT_NE(0, file.Open(0));
    EXPECT_FALSE(file.Truncate(-1));
    EXPECT_EQ(100, file.Size());
    // The position moves to the new end, so the write below lands at byte 10 and makes the file 13
    // bytes long.
    ASSERT_TRUE(file.Truncate(10));
    EXPECT_EQ(10, file.Size());
    EXPECT_EQ(10, file.Tell());
    EXPECT_EQ(3, file.Write("abc", 3));
    // From 13 to 15 bytes adds two zero bytes.
    ASSERT_TRUE(file.Truncate(15));  // grows with zero bytes
    file.Close();
    EXPECT_EQ(Hundred_Bytes().substr(0, 10) + "abc" + std::string(2, '\0'), Read_File(path_));

    // Not under a window, and not on a file opened for reading only.
    file.Set_Name(path_.c_str());
    ASSERT_NE(0, file.Open(0));
    file.Set_Window(5, 5);
    EXPECT_FALSE(file.Truncate(2));
    // The window has to go first, so that the next refusal can only come from the rights.
    file.Set_Window(0);
    ASSERT_NE(0, file.Open(1));
    EXPECT_FALSE(file.Truncate(2));
    file.Close();
    // Neither refused call shortened the file: 10 + 3 + 2 bytes are still there.
    EXPECT_EQ(15u, Read_File(path_).size());
}

}  // namespace

namespace {

// The way back from Unix_Of_Stamp: 0 becomes 11644473600 seconds after 1601, times ten million
// units, split into two 32-bit halves. Seconds before 1601 would wrap around.
FILETIME File_Time_Of_Unix_Seconds(long long seconds) {
    const unsigned long long ticks =
        static_cast<unsigned long long>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// A DOS time holds 1980 to 2107 only; files from before or after still get a
// stamp, never the 0 that stands for none.
TEST_F(DiskFileTest, StampsOutsideTheDosRangeTakeItsNearestEnd) {
    struct Case {
        const char* what;
        long long unix_seconds;
        unsigned int stamp;
    };
    const Case cases[] = {
        {"1970, as archives carry it", 0, Stamp_Of(1980, 1, 1, 0, 0, 0)},
        {"1975", 168000000, Stamp_Of(1980, 1, 1, 0, 0, 0)},
        {"the last second of 1979", 315532799, Stamp_Of(1980, 1, 1, 0, 0, 0)},
        {"the first of 1980", 315532800, Stamp_Of(1980, 1, 1, 0, 0, 0)},
        {"1980-01-01 00:00:03", 315532803, Stamp_Of(1980, 1, 1, 0, 0, 2)},
        {"the last second of 2107", 4354819199LL, Stamp_Of(2107, 12, 31, 23, 59, 58)},
        {"2108", 4354819200LL, Stamp_Of(2107, 12, 31, 23, 59, 58)},
        {"2110", 4449513600LL, Stamp_Of(2107, 12, 31, 23, 59, 58)},
    };
    for (const Case& c : cases) {
        DiskFileClass file;
        file.Set_Name(path_.c_str());
        ASSERT_NE(0, file.Open(0)) << c.what;
        const FILETIME time = File_Time_Of_Unix_Seconds(c.unix_seconds);
        // Sets the time through the system because Set_Stamp takes a DOS stamp, which cannot
        // express 1975 or 2110.
        ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &time, &time)) << c.what;
        EXPECT_EQ(c.stamp, file.Get_Stamp()) << c.what << std::hex << " " << file.Get_Stamp();
        // Even the lowest stamp, the start of 1980, has month 1 and day 1 and is 0x00210000, so 0
        // stays free for a file that is not open.
        EXPECT_NE(0u, file.Get_Stamp()) << c.what;
    }
    DiskFileClass closed;
    closed.Set_Name(path_.c_str());
    EXPECT_EQ(0u, closed.Get_Stamp());
}

TEST_F(DiskFileTest, AFileVersionIsTheSizeAndTheFullWriteTime) {
    DiskFileClass file;
    Make_Hundred(&file);
    FileVersionClass version;
    EXPECT_FALSE(file.Get_File_Version(&version));  // closed
    ASSERT_NE(0, file.Open(0));
    const FILETIME written = File_Time_Of_Unix_Seconds(1709214330);
    FILETIME later = written;
    // 10000 units of 100 ns. The sum still fits the low half for this moment; for another one it
    // could overflow, and nothing here carries into the high half.
    later.dwLowDateTime += 10000;  // a millisecond on: the same DOS stamp
    ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &written, &written));
    ASSERT_TRUE(file.Get_File_Version(&version));
    EXPECT_EQ(100u, version.Size);
    EXPECT_EQ(written.dwLowDateTime, version.Write_Time.dwLowDateTime);
    EXPECT_EQ(written.dwHighDateTime, version.Write_Time.dwHighDateTime);
    const unsigned int stamp = file.Get_Stamp();

    ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &later, &later));
    FileVersionClass edited;
    ASSERT_TRUE(file.Get_File_Version(&edited));
    EXPECT_EQ(stamp, file.Get_Stamp());  // what the stamp cannot tell
    EXPECT_FALSE(edited.Same_As(version));

    ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &written, &written));
    FileVersionClass again;
    ASSERT_TRUE(file.Get_File_Version(&again));
    EXPECT_TRUE(again.Same_As(version));
    ASSERT_EQ(100, file.Seek(0, 2));
    ASSERT_EQ(1, file.Write("z", 1));
    // The write moved the time on, so it is set back: the size alone then tells the two versions
    // apart.
    ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &written, &written));
    ASSERT_TRUE(file.Get_File_Version(&again));
    EXPECT_EQ(101u, again.Size);
    EXPECT_FALSE(again.Same_As(version));
}

TEST_F(DiskFileTest, OpenNewNeverTouchesAFileThatIsThere) {
    DiskFileClass file;
    file.Set_Name(path_.c_str());
    ASSERT_NE(0, file.Open_New());
    EXPECT_EQ(2, file.Rights);
    EXPECT_EQ(3, file.Write("new", 3));
    file.Close();
    // Open(2) would have emptied the file here; Open_New refuses as soon as the name exists.
    EXPECT_EQ(0, file.Open_New());
    // Read straight after the refusal, before another file call can replace the error.
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_FALSE(file.Is_Open());
    EXPECT_EQ("new", Read_File(path_));
}

#if !defined(_WIN32)
// The mask drops the file type and keeps the permission bits. stat follows links, so a link gives
// its target's mode. A failed stat gives 0, which matches none of the modes tested.
mode_t Mode_Of(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST_F(DiskFileTest, ReplaceFileKeepsThePermissionBits) {
    const std::string replacement = dir_.File("data.tmp");
    // 0444 is included because a target without write permission must still be replaced and stay
    // read-only.
    for (mode_t mode : {0600, 0640, 0604, 0444}) {
        Write_File(path_, "old");
        ASSERT_EQ(0, chmod(path_.c_str(), mode));
        Write_File(replacement, "new");
        // 0644 differs from all four modes, so a replacement that kept its own mode would be
        // noticed.
        ASSERT_EQ(0, chmod(replacement.c_str(), 0644));
        EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str())) << mode;
        EXPECT_EQ("new", Read_File(path_));
        EXPECT_EQ(mode, Mode_Of(path_)) << std::oct << mode;
        // Gives write permission back, so that a later Write_File can open the file whatever mode
        // this round set.
        ASSERT_EQ(0, chmod(path_.c_str(), 0644));
    }
    // A first save has no mode to keep: the replacement's stays.
    const std::string fresh = dir_.File("fresh.txt");
    Write_File(replacement, "first");
    ASSERT_EQ(0, chmod(replacement.c_str(), 0640));
    EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), fresh.c_str()));
    EXPECT_EQ(0640u, Mode_Of(fresh));
}

TEST_F(DiskFileTest, ReplaceFileReplacesWhereSymbolicLinksLead) {
    const std::string replacement = dir_.File("data.tmp");
    ASSERT_TRUE(fs::create_directory(dir_.File("real")));
    const std::string real = dir_.File("real") + "/bank.tsv";
    Write_File(real, "old");
    ASSERT_EQ(0, chmod(real.c_str(), 0600));
    // data.txt -> hop -> real/bank.tsv, the first link relative, the second absolute.
    const std::string hop = dir_.File("hop");
    fs::create_symlink(real, hop);
    // A relative link counts from the folder the link lies in, not from the process's working
    // directory.
    fs::create_symlink("hop", path_);

    Write_File(replacement, "new");
    EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str()));
    // Renaming onto the link's own name would have turned the link into a plain file and left the
    // real one old.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_TRUE(fs::is_symlink(hop));
    EXPECT_EQ("new", Read_File(real));
    EXPECT_EQ(0600u, Mode_Of(real));
    EXPECT_FALSE(File_Exists(replacement));

    // A link to nothing yet: the file is made where it points.
    const std::string dangling = dir_.File("dangling");
    // The folder real exists but later.tsv does not, so the path has to be worked out without a
    // file at its end.
    fs::create_symlink("real/later.tsv", dangling);
    Write_File(replacement, "later");
    EXPECT_TRUE(DiskFileClass::Replace_File(replacement.c_str(), dangling.c_str()));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ("later", Read_File(dir_.File("real") + "/later.tsv"));
}

TEST_F(DiskFileTest, ReplaceFileRefusesALoopOfLinksAndKeepsBoth) {
    const std::string replacement = dir_.File("data.tmp");
    // data.txt leads to other and other back to data.txt, so following the links never reaches a
    // file.
    fs::create_symlink("other", path_);
    fs::create_symlink("data.txt", dir_.File("other"));
    Write_File(replacement, "new");
    EXPECT_FALSE(DiskFileClass::Replace_File(replacement.c_str(), path_.c_str()));
    EXPECT_EQ(ERROR_CANT_RESOLVE_FILENAME, GetLastError());
    EXPECT_TRUE(fs::is_symlink(path_));
    // The replacement holds the only copy of the new content, so it must survive the refusal.
    EXPECT_EQ("new", Read_File(replacement));
}
#endif

}  // namespace
