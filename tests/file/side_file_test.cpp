// Side files beside a data file: their names, never replacing another file,
// and whole copies or none.
#include "file/side_file.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <time.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include "posix/fault_switch.h"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// 2024-02-29 13:45:30.750 UTC.
FILETIME Leap_Day() {
    // Seconds since 1970, moved to the 1601 start of FILETIME and turned into 100 ns ticks. The
    // 7500000 ticks are the .750 s; names built from this time end in 134530, so the fraction must
    // be cut and not rounded up.
    const uint64_t ticks = (1709214330ULL + 11644473600ULL) * 10000000ULL + 7500000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// Gives each test its own temporary folder holding one small data file, whose full path is data_.
// Side files appear beside it, so the folder's listing shows whatever a call created or left
// behind.
class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = dir_.File(BANK_DATA_FILE);
        Write_File(data_, "Ann\tK1\t250\r\n");
    }
    void TearDown() override {
#if !defined(_WIN32)
        // A test that stops at a failed assertion may leave a fault armed; clearing it here keeps
        // it from the next test.
        Posix_Fault_Reset();
#endif
    }

    // Lists files and folders directly in the test folder. Comparing two listings shows names
    // added or removed, but not changed contents, which need Read_File.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir_;
    std::string data_;
};

TEST_F(SideFileTest, NamedAfterTheFileTheKindAndTheUtcSecond) {
    DiskFileClass side;
    ASSERT_TRUE(Create_Side_File(&side, data_.c_str(), "edited", Leap_Day()));
    EXPECT_EQ(data_ + ".edited-20240229-134530", side.Get_Name());
    ASSERT_TRUE(side.Is_Open());
    EXPECT_EQ(0, side.Size());
    EXPECT_EQ(4, side.Write("kept", 4));
    side.Close();
    EXPECT_EQ("kept", Read_File(data_ + ".edited-20240229-134530"));
    EXPECT_EQ("Ann\tK1\t250\r\n", Read_File(data_));

    DiskFileClass journal;
    // A kind may contain a dot; only the time stamp is set off by a hyphen.
    ASSERT_TRUE(Create_Side_File(&journal, data_.c_str(), "journal.damaged", Leap_Day()));
    EXPECT_EQ(data_ + ".journal.damaged-20240229-134530", journal.Get_Name());
}

TEST_F(SideFileTest, ATakenNameGetsTheNextNumberAndIsNeverReplaced) {
    // The bare name is a file and "-2" a folder, so the first call must land on "-3". That file
    // stays on disk after Close, which pushes the second call to "-4".
    const std::string base = data_ + ".replaced-20240229-134530";
    Write_File(base, "earlier");
    ASSERT_TRUE(fs::create_directory(base + "-2"));  // anything by the name takes it
    DiskFileClass side;
    ASSERT_TRUE(Create_Side_File(&side, data_.c_str(), "replaced", Leap_Day()));
    EXPECT_EQ(base + "-3", side.Get_Name());
    side.Close();
    DiskFileClass next;
    ASSERT_TRUE(Create_Side_File(&next, data_.c_str(), "replaced", Leap_Day()));
    EXPECT_EQ(base + "-4", next.Get_Name());
    EXPECT_EQ("earlier", Read_File(base));
    EXPECT_TRUE(fs::is_directory(base + "-2"));
}

TEST_F(SideFileTest, WhenEveryNameIsTakenNothingIsCreated) {
    const std::string base = data_ + ".edited-20240229-134530";
    Write_File(base, "1");
    // Counting starts at 2 because the bare name is the first, so SIDE_FILE_MOST_NAMES names are
    // taken in all. Each file holds its own number, which lets a later read show whether it was
    // overwritten.
    for (int number = 2; number <= SIDE_FILE_MOST_NAMES; ++number) {
        Write_File(base + "-" + std::to_string(number), std::to_string(number));
    }
    const std::set<std::string> before = Names();
    DiskFileClass side;
    EXPECT_FALSE(Create_Side_File(&side, data_.c_str(), "edited", Leap_Day()));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_FALSE(side.Is_Open());
    EXPECT_EQ(before, Names());
    EXPECT_EQ("7", Read_File(base + "-7"));
}

