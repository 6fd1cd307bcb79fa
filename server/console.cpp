/*
 * Turns text lines into actions on the one shared Host. Run fetches lines from a LineSource,
 * numbers them and hands each to Execute, which takes the words off with a Cursor, checks the
 * arguments and only then changes the host. Errors found there go through Fail, whose false result
 * travels back to Run and becomes status 1, while the loop carries on with the next line. The quit
 * command only sets a flag that Run tests before reading again. Nothing here clears that flag, so
 * a later Run on the same Console returns at once.
 */
#include "server/console.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <istream>
#include <ostream>

#include "server/line_source.h"
#include "server/stand_in_host.h"

namespace standin {

namespace {

// Editors on Windows may start a UTF-8 file with it.
const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

bool Is_Blank(char c) { return c == ' ' || c == '\t'; }

// Walks a command line word by word; the rest of the line is kept whole for
// names and chat text.
class Cursor {
public:
    // Keeps a reference, not a copy, so the string must outlive the cursor and stay unchanged
    // while it is in use.
    explicit Cursor(const std::string& line) : line_(line) {}

    // The next word, or empty when the line is used up.
    std::string Word() {
        // Blanks are skipped before the word, not after it. For "say 5 hello there", two calls
        // give "say" and "5" and leave the position on the blank before "hello", from where Rest
        // returns "hello there".
        Skip_Blanks();
        const size_t start = at_;
        while (at_ < line_.size() && !Is_Blank(line_[at_])) ++at_;
        return line_.substr(start, at_ - start);
    }

    // Everything after the blanks that follow the last word, without
    // trailing blanks.
    std::string Rest() {
        Skip_Blanks();
        size_t end = line_.size();
        while (end > at_ && Is_Blank(line_[end - 1])) --end;
        const std::string rest = line_.substr(at_, end - at_);
        at_ = line_.size();
        return rest;
    }

private:
    void Skip_Blanks() {
        while (at_ < line_.size() && Is_Blank(line_[at_])) ++at_;
    }
    const std::string& line_;
    size_t at_ = 0;
};

// A whole integer in the range of int: "12abc", "", "1.5" are not.
bool Parse_Integer(const std::string& text, int* value) {
    if (text.empty()) return false;
    // strtoll reports overflow through errno but never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long number = strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text: "12abc" stops after two characters and is
    // refused.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    // 2147483648 fits a long long and gets past strtoll without an error, so the range is checked
    // before the cast to int.
    if (number < -2147483647LL - 1 || number > 2147483647LL) return false;
    *value = static_cast<int>(number);
    return true;
}

// A whole finite number that a float can hold: "12abc", "nan", "inf" and
// "" are not.
bool Parse_Credits(const std::string& text, float* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double number = strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    // strtod accepts "nan" and "inf" and returns infinity for "1e999"; isfinite refuses all three.
    // "1e39" is finite as a double but above FLT_MAX, so the second test stops it before the
    // narrowing cast.
    if (!isfinite(number) || fabs(number) > FLT_MAX) return false;
    *value = static_cast<float>(number);
    return true;
}

std::string Format_Credits(float credits) {
    // Large enough for the longest float: a sign, 39 digits, the point, two decimals and the
    // terminator take 44 characters.
    char text[64];
    snprintf(text, sizeof text, "%.2f", static_cast<double>(credits));
    return text;
}

// Names may hold tabs; in a command line they are written as \t.
std::string Unescape_Name(const std::string& text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by t is an escape; a backslash before another character, or at
        // the end of the text, is kept as it is. The extra ++i steps over the t.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
            name += '\t';
            ++i;
        } else {
            name += text[i];
        }
    }
    return name;
}

