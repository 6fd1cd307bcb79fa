// The stand-in host as the plug-in meets it: words, chat routing, records,
// allocation, events, texts and identity.
#include "host/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/stand_in_host.h"

namespace {

using standin::Host;

// Calls the host interface as a plug-in would, through free functions and static classes, and
// checks the effects through Host::Get(), which records calls, pages, console text and live memory
// blocks. Small command and event classes write into logs owned by the test, which show what ran,
// in which order, and whether an object was destroyed. All this state sits in one shared host, so
// the fixture resets it around each test. Memory checks compare with a count taken earlier in the
// same test, not with zero.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { Host::Get().Reset(); }
    void TearDown() override { Host::Get().Reset(); }
};

// Copies the words into strings of their own, so that the whole list can be compared at once and
// does not depend on the token object.
std::vector<std::string> Words_Of(const QorTokenClass& words) {
    std::vector<std::string> out;
    for (int i = 0; i < words.Size(); ++i) out.push_back(words[i].Peek_Buffer());
    return out;
}

TEST_F(HostTest, ChatLinesSplitAtRunsOfSpaces) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Spaces at the ends and repeated spaces give no empty words, so the padded "!bank dp 500"
    // still has three.
    const Case cases[] = {
        {"", {}},
        {"    ", {}},
        {"!bank", {"!bank"}},
        {"!bank dp 500", {"!bank", "dp", "500"}},
        {"   !bank    dp   500   ", {"!bank", "dp", "500"}},
        {"!bank\tdp", {"!bank\tdp"}},  // only spaces separate
        {"a%sb %n", {"a%sb", "%n"}},
    };
    for (const Case& c : cases) {
        QorTokenClass words(c.line);
        EXPECT_EQ(Words_Of(words), c.words) << "line '" << c.line << "'";
        // An index at or past the end, or below zero, gives an empty text. A command can therefore
        // read an optional word without checking Size first.
        EXPECT_STREQ(words[words.Size()].Peek_Buffer(), "") << c.line;
        EXPECT_STREQ(words[-1].Peek_Buffer(), "") << c.line;
        EXPECT_STREQ(words[1000].Peek_Buffer(), "") << c.line;
    }
    // A null line counts as a line without words.
    QorTokenClass none(nullptr);
    EXPECT_EQ(none.Size(), 0);
}

// Kept outside the command, because the destroyed count is read after the command is gone.
struct CommandLog {
    std::vector<std::string> lines;  // "player words..." per call
    int destroyed = 0;
};

class RecordingCommand : public QorChatCommandClass {
public:
    // The given result is what Handle_Command returns, so a test can follow it through to Say's
    // last argument.
    RecordingCommand(CommandLog* log, bool result) : log_(log), result_(result) {}
    ~RecordingCommand() override { ++log_->destroyed; }
    bool Handle_Command(cPlayer* player, const QorTokenClass& words, int) override {
        std::string line = std::to_string(player->Get_Id());
        for (int i = 0; i < words.Size(); ++i) line += std::string(" ") + words[i].Peek_Buffer();
        log_->lines.push_back(line);
        return result_;
    }

private:
    CommandLog* log_;
    bool result_;
};

