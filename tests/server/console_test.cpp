// The bank-server console in-process: command parsing, its errors and exit
// statuses, and the program's start-up failures.
#include "server/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/chat_command.h"
#include "host/event.h"
#include "server/bank_server.h"
#include "server/module_loader.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

using standin::Console;
using standin::Host;

// Drives the console and the server's start-up through string streams, so that whole output and
// error texts can be compared. A test hands single lines with a line number to Execute, or a
// script to Run, then checks the two streams, the quit flag and the players in the host. The host
// is one object shared through Host::Get(), so both fixtures reset it before and after a test;
// otherwise players would carry over into the next one. The second fixture enters at
// Run_Bank_Server with an argument list and checks the exit status and the messages.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { Host::Get().Reset(); }
    void TearDown() override {
        // The command that one test registers points at a vector local to that test, which is gone
        // by now, so it must not stay registered. For the other tests the trigger is unknown and
        // the call is ignored.
        QorChatCommandManager::Unregister_Chat_Command("!echo");
        Host::Get().Reset();
    }

    std::ostringstream out_;
    std::ostringstream err_;
    // Declared after the streams because it is built from them, and members are initialised in
    // declaration order.
    Console console_{out_, err_};
};

// For the benchmark: each say, and only a say, is followed by its time.
TEST_F(ConsoleTest, TimedCommandsSayHowLongEachSayTook) {
    ASSERT_TRUE(console_.Execute("join 1 abc 100 Ann", 1));
    ASSERT_TRUE(console_.Execute("say 1 hello", 2));
    // Join and the untimed say print nothing, so the text read further down begins with the second
    // say.
    EXPECT_EQ(out_.str(), "") << "timed while off";
    console_.Set_Time_Commands(true);
    ASSERT_TRUE(console_.Execute("say 1 hello", 3));
    ASSERT_TRUE(console_.Execute("credits 1", 4));
    const std::string text = out_.str();
    // With a start position of 0, rfind can match only at index 0, which makes it a test for a
    // prefix.
    ASSERT_EQ(text.rfind("time: ", 0), 0u) << text;
    const size_t end = text.find(" us\n");
    ASSERT_NE(end, std::string::npos) << text;
    // "time: " is six characters long. In "time: 42 us\n" end is 8, so substr(6, 2) gives "42".
    const std::string number = text.substr(6, end - 6);
    EXPECT_FALSE(number.empty());
    // Digits only, without sign or decimal point. An empty number would pass here too, hence the
    // separate check before it.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
    // " us\n" takes four characters, so end + 4 is where the next line starts. The rest must be
    // the credits line alone, with no time after it.
    EXPECT_EQ(text.substr(end + 4), "credits 1: 100.00\n");
}

TEST_F(ConsoleTest, TheTimeOptionIsParsed) {
    standin::ServerOptions options;
    std::string error;
    ASSERT_TRUE(standin::Parse_Options({"--time-commands", "--data", "d"}, &options, &error))
        << error;
    EXPECT_TRUE(options.time_commands);
    // A fresh object, so that false is the default and not something left by the first parse.
    standin::ServerOptions plain;
    ASSERT_TRUE(standin::Parse_Options({"--data", "d"}, &plain, &error)) << error;
    EXPECT_FALSE(plain.time_commands);
}

