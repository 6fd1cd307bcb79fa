// The I/O floor the ledger is measured against: it must read and write the
// same lines the ledger does, or the comparison means nothing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bench/io_floor.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

TEST(BenchIoFloorTest, ReadsLinesWithoutTheirEnds) {
    TempDir dir;
    const std::string file = dir.File("lines.tsv");
    // Mixes CR LF, a bare LF, an empty line and a last line without an end; the empty line must
    // survive as an empty string.
    Write_File(file, "a\tb\t1\r\nsecond\n\r\nlast without end");
    EXPECT_EQ(bench::Floor_Read_Lines(file),
              (std::vector<std::string>{"a\tb\t1", "second", "", "last without end"}));
    // An empty file holds no lines, rather than one empty line.
    Write_File(file, "");
    EXPECT_TRUE(bench::Floor_Read_Lines(file).empty());
}

TEST(BenchIoFloorTest, WriteReplaceLeavesTheNewBytesAndNoTemporaryFile) {
    TempDir dir;
    const std::string file = dir.File(BANK_DATA_FILE);
    // The old file gives the write something to replace; the exact comparison below shows that
    // nothing of it stays.
    Write_File(file, "old\r\n");
    bench::Floor_Write_Replace(file, "new\r\nbytes\r\n");
    EXPECT_EQ(Read_File(file), "new\r\nbytes\r\n");
    EXPECT_FALSE(testing_support::File_Exists(file + ".tmp"));
    // The bytes must come back with their CR LF untranslated.
    EXPECT_EQ(bench::Read_Whole_File(file), "new\r\nbytes\r\n");
}

TEST(BenchIoFloorTest, FailuresThrowInsteadOfPassingForSuccess) {
    TempDir dir;
    // A missing file throws, which keeps it apart from an empty one, whose result is an empty
    // list.
    EXPECT_THROW(bench::Floor_Read_Lines(dir.File("missing")), std::runtime_error);
    EXPECT_THROW(bench::Floor_Write_Replace(dir.File("no/such/folder/file"), "x"),
                 std::runtime_error);
}

}  // namespace
