/*
 * Finds the files with known names in a data directory and gives each a count. The listing tests
 * each directory entry by name alone; the name also decides whether the file is parsed as journal
 * frames or read as text lines. Files are opened so that another process can go on writing to
 * them, so a count is what was there at the moment of reading. A file that cannot be read stays in
 * the list with -1 and a reason; only a directory that cannot be listed fails the call.
 */
#include "admin/side_files.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "admin/display_text.h"
#include "admin/whole_file.h"
#include "file/disk_file.h"
#include "file/win32.h"
#include "journal/journal_format.h"

namespace admin {

namespace {

bool Starts_With(const std::string& text, const char* prefix) {
    // A text shorter than prefix compares unequal, so no length test is needed.
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Lines in a text file: its line feeds, and a last line without one.
long long Count_Lines(const std::string& path, std::string* why) {
    // Sharing writing too: the bank may be appending to it meanwhile.
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *why = "cannot be read";
        return -1;
    }
    DiskFileClass file;
    file.Adopt_Handle(handle, RIGHTS_READ);
    long long lines = 0;
    // True while the bytes since the last line feed form an unfinished line; kept across blocks,
    // as a line may span two.
    bool open_line = false;
    std::vector<char> block(1 << 16);
    for (;;) {
        const int count = file.Read(block.data(), static_cast<int>(block.size()));
        if (count <= 0) break;
        for (int i = 0; i < count; ++i) {
            if (block[static_cast<size_t>(i)] == '\n') {
                ++lines;
                open_line = false;
            } else {
                open_line = true;
            }
        }
    }
    // "a\nb" gives 1 + 1 = 2, "a\n" gives 1, an empty file 0.
    return lines + (open_line ? 1 : 0);
}

}  // namespace

bool Is_Side_File_Name(const std::string& name, bool* journal) {
    *journal = false;
    if (name == "mirt_bank.rejected" || name == "mirt_bank.admin.log" ||
        name == "mirt_bank.history" || name == "mirt_bank.tsv.tmp" ||
        name == "mirt_bank.unsettled" || Starts_With(name, "mirt_bank.tsv.imported-") ||
        Starts_With(name, "mirt_bank.tsv.edited-") ||
        Starts_With(name, "mirt_bank.tsv.replaced-") ||
        Starts_With(name, "mirt_bank.tsv.before-repair-")) {
        return true;
    }
    if (Starts_With(name, "mirt_bank.journal.unapplied-") ||
        Starts_With(name, "mirt_bank.journal.damaged-")) {
        *journal = true;
        return true;
    }
    return false;
}

long long Count_Journal_Changes(const unsigned char* bytes, size_t size) {
    long long changes = 0;
    size_t offset = 0;
    JournalFrameClass frame;
    // Offset moves by whole frames; the first bad or incomplete one ends the count, since the next
    // frame's start is known only from a good frame's length.
    while (offset < size &&
           Journal_Parse_Frame(bytes, size, offset, &frame) == JOURNAL_FRAME_GOOD) {
        if (frame.Type == JOURNAL_TYPE_CHANGE) ++changes;
        offset += frame.Length;
    }
    return changes;
}

bool List_Side_Files(const std::string& directory, std::vector<SideFile>* files,
                     std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), code);
    if (code) {
        *error = "cannot list data directory \"" + Escaped(directory) + "\": " + code.message();
        return false;
    }
    // With code given, a failed step does not throw: it makes the iterator the end one, and the
    // test after the loop turns code into the error.
    for (; it != fs::directory_iterator(); it.increment(code)) {
        const std::string name = it->path().filename().string();
        bool journal = false;
        if (!Is_Side_File_Name(name, &journal)) continue;
        // Plain joining, hence the separator directory must end in; an empty directory means the
        // current one, as in the listing above.
        const std::string path = directory + name;
        SideFile side{name, 0, ""};
        if (journal) {
            std::string bytes;
            bool present = false;
            std::string ignored;
            if (Read_Shared_File(path, &bytes, &present, &ignored) && present) {
                side.count = Count_Journal_Changes(
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                side.unit = "record(s)";
            } else {
                side.count = -1;
                side.unit = "cannot be read";
            }
        } else {
            std::string why;
            side.count = Count_Lines(path, &why);
            side.unit = side.count < 0 ? why : "line(s)";
        }
        files->push_back(side);
        if (code) break;
    }
    if (code) {
        *error = "cannot list data directory \"" + Escaped(directory) + "\": " + code.message();
        return false;
    }
    // Directory order is unspecified, so sorting keeps the output stable.
    std::sort(files->begin(), files->end(),
              [](const SideFile& a, const SideFile& b) { return a.name < b.name; });
    return true;
}

}  // namespace admin