TEST_F(ConsoleTest, LinesThatCannotBeCarriedOutReportTheirLineAndChangeNothing) {
    // Ann is the state that a half-executed line could damage: several rows below name player 1
    // and fail for another reason.
    ASSERT_TRUE(console_.Execute("join 1 abc 100 Ann", 1));
    struct Case {
        const char* line;
        const char* message;
    };
    // Numbers must fill their whole word and fit their type: 99999999999 is beyond a 32-bit int
    // and 1e39 beyond a float, so both are refused although they are well formed. Blanks after the
    // credits do not count as a name. The "%s" row shows that the user's text is quoted in the
    // message and not used as a format.
    const Case cases[] = {
        {"foo",
         "unknown command \"foo\"; commands: join, leave, say, credits, event, players, quit"},
        {"JOIN 2 a 1 N",
         "unknown command \"JOIN\"; commands: join, leave, say, credits, event, "
         "players, quit"},
        {"join", "missing argument; usage: join ID SERIAL CREDITS NAME"},
        {"join 2 abc 100", "missing argument; usage: join ID SERIAL CREDITS NAME"},
        {"join 2 abc 100   ", "missing argument; usage: join ID SERIAL CREDITS NAME"},
        {"join x abc 100 N", "bad player id \"x\": not a whole number"},
        {"join 12abc abc 100 N", "bad player id \"12abc\": not a whole number"},
        {"join 2.0 abc 100 N", "bad player id \"2.0\": not a whole number"},
        {"join 99999999999 abc 100 N", "bad player id \"99999999999\": not a whole number"},
        {"join 2 abc 12abc N", "bad credits \"12abc\": not a finite number"},
        {"join 2 abc nan N", "bad credits \"nan\": not a finite number"},
        {"join 2 abc inf N", "bad credits \"inf\": not a finite number"},
        {"join 2 abc -infinity N", "bad credits \"-infinity\": not a finite number"},
        {"join 2 abc 1e39 N", "bad credits \"1e39\": not a finite number"},
        {"join 1 other 5 Dup", "player 1 has already joined"},
        {"leave", "missing argument; usage: leave ID"},
        {"leave 3", "no player 3"},
        {"leave 1 2", "unexpected argument \"2\"; usage: leave ID"},
        {"say 1", "missing argument; usage: say ID TEXT"},
        {"say 3 hello", "no player 3"},
        {"say %s %n", "bad player id \"%s\": not a whole number"},
        {"credits", "missing argument; usage: credits ID [VALUE]"},
        {"credits 3", "no player 3"},
        {"credits 1 abc", "bad credits \"abc\": not a finite number"},
        {"credits 1 nan", "bad credits \"nan\": not a finite number"},
        {"credits 1 5 6", "unexpected argument \"6\"; usage: credits ID [VALUE]"},
        {"event", "missing argument; usage: event TYPE"},
        {"event x", "bad event type \"x\": not a whole number"},
        {"event 1.5", "bad event type \"1.5\": not a whole number"},
        {"event 0 1", "unexpected argument \"1\"; usage: event TYPE"},
        {"players all", "unexpected argument \"all\"; usage: players"},
        {"quit now", "unexpected argument \"now\"; usage: quit"},
    };
    int line = 2;
    for (const Case& c : cases) {
        // Emptied for each case, so the comparison covers the message of one command.
        err_.str("");
        EXPECT_FALSE(console_.Execute(c.line, line)) << c.line;
        EXPECT_EQ(err_.str(), "bank-server: line " + std::to_string(line) + ": " + c.message + "\n")
            << c.line;
        ++line;
    }
    EXPECT_EQ(out_.str(), "");
    // The last row is "quit now": a quit refused for its extra argument must not set the flag.
    EXPECT_FALSE(console_.Quit_Requested());
    // One player with 100 credits is left. So the duplicate join neither added nor replaced
    // anyone, "leave 1 2" removed nobody, and "credits 1 5 6" did not store the 5 before it met
    // the 6.
    ASSERT_EQ(Host::Get().Players().size(), 1u);
    EXPECT_EQ(Host::Get().Players()[0]->name, "Ann");
    EXPECT_FLOAT_EQ(Host::Get().Players()[0]->object->Get_Money(), 100.0f);
}

