/*
 * Keeps an append-only text file of transactions and works out from it which are still open. The
 * append functions build one whole line each and pass it to Append_Flushed, where a line counts as
 * written only once it is flushed. Key and name are escaped on the way out, and
 * Read_Open_Unsettled undoes that after splitting at tabs. It loads the whole file, gathers the
 * settled ids, hands out the entries none of them closes, and last the settling lines.
 */
#include "postgresql/unsettled_file.h"

#include <stdio.h>
#include <string.h>

#include "file/disk_file.h"

namespace {
bool Append_Flushed(const char* path, const char* text, int length);
}

void Escape_Unsettled_Field(const char* field, char* out) {
    static const char digits[] = "0123456789abcdef";
    // Read as unsigned: in a signed char 0xe9 would be negative, pass for a byte below 32 and be
    // escaped.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(field); *p != 0; ++p) {
        unsigned char c = *p;
        // The backslash needs an escape of its own, or a name holding a backslash and a t would
        // read back as a tab.
        if (c == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else if (c == '\t') {
            *out++ = '\\';
            *out++ = 't';
        } else if (c == '\n') {
            *out++ = '\\';
            *out++ = 'n';
        } else if (c == '\r') {
            *out++ = '\\';
            *out++ = 'r';
        } else if (c < 32 || c == 127) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = digits[c >> 4];
            *out++ = digits[c & 15];
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    *out = '\0';
}

bool Append_Unsettled_Line(const char* path, const char* id, time_t when, const char* key,
                           const char* name, int64_t amount) {
    char stamp[32];
    struct tm* utc = gmtime(&when);
    // A time that cannot be converted gets a stamp of zeros, so that the transaction is still
    // written down; Read_Open_Unsettled does not look at this field.
    if (utc == nullptr || strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", utc) == 0)
        strcpy(stamp, "0000-00-00T00:00:00Z");
    // The magnitude as unsigned, so that the most negative amount has one.
    uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : amount;
    char number[24];
    snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(magnitude));
    const char* direction = amount < 0 ? "withdrawal" : "deposit";

    // Escaping turns one byte into four at worst (0x1b into \x1b), hence 4 times key and name. The
    // 8 covers the five tabs and the line feed, with two bytes to spare.
    size_t size = strlen(id) + strlen(stamp) + 4 * strlen(key) + 4 * strlen(name) + strlen(number) +
                  strlen(direction) + 8;
    char* line = new char[size];
    char* end = line;
    strcpy(end, id);
    end += strlen(end);
    *end++ = '\t';
    strcpy(end, stamp);
    end += strlen(end);
    *end++ = '\t';
    Escape_Unsettled_Field(key, end);
    end += strlen(end);
    *end++ = '\t';
    Escape_Unsettled_Field(name, end);
    end += strlen(end);
    *end++ = '\t';
    strcpy(end, number);
    end += strlen(end);
    *end++ = '\t';
    strcpy(end, direction);
    end += strlen(end);
    *end++ = '\n';
    // The line feed has overwritten the last NUL, so the line goes on by its length and not as a C
    // string.
    int length = static_cast<int>(end - line);

    bool written = Append_Flushed(path, line, length);
    delete[] line;
    return written;
}

namespace {

// Appends length bytes of text to the file at path and flushes them.
bool Append_Flushed(const char* path, const char* text, int length) {
    bool written = false;
    DiskFileClass file;
    file.Set_Name(path);
    if (file.Open(RIGHTS_READ_WRITE) != 0 && file.Seek(0, ORIGIN_END) >= 0) {
        // A short write is a failure even though part of the line may have reached the file.
        written = file.Write(text, length) == length && file.Flush();
    }
    file.Close();
    return written;
}

// Capitals give -1, as the writers use lower case only. So does NUL, which keeps
// Unescape_Unsettled_Field from reading past the end of a field cut off inside an escape.
int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Is_Id(const char* text) {
    int count = 0;
    for (; *text != '\0'; ++text, ++count)
        if (Hex_Value(*text) < 0) return false;
    return count == 32;
}

// Splits line at tabs into at most most fields, in place; the field count.
int Split_Fields(char* line, char** fields, int most) {
    int count = 0;
    fields[count++] = line;
    for (char* c = line; *c != '\0'; ++c) {
        if (*c != '\t') continue;
        // One field too many gives most + 1, so that a line of seven fields is not taken for an
        // entry of six.
        if (count == most) return most + 1;
        *c = '\0';
        fields[count++] = c + 1;
    }
    return count;
}

// The amount text of an entry: digits alone, within int64_t.
bool Read_Magnitude(const char* text, int64_t* value) {
    if (*text == '\0') return false;
    uint64_t total = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        // Tested before multiplying, so total cannot overflow: after 922337203685477580 a 7 still
        // fits, while an 8 lowers the limit to 922337203685477579 and is refused.
        if (total > (UINT64_C(9223372036854775807) - digit) / 10) return false;
        total = total * 10 + digit;
    }
    *value = static_cast<int64_t>(total);
    return true;
}

}  // namespace

