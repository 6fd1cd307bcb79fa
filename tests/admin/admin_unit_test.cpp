// bank-admin's pieces that need neither a data directory nor a database: the
// digest that identifies an imported file, the binary COPY rows that carry
// outside bytes to the database and back, and check's matching of balances
// with their audit rows.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "admin/change_log/change_intent.h"
#include "admin/command_line.h"
#include "admin/command_table.h"
#include "admin/commands/change_rules.h"
#include "admin/commands/settlement_plan.h"
#include "admin/database/audit_reconciliation.h"
#include "admin/database/binary_copy_reader.h"
#include "admin/database/binary_copy_rows.h"
#include "admin/import/import_content.h"
#include "admin/import/sha256.h"
#include "admin/output/display_text.h"
#include "admin/output/wide_sum.h"
#include "ledger/bank_names.h"
#include "tests/support/test_support.h"

namespace {

using admin::AuditReconciliation;
using admin::BinaryCopyReader;
using admin::BinaryCopyRows;
using admin::CopyField;
using admin::Hex_Text;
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

// Binary COPY as the database sends it, built by hand.
struct BinaryStream {
    std::string bytes = std::string("PGCOPY\n\377\r\n\0", 11) + std::string(8, '\0');

    void Int16(int value) {
        bytes.push_back(static_cast<char>((value >> 8) & 255));
        bytes.push_back(static_cast<char>(value & 255));
    }
    void Int32(int64_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 255));
        }
    }
    void Field(const std::string& field) {
        Int32(static_cast<int64_t>(field.size()));
        bytes += field;
    }
    void Null() { Int32(-1); }
    void Int8(int64_t value) {
        Int32(8);
        const uint64_t bits = static_cast<uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((bits >> shift) & 255));
        }
    }
    void End() { Int16(-1); }
};

// Each row's fields as text: "name|key|balance", null as "(null)".
std::string Field_Text(const CopyField& field, bool number) {
    if (field.size < 0) return "(null)";
    if (!number) return std::string(field.data, static_cast<size_t>(field.size));
    int64_t value = 0;
    return BinaryCopyReader::Int8(field, &value) ? std::to_string(value) : "(not a bigint)";
}

struct ReadOut {
    bool fed = true;
    bool finished = false;
    std::string error;
    std::vector<std::string> rows;
};

// Feeds stream in pieces of piece bytes (0: whole).
ReadOut Read_Binary(const std::string& stream, size_t piece, size_t stop_after = 0) {
    ReadOut out;
    BinaryCopyReader reader(3, [&](const CopyField* fields) {
        out.rows.push_back(Field_Text(fields[0], false) + "|" + Field_Text(fields[1], false) + "|" +
                           Field_Text(fields[2], true));
        return stop_after == 0 || out.rows.size() < stop_after;
    });
    const size_t step = piece == 0 ? std::max<size_t>(stream.size(), 1) : piece;
    for (size_t at = 0; at < stream.size() && out.fed; at += step) {
        out.fed = reader.Feed(stream.data() + at, std::min(step, stream.size() - at), &out.error);
    }
    if (out.fed) out.finished = reader.Finish(&out.error);
    return out;
}

// The key hashes an import keeps are the first 8 bytes of each key's
// SHA-256 (the database rebuilds them so); the count walks both sorted runs.
TEST(ImportContentTest, KeyHashesAreSortedSha256PrefixesAndSharedOnesAreCounted) {
    std::vector<admin::ImportAccount> accounts;
    for (const char* key : {"abc", "k1", "k2", "k3"}) accounts.push_back({key, "N", 1});
    const std::vector<uint64_t> hashes = admin::Key_Hashes(accounts);
    ASSERT_EQ(hashes.size(), 4u);
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), 0xba7816bf8f01cfeaull), hashes.end());
    const std::string all = admin::Key_Hashes_Bytes(hashes);
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.substr(all.find("\xba\x78\x16\xbf"), 8),
              std::string("\xba\x78\x16\xbf\x8f\x01\xcf\xea", 8));
    const std::vector<uint64_t> others = admin::Key_Hashes({{"k2", "N", 1}, {"zz", "N", 1}});
    const struct {
        std::string stored;
        size_t shared;
    } cases[] = {
        {"", 0},
        {all, 4},
        {admin::Key_Hashes_Bytes(others), 1},
        {admin::Key_Hashes_Bytes({0, 1, 2}), 0},
        {admin::Key_Hashes_Bytes({hashes[0], hashes[3], ~uint64_t(0)}), 2},
        // A cut-off hash at the end counts for nothing.
        {all.substr(0, 31), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(admin::Shared_Key_Count(hashes, c.stored), c.shared) << c.stored.size();
    }
}

