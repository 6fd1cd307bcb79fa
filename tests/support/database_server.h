// One bank-server process whose bank is a database, driven through pipes
// (POSIX), for the tests that run servers on a shared database. The test
// program defines BANK_SERVER_PATH and BANK_MODULE_PATH.
#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Generous: a sanitizer build starts many times slower.
inline const auto PATIENCE = std::chrono::seconds(60);
inline const char LOAD_BANNER[] = "Loading Bank System Plugin by Mirt version 0.9";

// Credits as a whole number of hundredths, as the console prints them.
inline long long Hundredths(const std::string& text) { return std::llround(std::stod(text) * 100); }

// mirt_bank.ini for a directory whose bank is the database at connection;
// timeout 0 leaves MirtBankDatabaseTimeout out.
inline std::string Database_Ini(const std::string& connection, int timeout) {
    return "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\nMirtBankDatabase=" + connection +
           "\r\n" +
           (timeout > 0 ? "MirtBankDatabaseTimeout=" + std::to_string(timeout) + "\r\n" : "");
}

// One bank-server whose bank is the database.
class DatabaseServer {
public:
    DatabaseServer(const std::string& folder, const std::string& connection, int timeout)
        : folder_(folder) {
        std::filesystem::create_directories(folder_ + "/data");
        Write_File(folder_ + "/data/" + BANK_SETTINGS_FILE, Database_Ini(connection, timeout));
    }

    // data_path: the data directory as the server is given it (default: the
    // folder's data, as an absolute path when the folder is one).
    bool Start(const std::string& data_path = "") {
        return process_.Start(BANK_SERVER_PATH, BANK_MODULE_PATH,
                              data_path.empty() ? folder_ + "/data" : data_path,
                              folder_ + "/stderr.txt") &&
               process_.Read_Until(LOAD_BANNER, ServerProcess::Clock::now() + PATIENCE).has_value();
    }

    // Sends line, then asks for the player's credits, and returns every line
    // of output up to and including the credits, which *credits gets (in
    // hundredths); nullopt when the server does not answer.
    std::optional<std::vector<std::string>> Run(const std::string& line, int player,
                                                long long* credits) {
        const std::string asked = "credits " + std::to_string(player);
        if (!process_.Send(line + "\n" + asked + "\n")) return std::nullopt;
        auto lines =
            process_.Read_Through_Prefix(asked + ": ", ServerProcess::Clock::now() + PATIENCE);
        if (!lines) return std::nullopt;
        *credits = Hundredths(lines->back().substr(asked.size() + 2));
        return lines;
    }

    // Sends quit and waits for the exit status.
    int Quit() {
        process_.Send("quit\n");
        process_.Close_Input();
        const std::optional<int> status =
            process_.Wait_Until(ServerProcess::Clock::now() + PATIENCE);
        return status ? *status : -1;
    }

    // What the server wrote on standard error (a sanitizer's report, a
    // crash), for the message of a test that lost it.
    std::string Errors() const {
        std::error_code error;
        return std::filesystem::exists(folder_ + "/stderr.txt", error)
                   ? Read_File(folder_ + "/stderr.txt")
                   : "(no stderr.txt)";
    }

    bool Data_File_Exists() const {
        return std::filesystem::exists(folder_ + "/data/" + BANK_DATA_FILE);
    }
    ServerProcess& Process() { return process_; }

private:
    std::string folder_;
    ServerProcess process_;
};

}  // namespace testing_support
