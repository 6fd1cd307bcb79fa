// INI text as operators write it: [Section] headers, key=value lines, ';' and
// '#' comment lines, CRLF or LF line ends, a UTF-8 byte order mark skipped.
// Names compare ignoring ASCII case. A key given twice keeps its last value.
// Text saved as UTF-16 (byte order mark FF FE or FE FF) is refused whole,
// with a warning.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace standin {

class IniFile {
public:
    // Replaces the contents by those of the file at path. A missing or
    // unreadable file leaves no keys; a malformed line is skipped with a
    // warning on standard error naming display_name and the line number; a
    // UTF-16 file leaves no keys, with a warning naming display_name.
    void Read_File(const std::string& path, const std::string& display_name);
    // The same for text already in memory.
    void Parse(const std::string& text, const std::string& display_name);

    // The trimmed value of key in section, or none when absent. Keys ahead of
    // the first header belong to the section named "".
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    size_t Key_Count() const;

private:
    // Lower-cased "section" -> lower-cased key -> value.
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace standin
