/*
 * Turns settings text into a two-level map of lower-cased section and key names and answers
 * look-ups against it. Read_File loads the whole file and hands it to Parse, which refuses UTF-16
 * text and otherwise goes line by line, the latest good header deciding where a key is stored.
 * Value folds the names it is given just as Parse folds those it stores, so the two must change
 * together or look-ups miss.
 */
#include "server/ini_file.h"

#include <fstream>
#include <sstream>

#include "server/ascii.h"
#include "server/host_state.h"

namespace standin {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = Ascii_Lower(c);
    return text;
}

}  // namespace

void IniFile::Read_File(const std::string& path, const std::string& display_name) {
    // Cleared before the file is opened, so the early returns below leave no keys rather than
    // those of the previous read.
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return;
    Parse(text.str(), display_name);
}

void IniFile::Parse(const std::string& text, const std::string& display_name) {
    sections_.clear();
    // Notepad's "Unicode" choice: every other byte would be a NUL, and read as
    // 8-bit text the file would give no keys without a word.
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
        Diagnostic(display_name +
                   ": saved as UTF-16; the settings file could not be read (save it as UTF-8 or "
                   "ANSI); no settings taken from it");
        return;
    }
    std::string section;
    size_t start = 0;
    // Editors on Windows may put a UTF-8 byte order mark ahead of the text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    int line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        // When the last line has no line feed, end is text.size() and start goes one past it,
        // which ends the loop.
        start = end + 1;
        ++line_number;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // A lone "[" fails this test too, so size() - 2 below cannot wrap. Keys after a
            // skipped header still go to the section before it.
            if (line.back() != ']') {
                Diagnostic(display_name + ":" + std::to_string(line_number) +
                           ": section header without ']'; line skipped");
                continue;
            }
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first '=' splits the line: "a=b=c" stores "b=c" under "a", and "a=" stores an empty
        // value, which Value reports as present.
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : Trim(line.substr(0, equals));
        if (key.empty()) {
            Diagnostic(display_name + ":" + std::to_string(line_number) +
                       (equals == std::string::npos ? ": not a key=value line; line skipped"
                                                    : ": key name missing; line skipped"));
            continue;
        }
        // A key given twice keeps its last value, as the file reads top-down.
        sections_[section][Lower(key)] = Trim(line.substr(equals + 1));
    }
}

std::optional<std::string> IniFile::Value(const std::string& section,
                                          const std::string& key) const {
    const auto found = sections_.find(Lower(Trim(section)));
    if (found == sections_.end()) return std::nullopt;
    const auto value = found->second.find(Lower(Trim(key)));
    if (value == found->second.end()) return std::nullopt;
    return value->second;
}

size_t IniFile::Key_Count() const {
    size_t count = 0;
    for (const auto& section : sections_) count += section.second.size();
    return count;
}

}  // namespace standin