TEST_F(SideFileTest, BadKindsAndMissingFoldersFailWithTheirReason) {
    const std::set<std::string> before = Names();
    // The kind becomes part of a file name, so an empty one is refused, and so is either
    // separator, which would lead into another folder.
    for (const char* kind : {"", "../edited", "sub/edited", "sub\\edited"}) {
        DiskFileClass side;
        EXPECT_FALSE(Create_Side_File(&side, data_.c_str(), kind, Leap_Day())) << kind;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError()) << kind;
    }
    DiskFileClass side;
    EXPECT_FALSE(Create_Side_File(&side, nullptr, "edited", Leap_Day()));
    EXPECT_EQ(before, Names());

    // Here no other number could help, as the folder itself does not exist; the reason must be the
    // path and not a taken name.
    const std::string elsewhere = dir_.File("missing") + "/" + BANK_DATA_FILE;
    EXPECT_FALSE(Create_Side_File(&side, elsewhere.c_str(), "edited", Leap_Day()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_FALSE(side.Is_Open());
}

TEST_F(SideFileTest, WithoutATimeGivenTheNameTellsThePresent) {
    const time_t before = time(nullptr);
    DiskFileClass side;
    ASSERT_TRUE(Create_Side_File(&side, data_.c_str(), "edited"));
    const time_t after = time(nullptr);
    std::set<std::string> allowed;
    // One second of slack on both sides covers time() and the clock behind the name disagreeing
    // near a second's edge. Even when both readings are equal, three stamps are allowed.
    for (time_t moment = before - 1; moment <= after + 1; ++moment) {
        struct tm parts;
#if defined(_WIN32)
        // The Windows function takes the result first and the time second, the reverse of
        // gmtime_r.
        gmtime_s(&parts, &moment);
#else
        gmtime_r(&moment, &parts);
#endif
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
        allowed.insert(data_ + ".edited-" + stamp);
    }
    EXPECT_EQ(1u, allowed.count(side.Get_Name())) << side.Get_Name();
}

TEST_F(SideFileTest, ACopyHoldsEveryByteOfTheFile) {
    // The explicit 22 keeps the zero byte and what follows it. With the 10000 x's the file has
    // 10022 bytes, and a copy that stopped at the zero or changed line ends would differ.
    const std::string bytes = std::string("Ann\tK1\t250\r\nB\0b\tK2\t7\r\n", 22) + std::string(10000, 'x');
    Write_File(data_, bytes);
    StringClass name;
    FileFailureClass failure;
    ASSERT_TRUE(Copy_To_Side_File(data_.c_str(), data_.c_str(), "edited", Leap_Day(), &name,
                                  &failure));
    EXPECT_EQ(data_ + ".edited-20240229-134530", name.Peek_Buffer());
    EXPECT_EQ(bytes, Read_File(name.Peek_Buffer()));
    EXPECT_EQ(bytes, Read_File(data_));
    // Closed again: nothing holds either file.
    EXPECT_TRUE(DeleteFileA(name.Peek_Buffer()));
    EXPECT_TRUE(DeleteFileA(data_.c_str()));
}

TEST_F(SideFileTest, ACopyThatCannotStartSaysWhy) {
    const std::set<std::string> before = Names();
    // The name is an output for success only: a failed copy must leave the caller's text as it
    // was.
    StringClass name("untouched");
    FileFailureClass failure;
    const std::string missing = dir_.File("missing.tsv");
    EXPECT_FALSE(Copy_To_Side_File(missing.c_str(), data_.c_str(), "edited", Leap_Day(), &name,
                                   &failure));
    EXPECT_EQ(FILE_STEP_OPEN, failure.Step);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, failure.Code);
    EXPECT_EQ(missing, failure.Name.Peek_Buffer());
    EXPECT_STREQ("untouched", name.Peek_Buffer());
    // A source that cannot be opened must not leave an empty side file behind.
    EXPECT_EQ(before, Names());

    // A source held open without sharing, as a spreadsheet holds it.
    HANDLE holder = CreateFileA(data_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The share mode 0 refuses further opens until holder is closed, so the copy must fail at its
    // open step.
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    EXPECT_FALSE(Copy_To_Side_File(data_.c_str(), data_.c_str(), "edited", Leap_Day(), &name,
                                   &failure));
    CloseHandle(holder);
    EXPECT_EQ(FILE_STEP_OPEN, failure.Step);
    EXPECT_EQ(ERROR_SHARING_VIOLATION, failure.Code);
    EXPECT_EQ(before, Names());
}

#if !defined(_WIN32)
// The fault switch fails the nth call of a function; none of these may leave
// half a copy behind.
TEST_F(SideFileTest, ACopyCutShortLeavesNoSideFile) {
    // Long enough that the copy needs at least two reads and three writes. With fewer, the faults
    // armed for the second read and third write would not be reached and the copy would succeed.
    Write_File(data_, std::string(20000, 'y'));
    struct Case {
        const char* what;
        PosixFaultCall call;
        int nth;
        DWORD error;
        FileStepType step;
    };
    // The close case relies on order: the first handle closed must be the copy's, not the
    // source's. A failed close counts as a failed copy, since the system may report a lost write
    // only then.
    const Case cases[] = {
        {"first write", FAULT_WRITE_FILE, 1, ERROR_DISK_FULL, FILE_STEP_WRITE},
        {"third write", FAULT_WRITE_FILE, 3, ERROR_DISK_FULL, FILE_STEP_WRITE},
        {"second read", FAULT_READ_FILE, 2, ERROR_IO_DEVICE, FILE_STEP_READ},
        {"flush", FAULT_FLUSH_FILE_BUFFERS, 1, ERROR_IO_DEVICE, FILE_STEP_FLUSH},
        {"close of the copy", FAULT_CLOSE_HANDLE, 1, ERROR_DISK_FULL, FILE_STEP_CLOSE},
    };
    const std::set<std::string> before = Names();
    for (const Case& c : cases) {
        Posix_Fault_Reset();
        Posix_Fault_Arm(c.call, c.nth, c.error);
        FileFailureClass failure;
        EXPECT_FALSE(Copy_To_Side_File(data_.c_str(), data_.c_str(), "edited", Leap_Day(),
                                       nullptr, &failure))
            << c.what;
        EXPECT_EQ(c.step, failure.Step) << c.what;
        EXPECT_EQ(c.error, failure.Code) << c.what;
        const std::string side = data_ + ".edited-20240229-134530";
        // The failure names the file the step worked on: the source for a read, the side file for
        // write, flush and close.
        if (c.step == FILE_STEP_READ) {
            EXPECT_EQ(data_, failure.Name.Peek_Buffer()) << c.what;
        } else {
            EXPECT_EQ(side, failure.Name.Peek_Buffer()) << c.what;
        }
        // The removed copy also frees its name. Were one left, the next case would get "-2" and
        // miss the name expected above.
        EXPECT_EQ(before, Names()) << c.what;
    }
    Posix_Fault_Reset();
    // A short write that reports success is carried on, not lost.
    Posix_Fault_Short_Write(1, 100);
    StringClass name;
    ASSERT_TRUE(Copy_To_Side_File(data_.c_str(), data_.c_str(), "edited", Leap_Day(), &name,
                                  nullptr));
    // A copy that took a write's success as proof that all its bytes were stored would come up
    // short here.
    EXPECT_EQ(std::string(20000, 'y'), Read_File(name.Peek_Buffer()));
}
#endif

}  // namespace
