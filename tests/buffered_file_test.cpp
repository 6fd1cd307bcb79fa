// BufferedFileClass must answer exactly as the file it wraps would, while
// asking that file far less often.
#include "file/buffered_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "tests/test_support.h"

namespace {

using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

enum OpKind { READ, SEEK, TELL };

struct Op {
    OpKind kind;
    int a;  // READ: size; SEEK: offset
    int b;  // SEEK: origin
};

Op Read_Op(int size) { return {READ, size, 0}; }
// Origins are 0 for the start, 1 for the current position and 2 for the end; the tests also pass 7
// as an invalid one.
Op Seek_Op(int offset, int origin) { return {SEEK, offset, origin}; }
Op Tell_Op() { return {TELL, 0, 0}; }

std::string Describe(const Op& op) {
    switch (op.kind) {
        case READ:
            return "Read(" + std::to_string(op.a) + ")";
        case SEEK:
            return "Seek(" + std::to_string(op.a) + ", " + std::to_string(op.b) + ")";
        case TELL:
            return "Tell()";
    }
    return "?";
}

// Text lines of varying length, as the ledger's data file holds.
std::string Lines(int count) {
    // The fixed seed and the plain remainder give the same text on each platform; the standard
    // fixes this engine's output but not that of its distributions.
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Lengths run from 0 to 89, so a line can be empty and takes about 45 bytes on average
        // with its line feed.
        const int length = static_cast<int>(random() % 90);
        // Line i starts i letters into the alphabet, wrapping at 26, so bytes read from a wrong
        // offset are likely to differ.
        for (int j = 0; j < length; ++j) text.push_back(static_cast<char>('a' + (i + j) % 26));
        text.push_back('\n');
    }
    return text;
}

// Forwards to a DiskFileClass and counts what reaches it.
class CountingFileClass : public StreamFileClass {
public:
    const char* Get_Name() const override { return File.Get_Name(); }
    void Set_Name(const char* name) override { File.Set_Name(name); }
    bool Create() override { return File.Create(); }
    bool Delete() override { return File.Delete(); }
    bool Is_Available(bool forced) override { return File.Is_Available(forced); }
    bool Is_Open() const override { return File.Is_Open(); }
    int Open(int rights) override { return File.Open(rights); }
    int Open_Named(const char* name, int rights) override { return File.Open_Named(name, rights); }
    int Read(void* buffer, int size) override {
        ++Reads;
        return File.Read(buffer, size);
    }
    int Seek(int offset, int origin) override {
        ++Seeks;
        return File.Seek(offset, origin);
    }
    int Size() override { return File.Size(); }
    int Write(const void* buffer, int size) override { return File.Write(buffer, size); }
    void Close() override { File.Close(); }
    void On_Error(int code, bool can_retry, const char* name) override {
        File.On_Error(code, can_retry, name);
    }
    void Set_Window(int start, int length) override { File.Set_Window(start, length); }
    bool Has_Window() const override { return File.Has_Window(); }

    DiskFileClass File;
    int Reads = 0;
    int Seeks = 0;  // Tell comes through here too
};

class BufferedFileTest : public ::testing::Test {
protected:
    // Runs ops on a plain DiskFileClass and on a BufferedFileClass over
    // another one, both opened for reading (under the same window when
    // window_start is not 0), and expects the same answers throughout.
    void Expect_Same(const std::string& what, const std::vector<Op>& ops, int buffer_size,
                     int window_start = 0, int window_length = -1) {
        // Each side gets its own file object, because a shared one would have a single position
        // that both moved.
        DiskFileClass direct, wrapped;
        direct.Set_Name(path_.c_str());
        wrapped.Set_Name(path_.c_str());
        // The window is set before opening. A start of 0 means no window, so window_length is then
        // ignored.
        if (window_start != 0) {
            direct.Set_Window(window_start, window_length);
            wrapped.Set_Window(window_start, window_length);
        }
        ASSERT_NE(0, direct.Open(1));
        ASSERT_NE(0, wrapped.Open(1));
        BufferedFileClass buffered(&wrapped, buffer_size);
        std::vector<char> expected_bytes, bytes;
        for (size_t i = 0; i < ops.size(); ++i) {
            const Op& op = ops[i];
            const std::string where = what + ", step " + std::to_string(i) + ": " + Describe(op);
            switch (op.kind) {
                case READ: {
                    // A negative size gets an empty buffer but is still passed on, as the return
                    // values must agree there too.
                    const size_t room = static_cast<size_t>(op.a > 0 ? op.a : 0);
                    // Lines never writes '?', so after a short read the comparison also shows
                    // bytes touched beyond the count returned.
                    expected_bytes.assign(room, '?');
                    bytes.assign(room, '?');
                    const int expected = direct.Read(expected_bytes.data(), op.a);
                    ASSERT_EQ(expected, buffered.Read(bytes.data(), op.a)) << where;
                    ASSERT_EQ(expected_bytes, bytes) << where;
                    break;
                }
                case SEEK:
                    ASSERT_EQ(direct.Seek(op.a, op.b), buffered.Seek(op.a, op.b)) << where;
                    break;
                // Nothing to do: the position is compared after each step anyway, so Tell_Op only
                // adds one more comparison.
                case TELL:
                    break;
            }
            ASSERT_EQ(direct.Tell(), buffered.Tell()) << where;
        }
    }

