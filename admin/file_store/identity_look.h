// The data directory's identity as a server starting there would find it,
// looked up without making or changing anything (a missing identity file is
// only reported, never created): for check and history to show, and for
// the views to judge the journal by, as the bank does.
#pragma once

#include <string>

#include "ledger/directory_identity.h"

namespace admin {

struct IdentityLook {
    DirectoryIdentityState state = IDENTITY_MISSING;
    DirectoryIdentityClass identity;  // set when state is IDENTITY_FOUND
    // The journal begins with a header of the format that names the
    // directory: a server would not make a new identity over a missing one.
    bool journal_names_one = false;
    // Why a server there would not be available for its identity ("" when
    // it would be): the file unreadable or malformed, or missing while the
    // journal names one.
    std::string problem;

    // The identity's bytes for the journal's reader; null without one.
    const unsigned char* Bytes() const {
        return state == IDENTITY_FOUND ? identity.Bytes : nullptr;
    }
    // The identity in 32 hex digits, or what stands in its place, for people.
    std::string Text() const;
};

// directory ends in its separator.
IdentityLook Look_At_Identity(const std::string& directory);

}  // namespace admin