TEST(BinaryCopyReaderTest, RowsReadTheSameInPiecesOfAnySize) {
    BinaryStream stream;
    const std::string hostile("a\tb\nc\\d\r\0'\xff", 11);
    stream.Int16(3);
    stream.Field(hostile);
    stream.Field("00aa");
    stream.Int8(-9223372036854775807LL - 1);
    stream.Int16(3);
    stream.Field("");
    stream.Null();
    stream.Int8(9223372036854775807LL);
    stream.Int16(3);
    stream.Field(std::string(70000, 'n'));
    stream.Field("k");
    stream.Int8(0);
    stream.End();
    const std::vector<std::string> expected = {hostile + "|00aa|-9223372036854775808",
                                               "|(null)|9223372036854775807",
                                               std::string(70000, 'n') + "|k|0"};
    for (size_t piece : {0u, 1u, 2u, 3u, 5u, 19u, 22u, 4096u}) {
        const ReadOut out = Read_Binary(stream.bytes, piece);
        EXPECT_TRUE(out.fed && out.finished) << piece << ": " << out.error;
        EXPECT_EQ(out.rows, expected) << piece;
    }
}

// What the import sends reads back as it was written, whatever bytes a key
// or a name holds, at either end of a bigint, across the blocks it is
// handed out in.
TEST(BinaryCopyRowsTest, RowsReadBackByteForByte) {
    const std::string hostile("a\tb\nc\\d\r\0'\";\x01\xff", 13);
    BinaryCopyRows rows;
    std::string stream;
    std::string block;
    const auto row = [&](const std::string& name, const std::string& key, int64_t balance) {
        rows.Bytes(name);
        rows.Bytes(key);
        rows.Number(balance);
        rows.End_Row();
        if (rows.Full()) {
            rows.Move_To(&block);
            stream += block;
        }
    };
    row(hostile, "00aa", -9223372036854775807LL - 1);
    row("", hostile, 9223372036854775807LL);
    std::vector<std::string> expected = {hostile + "|00aa|-9223372036854775808",
                                         "|" + hostile + "|9223372036854775807"};
    // Enough rows to fill more than one block.
    const std::string long_name(4000, 'n');
    for (int i = 0; i < 100; ++i) {
        row(long_name, "k" + std::to_string(i), i);
        expected.push_back(long_name + "|k" + std::to_string(i) + "|" + std::to_string(i));
    }
    rows.Finish();
    stream += rows.Text();
    ASSERT_GT(stream.size(), BinaryCopyRows::BLOCK);
    const ReadOut out = Read_Binary(stream, 0);
    EXPECT_TRUE(out.fed && out.finished) << out.error;
    EXPECT_EQ(out.rows, expected);
}

TEST(BinaryCopyReaderTest, AHeaderExtensionIsSkippedAndNoRowsIsFine) {
    BinaryStream stream;
    stream.bytes.resize(15);  // the extension's length follows the flags
    stream.Int32(3);
    stream.bytes += "xyz";
    stream.End();
    for (size_t piece : {0u, 1u, 7u}) {
        const ReadOut out = Read_Binary(stream.bytes, piece);
        EXPECT_TRUE(out.fed && out.finished) << piece << ": " << out.error;
        EXPECT_TRUE(out.rows.empty());
    }
}