    // Must stay above path_, whose initializer calls dir_.File: members are initialized in the
    // order of declaration.
    TempDir dir_;
    std::string path_ = dir_.File("data.tsv");
};

TEST_F(BufferedFileTest, AnswersAsTheWrappedFileWould) {
    Write_File(path_, Lines(40));  // some 1.8 KB
    const int size = static_cast<int>(Read_File(path_).size());
    struct Case {
        const char* what;
        std::vector<Op> ops;
    };
    // The offsets turn on a buffer of 100. The second 70-byte read, for example, covers bytes 70
    // to 139 and so crosses byte 100, and Seek_Op(-31, 1) after 30 bytes would land at -1, which
    // is refused without a window.
    const std::vector<Case> cases = {
        {"reads crossing the buffer's end",
         {Read_Op(70), Read_Op(70), Read_Op(70), Read_Op(5), Read_Op(99), Read_Op(1)}},
        {"seeks back across a refill",
         {Read_Op(150), Seek_Op(-120, 1), Read_Op(50), Seek_Op(-60, 1), Read_Op(10), Seek_Op(10, 0),
          Read_Op(20)}},
        {"reads as large as the buffer and larger",
         {Read_Op(3), Read_Op(100), Read_Op(250), Seek_Op(-300, 1), Read_Op(40)}},
        {"the end of the file",
         {Seek_Op(-5, 2), Read_Op(10), Read_Op(10), Seek_Op(0, 2), Read_Op(1), Seek_Op(-3, 1),
          Read_Op(2), Tell_Op(), Read_Op(63)}},
        {"past the end",
         {Seek_Op(size + 50, 0), Read_Op(10), Seek_Op(-60, 1), Read_Op(20), Seek_Op(10, 2),
          Tell_Op()}},
        {"refused seeks keep the position",
         {Read_Op(30), Seek_Op(-31, 1), Read_Op(5), Seek_Op(-1, 0), Seek_Op(0, 7), Read_Op(5),
          Seek_Op(-size - 1, 2), Tell_Op()}},
        {"empty and negative reads", {Read_Op(0), Read_Op(10), Read_Op(-4), Read_Op(0), Tell_Op()}},
        {"seeks to the buffer's very edges",
         {Read_Op(10), Seek_Op(0, 0), Read_Op(1), Seek_Op(100, 0), Read_Op(1), Seek_Op(99, 0),
          Read_Op(2), Seek_Op(-1, 1), Read_Op(1)}},
    };
    for (const Case& c : cases) {
        Expect_Same(c.what, c.ops, 100);
        Expect_Same(std::string(c.what) + " (large buffer)", c.ops,
                    BufferedFileClass::DEFAULT_BUFFER_SIZE);
    }
    // Under a window, where seeks are clamped and reads stop at its end.
    for (const Case& c : cases) {
        // The window covers bytes 50 to 549, well inside the file, so its end is met before the
        // file's own.
        Expect_Same(std::string(c.what) + " (window)", c.ops, 100, 50, 500);
        Expect_Same(std::string(c.what) + " (window, large buffer)", c.ops,
                    BufferedFileClass::DEFAULT_BUFFER_SIZE, 50, 500);
    }
}

TEST_F(BufferedFileTest, RandomCallsAnswerAsTheWrappedFileWould) {
    Write_File(path_, Lines(300));  // some 13 KB
    const int size = static_cast<int>(Read_File(path_).size());
    // With a fixed seed a failure repeats, and its message gives the round and the step.
    std::mt19937 random(20240229);
    for (int round = 0; round < 12; ++round) {
        std::vector<Op> ops;
        for (int i = 0; i < 400; ++i) {
            // Out of ten picks five read, three seek from the current position, one from the start
            // and one from the end.
            const unsigned pick = random() % 10;
            if (pick < 5) {
                ops.push_back(Read_Op(static_cast<int>(random() % 300)));
            } else if (pick < 8) {
                ops.push_back(Seek_Op(static_cast<int>(random() % 400) - 250, 1));
            } else if (pick < 9) {
                ops.push_back(Seek_Op(static_cast<int>(random() % (size + 100)) - 20, 0));
            } else {
                ops.push_back(Seek_Op(-static_cast<int>(random() % 200), 2));
            }
        }
        // Sizes rotate over three rounds and windows over two, so 12 rounds meet each of the six
        // pairings twice. 64 is smaller than many of the reads, and 65536 holds the whole file.
        const int buffer_size = round % 3 == 0 ? 64 : round % 3 == 1 ? 1000 : 65536;
        const std::string what = "round " + std::to_string(round);
        if (round % 2 == 0) {
            Expect_Same(what, ops, buffer_size);
        } else {
            Expect_Same(what + " (window)", ops, buffer_size, 333, 5000);
        }
    }
}

