// The database store's parts that need no server: the unsettled file, the
// transaction ids, the command's deadline, the reconnect's backoff, a
// refusal's console line, and a machine without libpq.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "postgresql/command_deadline.h"
#include "postgresql/connection_options.h"
#include "postgresql/notice_filter.h"
#include "postgresql/postgres_store.h"
#include "postgresql/reconnect_backoff.h"
#include "postgresql/refusal_text.h"
#include "postgresql/transaction_id.h"
#include "postgresql/unsettled_file.h"
#include "tests/support/store_identity.h"
#include "tests/support/test_support.h"

namespace {

// Runs the escaper on a whole field. The room is the worst case, four output bytes for one input
// byte (a control byte becomes a backslash, an x and two hex digits), plus the terminator. The
// field travels as a C string, so a zero byte in it would end it early.
std::string Escaped(const std::string& field) {
    std::vector<char> out(4 * field.size() + 1);
    Escape_Unsettled_Field(field.c_str(), out.data());
    return out.data();
}

TEST(RefusalTextTest, LibpqTextIsOneLineWholeWithItsBreaksAsSemicolons) {
    struct Case {
        const char* text;
        const char* line;
    };
    // The fourth row shows the rules together: CR LF is one break, a lone CR is a break too, an
    // empty line in the middle leaves an empty piece between two semicolons, and breaks and blanks
    // at the end are dropped. The third row shows that a tab opening a continuation line vanishes.
    const Case cases[] = {
        {"ERROR:  cannot execute UPDATE in a read-only transaction\n",
         "ERROR:  cannot execute UPDATE in a read-only transaction"},
        {"ERROR:  audit closed\nCONTEXT:  PL/pgSQL function f() line 1 at RAISE\n",
         "ERROR:  audit closed; CONTEXT:  PL/pgSQL function f() line 1 at RAISE"},
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
         "\tIs the server running on that host and accepting TCP/IP connections?\n",
         "connection to server at \"127.0.0.1\", port 1 failed: Connection refused; Is the "
         "server running on that host and accepting TCP/IP connections?"},
        {"one\r\ntwo\rthree\n\nfour \n\r\n", "one; two; three; ; four"},
        {"%s%n stays text", "%s%n stays text"},
        {"\n\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Starts with text already in the line, so the case fails if the function replaces the
        // line instead of appending to it. The marker also has to survive the rows that append
        // nothing.
        StringClass line("> ");
        Append_One_Line(&line, c.text);
        EXPECT_EQ(std::string("> ") + c.line, static_cast<const char*>(line)) << c.text;
    }
    // Nothing is cut, however long the text.
    const std::string longer = "ERROR:  " + std::string(3000, 'w') + " end";
    // Here the line starts out empty and has to grow to 3012 characters: 8 of prefix, 3000 of
    // filler and 4 at the end. Comparing the whole text catches a fixed-size buffer anywhere on
    // the way.
    StringClass line;
    Append_One_Line(&line, (longer + "\n").c_str());
    EXPECT_EQ(longer, static_cast<const char*>(line));
}

TEST(RefusalTextTest, EachCauseIsSaidOnceAndAgainWhenItChanges) {
    // One object lives through the whole test, because what Compose returns depends on the cause
    // it composed last. The calls below can't be reordered without changing the expected results.
    RefusalNoticeClass notice;
    StringClass line;
    ASSERT_TRUE(notice.Compose("25006",
                               "ERROR:  cannot execute SELECT FOR UPDATE in a read-only "
                               "transaction\n",
                               &line));
    // The text given has no full stop at its end, so the composer adds one before the newline. The
    // statement named is the one from this call's text.
    EXPECT_STREQ(
        "Mirt Bank: the database refused a command (read-only: a standby, or "
        "default_transaction_read_only is on, SQLSTATE 25006); nothing moved. It said: ERROR:  "
        "cannot execute SELECT FOR UPDATE in a read-only transaction.\n",
        static_cast<const char*>(line));
    // Read-only whatever statement met it.
    EXPECT_FALSE(notice.Compose(
        "25006", "ERROR:  cannot execute INSERT in a read-only transaction\n", &line));
    // A full stop of libpq's own is not doubled.
    ASSERT_TRUE(notice.Compose("P0001", "ERROR:  the audit is closed.\nCONTEXT:  at RAISE.\n",
                               &line));
    // Only the very end is checked for a full stop: the one after "closed" stays where it is,
    // which is why ".;" appears in the middle.
    EXPECT_STREQ(
        "Mirt Bank: the database refused a command (raised by a trigger or a function, SQLSTATE "
        "P0001); nothing moved. It said: ERROR:  the audit is closed.; CONTEXT:  at RAISE.\n",
        static_cast<const char*>(line));
    // The same state with the same text is the same cause, so nothing is to be said a second time.
    EXPECT_FALSE(notice.Compose("P0001", "ERROR:  the audit is closed.\nCONTEXT:  at RAISE.\n",
                                &line));
    // Another text of the same state is another cause, and so is the first
    // one again once another came between.
    EXPECT_TRUE(notice.Compose("P0001", "ERROR:  the audit is full\n", &line));
    // This is still a read-only refusal like the first one, but P0001 was composed in between, so
    // it counts as a change and is said again.
    EXPECT_TRUE(notice.Compose("25006", "ERROR:  cannot execute INSERT in a read-only\n", &line));
    // Forget drops the remembered cause. Without it the next call, identical to the one before,
    // would return false just as the repeated INSERT refusal did above.
    notice.Forget();
    EXPECT_TRUE(notice.Compose("25006", "ERROR:  cannot execute INSERT in a read-only\n", &line));

    struct Kind {
        const char* sqlstate;
        const char* kind;
    };
    // Each state maps to the words an operator reads. A state with no words of its own, such as
    // XX000, falls back to "an error", and an empty state is printed as "none" so the line never
    // shows a blank after SQLSTATE.
    const Kind kinds[] = {
        {"42501", "(a missing privilege, SQLSTATE 42501)"},
        {"53100", "(the database server's disk is full, SQLSTATE 53100)"},
        {"53200", "(the database server is out of resources, SQLSTATE 53200)"},
        {"57014", "(a statement timeout or a cancel, SQLSTATE 57014)"},
        {"23514", "(a constraint, SQLSTATE 23514)"},
        {"XX000", "(an error, SQLSTATE XX000)"},
        {"", "(an error, SQLSTATE none)"},
    };
    // The text is the same in every row, so it is the change of state alone that makes Compose
    // return true. Two neighbouring rows with the same state would break the assertion.
    for (const Kind& k : kinds) {
        ASSERT_TRUE(notice.Compose(k.sqlstate, "ERROR:  text", &line)) << k.sqlstate;
        EXPECT_NE(std::string(line).find(k.kind), std::string::npos) << line;
    }
    // These are PostgreSQL's codes for a unique violation, a serialization failure, a deadlock and
    // a lock that is not available. The full five characters decide, not the class: 23505 is
    // contention, while 23514, also of class 23, is a refusal.
    for (const char* contention : {"23505", "40001", "40P01", "55P03"})
        EXPECT_TRUE(Is_Contention_State(contention)) << contention;
    for (const char* refusal : {"25006", "42501", "53100", "57014", "P0001", "23514"})
        EXPECT_FALSE(Is_Contention_State(refusal)) << refusal;
}

// Tab, newline, carriage return and backslash get two-character escapes, and other control bytes,
// 0x7f included, become lowercase hex. Quotes, semicolons and percent signs pass unchanged, since
// only tabs and line breaks structure the file.
TEST(UnsettledFileTest, EscapesEveryByteThatCouldBreakAFieldOrALine) {
    struct Case {
        std::string field;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"tab\there", "tab\\there"},
        {"line\nfeed\r", "line\\nfeed\\r"},
        {"back\\slash", "back\\\\slash"},
        {"\\t", "\\\\t"},  // a literal backslash-t stays distinguishable from a tab
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"O'Brien; %n \"q\"", "O'Brien; %n \"q\""},
        {"\xC9t\xE9\xFF", "\xC9t\xE9\xFF"},  // the game's code page passes as it is
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.escaped, Escaped(c.field)) << c.field;
    // The worst case fills the room the header promises, and no more.
    std::string controls(50, '\x02');
    // 50 control bytes at four characters each give 200, and the helper's buffer holds 201 with
    // the terminator.
    EXPECT_EQ(200u, Escaped(controls).size());
}

