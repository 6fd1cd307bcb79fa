// bank-server: the stand-in game server's console.
#include <stdio.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "server/bank_server.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Where this program's file lies, so the module beside it is found from any
// current directory.
std::string Executable_Directory(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code code;
#if defined(_WIN32)
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length > 0 && length < sizeof path) {
        return fs::path(std::string(path, length)).parent_path().string();
    }
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", code);
    if (!code) return self.parent_path().string();
#endif
    const fs::path fallback = fs::path(argv0 == nullptr ? "" : argv0).parent_path();
    return fallback.empty() ? "." : fallback.string();
}

bool Stdin_Is_Terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(fileno(stdin)) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Standard input is read by the server itself, so that a stop signal
    // never waits for a line.
    return standin::Run_Bank_Server(args, Executable_Directory(argc > 0 ? argv[0] : nullptr),
                                    nullptr, Stdin_Is_Terminal(), std::cout, std::cerr);
}