TEST_F(BufferedFileTest, LineByLineReadingCostsOneReadPerBuffer) {
    Write_File(path_, Lines(25000));  // some 1.1 MB
    const std::string content = Read_File(path_);
    CountingFileClass counted;
    counted.File.Set_Name(path_.c_str());
    ASSERT_NE(0, counted.File.Open(1));
    BufferedFileClass buffered(&counted);

    // Read 63 bytes, keep up to the line feed, step back over the rest.
    std::string lines;
    // Shorter than the longest line, 89 letters and a line feed, so some lines take two pieces.
    char piece[63];
    for (;;) {
        const int count = buffered.Read(piece, sizeof piece);
        if (count <= 0) break;
        int kept = 0;
        while (kept < count && piece[kept] != '\n') ++kept;
        // Takes in the line feed itself. With it at index 20 of 63 bytes, kept becomes 21 and the
        // seek goes back 42; with none found, the whole piece is kept and no seek follows.
        if (kept < count) ++kept;
        lines.append(piece, static_cast<size_t>(kept));
        if (kept < count) {
            // Seek returns the new position from the start, which must equal the bytes gathered so
            // far.
            ASSERT_EQ(static_cast<int>(lines.size()), buffered.Seek(kept - count, 1));
        }
    }
    EXPECT_EQ(content, lines);
    // Whole buffers plus one for the remainder. Unbuffered, each of the 25000 lines would cost at
    // least one read.
    const int buffers =
        static_cast<int>(content.size() / BufferedFileClass::DEFAULT_BUFFER_SIZE) + 1;
    EXPECT_LE(counted.Reads, buffers + 1);  // one more to find the end
    EXPECT_LE(counted.Seeks, 1);            // learning where it starts
}

TEST_F(BufferedFileTest, WritesLandAtTheBufferedPosition) {
    Write_File(path_, "0123456789abcdefghij");
    DiskFileClass wrapped;
    wrapped.Set_Name(path_.c_str());
    // Rights of 0 allow both reading and writing and keep the old content, where the other opens
    // here pass 1 to read.
    ASSERT_NE(0, wrapped.Open(0));
    BufferedFileClass buffered(&wrapped, 8);
    char bytes[8] = {};
    ASSERT_EQ(3, buffered.Read(bytes, 3));  // the wrapped file has read ahead
    // Replaces bytes 3 to 5; passed on without a seek first, it would land where the read-ahead
    // stopped.
    EXPECT_EQ(3, buffered.Write("XYZ", 3));
    EXPECT_EQ(6, buffered.Tell());
    ASSERT_EQ(2, buffered.Read(bytes, 2));
    EXPECT_EQ("67", std::string(bytes, 2));
    // Goes back to where the first buffer held 345, so old bytes would show.
    EXPECT_EQ(3, buffered.Seek(3, 0));
    ASSERT_EQ(3, buffered.Read(bytes, 3));
    EXPECT_EQ("XYZ", std::string(bytes, 3));  // not the stale buffer
    buffered.Close();
    EXPECT_FALSE(wrapped.Is_Open());
    EXPECT_EQ("012XYZ6789abcdefghij", Read_File(path_));
}

TEST_F(BufferedFileTest, DiscardLinesTheWrappedFileUpAndSeesOutsideChanges) {
    Write_File(path_, "0123456789abcdefghij");
    DiskFileClass wrapped;
    wrapped.Set_Name(path_.c_str());
    ASSERT_NE(0, wrapped.Open(1));
    BufferedFileClass buffered(&wrapped, 16);
    char bytes[4] = {};
    ASSERT_EQ(4, buffered.Read(bytes, 4));
    // Without this gap, the check after Discard would prove nothing.
    EXPECT_NE(4, wrapped.Tell());
    buffered.Discard();
    EXPECT_EQ(4, wrapped.Tell());
    EXPECT_EQ(4, buffered.Tell());
    ASSERT_EQ(4, buffered.Read(bytes, 4));
    EXPECT_EQ("4567", std::string(bytes, 4));
}

TEST_F(BufferedFileTest, AClosedWrappedFileIsLeftToItself) {
    Write_File(path_, "0123456789");
    DiskFileClass wrapped;
    wrapped.Set_Name(path_.c_str());
    BufferedFileClass buffered(&wrapped, 4);
    char bytes[6] = {};
    EXPECT_EQ(6, buffered.Read(bytes, 6));  // opens, reads, closes, as the file would
    EXPECT_EQ("012345", std::string(bytes, 6));
    EXPECT_FALSE(buffered.Is_Open());
    // Size and Get_Name still answer while closed, but Seek has no position to move and returns
    // -1.
    EXPECT_EQ(10, buffered.Size());
    EXPECT_EQ(-1, buffered.Seek(0, 0));
    EXPECT_STREQ(path_.c_str(), buffered.Get_Name());
}

}  // namespace
