// The real host knows the plug-in's objects only by layout: the global object's
// fields in order, the event handler's fields after the base, and the virtual
// slots it calls by position. These tests reach the loaded module the same
// way, through Plugin_Init, plain field offsets and raw slot numbers, rather
// than through the plug-in's headers.
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/chat_command.h"
#include "host/settings.h"
#include "server/host_state.h"
#include "tests/support/plugin_fixture.h"

namespace {

using testing_support::File_Exists;
using testing_support::Write_File;

// The global object as the host sees it.
struct SystemLayout {
    void* bankList;
    const char* Settings_File;
    void* Events;
};

// The event handler: the base holds only its slot table.
struct EventLayout {
    void** slots;
    void* bankList;
    const char* Settings_File;
    QorSettingsClass* Settings;
};

#if defined(__GNUC__) && defined(__i386__) && defined(_WIN32)
#define MEMBER_CALL __attribute__((thiscall))  // what MinGW uses for member functions
#elif defined(_MSC_VER) && defined(_M_IX86)
// MSVC cannot name thiscall outside a class; these tests are for GCC and Clang.
#define BANK_NO_RAW_SLOTS
#define MEMBER_CALL
#else
#define MEMBER_CALL
#endif

typedef void(MEMBER_CALL* Notification)(void* self);
typedef bool(MEMBER_CALL* CommandHandler)(void* self, cPlayer* player, const QorTokenClass& words,
                                          int chat_type);

template <typename Function>
Function Slot(void* object, int index) {
    void** slots = *static_cast<void***>(object);
    Function function;
    static_assert(sizeof function == sizeof slots[index], "slot and function sizes differ");
    memcpy(&function, &slots[index], sizeof function);
    return function;
}

const char* const SERIAL = "00112233445566778899aabbccddeeff";

class PluginSlotsTest : public PluginTest {
protected:
    void SetUp() override {
#if defined(BANK_NO_RAW_SLOTS)
        GTEST_SKIP() << "raw slot calls need GCC's thiscall attribute";
#endif
        PluginTest::SetUp();
        host().Add_Player(1, std::string(SERIAL), 1000, "Alice");
        Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=250\n");
        Load_Module();
        system = static_cast<SystemLayout*>(module->Plugin_Init());
        ASSERT_NE(system, nullptr);
        // A layout other than the one the host reads fails here, before any slot is called.
        ASSERT_NE(system->Settings_File, nullptr);
        ASSERT_STREQ(system->Settings_File, "mirt_bank.ini");
        ASSERT_NE(system->Events, nullptr);
        events = static_cast<EventLayout*>(system->Events);
    }

    void Notify(int slot) { Slot<Notification>(events, slot)(events); }

    SystemLayout* system = nullptr;
    EventLayout* events = nullptr;
};

TEST_F(PluginSlotsTest, FieldsSitWhereTheHostReadsThem) {
    ASSERT_NE(system->bankList, nullptr);
    ASSERT_NE(system->Settings_File, nullptr);
    EXPECT_STREQ(system->Settings_File, "mirt_bank.ini");

    EXPECT_EQ(events->bankList, system->bankList);
    ASSERT_NE(events->Settings_File, nullptr);
    EXPECT_STREQ(events->Settings_File, "mirt_bank.ini");
    ASSERT_NE(events->Settings, nullptr);
    EXPECT_STREQ(events->Settings->Get_File_Name(), "mirt_bank.ini");
}

TEST_F(PluginSlotsTest, SlotZeroRereadsTheLimit) {
    ASSERT_EQ(Say(1, "!bank info").at(1), Limit_Line(3000));
    Notify(0);
    EXPECT_EQ(Say(1, "!bank info").at(1), Limit_Line(250));
}

TEST_F(PluginSlotsTest, SlotSixteenSavesAndSlotTwelveReloads) {
    Say(1, "!bank dp 100");
    ASSERT_FALSE(File_Exists(Data_File()));
    Notify(16);
    ASSERT_TRUE(File_Exists(Data_File()));

    // An edit with a different stamp: slot 12 takes it, and the limit with it.
    Write_File(Data_File(), std::string("Alice\t") + SERIAL + "\t42\r\n");
    namespace fs = std::filesystem;
    fs::last_write_time(Data_File(), fs::last_write_time(Data_File()) + std::chrono::hours(1));
    Notify(12);
    const std::vector<std::string> info = Say(1, "!bank info");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[1], Limit_Line(250));
    EXPECT_EQ(info[2], "Your account balance is: 42 credits");
}

TEST_F(PluginSlotsTest, EveryOtherSlotKeepsTheBaseDefault) {
    Say(1, "!bank dp 100");
    host().Clear_Records();
    for (int slot = 0; slot < QorEventClass::EVENT_TYPE_COUNT; ++slot) {
        if (slot != 0 && slot != 12 && slot != 16) Notify(slot);
    }
    EXPECT_TRUE(host().Calls().empty());
    EXPECT_TRUE(host().Console_Text().empty());
    EXPECT_TRUE(host().All_Pages().empty());
    EXPECT_FALSE(File_Exists(Data_File()));
    EXPECT_EQ(Say(1, "!bank info").at(1), Limit_Line(3000));
}

TEST_F(PluginSlotsTest, CommandSlotZeroHandlesTheChatLine) {
    QorChatCommandClass* command = nullptr;
    for (const standin::ChatRegistration& entry : host().Inner().commands) {
        if (entry.trigger == "!bank") command = entry.command;
    }
    ASSERT_NE(command, nullptr);
    const QorTokenClass words("!bank dp 100");
    Slot<CommandHandler>(command, 0)(command, host().Find_Player(1)->object.get(), words, 6);
    EXPECT_FLOAT_EQ(Credits(1), 900);
    const std::vector<std::string> pages = host().Pages(1);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), "Your deposit of 100 credits will be made");
}

}  // namespace
