// Directory identities for the database store's tests: a fixed one per
// name, so that two stores of one name are one directory, and the text the
// store writes for it in the server and settler columns.
#pragma once

#include <stdint.h>

#include <string>

#include "ledger/directory_identity.h"

namespace testing_support {

inline DirectoryIdentityClass Identity_Named(const std::string& name) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
    DirectoryIdentityClass identity;
    for (size_t i = 0; i < DIRECTORY_IDENTITY_SIZE; ++i) {
        identity.Bytes[i] = static_cast<unsigned char>(hash >> (8 * (i % 8)));
        if (i == 7) hash = (hash ^ 0x5a) * 1099511628211ULL;
    }
    identity.Bytes[0] |= 1;  // never the unset identity
    return identity;
}

inline std::string Identity_Text_Named(const std::string& name) {
    char text[DIRECTORY_IDENTITY_TEXT];
    Identity_Named(name).Text(text);
    return text;
}

}  // namespace testing_support