// Turns real tabs back into the two characters that join accepts, so the players listing shows
// them in the same form.
std::string Escape_Name(const std::string& name) {
    std::string text;
    for (char c : name) {
        if (c == '\t') {
            text += "\\t";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

// Both streams are held by reference and must outlive the console.
Console::Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

// Always returns false, so a command can report and leave in one statement: return Fail(...).
bool Console::Fail(int line_number, const std::string& message) {
    err_ << "bank-server: line " << line_number << ": " << message << '\n';
    err_.flush();
    return false;
}

bool Console::Execute(const std::string& raw, int n) {
    // A copy, because the carriage return may be cut off; the cursor below refers to this copy.
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF scripts
    Cursor cursor(line);
    const std::string command = cursor.Word();
    // The test is on the first word, so an indented "  # note" is a comment too. Skipped lines
    // count as carried out.
    if (command.empty() || command[0] == '#') return true;

    Host& host = Host::Get();
    // Reads the player id word; reports a missing or malformed one.
    auto read_id = [&](const char* usage, int* id) {
        const std::string word = cursor.Word();
        if (word.empty()) return Fail(n, std::string("missing argument; usage: ") + usage);
        if (!Parse_Integer(word, id)) {
            return Fail(n, "bad player id \"" + word + "\": not a whole number");
        }
        return true;
    };
    // Consumes the rest of the line, so it must come after the last argument has been read.
    auto no_more = [&](const char* usage) {
        const std::string extra = cursor.Rest();
        if (extra.empty()) return true;
        return Fail(n, "unexpected argument \"" + extra + "\"; usage: " + usage);
    };

    if (command == "join") {
        const char* usage = "join ID SERIAL CREDITS NAME";
        int id = 0;
        if (!read_id(usage, &id)) return false;
        const std::string serial = cursor.Word();
        const std::string credits_text = cursor.Word();
        // The name is taken last and whole because it may contain spaces: "join 3 abc 100 Big Bob"
        // gives serial "abc", credits 100 and name "Big Bob".
        const std::string name = Unescape_Name(cursor.Rest());
        if (serial.empty() || credits_text.empty() || name.empty()) {
            return Fail(n, std::string("missing argument; usage: ") + usage);
        }
        float credits = 0.0f;
        if (!Parse_Credits(credits_text, &credits)) {
            return Fail(n, "bad credits \"" + credits_text + "\": not a finite number");
        }
        std::optional<std::string> hash;
        // A lone "-" means the player has no serial; the players command prints the same mark for
        // one.
        if (serial != "-") hash = serial;
        if (!host.Add_Player(id, hash, credits, name)) {
            return Fail(n, "player " + std::to_string(id) + " has already joined");
        }
        return true;
    }
    if (command == "leave") {
        const char* usage = "leave ID";
        int id = 0;
        // The short circuit matters: when the id is bad, no_more does not run, so one line gives
        // one error message.
        if (!read_id(usage, &id) || !no_more(usage)) return false;
        if (!host.Remove_Player(id)) return Fail(n, "no player " + std::to_string(id));
        return true;
    }
    if (command == "say") {
        const char* usage = "say ID TEXT";
        int id = 0;
        if (!read_id(usage, &id)) return false;
        const std::string text = cursor.Rest();
        if (text.empty()) return Fail(n, std::string("missing argument; usage: ") + usage);
        if (host.Find_Player(id) == nullptr) return Fail(n, "no player " + std::to_string(id));
        // Taken after parsing and the player lookup, so the figure covers Say alone. The steady
        // clock is not moved by changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        host.Say(id, text);
        if (time_commands_) {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            out_ << "time: " << took.count() << " us\n";
            out_.flush();
        }
        return true;
    }
    if (command == "credits") {
        const char* usage = "credits ID [VALUE]";
        int id = 0;
        if (!read_id(usage, &id)) return false;
        const std::string value_text = cursor.Word();
        float value = 0.0f;
        // The value, any extra words and the player are all checked before Set_Money, so a
        // rejected line leaves the balance alone. "credits 3" prints the balance, "credits 3 50"
        // sets it.
        if (!value_text.empty() && !Parse_Credits(value_text, &value)) {
            return Fail(n, "bad credits \"" + value_text + "\": not a finite number");
        }
        if (!no_more(usage)) return false;
        Player* player = host.Find_Player(id);
        if (player == nullptr) return Fail(n, "no player " + std::to_string(id));
        if (value_text.empty()) {
            out_ << "credits " << id << ": " << Format_Credits(player->object->Get_Money()) << '\n';
            out_.flush();
        } else {
            player->object->Set_Money(value);
        }
        return true;
    }
    if (command == "event") {
        const char* usage = "event TYPE";
        const std::string word = cursor.Word();
        if (word.empty()) return Fail(n, std::string("missing argument; usage: ") + usage);
        int type = 0;
        if (!Parse_Integer(word, &type)) {
            return Fail(n, "bad event type \"" + word + "\": not a whole number");
        }
        if (!no_more(usage)) return false;
        bool raised = false;
        std::string types;
        for (int raised_type : RAISED_EVENT_TYPES) {
            // No early exit on a match, because the same pass builds the list "0, 12, 16" for the
            // error message.
            raised = raised || raised_type == type;
            types += (types.empty() ? "" : ", ") + std::to_string(raised_type);
        }
        if (!raised) {
            return Fail(n, "event type " + word + " is not one the host raises; types: " + types);
        }
        host.Raise_Event(type);
        return true;
    }
    if (command == "players") {
        if (!no_more("players")) return false;
        for (const Player* player : host.Players()) {
            out_ << "player " << player->id << ' ' << (player->serial ? *player->serial : "-")
                 << ' ' << Format_Credits(player->object->Get_Money()) << ' '
                 << Escape_Name(player->name) << '\n';
        }
        out_.flush();
        return true;
    }
    if (command == "quit") {
        if (!no_more("quit")) return false;
        quit_ = true;
        return true;
    }
    return Fail(n, "unknown command \"" + command +
                       "\"; commands: join, leave, say, credits, event, players, quit");
}

int Console::Run(LineSource& in, bool prompt) {
    const std::string byte_order_mark = BYTE_ORDER_MARK;
    int status = 0;
    int line_number = 0;
    std::string line;
    while (!quit_) {
        if (prompt) {
            out_ << "> ";
            out_.flush();
        }
        std::string error;
        const LineSource::Result result = in.Next_Line(&line, &error);
        if (result == LineSource::Result::FAILED) {
            err_ << "bank-server: " << error << '\n';
            err_.flush();
            status = 1;
        }
        // Also ends the loop after a failed read, once the message is written and the status set.
        if (result != LineSource::Result::LINE) break;
        ++line_number;
        // The mark must go before Execute sees the line, or it would become part of the first word
        // and make the command unknown. compare copes with a line shorter than the mark.
        if (line_number == 1 && line.compare(0, byte_order_mark.size(), byte_order_mark) == 0) {
            line.erase(0, byte_order_mark.size());
        }
        if (!Execute(line, line_number)) status = 1;
    }
    if (prompt && !quit_) {
        out_ << '\n';  // leave the terminal on a fresh line after end of input
        out_.flush();
    }
    return status;
}

// Wraps the stream for the length of this call, so both overloads share one loop.
int Console::Run(std::istream& in, bool prompt) {
    StreamLines lines(in);
    return Run(lines, prompt);
}

}  // namespace standin
