// The host's owned text type. Always holds a terminated text (empty when
// nothing was assigned); Peek_Buffer never returns null.
#pragma once

#include "host/host_api.h"

class HOST_API StringClass {
public:
    StringClass();
    StringClass(const char* text);  // null gives the empty text
    StringClass(const StringClass& other);
    ~StringClass();

    StringClass& operator=(const StringClass& other);
    StringClass& operator=(const char* text);  // null gives the empty text

    // Replaces the text by the printf-style formatting of the arguments.
    // Returns the new length, or -1 (text left empty) when formatting fails.
    int Format(const char* format, ...) HOST_PRINTF(2, 3);

    // Appends count bytes of text (stopping early at a terminator).
    void Append(const char* text, int count);

    int Get_Length() const;
    bool Is_Empty() const;

    // The text, writable in place (strtrim, Next_Field); never null. Writing
    // a terminator shortens the text.
    char* Peek_Buffer();
    const char* Peek_Buffer() const;
    operator const char*() const { return Peek_Buffer(); }

    // Empties the text and gives its storage back.
    void Free();

private:
    char* Buffer;  // null stands for the empty text
};
