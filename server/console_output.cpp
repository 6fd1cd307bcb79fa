// Console text, private messages, the data directory and strtrim.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "host/console.h"
#include "server/host_state.h"

namespace standin {

// Formats twice: once to measure, once to write. Each pass works on its own va_copy because
// vsnprintf uses up the list it is given.
std::string Format_Text(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    va_list measure;
    va_copy(measure, args);
    // With no buffer and size 0, vsnprintf writes nothing and returns the length needed, without
    // the terminator: "%d" with 42 gives 2.
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    va_list write;
    va_copy(write, args);
    // The size includes the terminator, which lands on the string's own closing zero.
    vsnprintf(&text[0], text.size() + 1, format, write);
    va_end(write);
    return text;
}

void Diagnostic(const std::string& text) {
    fputs("host: ", stderr);
    fwrite(text.data(), 1, text.size(), stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

void Record_Call(const std::string& call) noexcept {
    // Recording is best effort: if memory runs out the entry is lost and the caller goes on.
    try {
        Host::Get().Inner().calls.push_back(call);
    } catch (...) {
    }
}

}  // namespace standin

using standin::Host;

void Console_Output(const char* format, ...) {
    try {
        va_list args;
        va_start(args, format);
        std::string text = standin::Format_Text(format, args);
        va_end(args);
        Host::State& state = Host::Get().Inner();
        if (state.echo) {
            // Echoed before the move below empties the text. fwrite takes the bytes as they are,
            // so a percent sign in formatted text is not read as a format again.
            fwrite(text.data(), 1, text.size(), stdout);
            fflush(stdout);
        }
        state.console.push_back(std::move(text));
    } catch (...) {
        standin::Diagnostic("Console_Output: out of memory; text dropped");
    }
}

namespace Qor {

void Page_Player(int player_id, const char* format, ...) {
    try {
        va_list args;
        va_start(args, format);
        std::string text = standin::Format_Text(format, args);
        va_end(args);
        Host::State& state = Host::Get().Inner();
        if (state.echo) {
            std::string line = "page " + std::to_string(player_id) + ": " + text + "\n";
            fwrite(line.data(), 1, line.size(), stdout);
            fflush(stdout);
        }
        state.pages.push_back(standin::Page{player_id, std::move(text)});
    } catch (...) {
        standin::Diagnostic("Page_Player: out of memory; page dropped");
    }
}

}  // namespace Qor

// The pointer belongs to the host's string and is valid only until that string changes; the caller
// must not free it.
const char* Get_File_Path() { return Host::Get().Inner().file_path.c_str(); }

// Trims in place and returns the pointer it was given, so the buffer must be writable. Blank text
// becomes "".
char* strtrim(char* text) {
    if (text == nullptr) return nullptr;
    // ASCII white space only, whatever the locale: space, \t \n \v \f \r.
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t end = strlen(text);
    while (end > 0 && is_space(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && is_space(text[start])) ++start;
    // The ranges may overlap, hence memmove. For "  ab " end is 4 and start is 2: two characters
    // move to the front and the terminator goes to index 2.
    if (start > 0) memmove(text, text + start, end - start);
    text[end - start] = '\0';
    return text;
}