TEST_F(ConsoleTest, PlayersJoinListAndLeave) {
    // The name is the rest of the line, inner spaces included and trailing ones dropped. Tabs
    // separate fields as spaces do. In the second row the doubled backslash puts a backslash and a
    // "t" into the command, not a tab.
    const char* lines[] = {
        "join 1 ABC123 100 Ann Lee",
        "join -4 - 0.5 Tab\\there 100% %s",
        "join\t7\tkey\t-3\tSeven   ",
        "credits 1 12.345",
        "players",
        "credits -4",
        "leave 1",
        "players",
    };
    int n = 0;
    for (const char* line : lines) EXPECT_TRUE(console_.Execute(line, ++n)) << line;
    EXPECT_EQ(err_.str(), "");
    // Players are listed in the order they joined, not by id. Credits show two decimals, so 12.345
    // appears as 12.35. Setting credits prints nothing; asking for them does.
    EXPECT_EQ(out_.str(),
              "player 1 ABC123 12.35 Ann Lee\n"
              "player -4 - 0.50 Tab\\there 100% %s\n"
              "player 7 key -3.00 Seven\n"
              "credits -4: 0.50\n"
              "player -4 - 0.50 Tab\\there 100% %s\n"
              "player 7 key -3.00 Seven\n");
    const standin::Player* tab = Host::Get().Find_Player(-4);
    ASSERT_NE(tab, nullptr);
    // The typed escape was stored as a real tab, and the listing above turned it back into an
    // escape.
    EXPECT_EQ(tab->name, "Tab\there 100% %s");
    // A serial of "-" means that the player has none; the dash itself is not stored.
    EXPECT_FALSE(tab->serial.has_value());
}

// Notes each call as "player:count|word|word", so that word boundaries show. The trigger is
// counted as a word: "!echo dp" from player 2 gives "2:2|!echo|dp". The vector belongs to the test
// and must outlive the calls.
class EchoCommand : public QorChatCommandClass {
public:
    explicit EchoCommand(std::vector<std::string>* seen) : seen_(seen) {}
    bool Handle_Command(cPlayer* player, const QorTokenClass& words, int) override {
        std::string line = std::to_string(player->Get_Id()) + ":" + std::to_string(words.Size());
        for (int i = 0; i < words.Size(); ++i) line += std::string("|") + words[i].Peek_Buffer();
        seen_->push_back(line);
        return true;
    }

private:
    std::vector<std::string>* seen_;
};

TEST_F(ConsoleTest, RunSkipsBlankAndCommentLinesGoesOnAfterErrorsAndStopsAtQuit) {
    std::vector<std::string> seen;
    // The host takes ownership of the command, so the test does not delete it.
    QorChatCommandManager::Register_Chat_Command(new EchoCommand(&seen), "!echo", 1, 0, 6);
    std::istringstream in(
        "# a script\r\n"
        "\n"
        "   \t\n"
        "join 2 key 10 Bo\r\n"
        "  # indented comment\n"
        "say 2 !ECHO   dp  %s 500\r\n"
        "say 2 hello there\n"
        "bogus\n"
        "credits 2\n"
        "quit\n"
        "join 3 never 1 Late\n");
    // One failed line is enough for status 1, even though later commands worked and the script
    // ended with quit.
    EXPECT_EQ(console_.Run(in, false), 1);
    EXPECT_TRUE(console_.Quit_Requested());
    // Four words: runs of spaces give no empty words, the carriage return is not left on "500",
    // and the trigger keeps the case it was typed in.
    EXPECT_EQ(seen, std::vector<std::string>{"2:4|!ECHO|dp|%s|500"});
    EXPECT_EQ(err_.str(),
              "bank-server: line 8: unknown command \"bogus\"; commands: join, leave, say, "
              "credits, event, players, quit\n");
    EXPECT_EQ(out_.str(), "credits 2: 10.00\n");  // commands are never echoed
    EXPECT_EQ(Host::Get().Find_Player(3), nullptr);
}

TEST_F(ConsoleTest, RunEndsWithStatusZeroAndShowsAPromptOnlyWhenAsked) {
    std::istringstream script("join 1 a 1 A\nplayers");  // no last line end
    EXPECT_EQ(console_.Run(script, false), 0);
    EXPECT_EQ(out_.str(), "player 1 a 1.00 A\n");

    // Player 1 is still joined from the first script; without the reset the second join would be
    // refused and the status would be 1.
    Host::Get().Reset();
    std::ostringstream out, err;
    Console interactive(out, err);
    std::istringstream typed("join 1 a 1 A\n");
    EXPECT_EQ(interactive.Run(typed, true), 0);
    // One prompt before the join, one before the read that finds the end of the input, then a line
    // end to close that prompt's line.
    EXPECT_EQ(out.str(), "> > \n");
}