TEST(UnsettledFileTest, AppendsOneFlushedLinePerTransaction) {
    testing_support::TempDir dir;
    std::string path = dir.File(BANK_UNSETTLED_FILE);
    // 2026-12-22 08:50:37 UTC
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), "00112233445566778899aabbccddeeff", 1797929437,
                                      "Key\tOne", "Name\nTwo", -300));
    // The second call must add to the file. The comparison below covers the whole content, so a
    // truncated first line or a missing newline would show.
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), "ffeeddccbbaa99887766554433221100", 1797929438,
                                      "k", "n", 42));
    // The sign is not written with the amount: -300 becomes the magnitude 300 and the word
    // "withdrawal", 42 becomes "deposit". The tab in the key and the newline in the name appear
    // escaped, so the line keeps its six fields.
    EXPECT_EQ(
        "00112233445566778899aabbccddeeff\t2026-12-22T08:50:37Z\tKey\\tOne\tName\\nTwo\t300\t"
        "withdrawal\n"
        "ffeeddccbbaa99887766554433221100\t2026-12-22T08:50:38Z\tk\tn\t42\tdeposit\n",
        testing_support::Read_File(path));
    // The most negative amount still has a magnitude.
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), "id", 0, "k", "n", INT64_MIN));
    EXPECT_NE(std::string::npos,
              testing_support::Read_File(path).find("\t9223372036854775808\twithdrawal\n"));
}