TEST(BinaryCopyReaderTest, AStreamThatIsNotWholeBinaryCopyIsAnError) {
    BinaryStream row;  // one whole row, without the end marker
    row.Int16(3);
    row.Field("Alice");
    row.Field("00aa");
    row.Int8(5);
    const std::string good = row.bytes;
    BinaryStream two_fields;
    two_fields.Int16(2);
    two_fields.Field("Alice");
    two_fields.Field("00aa");
    two_fields.End();
    BinaryStream negative;
    negative.Int16(3);
    negative.Int32(-2);
    negative.End();
    BinaryStream oids;
    oids.bytes[12] = 1;  // flag bit 16: every row holds an OID
    oids.End();
    const struct {
        std::string stream;
        const char* error;
    } cases[] = {
        {"", "before their header"},
        {"PGCOPY\n", "before their header"},
        {"name\tkey\t5\n", "not binary COPY"},
        {std::string("PGCOPY\n\377\r\n\1") + std::string(8, '\0'), "not binary COPY"},
        {oids.bytes, "cannot read"},
        {good, "without their end marker"},
        {good.substr(0, good.size() - 3), "without their end marker"},
        {two_fields.bytes, "2 fields, not 3"},
        {negative.bytes, "negative length"},
        {good + std::string("\377\377", 2) + "x", "after their end"},
        {good + std::string("\377\377\377\377", 4), "after their end"},
    };
    for (const auto& c : cases) {
        for (size_t piece : {0u, 1u}) {
            const ReadOut out = Read_Binary(c.stream, piece);
            EXPECT_FALSE(out.fed && out.finished) << c.error << " " << piece;
            EXPECT_NE(out.error.find(c.error), std::string::npos)
                << c.error << " " << piece << ": " << out.error;
        }
    }
}

TEST(BinaryCopyReaderTest, ARowRefusedStopsTheReading) {
    BinaryStream stream;
    for (int i = 0; i < 3; ++i) {
        stream.Int16(3);
        stream.Field("n" + std::to_string(i));
        stream.Field("k");
        stream.Int32(4);  // a bigint of the wrong size
        stream.Int32(i);
    }
    stream.End();
    const ReadOut out = Read_Binary(stream.bytes, 0, 2);
    EXPECT_FALSE(out.fed);
    EXPECT_EQ(out.rows, (std::vector<std::string>{"n0|k|(not a bigint)", "n1|k|(not a bigint)"}));
}