// Counts the notifications of the types it registered for.
class CountingHandler : public QorEventClass {
public:
    explicit CountingHandler(const std::vector<int>& types) {
        for (int type : types) Register_Event(type, 1);
    }
    void Settings_Loaded_Event() override { ++counts[0]; }
    void Player_Join_Event() override { ++counts[5]; }
    void Level_Loaded_Event() override { ++counts[12]; }
    void Game_Over_Event() override { ++counts[16]; }
    void Think_Event() override { ++counts[18]; }
    // Indexed by event type and zeroed at the start. The types without an override stay at zero.
    int counts[EVENT_TYPE_COUNT] = {};
};

TEST_F(ConsoleTest, EventTakesOnlyTheTypesTheHostRaises) {
    // Types 5 and 18 are registered although the console refuses them, so that a notification
    // slipping through would be counted.
    CountingHandler* handler = new CountingHandler({0, 5, 12, 16, 18});
    struct Case {
        const char* line;
        int type;           // the notification it must reach, or -1 for none
        const char* error;  // the error line's message, or null when carried out
    };
    const char* refused = " is not one the host raises; types: 0, 12, 16";
    const Case cases[] = {
        {"event 0", 0, nullptr},           {"event 12", 12, nullptr},
        {"event 16", 16, nullptr},         {"event 5", -1, "event type 5"},
        {"event 18", -1, "event type 18"}, {"event 1", -1, "event type 1"},
        {"event 19", -1, "event type 19"}, {"event -1", -1, "event type -1"},
    };
    int line = 0;
    for (const Case& c : cases) {
        ++line;
        err_.str("");
        // The counters grow over all the cases, so each case compares against a copy taken just
        // before it.
        int before[QorEventClass::EVENT_TYPE_COUNT];
        std::copy(handler->counts, handler->counts + QorEventClass::EVENT_TYPE_COUNT, before);
        EXPECT_EQ(console_.Execute(c.line, line), c.error == nullptr) << c.line;
        const std::string error = c.error == nullptr ? std::string()
                                                     : "bank-server: line " + std::to_string(line) +
                                                           ": " + c.error + refused + "\n";
        EXPECT_EQ(err_.str(), error) << c.line;
        for (int type = 0; type < QorEventClass::EVENT_TYPE_COUNT; ++type) {
            // "event 12" may raise only entry 12, and by one. A case type of -1 equals no index,
            // so every difference must then be 0.
            EXPECT_EQ(handler->counts[type] - before[type], type == c.type ? 1 : 0)
                << c.line << ", type " << type;
        }
    }
    delete handler;
}

TEST_F(ConsoleTest, AByteOrderMarkIsSkippedAtTheStartOfTheInputOnly) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        std::string script;
        int status;
        size_t players;  // joined once the script has run
        std::string error;
    };
    const std::string unknown = "\"; commands: join, leave, say, credits, event, players, quit\n";
    const Case cases[] = {
        {mark + "join 1 a 1 A\n", 0, 1, ""},
        {mark + "join 1 a 1 A\r\njoin 2 b 1 B", 0, 2, ""},
        {mark + "# a comment\r\n", 0, 0, ""},
        {mark, 0, 0, ""},
        {mark + "\njoin 1 a 1 A\n", 0, 1, ""},
        {"players\n" + mark + "join 1 a 1 A\n", 1, 0,
         "bank-server: line 2: unknown command \"" + mark + "join" + unknown},
        {mark + mark + "players\n", 1, 0,
         "bank-server: line 1: unknown command \"" + mark + "players" + unknown},
        {"\xEF\xBBjoin 1 a 1 A\n", 1, 0,
         "bank-server: line 1: unknown command \"\xEF\xBBjoin" + unknown},
    };
    for (const Case& c : cases) {
        // The cases reuse player ids, so each needs an empty host.
        Host::Get().Reset();
        std::ostringstream out, err;
        Console console(out, err);
        std::istringstream in(c.script);
        EXPECT_EQ(console.Run(in, false), c.status) << c.script;
        EXPECT_EQ(Host::Get().Players().size(), c.players) << c.script;
        EXPECT_EQ(err.str(), c.error) << c.script;
    }
}