TEST(UnsettledFileTest, AFolderThatCannotHoldTheFileIsAFailure) {
    testing_support::TempDir dir;
    // The folder in this path is never created. The append has to report that it could not write,
    // so that a caller doesn't take the entry for recorded.
    std::string path = dir.File("missing-folder/mirt_bank.unsettled");
    EXPECT_FALSE(Append_Unsettled_Line(path.c_str(), "id", 0, "k", "n", 1));
}

TEST(UnsettledFileTest, UnescapingGivesBackEveryByteAndRefusesWhatEscapingNeverWrites) {
    std::string every;
    // Starts at 1 because a zero byte ends a C string and can't be part of a field. The other 255
    // byte values must all survive the round trip.
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    std::string escaped = Escaped(every);
    // Unescaping works in place, so it gets a writable buffer. The result is shorter than the
    // input but the string object keeps its old size, which is why the next comparison goes
    // through c_str() and stops at the new terminator.
    ASSERT_TRUE(Unescape_Unsettled_Field(&escaped[0]));
    EXPECT_EQ(every, std::string(escaped.c_str()));
    // In order: a backslash with nothing after it, an unknown letter, a single hex digit, an
    // escaped zero byte that would cut the field short, digits that aren't hex, and a capital X.
    // Each is held as a std::string because the function needs writable memory.
    for (std::string bad : {"a\\", "\\q", "\\x0", "\\x00", "\\xZZ", "\\X41"}) {
        EXPECT_FALSE(Unescape_Unsettled_Field(&bad[0])) << bad;
    }
}

// Collects what Read_Open_Unsettled hands out.
void Collect_Open(void* context, const char* id, const char* key, const char* name,
                  int64_t amount) {
    // The context must be a vector of strings. Joining the fields with bars lets a test compare
    // content and order in one go, and the amount keeps its sign.
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(id) + "|" + key + "|" +
                                                               name + "|" + std::to_string(amount));
}

