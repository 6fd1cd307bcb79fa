/*
 * Cuts the text in place, so fields point into the caller's buffer: "a\t\tb" gives "a", then "b",
 * then null.
 */
#include "ledger/field_splitter.h"

#include <string.h>

char* Next_Field(char*& position) {
    if (position == nullptr) return nullptr;
    while (*position == '\t') *position++ = '\0';
    if (*position == '\0') return nullptr;
    char* field = position;
    position = strchr(position, '\t');
    if (position == nullptr) {
        position = field + strlen(field);
    } else {
        *position++ = '\0';
    }
    return field;
}