class BankServerTest : public ::testing::Test {
protected:
    void SetUp() override { Host::Get().Reset(); }
    void TearDown() override { Host::Get().Reset(); }

    // The input is empty, so a run that got as far as reading commands would end at once. The
    // temporary directory stands for the executable's folder, where the module is looked for by
    // default. The streams are not emptied between calls.
    int Run(const std::vector<std::string>& args) {
        std::istringstream in("");
        return standin::Run_Bank_Server(args, dir_.Path(), in, false, out_, err_);
    }

    testing_support::TempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(BankServerTest, StartUpFailuresExitWithTwo) {
    EXPECT_EQ(Run({"--bogus"}), 2);
    EXPECT_EQ(err_.str().rfind("bank-server: unknown argument \"--bogus\"\nusage: bank-server", 0),
              0u)
        << err_.str();

    err_.str("");
    EXPECT_EQ(Run({"--data"}), 2);
    EXPECT_EQ(err_.str().rfind("bank-server: option --data needs a value\n", 0), 0u);

    err_.str("");
    EXPECT_EQ(Run({"--script", dir_.File("absent.bank")}), 2);
    EXPECT_EQ(err_.str(), "bank-server: cannot open script " + dir_.File("absent.bank") + "\n");

    err_.str("");
    testing_support::Write_File(dir_.File("plain-file"), "x");
    // A regular file cannot serve as the data directory. The module is missing as well, so this
    // also shows which error comes first.
    EXPECT_EQ(Run({"--data", dir_.File("plain-file"), "--module", dir_.File("none.so")}), 2);
    EXPECT_EQ(err_.str().rfind("bank-server: cannot create data directory ", 0), 0u) << err_.str();

    // The data directory is made before the module is looked for.
    err_.str("");
    // Two levels are missing, so the parent directory has to be made too.
    const std::string data = dir_.File("new/data");
    EXPECT_EQ(Run({"--data", data, "--module", dir_.File("none.so")}), 2);
    // The loader's own reason follows the colon and differs between platforms, so only the
    // beginning is compared.
    EXPECT_EQ(err_.str().rfind("bank-server: cannot load module " + dir_.File("none.so") + ": ", 0),
              0u)
        << err_.str();
    EXPECT_TRUE(std::filesystem::is_directory(data));

    // Without --module, the module beside the executable is meant.
    err_.str("");
    EXPECT_EQ(Run({"--data", data}), 2);
    EXPECT_NE(err_.str().find(standin::PluginModule::Default_Path(dir_.Path())), std::string::npos)
        << err_.str();
    // This stream was not emptied in between, so the check covers all the runs above.
    EXPECT_EQ(out_.str(), "");
}

TEST_F(BankServerTest, AScriptThatIsADirectoryIsRefusedBeforeAnythingStarts) {
    const std::string folder = dir_.File("scripts");
    std::filesystem::create_directory(folder);
    const std::string data = dir_.File("data");
    // The script, the data directory and the module would each need attention here; the script has
    // to be checked first.
    EXPECT_EQ(Run({"--data", data, "--script", folder, "--module", dir_.File("none.so")}), 2);
    EXPECT_EQ(err_.str(), "bank-server: cannot open script " + folder + ": it is a directory\n");
    // The directory would have been made had the script been checked any later.
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_EQ(out_.str(), "");
}

TEST_F(BankServerTest, HelpTellsTheCommandsAndExitStatuses) {
    // Help that was asked for is a success and goes to the output stream, unlike the usage text
    // after a bad argument.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("usage: bank-server [--data DIR] [--module FILE] [--script FILE]"),
              std::string::npos);
    EXPECT_NE(out_.str().find("2 when the server could not start"), std::string::npos);
    // By the shell's convention these are 128 plus the signal number: 2, 15 and 1.
    EXPECT_NE(out_.str().find("130 SIGINT, 143 SIGTERM, 129 SIGHUP"), std::string::npos);
    EXPECT_EQ(err_.str(), "");
}

}  // namespace