TEST(UnsettledFileTest, ReadsOpenEntriesInOrderWhateverTheSettledLinesOrder) {
    testing_support::TempDir dir;
    const std::string path = dir.File(BANK_UNSETTLED_FILE);
    std::vector<std::string> open;
    // Starts at a value no count can have, so the zero expected below proves that the count is set
    // even when there is no file.
    int unreadable = -1;
    ASSERT_TRUE(Read_Open_Unsettled(path.c_str(), &Collect_Open, &open, &unreadable))
        << "a missing file lists nothing";
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(0, unreadable);

    const std::string a = "00112233445566778899aabbccddeeff";
    const std::string b = "ffeeddccbbaa99887766554433221100";
    const std::string c = "0123456789abcdef0123456789abcdef";
    // The key holds a real tab, the name a backslash followed by the letter n. Both must come back
    // as given, so the reader has to undo the escaping without turning the name's two characters
    // into a newline.
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), a.c_str(), 0, "k\t1", "N\\n", 10));
    // A settled line before its entry still settles it.
    ASSERT_TRUE(Append_Settled_Line(path.c_str(), c.c_str(), false));
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), b.c_str(), 0, "k2", "M", -25));
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), c.c_str(), 0, "k3", "O", 5));
    // Adds three lines the append functions don't produce: plain garbage, an entry with a signed
    // amount and a time of "T", and a settled line whose id is malformed. They must be counted
    // without ending the read or hiding the good entries.
    testing_support::Write_File(path, testing_support::Read_File(path) + "garbage\n" + a +
                                          "\tT\tk\tn\t-5\tdeposit\n" +
                                          "settled\tnot-an-id\trecorded\n");
    ASSERT_TRUE(Read_Open_Unsettled(path.c_str(), &Collect_Open, &open, &unreadable));
    // Entry c is missing because its settled line, though written earlier, still applies. The
    // reader therefore can't decide an entry at the moment it meets it. The withdrawal of 25 comes
    // back as -25.
    EXPECT_EQ((std::vector<std::string>{a + "|k\t1|N\\n|10", b + "|k2|M|-25"}), open);
    EXPECT_EQ(3, unreadable);

    ASSERT_TRUE(Append_Settled_Line(path.c_str(), a.c_str(), true));
    // The collector only appends, so entries from the previous read would otherwise mix with the
    // new ones.
    open.clear();
    ASSERT_TRUE(Read_Open_Unsettled(path.c_str(), &Collect_Open, &open, &unreadable));
    EXPECT_EQ((std::vector<std::string>{b + "|k2|M|-25"}), open);
    EXPECT_NE(std::string::npos,
              testing_support::Read_File(path).find("settled\t" + a + "\trecorded\n"));
}

void Collect_Token(void* context, const char* id, const char* token) {
    // Writes to the same vector as Collect_Open, with a prefix, so a test can see the order in
    // which the two receivers were called.
    static_cast<std::vector<std::string>*>(context)->push_back(std::string("token ") + id + "|" +
                                                               token);
}

