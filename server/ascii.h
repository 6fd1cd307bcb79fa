// ASCII text helpers of the stand-in host, independent of the C locale.
#pragma once

#include <string>

namespace standin {

inline char Ascii_Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool Equal_Ignoring_Case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Ascii_Lower(a[i]) != Ascii_Lower(b[i])) return false;
    }
    return true;
}

inline bool Is_Ascii_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without surrounding ASCII white space.
inline std::string Trim(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && Is_Ascii_Space(text[start])) ++start;
    while (end > start && Is_Ascii_Space(text[end - 1])) --end;
    return text.substr(start, end - start);
}

}  // namespace standin
