/*
 * Gives tests scratch directories that vanish with their owner, whole-file byte access, and a
 * report whose lines land on the host console.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/console.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The line is passed as an argument, not as the format, so a percent sign in it stays literal.
void To_Host_Console(void*, const char* line) { Console_Output("%s", line); }

}  // namespace

BankReportClass Host_Console_Report() { return BankReportClass(&To_Host_Console, nullptr); }

TempDir::TempDir() {
    // Shared by all instances, so two made on the same clock reading still get different names.
    static std::atomic<unsigned> counter{0};
    const auto base = fs::temp_directory_path();
    const auto seed = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        fs::path candidate =
            base / ("bank-test-" + std::to_string(seed) + "-" + std::to_string(counter++));
        std::error_code error;
        // False also when the name already exists, so a directory left by another run is never
        // adopted; the next number is tried.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
    return (fs::path(path_) / name).string();
}

void Give_Identity(const std::string& directory) {
    Write_File((fs::path(directory) / BANK_IDENTITY_FILE).string(),
               std::string(TEST_IDENTITY) + "\n");
}

std::string Read_File(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write_File(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool File_Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace testing_support