// Settling lines go to the token receiver after every entry, for open and
// settled ids alike; they are no unreadable lines, and a settling line of a
// malformed token is.
TEST(UnsettledFileTest, SettlingLinesAreHandedOutAfterTheEntries) {
    testing_support::TempDir dir;
    const std::string path = dir.File(BANK_UNSETTLED_FILE);
    const std::string a = "00112233445566778899aabbccddeeff";
    const std::string b = "ffeeddccbbaa99887766554433221100";
    const std::string t1 = "0123456789abcdef0123456789abcdef";
    const std::string t2 = "fedcba9876543210fedcba9876543210";
    // Transaction a gets two settling lines and stays open, with b's lines between them.
    // Transaction b is settled after its own settling line. This mix shows both the order of
    // hand-out and that settling doesn't close an entry.
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), a.c_str(), 0, "k", "N", 10));
    ASSERT_TRUE(Append_Settling_Line(path.c_str(), a.c_str(), t1.c_str()));
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), b.c_str(), 0, "k2", "M", -25));
    ASSERT_TRUE(Append_Settling_Line(path.c_str(), b.c_str(), t2.c_str()));
    ASSERT_TRUE(Append_Settled_Line(path.c_str(), b.c_str(), true));
    ASSERT_TRUE(Append_Settling_Line(path.c_str(), a.c_str(), t2.c_str()));
    // The position after the file's first newline is where the second line starts, so this checks
    // the settling line's exact format and that it stands on a line of its own right after a's
    // entry.
    EXPECT_EQ(testing_support::Read_File(path).find("settling\t" + a + "\t" + t1 + "\n"),
              testing_support::Read_File(path).find('\n') + 1);
    testing_support::Write_File(path, testing_support::Read_File(path) + "settling\t" + a +
                                          "\tnot-a-token\n");
    std::vector<std::string> seen;
    int unreadable = -1;
    ASSERT_TRUE(Read_Open_Unsettled(path.c_str(), &Collect_Open, &seen, &unreadable,
                                    &Collect_Token));
    // Tokens come in file order, not grouped by id: a with t1, b with t2, then a with t2.
    // Transaction b has no entry here because it is settled, yet its token is still handed out.
    EXPECT_EQ((std::vector<std::string>{a + "|k|N|10", "token " + a + "|" + t1,
                                        "token " + b + "|" + t2, "token " + a + "|" + t2}),
              seen);
    EXPECT_EQ(1, unreadable);
    // Without a token receiver the file reads as it always did.
    seen.clear();
    ASSERT_TRUE(Read_Open_Unsettled(path.c_str(), &Collect_Open, &seen, &unreadable));
    EXPECT_EQ((std::vector<std::string>{a + "|k|N|10"}), seen);
}

TEST(TransactionIdTest, IdsAreRandomAndPrintAsHex) {
    std::set<std::string> seen;
    // With 2000 fair draws a given byte value stays unseen with a chance of about 0.0004, so about
    // 0.1 of the 256 values are expected to be missing. The limit of 240 leaves room for chance
    // and still fails a byte that barely varies.
    std::set<int> first_bytes;
    for (int i = 0; i < 2000; ++i) {
        unsigned char id[TRANSACTION_ID_SIZE];
        ASSERT_TRUE(Make_Transaction_Id(id));
        // Two hex digits for each byte and one place for the terminator.
        char text[2 * TRANSACTION_ID_SIZE + 1];
        Transaction_Id_Text(id, text);
        ASSERT_EQ(32u, std::string(text).size());
        ASSERT_EQ(std::string::npos, std::string(text).find_first_not_of("0123456789abcdef"));
        seen.insert(text);
        first_bytes.insert(id[0]);
    }
    EXPECT_EQ(2000u, seen.size());
    // A counter or a clock would keep the first byte; 2000 draws leave
    // almost no value of 256 unseen.
    EXPECT_GT(first_bytes.size(), 240u);
    // The bytes not listed are zero by the language's rules. The expected text shows that bytes
    // print in order, high digit first, in lowercase and with leading zeros kept, so 0x01 is "01"
    // and not "1".
    unsigned char known[TRANSACTION_ID_SIZE] = {0x00, 0x01, 0xab, 0xff};
    char text[2 * TRANSACTION_ID_SIZE + 1];
    Transaction_Id_Text(known, text);
    EXPECT_STREQ("0001abff000000000000000000000000", text);
    // Many at once, as an import draws them: every one filled, none twice.
    std::vector<unsigned char> many(3000 * TRANSACTION_ID_SIZE, 0);
    ASSERT_TRUE(Make_Transaction_Ids(many.data(), 3000));
    std::set<std::string> distinct;
    std::set<int> last_bytes;
    for (size_t i = 0; i < 3000; ++i) {
        // The length is passed explicitly because these are raw bytes: a zero byte inside an id
        // would otherwise end the string and could make different ids look alike.
        distinct.insert(std::string(reinterpret_cast<const char*>(&many[i * TRANSACTION_ID_SIZE]),
                                    TRANSACTION_ID_SIZE));
        last_bytes.insert(many[i * TRANSACTION_ID_SIZE + TRANSACTION_ID_SIZE - 1]);
    }
    EXPECT_EQ(3000u, distinct.size());
    // The last id's bytes are drawn too, not left as they were.
    EXPECT_GT(last_bytes.size(), 240u);
    EXPECT_NE(std::vector<unsigned char>(TRANSACTION_ID_SIZE, 0),
              std::vector<unsigned char>(many.end() - TRANSACTION_ID_SIZE, many.end()));
}