TEST_F(HostTest, ChatLineGoesToTheCommandWhoseTriggerIsItsFirstWordIgnoringCase) {
    CommandLog log;
    ASSERT_TRUE(Host::Get().Add_Player(7, std::string("serial"), 10.0f, "Ann"));
    QorChatCommandManager::Register_Chat_Command(new RecordingCommand(&log, true), "!bank", 1, 0,
                                                 6);
    struct Case {
        const char* text;
        bool routed;
    };
    // The whole first word must match: "!bankx" is too long, and in "hello !bank" the trigger
    // comes second.
    const Case cases[] = {
        {"!bank", true},        {"!BaNk dp 5", true}, {"  !bank  wd", true}, {"!bankx", false},
        {"hello !bank", false}, {"", false},          {"bank", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check fails if Say leaves it
        // unwritten. The result starts as false and can become true only through the command.
        bool routed = !c.routed;
        bool result = false;
        EXPECT_TRUE(Host::Get().Say(7, c.text, &routed, &result)) << c.text;
        EXPECT_EQ(routed, c.routed) << c.text;
        EXPECT_EQ(result, c.routed) << c.text;
    }
    // Words reach the command in the case they were typed in and without the extra spaces: "
    // !bank  wd" is noted as "7 !bank wd".
    EXPECT_EQ(log.lines, (std::vector<std::string>{"7 !bank", "7 !BaNk dp 5", "7 !bank wd"}));
    EXPECT_FALSE(Host::Get().Say(8, "!bank", nullptr, nullptr));  // no such player
    EXPECT_EQ(log.lines.size(), 3u);

    // Unregistering ignores case as well, so this finds the command registered as "!bank".
    QorChatCommandManager::Unregister_Chat_Command("!BANK");
    EXPECT_EQ(log.destroyed, 1);  // the host owned it
    EXPECT_TRUE(Host::Get().Registered_Triggers().empty());
    bool routed = true;
    Host::Get().Say(7, "!bank", &routed);
    EXPECT_FALSE(routed);
    QorChatCommandManager::Unregister_Chat_Command("!bank");  // unknown now: ignored
    // The record keeps each trigger as it was passed, and it includes the last call although that
    // found nothing to remove.
    EXPECT_EQ(Host::Get().Calls(), (std::vector<std::string>{"register_chat_command !bank 1 0 6",
                                                             "unregister_chat_command !BANK",
                                                             "unregister_chat_command !bank"}));
}

TEST_F(HostTest, RegisteringATriggerAgainReplacesAndDeletesTheOldCommand) {
    CommandLog first, second;
    Host::Get().Add_Player(1, std::nullopt, 0.0f, "P");
    // Commands are allocated through the host, so each new raises this count. It can return to
    // this value only if both commands are deleted.
    const long live = Host::Get().Live_Allocations();
    QorChatCommandManager::Register_Chat_Command(new RecordingCommand(&first, true), "!bank", 1, 0,
                                                 6);
    // "!Bank" and "!bank" are the same trigger, so this replaces the first command; the list below
    // shows the newer spelling.
    QorChatCommandManager::Register_Chat_Command(new RecordingCommand(&second, true), "!Bank", 1, 0,
                                                 6);
    EXPECT_EQ(first.destroyed, 1);
    Host::Get().Say(1, "!bank");
    EXPECT_TRUE(first.lines.empty());
    EXPECT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(Host::Get().Registered_Triggers(), std::vector<std::string>{"!Bank"});
    QorChatCommandManager::Unregister_Chat_Command("!bank");
    EXPECT_EQ(second.destroyed, 1);
    EXPECT_EQ(Host::Get().Live_Allocations(), live);
}

TEST_F(HostTest, ConsoleAndPagesAreRecordedAndEchoedAsTheyAre) {
    Host::Get().Set_Echo(true);
    // Long enough to expose a formatting buffer of fixed size, which would cut the text.
    const std::string long_text(10000, 'x');
    testing::internal::CaptureStdout();
    Console_Output("Loading %s version %.1f\n", "Bank", 0.9);
    // The argument holds percent signs of its own. They must come out unchanged, so the finished
    // text may not be used as a format again.
    Console_Output("%s", "100% %s %n sure\n");
    Console_Output("%s", long_text.c_str());
    Qor::Page_Player(3, "%s", "50%s off %d");
    Qor::Page_Player(4, "balance: %.0f credits", 250.0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Console text is echoed with nothing added, while a page gets "page ID: " in front and a line
    // end. The long text has no line end, so "page 3" follows directly on it.
    EXPECT_EQ(out, "Loading Bank version 0.9\n100% %s %n sure\n" + long_text +
                       "page 3: 50%s off %d\npage 4: balance: 250 credits\n");
    // One entry per call, whatever line ends the text holds.
    EXPECT_EQ(
        Host::Get().Console_Text(),
        (std::vector<std::string>{"Loading Bank version 0.9\n", "100% %s %n sure\n", long_text}));
    EXPECT_EQ(Host::Get().Pages(3), std::vector<std::string>{"50%s off %d"});
    EXPECT_EQ(Host::Get().Pages(4), std::vector<std::string>{"balance: 250 credits"});
    ASSERT_EQ(Host::Get().All_Pages().size(), 2u);
    EXPECT_EQ(Host::Get().All_Pages()[1].player_id, 4);

    // Without echo the records are still kept, and nothing is printed.
    Host::Get().Set_Echo(false);
    testing::internal::CaptureStdout();
    Console_Output("quiet\n");
    Qor::Page_Player(3, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Three earlier texts and this one make four; player 3 now has two pages.
    EXPECT_EQ(Host::Get().Console_Text().size(), 4u);
    EXPECT_EQ(Host::Get().Pages(3).size(), 2u);
}

TEST_F(HostTest, TheLargeAllocationSwitchFailsOnlyBlocksOverItsSize) {
    const long live = Host::Get().Live_Allocations();
    // The limit itself is still allowed: 4096 bytes succeed and 4097 fail.
    Host::Get().Fail_Allocations_Over(4096);
    void* small = Mem_Alloc(4096);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(Mem_Alloc(4097), nullptr);
    EXPECT_EQ(Mem_Alloc(1 << 20), nullptr);  // every time, not once
    // Zero lifts the limit and does not mean that every block is too large.
    Host::Get().Fail_Allocations_Over(0);
    void* large = Mem_Alloc(1 << 20);
    EXPECT_NE(large, nullptr);
    Mem_Free(small);
    Mem_Free(large);
    EXPECT_EQ(Host::Get().Live_Allocations(), live);
}

TEST_F(HostTest, AllocationFaultSwitchFailsExactlyTheNthCall) {
    const long live = Host::Get().Live_Allocations();
    // Counting starts here, so the first call succeeds and the second fails.
    Host::Get().Fail_Allocation(2);
    void* first = Mem_Alloc(16);
    void* second = Mem_Alloc(16);
    // A request for zero bytes still gives a block, which counts as live and has to be freed.
    void* third = Mem_Alloc(0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);  // one-shot: disarmed after firing
    // The first and third blocks are live; the failed call added nothing.
    EXPECT_EQ(Host::Get().Live_Allocations(), live + 2);
    Mem_Free(first);
    Mem_Free(third);
    // Freeing null does nothing, so the count below drops by just the two real blocks.
    Mem_Free(nullptr);
    EXPECT_EQ(Host::Get().Live_Allocations(), live);

    // A failed new of a host object yields null instead of throwing.
    Host::Get().Fail_Allocation(1);
    CommandLog log;
    RecordingCommand* command = new RecordingCommand(&log, true);
    EXPECT_EQ(command, nullptr);
    EXPECT_EQ(Host::Get().Live_Allocations(), live);

    // Releasing a block twice, or one never handed out, is refused, not a crash.
    void* block = Mem_Alloc(8);
    Mem_Free(block);
    int local = 0;
    testing::internal::CaptureStderr();
    Mem_Free(block);
    Mem_Free(&local);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Mem_Free"), std::string::npos);
    // The refused calls must not lower the count; had the second release counted, it would be one
    // short.
    EXPECT_EQ(Host::Get().Live_Allocations(), live);
}

// Records which notification ran, so a wrong slot shows up as a wrong name.
class SlotRecorder : public QorEventClass {
public:
    // The tag tells two recorders apart when they share a log: tag "a" and slot 16 give "a16".
    explicit SlotRecorder(std::vector<std::string>* log, const char* tag = "")
        : log_(log), tag_(tag) {}
    void Settings_Loaded_Event() override { Note("0"); }
    void Chat_Event() override { Note("1"); }
    void Key_Hook_Event() override { Note("2"); }
    void Host_Chat_Event() override { Note("3"); }
    void Radio_Event() override { Note("4"); }
    void Player_Join_Event() override { Note("5"); }
    void Player_Leave_Event() override { Note("6"); }
    void Player_Loaded_Event() override { Note("7"); }
    void Vehicle_Enter_Event() override { Note("8"); }
    void Vehicle_Exit_Event() override { Note("9"); }
    void Team_Change_Event() override { Note("10"); }
    void Name_Change_Event() override { Note("11"); }
    void Level_Loaded_Event() override { Note("12"); }
    void Remix_Event() override { Note("13"); }
    void Rebalance_Event() override { Note("14"); }
    void Swap_Event() override { Note("15"); }
    void Game_Over_Event() override { Note("16"); }
    void Console_Output_Event() override { Note("17"); }
    void Think_Event() override { Note("18"); }

private:
    void Note(const char* slot) { log_->push_back(tag_ + slot); }
    std::vector<std::string>* log_;
    std::string tag_;
};

TEST_F(HostTest, EventsReachTheSlotOfTheirTypeThroughTheBase) {
    std::vector<std::string> log;
    // The host does not own event handlers, so one may live on the stack. It is declared after the
    // log and is thus destroyed before it.
    SlotRecorder handler(&log);
    for (int type = 0; type < QorEventClass::EVENT_TYPE_COUNT; ++type) {
        handler.Register_Event(type, 2147483647);
    }
    for (int type = 0; type < QorEventClass::EVENT_TYPE_COUNT; ++type) {
        log.clear();
        Host::Get().Raise_Event(type);
        // The handler is registered for all the types, so a list of one entry also shows that no
        // other slot ran.
        EXPECT_EQ(log, std::vector<std::string>{std::to_string(type)}) << "type " << type;
    }
    log.clear();
    // The slots run from 0 to 18; numbers outside that range are ignored.
    Host::Get().Raise_Event(-1);
    Host::Get().Raise_Event(19);
    Host::Get().Raise_Event(1000);
    EXPECT_TRUE(log.empty());

    handler.Unregister_Event(12);
    Host::Get().Raise_Event(12);
    EXPECT_TRUE(log.empty());
}

TEST_F(HostTest, HandlersAreNotifiedInRegistrationOrderAndDestructionUnregisters) {
    std::vector<std::string> log;
    // Created with new so that it outlives the block below, in which the other handler is
    // destroyed.
    SlotRecorder* second = new SlotRecorder(&log, "b");
    {
        SlotRecorder first(&log, "a");
        second->Register_Event(16, 1);
        first.Register_Event(16, 2);
        first.Register_Event(16, 2);  // once per handler and type
        first.Register_Event(12, 2);
        // Sorted and without repeats: 12 was registered last but comes first, and 16 is listed
        // once for its two handlers.
        EXPECT_EQ(Host::Get().Registered_Event_Types(), (std::vector<int>{12, 16}));
        Host::Get().Raise_Event(16);
        // "b" registered for 16 before "a" did. The repeated registration of "a" did not give it a
        // second call.
        EXPECT_EQ(log, (std::vector<std::string>{"b16", "a16"}));
    }
    log.clear();
    // Leaving the block destroyed "a" and with it both registrations, so 12 now reaches nobody and
    // 16 only "b".
    Host::Get().Raise_Event(12);
    Host::Get().Raise_Event(16);
    EXPECT_EQ(log, std::vector<std::string>{"b16"});
    delete second;
    EXPECT_TRUE(Host::Get().Registered_Event_Types().empty());
    Host::Get().Raise_Event(16);
    // The one entry is from the event before the delete; this last one added nothing.
    EXPECT_EQ(log.size(), 1u);
}

// Deletes another handler while being notified; the host must not call it.
class Deleter : public QorEventClass {
public:
    // Takes the address of the test's pointer so that it can set it to null after deleting the
    // handler.
    explicit Deleter(QorEventClass** victim) : victim_(victim) {}
    void Game_Over_Event() override {
        delete *victim_;
        *victim_ = nullptr;
    }

private:
    QorEventClass** victim_;
};

TEST_F(HostTest, HandlerGoneDuringAnEventIsNotNotified) {
    std::vector<std::string> log;
    QorEventClass* victim = new SlotRecorder(&log);
    Deleter deleter(&victim);
    // The deleter has to register first. In the other order the victim would be notified before it
    // was deleted and would write to the log.
    deleter.Register_Event(16, 0);
    victim->Register_Event(16, 0);
    Host::Get().Raise_Event(16);
    // Shows that the deleter really ran; without this, the empty log could just mean that the
    // event reached nobody.
    EXPECT_EQ(victim, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(HostTest, StringClassOwnsItsTextOfAnyLength) {
    StringClass empty;
    EXPECT_STREQ(empty.Peek_Buffer(), "");
    EXPECT_TRUE(empty.Is_Empty());
    const StringClass& const_empty = empty;
    EXPECT_STREQ(const_empty.Peek_Buffer(), "");
    // A null pointer is taken as an empty text.
    StringClass from_null(nullptr);
    EXPECT_EQ(from_null.Get_Length(), 0);

    StringClass text("abc");
    StringClass copy(text);
    // The copy has storage of its own, so changing the original leaves it at "abc".
    text = "changed";
    EXPECT_STREQ(copy.Peek_Buffer(), "abc");
    // The source points into the string being assigned, two characters into "changed". The
    // characters must be taken before the old storage is overwritten or released.
    text = text.Peek_Buffer() + 2;  // from its own storage
    EXPECT_STREQ(text.Peek_Buffer(), "anged");
    // Assigning a string to itself must not release the text it is about to copy.
    copy = copy;
    EXPECT_STREQ(copy.Peek_Buffer(), "abc");

    const std::string big(5000, 'y');
    // Format returns the new length: 5000 letters, the dash and two digits make 5003.
    EXPECT_EQ(text.Format("%s-%d", big.c_str(), 42), 5003);
    EXPECT_EQ(std::string(text.Peek_Buffer()), big + "-42");
    StringClass self("ab");
    // Both arguments point at the old text, so the result has to be complete before that text is
    // replaced: "ab" twice gives "abab".
    EXPECT_EQ(self.Format("%s%s", self.Peek_Buffer(), self.Peek_Buffer()), 4);
    EXPECT_STREQ(self.Peek_Buffer(), "abab");

    // The count is an upper bound, so this adds "cd". The next call adds just "x", and a negative
    // count adds nothing, which leaves "ababcdx".
    self.Append("cdef", 2);
    self.Append("x\0yz", 4);  // stops at the terminator
    self.Append("never", -1);
    EXPECT_STREQ(self.Peek_Buffer(), "ababcdx");
    // Appends its own first three letters, "aba". If the storage has to grow, the source must stay
    // readable until it is copied.
    self.Append(self.Peek_Buffer(), 3);
    EXPECT_STREQ(self.Peek_Buffer(), "ababcdxaba");

    self.Peek_Buffer()[4] = '\0';  // a written terminator shortens the text
    // The length follows the terminator in the buffer and is not a stored number: cutting
    // "ababcdxaba" at index 4 leaves "abab".
    EXPECT_EQ(self.Get_Length(), 4);
    self.Free();
    EXPECT_TRUE(self.Is_Empty());
    // A freed string can still be read; its buffer is an empty text, not null.
    EXPECT_NE(self.Peek_Buffer(), nullptr);
}

TEST_F(HostTest, StrtrimTakesOffAsciiWhiteSpaceInPlace) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the ends are trimmed, so the tabs between "Ann", "key" and "250" stay. The byte 0xA0 is
    // a space in some 8-bit character sets but is kept here.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"Ann\tkey\t250\r\n", "Ann\tkey\t250"},
        {"  mid dle  ", "mid dle"},
        {"\xA0x\xA0", "\xA0x\xA0"},  // not ASCII white space
    };
    for (const Case& c : cases) {
        // Trimming writes into the text, so each case needs a copy that may be changed.
        std::string buffer = c.in;
        char* text = &buffer[0];
        // The same pointer comes back even when leading blanks are removed: the text is moved to
        // the front, and the caller's pointer stays valid.
        EXPECT_EQ(strtrim(text), text);
        EXPECT_STREQ(text, c.out) << "'" << c.in << "'";
    }
    EXPECT_EQ(strtrim(nullptr), nullptr);
}

TEST_F(HostTest, DataDirectoryComesWithOneTrailingSeparator) {
#if defined(_WIN32)
    // The path ends in the platform's own separator, so a file name can be appended to it
    // directly.
    const char* separator = "\\";
#else
    const char* separator = "/";
#endif
    Host::Get().Set_Data_Directory("data");
    EXPECT_EQ(std::string(Get_File_Path()), std::string("data") + separator);
    // A separator that is already there is not doubled.
    Host::Get().Set_Data_Directory(std::string("dir") + separator);
    EXPECT_EQ(std::string(Get_File_Path()), std::string("dir") + separator);
    Host::Get().Set_Data_Directory("");
    EXPECT_EQ(std::string(Get_File_Path()), std::string(".") + separator);
    // The setting is kept as it was given; the "." appears only in the path handed out.
    EXPECT_EQ(Host::Get().Data_Directory(), "");
}

TEST_F(HostTest, PlayersGiveTheirIdentityAndCredits) {
    ASSERT_TRUE(Host::Get().Add_Player(1, std::string("ABC123"), 12.5f, "Ann %s"));
    ASSERT_TRUE(Host::Get().Add_Player(2, std::nullopt, 0.0f, "Bob"));
    // The id is taken, so the call fails and, as the next check shows, the first player keeps the
    // serial "ABC123".
    EXPECT_FALSE(Host::Get().Add_Player(1, std::string("other"), 1.0f, "Dup"));
    EXPECT_STREQ(Get_Client_Serial_Hash(1), "ABC123");
    // A player without a serial and an unknown player both give null, so callers must check before
    // using it. An unknown player's name is an empty text instead.
    EXPECT_EQ(Get_Client_Serial_Hash(2), nullptr);
    EXPECT_EQ(Get_Client_Serial_Hash(3), nullptr);
    EXPECT_STREQ(Get_Player_Name_By_ID(1), "Ann %s");
    EXPECT_STREQ(Get_Player_Name_By_ID(3), "");

    // Borrowed from the player record, which keeps ownership, so it must not be used after
    // Remove_Player.
    cPlayer* ann = Host::Get().Find_Player(1)->object.get();
    EXPECT_EQ(ann->Get_Id(), 1);
    EXPECT_FLOAT_EQ(ann->Get_Money(), 12.5f);
    ann->Set_Money(2.25f);
    // Reading through the record gives the new amount, so the pointer led to the player's own
    // object and not to a copy.
    EXPECT_FLOAT_EQ(Host::Get().Find_Player(1)->object->Get_Money(), 2.25f);

    auto players = Host::Get().Players();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0]->id, 1);
    EXPECT_EQ(players[1]->id, 2);
    EXPECT_TRUE(Host::Get().Remove_Player(1));
    // The first call removed the player, so the second finds nobody and reports that.
    EXPECT_FALSE(Host::Get().Remove_Player(1));
    EXPECT_EQ(Get_Client_Serial_Hash(1), nullptr);
    EXPECT_EQ(Host::Get().Players().size(), 1u);
}

}  // namespace
