// A stand-in host with a fresh data directory and the real plug-in module,
// loaded and unloaded as the server does it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/module_loader.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        host().Reset();
        host().Set_Data_Directory(dir.Path());
        // A known identity: the start-up line is IDENTITY_LINE.
        testing_support::Give_Identity(dir.Path());
    }
    void TearDown() override {
        module.reset();
        host().Reset();
    }

    static standin::Host& host() { return standin::Host::Get(); }

    void Load_Module() {
        std::string error;
        module = standin::PluginModule::Load(BANK_MODULE_PATH, &error);
        ASSERT_TRUE(module) << error;
    }
    void Unload_Module() { module.reset(); }

    // Runs one chat line and returns the pages it produced for that player.
    std::vector<std::string> Say(int id, const std::string& line, bool* result = nullptr) {
        const size_t before = host().Pages(id).size();
        bool routed = false;
        bool command_result = false;
        EXPECT_TRUE(host().Say(id, line, &routed, &command_result));
        EXPECT_TRUE(routed) << line;
        if (result) *result = command_result;
        std::vector<std::string> pages = host().Pages(id);
        return std::vector<std::string>(pages.begin() + static_cast<long>(before), pages.end());
    }

    float Credits(int id) { return host().Find_Player(id)->object->Get_Money(); }

    std::string Data_File() const { return dir.File(BANK_DATA_FILE); }
    std::string Settings_File() const { return dir.File(BANK_SETTINGS_FILE); }

    testing_support::TempDir dir;
    std::unique_ptr<standin::PluginModule> module;
};

inline const std::string IDENTITY_LINE =
    std::string("Bank System: data directory identity ") + testing_support::TEST_IDENTITY_SHORT +
    "\n";
inline const char* const USAGE_LINE =
    "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";
inline std::string Limit_Line(int limit) {
    return "The current limit is: " + std::to_string(limit) + " credits.";
}