// Keeps the console lines a store reports. Add is static so that it can be passed as a plain
// function pointer, with the object itself as the context, and the object must outlive whoever
// holds that pointer.
struct Lines {
    std::vector<std::string> lines;
    static void Add(void* context, const char* line) {
        static_cast<Lines*>(context)->lines.push_back(line);
    }
};

// Every call of a command shares its one deadline; a flush of the disk
// is given back; a settlement takes at most half of what is left.
TEST(CommandDeadlineTest, ACommandsCallsShareOneDeadlineAndFlushesDoNotCount) {
    // The current time is passed to each call rather than read from a clock, so the figures below
    // are exact and the test never waits.
    CommandDeadlineClass deadline(100);
    EXPECT_EQ(1100, deadline.Until(1000)) << "outside a command each call has its own";
    // Fixes the command's end at 1000 + 100 = 1100. From here on Until returns that same moment
    // whatever time it is asked at, until a flush is added or the command ends.
    deadline.Start(1000);
    EXPECT_EQ(1100, deadline.Until(1000));
    EXPECT_EQ(1100, deadline.Until(1090)) << "a later call of the command got a deadline of its own";
    EXPECT_EQ(1080, deadline.Settlement_Until(1060)) << "half of the 40 ms left";
    EXPECT_EQ(1150, deadline.Settlement_Until(1150)) << "nothing left: not after now";
    // The 30 ms spent on the disk move the end from 1100 to 1130, so a slow flush doesn't use up
    // the time meant for the server.
    deadline.Add_Flush(30);
    EXPECT_EQ(1130, deadline.Until(1120));
    deadline.End();
    EXPECT_EQ(2100, deadline.Until(2000));
    // With no command running there is nothing to extend. If the 30 ms were kept, they would
    // lengthen a later deadline.
    deadline.Add_Flush(30);
    EXPECT_EQ(2100, deadline.Until(2000)) << "a flush outside a command moved a later one";
}

// At once after a loss; after failures, doubling up to the longest delay;
// a working session starts the doubling afresh.
TEST(ReconnectBackoffTest, AttemptsAreDueAtOnceAfterALossAndBackOffOnlyAfterFailures) {
    ReconnectBackoffClass backoff;
    EXPECT_TRUE(backoff.Is_Due(0));
    backoff.Lost(5000);
    EXPECT_TRUE(backoff.Is_Due(5000)) << "a lost session waits before the next attempt";
    // The delay doubles from 250 and stops at 1000. Starting at 5000, and failing again as soon as
    // each delay is over, the attempts fall due at 5250, 5750, 6750, 7750 and 8750.
    const int64_t expected[] = {250, 500, 1000, 1000, 1000};
    int64_t now = 5000;
    for (int64_t delay : expected) {
        backoff.Failed(now);
        EXPECT_EQ(delay, backoff.Delay());
        // Both sides of the limit are checked: one millisecond early is not due, the exact moment
        // is.
        EXPECT_FALSE(backoff.Is_Due(now + delay - 1));
        EXPECT_TRUE(backoff.Is_Due(now + delay));
        now += delay;
    }
    // After five failures the delay stands at its longest. Connected has to come before Lost here,
    // since it is the working session that lets the next failure start at 250 again.
    backoff.Connected();
    backoff.Lost(now);
    EXPECT_TRUE(backoff.Is_Due(now));
    backoff.Failed(now);
    EXPECT_EQ(250, backoff.Delay()) << "the backoff did not start afresh";
}

