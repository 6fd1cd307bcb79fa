// Loads a plug-in module (dlopen on POSIX, LoadLibrary on Windows) and finds
// its Plugin_Init export. Loading runs the module's static construction;
// destroying the PluginModule unloads it, which runs its static destruction.
#pragma once

#include <memory>
#include <string>

namespace standin {

class PluginModule {
public:
    // Null on failure, with the system's reason in *error.
    static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Calls the module's Plugin_Init and returns its result.
    void* Plugin_Init() const;

    // The module file name of this platform beside the given directory:
    // DIR/mirt_bank.so, or DIR\mirt_bank.dll on Windows.
    static std::string Default_Path(const std::string& directory);

private:
    PluginModule(void* handle, void* (*init)());
    void* handle_;
    void* (*init_)();
};

}  // namespace standin
