#include "postgresql/unsettled_file.h"

#include <stdio.h>
#include <string.h>

#include "file/disk_file.h"

void Escape_Unsettled_Field(const char* field, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(field); *p != 0; ++p) {
        unsigned char c = *p;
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
    if (utc == nullptr || strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", utc) == 0)
        strcpy(stamp, "0000-00-00T00:00:00Z");
    // The magnitude as unsigned, so that the most negative amount has one.
    uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : amount;
    char number[24];
    snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(magnitude));
    const char* direction = amount < 0 ? "withdrawal" : "deposit";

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
    int length = static_cast<int>(end - line);

    bool written = false;
    DiskFileClass file;
    file.Set_Name(path);
    if (file.Open(0) != 0 && file.Seek(0, 2) >= 0) {
        written = file.Write(line, length) == length && file.Flush();
    }
    file.Close();
    delete[] line;
    return written;
}