bool Append_Settled_Line(const char* path, const char* id, bool recorded) {
    char line[96];
    int length = snprintf(line, sizeof(line), "settled\t%s\t%s\n", id,
                          recorded ? "recorded" : "not recorded");
    // snprintf answers the length the whole line needs, so an id too long for the buffer is
    // refused here and no cut line is written. With 32 digits the longest line takes 54 bytes.
    if (length <= 0 || length >= static_cast<int>(sizeof(line))) return false;
    return Append_Flushed(path, line, length);
}

bool Append_Settling_Line(const char* path, const char* id, const char* token) {
    char line[96];
    int length = snprintf(line, sizeof(line), "settling\t%s\t%s\n", id, token);
    // With an id and a token of 32 digits each the line takes 75 bytes.
    if (length <= 0 || length >= static_cast<int>(sizeof(line))) return false;
    return Append_Flushed(path, line, length);
}

// Works in place because an escape is longer than the byte it stands for, so out never overtakes
// in. After false the field may be partly rewritten.
bool Unescape_Unsettled_Field(char* field) {
    char* out = field;
    for (const char* in = field; *in != '\0'; ++in) {
        if (*in != '\\') {
            *out++ = *in;
            continue;
        }
        // A backslash at the very end leaves in on the NUL, which matches no escape below and
        // gives false.
        ++in;
        if (*in == '\\') {
            *out++ = '\\';
        } else if (*in == 't') {
            *out++ = '\t';
        } else if (*in == 'n') {
            *out++ = '\n';
        } else if (*in == 'r') {
            *out++ = '\r';
        } else if (*in == 'x' && Hex_Value(in[1]) >= 0 && Hex_Value(in[2]) >= 0) {
            // For \x1b this is 1 * 16 + 11 = 27.
            int value = Hex_Value(in[1]) * 16 + Hex_Value(in[2]);
            // A zero byte would end the field early and lose what follows it.
            if (value == 0) return false;
            *out++ = static_cast<char>(value);
            in += 2;
        } else {
            return false;
        }
    }
    *out = '\0';
    return true;
}

