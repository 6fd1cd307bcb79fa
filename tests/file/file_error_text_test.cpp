// Console-ready texts: names with their control bytes escaped, and the line
// piece that says which file operation failed and why.
#include "file/file_error_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "file/console_text.h"
#include "file/win32.h"

namespace {

// Checks how control bytes are escaped for a console and how a failed file operation is told in
// one line. Escaped runs raw bytes through Append_Escaped, and Unescape decodes the result
// independently, so the tests can compare exact output and also demand the original bytes back.
// The error tests call Format_File_Error directly, or through a FileFailureClass that keeps step,
// code and name until Format is called. The meaning of a code is compared word for word only off
// Windows, where the wording does not depend on the system's language.
std::string Escaped(const std::string& raw) {
    StringClass line;
    Append_Escaped(&line, raw.data(), static_cast<int>(raw.size()));
    return std::string(line.Peek_Buffer(), static_cast<size_t>(line.Get_Length()));
}

// Lower-case digits give -1, so Unescape takes "\x5c" as four plain characters and "\x5C" as one
// byte.
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads an escaped text back as its reader would: \x and two hex digits is
// that byte, any other backslash itself. False on a raw control byte.
bool Unescape(const std::string& escaped, std::string* raw) {
    raw->clear();
    for (size_t at = 0; at < escaped.size(); ++at) {
        const char c = escaped[at];
        // The cast matters where char is signed: 0xC3 would be negative there, fall below 0x20 and
        // be refused as a control byte.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;  // never raw
        // The length test comes first so that a cut-off "\x4" at the end is kept as plain text and
        // not read past.
        if (c == '\\' && at + 3 < escaped.size() && escaped[at + 1] == 'x' &&
            Hex_Digit(escaped[at + 2]) >= 0 && Hex_Digit(escaped[at + 3]) >= 0) {
            // For "\x5C" this is 5 * 16 + 12 = 92, the backslash.
            raw->push_back(static_cast<char>(Hex_Digit(escaped[at + 2]) * 16 +
                                             Hex_Digit(escaped[at + 3])));
            // With the loop's own step this passes all four characters. The decoded byte is not
            // scanned again, so "\x5Cx41" gives the text \x41 and not A.
            at += 3;
            continue;
        }
        raw->push_back(c);
    }
    return true;
}

TEST(ConsoleTextTest, ControlBytesAreEscapedAndWindowsPathsReadAsTheyAre) {
    // A backslash is escaped where an x follows, even in "\xampp", whose "am" is no pair of hex
    // digits; before other characters it stays single.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mirt_bank.tsv", "mirt_bank.tsv"},
        {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes from 0x80 up stay
        {"C:\\Games\\new\\root\\table\\", "C:\\Games\\new\\root\\table\\"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"C:\\xampp\\x41", "C:\\x5Cxampp\\x5Cx41"},  // would read as escapes
        {"back\\\tslash", "back\\\\x09slash"},      // a backslash before a tab
        {"trailing\\", "trailing\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, Escaped(c.first)) << c.second;
        std::string back;
        ASSERT_TRUE(Unescape(Escaped(c.first), &back)) << c.second;
        EXPECT_EQ(c.first, back) << c.second;
    }
    StringClass line("name: ");
    Append_Escaped(&line, "x\ny");  // up to the terminator
    EXPECT_STREQ("name: x\\x0Ay", line.Peek_Buffer());
}

// Every text reads back to itself: the form is unambiguous.
TEST(ConsoleTextTest, EscapedTextsReadBackToTheOriginal) {
    // The fixed seed makes a failing round repeat. The generator's sequence is set by the C++
    // standard, and plain % keeps it the same across libraries.
    std::mt19937 random(20240229);
    // Mostly the characters escapes are built from, so that raw text looking like an escape turns
    // up often. The length 12 is spelled out, and the zero byte is added apart because a literal's
    // own terminator would not count.
    const std::string alphabet = std::string("\\x5CAF0\t\n\x7f\x01\xff", 12) + std::string(1, '\0');
    for (int round = 0; round < 5000; ++round) {
        std::string raw;
        const int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) raw.push_back(alphabet[random() % alphabet.size()]);
        std::string back;
        ASSERT_TRUE(Unescape(Escaped(raw), &back)) << Escaped(raw);
        ASSERT_EQ(raw, back) << Escaped(raw);
    }
}

TEST(FileErrorTextTest, NamesTheStepTheFileTheCodeAndItsMeaning) {
    const std::vector<std::pair<FileStepType, const char*>> steps = {
        {FILE_STEP_OPEN, "open"},   {FILE_STEP_READ, "read"},   {FILE_STEP_WRITE, "write"},
        {FILE_STEP_FLUSH, "flush"}, {FILE_STEP_CLOSE, "close"}, {FILE_STEP_REPLACE, "replace"},
    };
    for (const auto& step : steps) {
        // Old text in the target must be replaced: the expected start has to stand at position 0.
        StringClass text("left over");
        Format_File_Error(&text, step.first, "/srv/game/mirt_bank.tsv", ERROR_DISK_FULL);
        const std::string start =
            std::string("cannot ") + step.second + " \"/srv/game/mirt_bank.tsv\": Windows error 112: ";
        // This must stop the test on a mismatch, since the substr below throws when the text is
        // shorter than the start.
        ASSERT_EQ(start, std::string(text.Peek_Buffer()).substr(0, start.size()));
        const std::string meaning = std::string(text.Peek_Buffer()).substr(start.size());
        EXPECT_FALSE(meaning.empty());
        // Windows message texts normally end in a line break, which would split the console line.
        EXPECT_EQ(std::string::npos, meaning.find_first_of("\r\n"));
        EXPECT_NE(' ', meaning.back());
#if !defined(_WIN32)
        EXPECT_EQ("There is not enough space on the disk.", meaning);
#endif
    }
}

TEST(FileErrorTextTest, ControlBytesInTheNameAndFormatsInItAreHarmless) {
    StringClass text;
    // If the name were ever used as a format string, %s and %n would act as conversions; they must
    // come out as written.
    Format_File_Error(&text, FILE_STEP_OPEN, "evil\n%s%n.tsv", ERROR_ACCESS_DENIED);
    const std::string line = text.Peek_Buffer();
    EXPECT_EQ(0u, line.find("cannot open \"evil\\x0A%s%n.tsv\": Windows error 5"));
    EXPECT_EQ(std::string::npos, line.find('\n'));
#if !defined(_WIN32)
    EXPECT_EQ("cannot open \"evil\\x0A%s%n.tsv\": Windows error 5: Access is denied.", line);
#endif
}

TEST(FileErrorTextTest, ACodeWithoutTextShowsTheNumberAlone) {
    StringClass text;
    // Far above any system code; the POSIX layer knows only its own.
    Format_File_Error(&text, FILE_STEP_READ, nullptr, 0x2FFFFFFFu);
    // 0x2FFFFFFF is 805306367. Without a meaning the colon after the number goes too, and a null
    // name shows as empty quotes.
    EXPECT_STREQ("cannot read \"\": Windows error 805306367", text.Peek_Buffer());
}

TEST(FileErrorTextTest, AFailureKeepsWhatItNeedsToBeTold) {
    FileFailureClass failure;
    EXPECT_EQ(0u, failure.Code);
    failure.Set(FILE_STEP_FLUSH, ERROR_WRITE_PROTECT, "data\ttab");
    StringClass kept;
    failure.Format(&kept);
    // The kept failure must format exactly as a direct call with the same step, name and code.
    StringClass direct;
    Format_File_Error(&direct, FILE_STEP_FLUSH, "data\ttab", ERROR_WRITE_PROTECT);
    EXPECT_STREQ(direct.Peek_Buffer(), kept.Peek_Buffer());
    EXPECT_EQ(0u, std::string(kept.Peek_Buffer()).find("cannot flush \"data\\x09tab\": Windows error 19"));
}

}  // namespace
