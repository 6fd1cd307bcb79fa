/*
 * Turns records of fields into escaped, tab-separated log lines stamped with time and user, and
 * reads such lines back. Open must come first on an AdminLog, since it sets the path the appends
 * use; it closes the handle again, and each append reopens the file for its one write. Append and
 * Append_Line both end in Append_Records, which writes and flushes. Reading is static and needs no
 * Open: Read_Fields gives the fields as logged, and Read narrows them to change entries.
 */
#include "admin/change_log/admin_log.h"

#include <stdio.h>

#include <chrono>
#include <thread>

#include "admin/output/display_text.h"
#include "file/file_error_text.h"
#include "file/win32.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

std::string Error_Text(FileStepType step, const std::string& path, unsigned int code) {
    StringClass text;
    Format_File_Error(&text, step, path.c_str(), code);
    return text.Peek_Buffer();
}

// Empty fields are kept, so positions stay fixed: "a", two tabs and "b" give three fields, the
// middle one empty. At the last field tab is npos, which substr takes as the rest of the line.
std::vector<std::string> Split_Tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace

std::string Utc_Now_Text() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME time;
    // The "?" keeps the time column filled, so the fields after it stay in their places.
    if (!FileTimeToSystemTime(&now, &time)) return "?";
    char text[64];
    snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(time.wYear),
             unsigned(time.wMonth), unsigned(time.wDay), unsigned(time.wHour),
             unsigned(time.wMinute), unsigned(time.wSecond));
    return text;
}

std::string Os_User() {
    char name[512];
    DWORD size = sizeof(name);
    if (!GetUserNameA(name, &size) || size == 0) return "?";
    return std::string(name);
}

namespace {

// Tools on one shared bank run side by side, each holding the log only for
// the moment of one append (or of reading it): a holder met is waited for.
bool Open_Log(DiskFileClass* file, const std::string& path, int rights) {
    // Only a sharing violation is retried, up to 5000 times with a sleep of about 1 ms between, so
    // a log that stays held fails after some five seconds or more; other errors fail at once. The
    // failed open's error code is still the last error on return, and the callers read it from
    // there.
    for (int attempt = 0;; ++attempt) {
        if (file->Open_Named(path.c_str(), rights)) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt >= 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

bool AdminLog::Open(const std::string& directory, std::string* error) {
    path_ = directory + BANK_ADMIN_LOG_FILE;
    // Made now when missing, so a change is never made that cannot be logged.
    if (!Open_Log(&file_, path_, RIGHTS_READ_WRITE)) {
        *error = Error_Text(FILE_STEP_OPEN, path_, GetLastError());
        return false;
    }
    // The flush of the handle that made the file flushes its folder too, so
    // the log's name lasts before any line in it is relied on.
    if (!file_.Flush()) {
        *error = Error_Text(FILE_STEP_FLUSH, path_, GetLastError());
        // The error text is made before Close, which could replace the last error.
        file_.Close();
        return false;
    }
    file_.Close();
    return true;
}

bool AdminLog::Append(const std::string& command, const std::string& key,
                      const int64_t* old_balance, int64_t new_balance, const std::string& reason,
                      std::string* error) {
    return Append_Line(command, key, old_balance != nullptr ? Credits_Text(*old_balance) : "-",
                       Credits_Text(new_balance), reason, error);
}

bool AdminLog::Append_Line(const std::string& command, const std::string& key,
                           const std::string& old_text, const std::string& new_text,
                           const std::string& reason, std::string* error) {
    return Append_Records({{command, key, old_text, new_text, reason}}, error);
}

bool AdminLog::Append_Records(const std::vector<std::vector<std::string>>& records,
                              std::string* error) {
    // Stamped once, so records appended together share one time and user.
    const std::string start = Utc_Now_Text() + "\t" + Escaped(Os_User());
    std::string line;
    for (const std::vector<std::string>& fields : records) {
        line += start;
        // Escaping turns a tab or line end inside a field into \xNN, so it cannot split the field
        // or the line when the log is read back.
        for (const std::string& field : fields) line += "\t" + Escaped(field);
        line += "\r\n";
    }
    const int length = static_cast<int>(line.size());
    // Held alone for the append, at the end as it is then.
    if (!Open_Log(&file_, path_, RIGHTS_READ_WRITE)) {
        *error = Error_Text(FILE_STEP_OPEN, path_, GetLastError());
        return false;
    }
    if (file_.Seek(0, ORIGIN_END) < 0 || file_.Write(line.data(), length) != length) {
        *error = Error_Text(FILE_STEP_WRITE, path_, GetLastError());
        file_.Close();
        return false;
    }
    if (!file_.Flush()) {
        *error = Error_Text(FILE_STEP_FLUSH, path_, GetLastError());
        file_.Close();
        return false;
    }
    file_.Close();
    return true;
}

bool AdminLog::Read(const std::string& directory, std::vector<AdminLogEntry>* entries,
                    std::string* error) {
    std::vector<std::vector<std::string>> lines;
    if (!Read_Fields(directory, &lines, error)) return false;
    for (const std::vector<std::string>& fields : lines) {
        // An outcome line has seven fields as well, so the count alone would let it through as a
        // change; it is dropped by its name. Shorter lines are skipped and do not fail the read.
        if (fields.size() < 7 || fields[2] == "intent" || fields[2] == "outcome") continue;
        entries->push_back(
            {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
    }
    return true;
}

bool AdminLog::Read_Fields(const std::string& directory,
                           std::vector<std::vector<std::string>>* lines, std::string* error) {
    const std::string path = directory + BANK_ADMIN_LOG_FILE;
    DiskFileClass file;
    if (!Open_Log(&file, path, RIGHTS_READ)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        *error = Error_Text(FILE_STEP_OPEN, path, code);
        return false;
    }
    std::string bytes;
    char block[65536];
    for (;;) {
        const int count = file.Read(block, sizeof(block));
        if (count <= 0) break;
        bytes.append(block, static_cast<size_t>(count));
    }
    // The loop ends the same way at the end of the file and on a read error, so the bytes gathered
    // are held against the file's size to tell the two apart.
    if (static_cast<long long>(bytes.size()) != file.Size()) {
        *error = Error_Text(FILE_STEP_READ, path, GetLastError());
        return false;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed still counts: end becomes the size, start moves past it
        // and the loop stops.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        lines->push_back(Split_Tabs(line));
    }
    return true;
}

}  // namespace admin
