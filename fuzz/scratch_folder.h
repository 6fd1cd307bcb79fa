// A scratch folder of the fuzzers' own, under the system's temporary folder
// (TMPDIR), made once and removed with all it holds at exit.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzzing {

inline const std::string& Scratch_Folder(const char* prefix) {
    static std::string folder;
    if (!folder.empty()) return folder;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::random_device random;
    // A folder no other run has: create_directory fails on one that exists.
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
        const fs::path candidate = base / (prefix + std::to_string(random()));
        if (fs::create_directory(candidate, error)) folder = candidate.string();
    }
    if (folder.empty()) {
        fprintf(stdout, "cannot make a scratch folder under %s\n", base.string().c_str());
        fflush(stdout);
        abort();
    }
    atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
    return folder;
}

}  // namespace fuzzing