// The strings given to entry and token lie in buffers freed before the return, so a callback must
// copy what it keeps. The file is closed before the first call; lines appended by a callback are
// not seen in this reading.
bool Read_Open_Unsettled(const char* path, UnsettledEntryFunction entry, void* context,
                         int* unreadable, UnsettledTokenFunction token) {
    *unreadable = 0;
    DiskFileClass file;
    file.Set_Name(path);
    if (!file.Is_Available()) return true;
    if (file.Open(RIGHTS_READ) == 0) return false;
    int size = file.Size();
    if (size < 0) {
        file.Close();
        return false;
    }
    char* text = new char[size + 1];
    bool read = file.Read(text, size) == size;
    file.Close();
    if (!read) {
        delete[] text;
        return false;
    }
    // The NUL ends the last line when the file does not end in a line feed, and stops the loops
    // below.
    text[size] = '\0';

    // Two passes: the settled ids first, so that an entry is open only when
    // no settled line names it, wherever that line stands.
    enum { MOST_FIELDS = 6 };
    // A line that passes the first pass takes at least 41 bytes (8 for the word and its tab, 32
    // for the id, one tab), so the array cannot run full: 420 bytes hold at most 10 such lines and
    // get 11 slots.
    const int settled_most = size / 40 + 1;
    char** settled = new char*[settled_most];
    int settled_count = 0;
    // Splitting writes NULs into the buffer, so the first pass cuts a copy. The settled ids point
    // into that copy, which must therefore outlive the second pass.
    char* copy = new char[size + 1];
    memcpy(copy, text, static_cast<size_t>(size) + 1);
    char* pristine = nullptr;
    if (token != nullptr) {
        pristine = new char[size + 1];
        memcpy(pristine, text, static_cast<size_t>(size) + 1);
    }
    for (char* line = copy; line != nullptr && *line != '\0';) {
        char* end = strchr(line, '\n');
        if (end != nullptr) *end = '\0';
        char* fields[MOST_FIELDS];
        int count = Split_Fields(line, fields, MOST_FIELDS);
        // The outcome is not checked here: a settled line with another word there still closes its
        // id, and the second pass counts it as unreadable.
        if (count == 3 && strcmp(fields[0], "settled") == 0 && Is_Id(fields[1]) &&
            settled_count < settled_most)
            settled[settled_count++] = fields[1];
        line = end != nullptr ? end + 1 : nullptr;
    }
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* end = strchr(line, '\n');
        if (end != nullptr) *end = '\0';
        char* fields[MOST_FIELDS];
        int count = Split_Fields(line, fields, MOST_FIELDS);
        int64_t magnitude = 0;
        if (count == 3 && strcmp(fields[0], "settled") == 0 && Is_Id(fields[1]) &&
            (strcmp(fields[2], "recorded") == 0 || strcmp(fields[2], "not recorded") == 0)) {
            // A settled line: counted in the first pass.
        } else if (count == 3 && strcmp(fields[0], "settling") == 0 && Is_Id(fields[1]) &&
                   Is_Id(fields[2])) {
            // A settling line: handed out after every entry, below.
        } else if (count == MOST_FIELDS && Is_Id(fields[0]) &&
                   Read_Magnitude(fields[4], &magnitude) &&
                   (strcmp(fields[5], "deposit") == 0 || strcmp(fields[5], "withdrawal") == 0) &&
                   Unescape_Unsettled_Field(fields[2]) && Unescape_Unsettled_Field(fields[3])) {
            // Comparing text is enough, since Is_Id lets only lower-case digits through. An open
            // id that stands on two entry lines is handed out twice.
            bool open = true;
            for (int i = 0; i < settled_count && open; ++i)
                if (strcmp(settled[i], fields[0]) == 0) open = false;
            // Read_Magnitude keeps magnitude within int64_t, so its negative fits too.
            if (open)
                entry(context, fields[0], fields[2], fields[3],
                      strcmp(fields[5], "withdrawal") == 0 ? -magnitude : magnitude);
        } else if (*line != '\0') {
            // Blank lines do not get here. An entry with a bad amount, direction or escape does,
            // and is not handed out.
            ++*unreadable;
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    if (token != nullptr) {
        // Both passes cut their buffers into fields: the text as read again.
        for (char* line = pristine; line != nullptr && *line != '\0';) {
            char* end = strchr(line, '\n');
            if (end != nullptr) *end = '\0';
            char* fields[MOST_FIELDS];
            int count = Split_Fields(line, fields, MOST_FIELDS);
            if (count == 3 && strcmp(fields[0], "settling") == 0 && Is_Id(fields[1]) &&
                Is_Id(fields[2]))
                token(context, fields[1], fields[2]);
            line = end != nullptr ? end + 1 : nullptr;
        }
    }
    // Still null when no token function was given, and delete[] of null does nothing.
    delete[] pristine;
    delete[] settled;
    delete[] copy;
    delete[] text;
    return true;
}
