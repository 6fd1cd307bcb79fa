// The host's owned text type, on its own malloc storage so that it works the
// same whichever module allocates or releases a text.
#include "host/string_class.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Copies count bytes of text into a fresh terminated block; null when no
// memory can be had.
char* Copy_Text(const char* text, size_t count) {
    char* block = static_cast<char*>(malloc(count + 1));
    if (block == nullptr) return nullptr;
    memcpy(block, text, count);
    block[count] = '\0';
    return block;
}

// Handed out for an empty text whose storage could not be had: a writable,
// terminated byte, set back to empty on every use.
char Empty_Fallback[1];

}  // namespace

StringClass::StringClass() : Buffer(nullptr) {}

StringClass::StringClass(const char* text) : Buffer(nullptr) { *this = text; }

StringClass::StringClass(const StringClass& other) : Buffer(nullptr) { *this = other; }

StringClass::~StringClass() { Free(); }

StringClass& StringClass::operator=(const StringClass& other) {
    if (this != &other) *this = other.Buffer;
    return *this;
}

StringClass& StringClass::operator=(const char* text) {
    // Copy before releasing: the text may be this string's own buffer.
    char* copy = nullptr;
    if (text != nullptr && *text != '\0') copy = Copy_Text(text, strlen(text));
    free(Buffer);
    Buffer = copy;
    return *this;
}

int StringClass::Format(const char* format, ...) {
    if (format == nullptr) {
        Free();
        return -1;
    }
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* block = nullptr;
    if (length >= 0) {
        block = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        // Formats into fresh storage first: an argument may be this string.
        if (block != nullptr &&
            vsnprintf(block, static_cast<size_t>(length) + 1, format, args) != length) {
            free(block);
            block = nullptr;
        }
    }
    va_end(args);
    free(Buffer);
    Buffer = block;
    return block == nullptr ? -1 : length;
}

void StringClass::Append(const char* text, int count) {
    if (text == nullptr || count <= 0) return;
    const size_t add = strnlen(text, static_cast<size_t>(count));
    if (add == 0) return;
    const size_t have = Buffer == nullptr ? 0 : strlen(Buffer);
    char* block = static_cast<char*>(malloc(have + add + 1));
    if (block == nullptr) return;
    if (have > 0) memcpy(block, Buffer, have);
    memcpy(block + have, text, add);
    block[have + add] = '\0';
    free(Buffer);
    Buffer = block;
}

int StringClass::Get_Length() const {
    return Buffer == nullptr ? 0 : static_cast<int>(strlen(Buffer));
}

bool StringClass::Is_Empty() const { return Buffer == nullptr || Buffer[0] == '\0'; }

char* StringClass::Peek_Buffer() {
    if (Buffer == nullptr) Buffer = Copy_Text("", 0);
    if (Buffer == nullptr) {
        Empty_Fallback[0] = '\0';
        return Empty_Fallback;
    }
    return Buffer;
}

const char* StringClass::Peek_Buffer() const { return Buffer == nullptr ? "" : Buffer; }

void StringClass::Free() {
    free(Buffer);
    Buffer = nullptr;
}
