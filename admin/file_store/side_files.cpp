/*
 * Finds the bank's side files in a data directory and tells what each holds. List_Side_Files walks
 * the directory, matches each name against BANK_SIDE_FILES, counts journal changes or text lines,
 * and passes the result to Judge_Set_Aside, which words what the bank lacks and how to take it in.
 * A count of -1 stands for a file that could not be read, and it carries through to that
 * judgement.
 */
#include "admin/file_store/side_files.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "file/disk_file.h"
#include "file/win32.h"
#include "journal/journal_format.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

// The entry of BANK_SIDE_FILES that name is one of; null when none.
const BankSideFileClass* Find_Side_File(const std::string& name) {
    // The first entry that matches wins, so the table's order matters if two forms could fit one
    // name.
    for (const BankSideFileClass& entry : BANK_SIDE_FILES) {
        const std::string base = entry.Base;
        switch (entry.Form) {
            case BANK_NAME_WHOLE:
                if (name == base) return &entry;
                break;
            case BANK_NAME_SUFFIXED:
                if (name == base + entry.Kind) return &entry;
                break;
            case BANK_NAME_SIDE_FILE: {
                // With base "a" and kind "b", any name starting with "a.b-" matches, whatever
                // follows; the suffixed form above would need exactly "ab".
                const std::string prefix = base + "." + entry.Kind + "-";
                if (name.compare(0, prefix.size(), prefix) == 0) return &entry;
                break;
            }
        }
    }
    return nullptr;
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
    // Kept across blocks, so a line split between two reads counts once. "x\ny" and "x\ny\n" both
    // give 2, and an empty file gives 0.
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
    return lines + (open_line ? 1 : 0);
}

// What a side file of the kinds set aside holds that the bank does not
// have, and the command that takes it in. A file that cannot be read is
// counted as holding something: nobody can tell that it does not.
void Judge_Set_Aside(SideFile* side) {
    const BankSideFileClass* entry = Find_Side_File(side->name);
    // Other files keep the empty texts and the false flag they were created with.
    if (entry == nullptr || !entry->Set_Aside) return;
    const std::string count = side->count < 0 ? "what it holds (it cannot be read)"
                                              : std::to_string(side->count) + " " + side->unit;
    const std::string set = "bank-admin set KEY BALANCE --name NAME --why TEXT";
    // Journal records must first be shown by the journal command; for text files the set command
    // alone is named.
    side->take_in = entry->Journal ? "bank-admin journal " + side->name + " and " + set : set;
    if (entry->Kind != nullptr && strcmp(entry->Kind, JOURNAL_KEPT_DAMAGED) == 0) {
        // Whatever lies behind the damage cannot be counted: it is held.
        side->holds = "a damaged journal (" + count + entry->Holds + ")";
        // Set even when the count is 0, unlike the other kinds below.
        side->set_aside = true;
        return;
    }
    side->holds = count + entry->Holds;
    // Also true for -1, so an unreadable file is reported as holding something; only a count of
    // exactly 0 clears it.
    side->set_aside = side->count != 0;
}

}  // namespace

bool Is_Side_File_Name(const std::string& name, bool* journal, bool* set_aside) {
    const BankSideFileClass* entry = Find_Side_File(name);
    *journal = entry != nullptr && entry->Journal;
    // set_aside may be null for callers that need only the journal flag; journal must not be.
    if (set_aside != nullptr) *set_aside = entry != nullptr && entry->Set_Aside;
    return entry != nullptr;
}

// Walks the frames from the start and stops at the first one that does not parse as good, so
// changes behind damage are not counted. Good frames of other types are stepped over: one such
// frame followed by two changes gives 2.
long long Count_Journal_Changes(const unsigned char* bytes, size_t size) {
    long long changes = 0;
    size_t offset = 0;
    JournalFrameClass frame;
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
    // An empty directory means the current one. Otherwise it must end in its separator, because
    // file paths are built below by plain joining.
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), code);
    if (code) {
        *error = "cannot list data directory \"" + Escaped(directory) + "\": " + code.message();
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(code)) {
        const std::string name = it->path().filename().string();
        bool journal = false;
        if (!Is_Side_File_Name(name, &journal)) continue;
        const std::string path = directory + name;
        SideFile side{name, 0, "", false, "", ""};
        if (journal) {
            std::string bytes;
            bool present = false;
            std::string ignored;
            // A journal that vanished after it was listed comes back as not present and is treated
            // like an unreadable one; neither fails the whole listing.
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
        Judge_Set_Aside(&side);
        files->push_back(side);
        if (code) break;
    }
    // A failed increment turns the iterator into the end iterator, so only the code tells a broken
    // walk from a finished one. Entries found before the failure stay in files.
    if (code) {
        *error = "cannot list data directory \"" + Escaped(directory) + "\": " + code.message();
        return false;
    }
    // Directory order is unspecified, so sorting by name gives a stable listing. Entries the
    // caller already had in files are sorted along with the new ones.
    std::sort(files->begin(), files->end(),
              [](const SideFile& a, const SideFile& b) { return a.name < b.name; });
    return true;
}

}  // namespace admin