TEST(PostgresStoreWithoutLibpqTest, IsNeverAvailableAndSaysWhyOnce) {
    testing_support::TempDir dir;
    Lines console;
    // The library name is one that no machine should have, so loading fails before any connection
    // could be tried. The console object is declared first and therefore outlives the store that
    // reports to it.
    PostgresStoreClass store("host=/nowhere password=Secret", "s", dir.File("u").c_str(), 100,
                             &Lines::Add, &console, "mirt-bank-no-such-libpq.so.5");
    store.Set_Directory_Identity(testing_support::Identity_Named("s"));
    EXPECT_FALSE(store.Is_Available());
    // The second call must give the same answer without a second console line, or a caller that
    // keeps asking would flood the console.
    EXPECT_FALSE(store.Is_Available());
    ASSERT_EQ(1u, console.lines.size());
    EXPECT_NE(std::string::npos, console.lines[0].find("client library could not be loaded"))
        << console.lines[0];
    EXPECT_STREQ("the PostgreSQL client library could not be loaded", store.Get_Reason());
    bool found = false;
    int64_t balance = 0;
    // A caller may go on without asking Is_Available, so each operation has to fail through its
    // own return value, and Abandon has to be harmless with no transaction begun.
    EXPECT_EQ(BANK_STORE_FAILED, store.Begin("k", &found, &balance));
    EXPECT_FALSE(store.Write_Balance(1));
    EXPECT_FALSE(store.Open_Account("n", 1));
    EXPECT_EQ(BANK_STORE_FAILED, store.Commit());
    store.Abandon();
    EXPECT_EQ(BANK_STORE_FAILED, store.Delete_Emptied_Accounts());
    // The path given to the constructor must stay unused: no command was ever sent, so no outcome
    // can be in doubt.
    EXPECT_FALSE(testing_support::File_Exists(dir.File("u")));
}

#if !defined(_WIN32)
TEST(LibpqLibraryTest, LoadsTheSystemLibraryWithPipelineMode) {
    const char* reason = nullptr;
    LibpqClass* pq = LibpqClass::Load(&reason);
    // A machine without libpq is a valid setup, so the test is skipped there with the loader's
    // reason instead of failing.
    if (pq == nullptr) GTEST_SKIP() << reason;
    // libpq reports its version as the major number times 10000 plus the minor one, so 140000 is
    // version 14, the first with pipeline mode.
    EXPECT_GE(pq->PQlibVersion(), 140000);
    delete pq;
}
#endif

// The value keyword has in a null-terminated keyword/value list; "-" when
// it is not there.
std::string Value_Of(const char* const* keywords, const char* const* values,
                     const std::string& keyword) {
    for (int i = 0; keywords[i] != nullptr; ++i)
        if (keyword == keywords[i]) return values[i] != nullptr ? values[i] : "(null)";
    return "-";
}

