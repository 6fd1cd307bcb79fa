// bank-admin's pieces that need neither a data directory nor a database: the
// digest that identifies an imported file, and the COPY rows that carry
// outside bytes to the database.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "admin/copy_rows.h"
#include "admin/sha256.h"

namespace {

using admin::CopyRows;
using admin::Hex_Text;
using admin::Read_Copy_Bytes;
using admin::Sha256;

TEST(Sha256Test, MatchesThePublishedDigests) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex_Text(Sha256::Of(c.message)), c.digest) << c.message.size() << " bytes";
    }
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7));
    const std::string whole = Hex_Text(Sha256::Of(message));
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        Sha256 sum;
        for (size_t at = 0; at < message.size(); at += piece) {
            sum.Add(message.data() + at, std::min(piece, message.size() - at));
        }
        EXPECT_EQ(Hex_Text(sum.Finish()), whole) << piece;
    }
}

TEST(CopyRowsTest, OutsideBytesCannotEndAFieldOrARow) {
    const std::string hostile("a\tb\nc\\d\r'\";\x01\xff", 13);
    CopyRows rows;
    rows.Bytes(hostile);
    rows.Number(-9223372036854775807LL - 1);
    rows.Number(42);
    rows.End_Row();
    EXPECT_EQ(rows.Text(), "\\\\x6109620a635c640d27223b01ff\t-9223372036854775808\t42\n");
    // Read back as COPY's text output gives it.
    const std::string& text = rows.Text();
    std::string bytes;
    ASSERT_TRUE(Read_Copy_Bytes(text.data(), text.find('\t'), &bytes));
    EXPECT_EQ(bytes, hostile);
}

TEST(CopyRowsTest, OnlyHexByteaReadsBack) {
    std::string bytes;
    for (const char* field : {"", "abc", "\\x41", "\\\\x4", "\\\\x4g", "\\\\y41"}) {
        EXPECT_FALSE(Read_Copy_Bytes(field, strlen(field), &bytes)) << field;
    }
    EXPECT_TRUE(Read_Copy_Bytes("\\\\x", 3, &bytes));
    EXPECT_EQ(bytes, "");
}

}  // namespace
