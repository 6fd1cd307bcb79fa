// The module loader on real modules: static construction at load, the
// Plugin_Init export, static destruction at unload, and its failures.
#include "server/module_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

using standin::Host;
using standin::PluginModule;

// Loads real shared modules through PluginModule::Load and judges the outcome by the text the
// fixture writes to the Host console and by the reason left in the error string. The returned
// unique_ptr owns the loaded module, so resetting it is what brings the unload line. Host is one
// object shared by the process, hence the Reset at both ends of the case that reads its console.
TEST(ModuleLoaderTest, LoadRunsConstructionAndUnloadRunsDestruction) {
    Host::Get().Reset();
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Load(LOADER_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(Host::Get().Console_Text(), std::vector<std::string>{"fixture loaded\n"});
    void* address = module->Plugin_Init();
    EXPECT_NE(address, nullptr);
    // A second call must return the same address; a new object for each call would fail here.
    EXPECT_EQ(module->Plugin_Init(), address);
    module.reset();
    EXPECT_EQ(Host::Get().Console_Text(),
              (std::vector<std::string>{"fixture loaded\n", "fixture unloaded\n"}));
    Host::Get().Reset();
}

TEST(ModuleLoaderTest, FailuresGiveNullAndTheReason) {
    testing_support::TempDir dir;
    testing_support::Write_File(dir.File("junk.so"), "not a module");
    // Three stages of failure: no such file, a file that is no module, and a module that lacks the
    // export.
    const std::string paths[] = {dir.File("absent.so"), dir.File("junk.so"),
                                 LOADER_MODULE_WITHOUT_EXPORT};
    for (const std::string& path : paths) {
        std::string error;
        EXPECT_EQ(PluginModule::Load(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::string error;
    PluginModule::Load(LOADER_MODULE_WITHOUT_EXPORT, &error);
    EXPECT_NE(error.find("Plugin_Init"), std::string::npos) << error;
    // The error pointer may be null when the caller wants no reason.
    EXPECT_EQ(PluginModule::Load(dir.File("absent.so"), nullptr), nullptr);
}

TEST(ModuleLoaderTest, DefaultPathIsTheModuleBesideTheDirectory) {
#if defined(_WIN32)
    EXPECT_EQ(PluginModule::Default_Path("C:\\game\\bin"), "C:\\game\\bin\\mirt_bank.dll");
    EXPECT_EQ(PluginModule::Default_Path("C:\\game\\bin\\"), "C:\\game\\bin\\mirt_bank.dll");
    EXPECT_EQ(PluginModule::Default_Path(""), ".\\mirt_bank.dll");
#else
    EXPECT_EQ(PluginModule::Default_Path("/opt/game/bin"), "/opt/game/bin/mirt_bank.so");
    // A separator already at the end is not doubled.
    EXPECT_EQ(PluginModule::Default_Path("/opt/game/bin/"), "/opt/game/bin/mirt_bank.so");
    EXPECT_EQ(PluginModule::Default_Path(""), "./mirt_bank.so");
#endif
}

}  // namespace