// Rows of accounts and audit rows dealt at random over four streams, each
// fed on a thread of its own, against the same sums taken one row at a
// time in a map: every key that disagrees is found once, with its sum
// exact beyond 64 bits, and no key that agrees is named.
TEST(AuditReconciliationTest, FindsExactlyTheKeysThatDisagreeWhateverStreamTheirRowsCameBy) {
    struct Row {
        std::string key;
        int64_t value;
        bool account;
    };
    struct Expected {
        int accounts = 0;
        int64_t balance = 0;
        admin::WideSum total;
        bool audited = false;
    };
    std::mt19937_64 random(7);
    std::vector<Row> rows;
    std::map<std::string, Expected> expected;
    const auto account = [&](const std::string& key, int64_t balance) {
        rows.push_back({key, balance, true});
        Expected& e = expected[key];
        if (e.accounts++ == 0) e.balance = balance;
    };
    const auto audit = [&](const std::string& key, int64_t amount) {
        rows.push_back({key, amount, false});
        expected[key].total.Add(amount);
        expected[key].audited = true;
    };
    for (int i = 0; i < 20000; ++i) {
        // Keys of any bytes, NUL and 255 among them; one of them empty.
        std::string key(static_cast<size_t>(i % 7), '\0');
        for (char& c : key) c = static_cast<char>(random() & 0xff);
        key += std::to_string(i);
        if (i == 0) key.clear();
        const int64_t parts[3] = {static_cast<int64_t>(random() % 1000000),
                                  static_cast<int64_t>(random() % 1000) - 500,
                                  static_cast<int64_t>(random() % 10)};
        switch (i % 10) {
            case 0:  // a balance changed behind the audit rows' back
                account(key, parts[0] + parts[1] + parts[2] + 1);
                break;
            case 1:  // an account without rows, holding 0 (fine) or not
                account(key, i % 20 == 1 ? 0 : parts[0]);
                continue;
            case 2:  // rows without an account: summing to 0 (fine) or not
                audit(key, parts[0]);
                audit(key, i % 20 == 2 ? -parts[0] : 1);
                continue;
            case 3:  // negative, and its rows agree
                account(key, -parts[0]);
                audit(key, -parts[0]);
                continue;
            case 4:  // rows beyond 64 bits that come back to the balance
                account(key, 5);
                audit(key, INT64_MAX);
                audit(key, INT64_MAX);
                audit(key, -INT64_MAX);
                audit(key, -INT64_MAX + 5);
                continue;
            case 5:  // a sum beyond 64 bits: never equal to any balance
                account(key, INT64_MAX);
                audit(key, INT64_MAX);
                audit(key, INT64_MAX);
                continue;
            case 6:  // one key held by two accounts
                if (i % 1000 == 6) {
                    account(key, 1);
                    account(key, 1);
                    audit(key, 2);
                    continue;
                }
                account(key, parts[0] + parts[1] + parts[2]);
                break;
            default:
                account(key, parts[0] + parts[1] + parts[2]);
                break;
        }
        for (const int64_t part : parts) audit(key, part);
    }
    std::shuffle(rows.begin(), rows.end(), random);

    const int streams = 4;
    AuditReconciliation sums(streams);
    std::vector<std::thread> threads;
    for (int stream = 0; stream < streams; ++stream) {
        threads.emplace_back([&, stream] {
            for (size_t i = static_cast<size_t>(stream); i < rows.size(); i += streams) {
                const Row& row = rows[i];
                if (row.account) {
                    sums.Add_Account(stream, row.key.data(), row.key.size(), row.value);
                } else {
                    sums.Add_Audit_Row(stream, row.key.data(), row.key.size(), row.value);
                }
            }
            sums.End_Stream(stream);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::string> wanted;
    long long accounts = 0;
    long long audit_rows = 0;
    for (const Row& row : rows) (row.account ? accounts : audit_rows) += 1;
    for (const auto& [key, e] : expected) {
        const bool differs =
            e.accounts == 0 ? !e.total.Equals(0) : e.accounts == 1 && !e.total.Equals(e.balance);
        if (!differs && e.accounts <= 1 && !(e.accounts == 1 && e.balance < 0)) continue;
        wanted.push_back(key + "|" + std::to_string(e.accounts) + "|" +
                         (e.accounts == 1 ? std::to_string(e.balance) : "") + "|" + e.total.Text() +
                         "|" + (differs ? "differs" : "agrees"));
    }
    std::vector<std::string> found;
    for (const AuditReconciliation::Finding& f : sums.Findings()) {
        found.push_back(f.key + "|" + std::to_string(f.accounts) + "|" +
                        (f.accounts == 1 ? std::to_string(f.balance) : "") + "|" + f.total + "|" +
                        (f.sum_differs ? "differs" : "agrees"));
    }
    EXPECT_EQ(found, wanted);
    EXPECT_GT(wanted.size(), 8000u) << "the cases planted problems";
    EXPECT_EQ(sums.Accounts(), accounts);
    EXPECT_EQ(sums.Audit_Rows(), audit_rows);
    // The sums past 64 bits are exact: 2 * (2^63 - 1).
    EXPECT_NE(std::find_if(found.begin(), found.end(),
                           [](const std::string& f) {
                               return f.find("|18446744073709551614|differs") != std::string::npos;
                           }),
              found.end());
}

}  // namespace

namespace {

admin::Intent Intent_Of(const std::string& id, std::vector<admin::IntentAccount> accounts,
                        const std::string& mark = "10:00000000") {
    admin::Intent intent;
    intent.id = id;
    intent.command = "give";
    intent.accounts = std::move(accounts);
    intent.mark = mark;
    return intent;
}

// An interrupted change judged by what the bank held for its keys afterwards:
// the BEFORE of a later intent naming the key, else the balance now.
TEST(IntentJudgeTest, BalancesAfterwardsTellWhetherAChangeTookEffect) {
    using admin::Effect;
    struct Case {
        const char* what;
        std::vector<admin::IntentAccount> accounts;
        std::map<std::string, std::string> now;
        Effect expected;
    };
    const Case cases[] = {
        {"the new balance", {{"k", "100", "110"}}, {{"k", "110"}}, Effect::TOOK},
        {"the old balance", {{"k", "100", "110"}}, {{"k", "100"}}, Effect::NONE},
        {"changed since", {{"k", "100", "110"}}, {{"k", "7"}}, Effect::UNKNOWN},
        {"an opened account", {{"k", "-", "5"}}, {{"k", "5"}}, Effect::TOOK},
        {"not opened", {{"k", "-", "5"}}, {}, Effect::NONE},
        // An emptied account is gone after the save: 0 and none are one.
        {"emptied, dropped", {{"k", "5", "0"}}, {}, Effect::TOOK},
        {"move, both", {{"a", "5", "0"}, {"b", "-", "5"}}, {{"b", "5"}}, Effect::TOOK},
        {"move, neither", {{"a", "5", "0"}, {"b", "-", "5"}}, {{"a", "5"}}, Effect::NONE},
        {"move, half", {{"a", "5", "0"}, {"b", "-", "5"}}, {{"a", "5"}, {"b", "5"}},
         Effect::UNKNOWN},
    };
    for (const Case& c : cases) {
        const std::vector<admin::Intent> intents = {Intent_Of("1", c.accounts)};
        const Effect effect = admin::Judge_File_Intent(
            intents, 0,
            [&](const std::string& key) {
                const auto found = c.now.find(key);
                return found == c.now.end() ? std::string("-") : found->second;
            },
            "?");
        EXPECT_EQ(static_cast<int>(effect), static_cast<int>(c.expected)) << c.what;
    }
}

TEST(IntentJudgeTest, ALaterIntentOnTheKeyTellsInsteadOfTheBankNow) {
    const std::vector<admin::Intent> intents = {
        Intent_Of("1", {{"K", "100", "110"}}),
        Intent_Of("2", {{"other", "1", "2"}}),
        // Keys compare ignoring case, as the bank finds them.
        Intent_Of("3", {{"k", "110", "500"}}),
    };
    const auto now = [](const std::string&) { return std::string("500"); };
    EXPECT_EQ(admin::Judge_File_Intent(intents, 0, now, "?"), admin::Effect::TOOK);
    // A repair by the data file's mark: the next intent's, else now.
    const std::vector<admin::Intent> repairs = {Intent_Of("r", {{"-", "-", "-"}}, "5:aa"),
                                                Intent_Of("s", {{"-", "-", "-"}}, "5:aa")};
    EXPECT_EQ(admin::Judge_File_Intent(repairs, 0, now, "9:bb"), admin::Effect::NONE);
    EXPECT_EQ(admin::Judge_File_Intent(repairs, 1, now, "9:bb"), admin::Effect::TOOK);
    EXPECT_EQ(admin::Judge_File_Intent(repairs, 1, now, "5:aa"), admin::Effect::NONE);
}

TEST(IntentLogTest, IntentsReadBackWithTheirAccountsAndOutcomes) {
    testing_support::TempDir dir;
    const std::string directory = dir.Path() + "/";
    testing_support::Write_File(
        directory + BANK_ADMIN_LOG_FILE,
        "T1\tu\tintent\taa\tmove\ta b\ta\t5\t0\t3:00000001\twhy\r\n"
        "T1\tu\tintent\taa\tmove\ta b\tb\t-\t5\t3:00000001\twhy\r\n"
        "T1\tu\tmove\ta\t5\t0\twhy\r\n"
        "T1\tu\toutcome\taa\tdone\t4:00000002\t-\r\n"
        "T2\tu\tintent\tbb\tgive\tc 1\tc\t1\t2\t4:00000002\tagain\r\n"
        "T2\tu\tgive\tc\t1\t2\tagain\n"
        "a line of an earlier build\r\n");
    std::vector<admin::Intent> intents;
    std::string error;
    ASSERT_TRUE(admin::Read_Intents(directory, &intents, &error)) << error;
    ASSERT_EQ(intents.size(), 2u);
    EXPECT_TRUE(intents[0].finished);
    EXPECT_EQ(intents[0].result, "done");
    EXPECT_EQ(intents[0].mark_after, "4:00000002");
    ASSERT_EQ(intents[0].accounts.size(), 2u);
    EXPECT_EQ(intents[0].accounts[1].key, "b");
    EXPECT_EQ(intents[0].accounts[1].after, "5");
    EXPECT_FALSE(intents[1].finished);
    EXPECT_EQ(intents[1].args, "c 1");
    EXPECT_EQ(intents[1].reason, "again");
    // The change lines alone, as history reads them: no intent or outcome.
    std::vector<admin::AdminLogEntry> entries;
    ASSERT_TRUE(admin::AdminLog::Read(directory, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].command, "move");
    EXPECT_EQ(entries[1].command, "give");
}

// What a change writes and logs, from the accounts as they were judged: the
// names new accounts get, move's order (the old account emptied first) and
// the balance texts its intent and log lines hold.
TEST(ChangePlanTest, WritesAndLoggedAccountsFollowFromTheDecision) {
    admin::Before held;
    held.found = true;
    held.is_balance = true;
    held.balance = 40;
    held.text = "40";
    held.name = "Ann";
    admin::Before target = held;
    target.balance = 2;
    target.text = "2";
    target.name = "Bob";
    admin::Before text_balance = held;
    text_balance.is_balance = false;
    text_balance.text = "4e1";
    const admin::Before none;
    const struct {
        const char* command;
        std::vector<std::string> operands;
        std::optional<std::string> name;
        admin::Before before;
        admin::Before target;
        int64_t after;
        int64_t total;
        std::vector<admin::AccountWrite> writes;
        std::vector<std::string> logged;  // key, before, after of each account
    } cases[] = {
        {"set", {"k"}, std::nullopt, held, none, 7, 0, {{"k", "Ann", 7}}, {"k", "40", "7"}},
        // --name renames an account that is there, as the bank's own
        // transaction does.
        {"give", {"k"}, "Cy", held, none, 41, 0, {{"k", "Cy", 41}}, {"k", "40", "41"}},
        {"give", {"new"}, "Cy", none, none, 5, 0, {{"new", "Cy", 5}}, {"new", "-", "5"}},
        // A balance text that is no number is logged as the file holds it.
        {"set", {"k"}, std::nullopt, text_balance, none, 3, 0, {{"k", "Ann", 3}},
         {"k", "4e1", "3"}},
        {"take", {"k"}, std::nullopt, held, none, 0, 0, {{"k", "Ann", 0}}, {"k", "40", "0"}},
        // move: the target keeps its own name; a new one takes the old
        // account's unless --name gives one.
        {"move", {"a", "b"}, std::nullopt, held, target, 0, 42, {{"a", "Ann", 0}, {"b", "Bob", 42}},
         {"a", "40", "0", "b", "2", "42"}},
        {"move", {"a", "b"}, std::nullopt, held, none, 0, 40, {{"a", "Ann", 0}, {"b", "Ann", 40}},
         {"a", "40", "0", "b", "-", "40"}},
        {"move", {"a", "b"}, "Di", held, target, 0, 42, {{"a", "Ann", 0}, {"b", "Di", 42}},
         {"a", "40", "0", "b", "2", "42"}},
    };
    for (const auto& c : cases) {
        admin::Invocation invocation;
        invocation.command = c.command;
        invocation.operands = c.operands;
        if (c.operands.size() == 1) invocation.operands.push_back("amount");
        invocation.name = c.name;
        admin::Decision decision;
        decision.before = c.before;
        decision.target = c.target;
        decision.after = c.after;
        decision.total = c.total;
        const admin::ChangePlan plan = admin::Plan_Change(invocation, decision);
        SCOPED_TRACE(std::string(c.command) + " " + c.operands[0]);
        EXPECT_EQ(plan.writes, c.writes);
        std::vector<std::string> logged;
        for (const admin::IntentAccount& account : plan.accounts) {
            logged.insert(logged.end(), {account.key, account.before, account.after});
        }
        EXPECT_EQ(logged, c.logged);
    }
}

// A settlement owes the player what the database's word on the transaction
// left unpaid, and never more than a balance can hold.
TEST(SettlementPlanTest, OwedFollowsTheMoveAndWhetherTheDatabaseRecordedIt) {
    const struct {
        int64_t amount;
        bool recorded;
        int64_t owed;
    } cases[] = {
        {25, false, 25},  // a deposit the database never took
        {25, true, 0},    // a deposit it took
        {-25, true, 25},  // a withdrawal it took, never paid out
        {-25, false, 0},  // a withdrawal it never took
        {0, false, 0},
        {0, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(admin::Owed(c.amount, c.recorded), c.owed) << c.amount << " " << c.recorded;
    }
    int64_t after = -1;
    EXPECT_TRUE(admin::Credited(INT64_MAX - 5, 5, &after));
    EXPECT_EQ(after, INT64_MAX);
    after = -1;
    EXPECT_FALSE(admin::Credited(INT64_MAX - 5, 6, &after));
    EXPECT_EQ(after, -1);  // left as it was
    EXPECT_TRUE(admin::Credited(-10, 4, &after));
    EXPECT_EQ(after, -6);
}

TEST(SettlementPlanTest, AnIdIsThirtyTwoHexDigitsInEitherCase) {
    const std::string lower = "0123456789abcdef0123456789abcdef";
    const struct {
        std::string typed;
        bool valid;
    } cases[] = {
        {lower, true},
        {"0123456789ABCDEF0123456789abcdef", true},
        {lower.substr(1), false},
        {lower + "0", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"", false},
        {std::string("0123456789abcdef0123456789abcde") + '\0', false},
    };
    for (const auto& c : cases) {
        std::string id;
        EXPECT_EQ(admin::Settle_Id(c.typed, &id), c.valid) << admin::Escaped(c.typed);
        if (c.valid) {
            EXPECT_EQ(id, lower);
        }
    }
}

// A command line checked against its command's entry: the first thing wrong
// is named, and import's own --again (no value) needs --why, which import
// takes only then.
TEST(CommandLineTest, TheFirstMisuseOfACommandsOptionsIsNamed) {
    const struct {
        std::vector<std::string> args;
        const char* error;  // after "bank-admin: COMMAND: "; "" for none
    } cases[] = {
        {{"give", "k", "5", "--why", "w", "--name", "N"}, ""},
        {{"top"}, "wrong number of arguments\nusage: bank-admin top N"},
        {{"show", "a", "b", "c"}, ""},
        {{"give", "k", "5"}, "needs a reason: --why TEXT (it is kept with the change)"},
        {{"give", "k", "5", "--why", ""}, "needs a reason: --why TEXT (it is kept with the change)"},
        {{"take", "k", "5", "--why", "w", "--name", "N"}, "takes no --name"},
        {{"give", "k", "5", "--why", "w", "--name", ""}, "--name needs a name"},
        {{"show", "k", "--why", "w"}, "takes no --why"},
        {{"show", "k", "--skip-bad"}, "takes no --skip-bad"},
        {{"import", "p", "--skip-bad"}, ""},
        {{"import", "p", "--why", "w"}, "takes --why only with --again"},
        {{"import", "p", "--again"},
         "--again needs a reason: --why TEXT (it is kept in the import's audit rows)"},
        {{"import", "p", "--again", "--why", "w"}, ""},
        // --again before the command is a change's --again ID.
        {{"--again", "x", "import", "p"}, ""},
        // Too many operands is named before the options.
        {{"top", "1", "2", "--why", "w"}, "wrong number of arguments\nusage: bank-admin top N"},
    };
    for (const auto& c : cases) {
        admin::Invocation invocation;
        std::string error;
        ASSERT_TRUE(admin::Parse(c.args, &invocation, &error)) << error;
        const admin::CommandEntry* command = admin::Find_Command(invocation.command);
        ASSERT_NE(command, nullptr) << invocation.command;
        EXPECT_EQ(admin::Use_Error(invocation, *command), c.error) << c.args[0];
    }
    // A command on a store it does not run on is refused, naming the store
    // it needs.
    EXPECT_EQ(admin::Store_Refusal(*admin::Find_Command("settle"), false),
              "refused: the bank of this data directory is kept in its data file; settle works "
              "on the database store only");
    EXPECT_NE(admin::Store_Refusal(*admin::Find_Command("repair"), true).find(
                  "repair works on the file store only"),
              std::string::npos);
    EXPECT_EQ(admin::Store_Refusal(*admin::Find_Command("check"), true), "");
    EXPECT_EQ(admin::Find_Command("no-such"), nullptr);
}

}  // namespace
