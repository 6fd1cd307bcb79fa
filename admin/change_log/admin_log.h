// "mirt_bank.admin.log" in the data directory: one line per change the tool
// made, appended and flushed, never rewritten. Tab-separated, with every
// control byte in a field shown as \xNN:
//   TIME  USER  COMMAND  KEY  OLD  NEW  REASON
// TIME is UTC as YYYY-MM-DDTHH:MM:SSZ, USER the operating system's user, OLD
// "-" when the account did not exist; each line ends in CR LF, as the data
// file's lines do. A change is announced before it is made, and its end
// follows it (change_intent.h):
//   TIME  USER  intent   ID  COMMAND  ARGS  KEY  BEFORE  AFTER  MARK  REASON
//   TIME  USER  outcome  ID  RESULT  MARK  REASON
// Readers of the change lines alone take neither for one.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "file/disk_file.h"

namespace admin {

struct AdminLogEntry {
    std::string time;
    std::string user;
    std::string command;
    std::string key;  // as logged: escaped
    std::string old_balance;
    std::string new_balance;
    std::string reason;
};

class AdminLog {
public:
    // Opens (creating) the log of directory (ending in its separator) for
    // appending. False with *error naming the file, step and error.
    bool Open(const std::string& directory, std::string* error);
    // Appends one line and flushes it. old_balance null: no account before.
    bool Append(const std::string& command, const std::string& key, const int64_t* old_balance,
                int64_t new_balance, const std::string& reason, std::string* error);
    // The same with the balance fields as texts ("-" for none).
    bool Append_Line(const std::string& command, const std::string& key,
                     const std::string& old_text, const std::string& new_text,
                     const std::string& reason, std::string* error);
    // Lines of these fields (each escaped), after the time and the user, in
    // one write, flushed.
    bool Append_Records(const std::vector<std::vector<std::string>>& records, std::string* error);

    // Every line of the log of directory split into its fields (as logged:
    // escaped); an absent log is no line. False with *error when it is there
    // but cannot be read.
    static bool Read_Fields(const std::string& directory,
                            std::vector<std::vector<std::string>>* lines, std::string* error);

    // Reads every change line of the log of directory; an absent log is no line.
    // False with *error when it is there but cannot be read.
    static bool Read(const std::string& directory, std::vector<AdminLogEntry>* entries,
                     std::string* error);

private:
    DiskFileClass file_;
    std::string path_;
};

// Now, UTC, as YYYY-MM-DDTHH:MM:SSZ.
std::string Utc_Now_Text();
// The operating system's name of the user running the tool ("?" when it
// cannot be told).
std::string Os_User();

}  // namespace admin
