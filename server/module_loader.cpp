// The only place that knows how this platform loads a module.
#include "server/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <string.h>
#endif

namespace standin {

namespace {

#if defined(_WIN32)
std::string Last_Error_Text() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(code) + ")";
}
#endif

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
    std::string reason;
#if defined(_WIN32)
    // A relative name would send LoadLibrary through the DLL search path;
    // the operator means the file relative to the current directory.
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    const std::string file = length > 0 && length < sizeof full ? std::string(full, length) : path;
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(file.c_str());
    SetErrorMode(old_mode);
    if (module == nullptr) {
        reason = Last_Error_Text();
    } else {
        FARPROC init = GetProcAddress(module, "Plugin_Init");
        if (init != nullptr) {
            // FARPROC is a stdcall type; going through void (*)() tells GCC the
            // cast to the export's real type is meant.
            return std::unique_ptr<PluginModule>(new PluginModule(
                module, reinterpret_cast<void* (*)()>(reinterpret_cast<void (*)()>(init))));
        }
        reason = "no Plugin_Init export: " + Last_Error_Text();
        FreeLibrary(module);
    }
#else
    // A name without a slash would send dlopen through the library search
    // path; the operator means the file relative to the current directory.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* text = dlerror();
        reason = text != nullptr ? text : "unknown error";
    } else {
        dlerror();
        void* init = dlsym(module, "Plugin_Init");
        if (init != nullptr) {
            void* (*function)() = nullptr;
            static_assert(sizeof function == sizeof init, "function and object pointers differ");
            memcpy(&function, &init, sizeof function);
            return std::unique_ptr<PluginModule>(new PluginModule(module, function));
        }
        const char* text = dlerror();
        reason = std::string("no Plugin_Init export") + (text != nullptr ? ": " : "") +
                 (text != nullptr ? text : "");
        dlclose(module);
    }
#endif
    if (error != nullptr) *error = reason;
    return nullptr;
}

PluginModule::PluginModule(void* handle, void* (*init)()) : handle_(handle), init_(init) {}

PluginModule::~PluginModule() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* PluginModule::Plugin_Init() const { return init_(); }

std::string PluginModule::Default_Path(const std::string& directory) {
#if defined(_WIN32)
    const std::string name = "mirt_bank.dll";
    const char separator = '\\';
    const bool ends = !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
#else
    const std::string name = "mirt_bank.so";
    const char separator = '/';
    const bool ends = !directory.empty() && directory.back() == '/';
#endif
    if (directory.empty()) return std::string(".") + separator + name;
    return ends ? directory + name : directory + separator + name;
}

}  // namespace standin