// A host list is split into one connection per host, each with its own
// host, hostaddr and port and everything else the same; what libpq must
// walk itself (or would refuse) stays whole.
TEST(ConnectionOptionsTest, AHostListIsSplitIntoOneConnectionPerHost) {
    const char* reason = nullptr;
    LibpqClass* pq = LibpqClass::Load(&reason);
    if (pq == nullptr) GTEST_SKIP() << reason;
    struct Case {
        const char* connection;
        // Each host's "host|hostaddr|port"; one entry: not split.
        std::vector<std::string> hosts;
    };
    // Lists are matched by position, while a single port serves every host. Three ports for two
    // hosts can't be matched, so that list stays whole and libpq gets to refuse it. With
    // prefer-standby libpq may need a second pass over all hosts, which separate connections for
    // single hosts could not do.
    const Case cases[] = {
        {"host=127.0.0.1 port=5001", {"127.0.0.1|-|5001"}},
        {"host=127.0.0.1,127.0.0.2 port=5001,5002 target_session_attrs=read-write",
         {"127.0.0.1|-|5001", "127.0.0.2|-|5002"}},
        {"host=127.0.0.1,/tmp/folder port=5001", {"127.0.0.1|-|5001", "/tmp/folder|-|5001"}},
        {"host=,127.0.0.2", {"|-|-", "127.0.0.2|-|-"}},
        {"hostaddr=127.0.0.1,127.0.0.2 port=7", {"-|127.0.0.1|7", "-|127.0.0.2|7"}},
        {"host=a,b hostaddr=127.0.0.1,127.0.0.2", {"a|127.0.0.1|-", "b|127.0.0.2|-"}},
        {"postgresql://127.0.0.1:5001,127.0.0.2:5002/bank?target_session_attrs=read-write",
         {"127.0.0.1|-|5001", "127.0.0.2|-|5002"}},
        // libpq's own refusal, and its own walk over the whole list.
        {"host=127.0.0.1,127.0.0.2 port=1,2,3", {"127.0.0.1,127.0.0.2|-|1,2,3"}},
        {"host=127.0.0.1,127.0.0.2 target_session_attrs=prefer-standby",
         {"127.0.0.1,127.0.0.2|-|-"}},
    };
    // Keywords and values alternate, ended by a null. No connection string above sets
    // application_name, so finding it on each host proves that defaults are carried into the split
    // lists as well.
    const char* const defaults[] = {"application_name", "mirt_bank", nullptr};
    for (const Case& c : cases) {
        PostgresOptionsClass options;
        StringClass unresolved;
        ASSERT_TRUE(options.Parse(pq, c.connection, defaults, &reason, &unresolved))
            << c.connection;
        // Asserted rather than expected, because the loop below uses the same index into c.hosts
        // and would read past its end if there were more hosts than listed.
        ASSERT_EQ(static_cast<int>(c.hosts.size()), options.Host_Count()) << c.connection;
        for (int h = 0; h < options.Host_Count(); ++h) {
            const char* const* keywords = options.Host_Keywords(h);
            const char* const* values = options.Host_Values(h);
            EXPECT_EQ(c.hosts[h], Value_Of(keywords, values, "host") + "|" +
                                      Value_Of(keywords, values, "hostaddr") + "|" +
                                      Value_Of(keywords, values, "port"))
                << c.connection << " host " << h;
            EXPECT_EQ("mirt_bank", Value_Of(keywords, values, "application_name")) << c.connection;
            // Compared with the unsplit list instead of a literal, as only some rows set it. Each
            // host's connection needs the attribute, or a split list could settle on a server that
            // the whole list would have passed over.
            EXPECT_EQ(Value_Of(options.Keywords(), options.Values(), "target_session_attrs"),
                      Value_Of(keywords, values, "target_session_attrs"));
            EXPECT_EQ(Value_Of(options.Keywords(), options.Values(), "dbname"),
                      Value_Of(keywords, values, "dbname"));
        }
    }
    delete pq;
}

}  // namespace

namespace {

// Only warnings reach the operator, but not the two a rollback after a
// drained pipeline draws; a notice without a SQLSTATE is judged by severity.
TEST(NoticeFilterTest, WarningsAreReportedExceptARollbacksOwnAndNothingBelowThem) {
    struct Case {
        const char* severity;
        const char* sqlstate;
        bool reported;
    };
    // Severity must be exactly "WARNING": lowercase doesn't match, and a missing severity isn't
    // reported even when the SQLSTATE is the one for a warning. The two states held back, 25P01
    // and 25001, are PostgreSQL's for no active transaction and for one already active.
    const Case cases[] = {
        {"WARNING", "01000", true},  {"WARNING", nullptr, true},   {"WARNING", "25P01", false},
        {"WARNING", "25001", false}, {"NOTICE", "00000", false},   {"INFO", "00000", false},
        {"LOG", nullptr, false},     {"DEBUG", "00000", false},    {nullptr, "01000", false},
        {"warning", "01000", false},
    };
    // Severity and state can both be null in these rows, and streaming a null char pointer is
    // undefined in C++, so the failure message puts a word in its place.
    for (const Case& c : cases)
        EXPECT_EQ(Is_Notice_Worth_Reporting(c.severity, c.sqlstate), c.reported)
            << (c.severity ? c.severity : "(null)") << " " << (c.sqlstate ? c.sqlstate : "(null)");
}

}  // namespace
