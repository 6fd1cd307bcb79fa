// repair: the data file written anew by the bank itself, after the original
// is kept beside it. A file the bank cannot read at all (UTF-16, carriage
// returns without line feeds) is first converted to the bank's 8-bit text
// with CR LF line ends; then the bank's own load and save do the rest, so
// the file comes out exactly as a server would write it.
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "admin/change_log/admin_log.h"
#include "admin/change_log/change_intent.h"
#include "admin/commands/commands.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_session.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "file/side_file.h"
#include "file/win32.h"
#include "ledger/bank_names.h"
#include "ledger/utf16_text.h"

namespace admin {

namespace {

// UTF-16 (either byte order, told by its mark) as 8-bit text: each character
// up to U+00FF as that byte, any other as "?" (counted in *lost).
std::string From_Utf16(const std::string& bytes, bool little_end, long long* lost) {
    std::string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned lo = static_cast<unsigned char>(bytes[little_end ? i : i + 1]);
        const unsigned hi = static_cast<unsigned char>(bytes[little_end ? i + 1 : i]);
        const unsigned unit = (hi << 8) | lo;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // the second half of a pair
        if (unit <= 0xFF) {
            text.push_back(static_cast<char>(unit));
        } else {
            text.push_back('?');
            ++*lost;
        }
    }
    return text;
}

// Carriage returns without a line feed become CR LF.
std::string With_Line_Feeds(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        text.push_back(bytes[i]);
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
            text.push_back('\n');
        }
    }
    return text;
}

// Puts bytes in place of the file at path, through "<path>.tmp", flushed
// and then replacing it in one step.
bool Replace_With(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string temporary = path + BANK_TEMPORARY_SUFFIX;
    DiskFileClass file;
    StringClass text;
    const int length = static_cast<int>(bytes.size());
    if (!file.Open_Named(temporary.c_str(), RIGHTS_WRITE) ||
        file.Write(bytes.data(), length) != length || !file.Flush()) {
        Format_File_Error(&text, FILE_STEP_WRITE, temporary.c_str(), GetLastError());
        *error = text.Peek_Buffer();
        file.Delete();
        return false;
    }
    file.Close();
    if (!DiskFileClass::Replace_File(temporary.c_str(), path.c_str())) {
        Format_File_Error(&text, FILE_STEP_REPLACE, path.c_str(), GetLastError());
        *error = text.Peek_Buffer();
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int Repair_Command(Context& context) {
    BankSession session(context);
    const int locked = session.Take_Lock();
    if (locked != EXIT_DONE) return locked;
    const std::string path = context.directory + BANK_DATA_FILE;
    if (State_Of(path) == PATH_MISSING) {
        context.out << "no data file: nothing to repair\n";
        return EXIT_DONE;
    }
    std::string bytes;
    std::string error;
    if (!Read_Whole_File(path, &bytes, nullptr, nullptr, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    // The repair announced, with the data file's mark, before anything of it.
    const int declared = context.intent.Declare(
        context, {{"-", "-", "-"}},
        Logged_Mark(JournalMarkClass::Of_Bytes(bytes.data(), bytes.size())), "", nullptr);
    if (declared != EXIT_DONE) return declared;
    AdminLog& log = context.intent.Log();
    // The original first, whole and flushed, under a name no other file has.
    StringClass kept;
    FileFailureClass failure;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (!Copy_To_Side_File(path.c_str(), path.c_str(), BANK_KEPT_BEFORE_REPAIR, now, &kept,
                           &failure)) {
        StringClass text;
        failure.Format(&text);
        context.Fail(std::string("the original cannot be kept, so nothing is repaired: ") +
                     text.Peek_Buffer());
        return EXIT_UNREACHABLE;
    }
    std::string kept_name = kept.Peek_Buffer();
    const size_t slash = kept_name.find_last_of("/\\");
    if (slash != std::string::npos) kept_name.erase(0, slash + 1);
    context.out << "the original is kept as " << Escaped(kept_name) << "\n";

    std::string converted;
    std::string how;
    const unsigned char* start = reinterpret_cast<const unsigned char*>(bytes.data());
    if (Is_Utf16_Text(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)))) {
        long long lost = 0;
        converted = With_Line_Feeds(From_Utf16(bytes, start[0] == 0xFF, &lost));
        how = "converted from UTF-16";
        if (lost > 0) {
            how += "; " + std::to_string(lost) +
                   " character(s) beyond 8-bit text became \"?\" (the original has them)";
        }
    } else if (bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos) {
        converted = With_Line_Feeds(bytes);
        how = "carriage returns given line feeds";
    }
    if (!how.empty()) {
        if (!Replace_With(path, converted, &error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        context.out << how << "\n";
    }

    // The bank's own load and save.
    const int loaded = session.Load_Bank();
    if (loaded != EXIT_DONE) return loaded;
    const int accounts = session.Accounts().Get_Account_Count();
    if (!session.Save_And_Verify({}, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    BankView view(context.directory, nullptr, context.bank_lines->Report());
    if (!view.Load(&error) || view.Count() != session.Accounts().Get_Account_Count()) {
        context.Fail("the repaired file does not read back as written" +
                     (error.empty() ? std::string() : ": " + error));
        return EXIT_UNREACHABLE;
    }
    context.out << "written anew by the bank: " << view.Count() << " account(s) ("
                << accounts - view.Count() << " empty one(s) dropped)\n";
    if (!log.Append_Line("repair", "-", std::to_string(accounts), std::to_string(view.Count()),
                         "original kept as " + kept_name + (how.empty() ? "" : "; " + how),
                         &error)) {
        context.Fail("the file is repaired, but " + error);
        return EXIT_UNREACHABLE;
    }
    return EXIT_DONE;
}

}  // namespace admin
