/*
 * Works out which identity a data directory has and whether a server there would be kept from
 * being available. Look_At_Identity reads the identity file first, then the head of the journal,
 * and only then words the problem, since a missing identity counts as a problem only when the
 * journal names one. Text turns the same result into a short phrase for display and reads no file
 * itself.
 */
#include "admin/file_store/identity_look.h"

#include "admin/file_store/read_only_disk.h"
#include "admin/output/display_text.h"
#include "file/disk_file.h"
#include "file/file_error_text.h"
#include "journal/journal_format.h"
#include "ledger/bank_names.h"

namespace admin {

// Returns a string in every state, so callers can print it without testing state first.
std::string IdentityLook::Text() const {
    switch (state) {
        case IDENTITY_FOUND: {
            char text[DIRECTORY_IDENTITY_TEXT];
            identity.Text(text);
            return text;
        }
        case IDENTITY_MISSING:
            return journal_names_one ? "missing (the journal names one)"
                                     : "none yet: a server makes one at its start";
        case IDENTITY_UNREADABLE:
            return "cannot be read";
        case IDENTITY_MALFORMED:
            return "malformed";
    }
    return "";
}

IdentityLook Look_At_Identity(const std::string& directory) {
    IdentityLook look;
    const std::string path = directory + BANK_IDENTITY_FILE;
    // No progress line is given, so the read reports to nobody.
    ReadOnlyDiskClass disk(nullptr);
    unsigned int error = 0;
    look.state = Read_Directory_Identity(disk, path.c_str(), &look.identity, &error);
    {
        DiskFileClass journal;
        unsigned char head[JOURNAL_IDENTITY_PROBE];
        int length = 0;
        // If the journal does not open, length stays 0 and none of the unfilled head is offered to
        // the check.
        if (journal.Open_Named((directory + BANK_JOURNAL_FILE).c_str(), RIGHTS_READ)) {
            length = Read_Up_To(journal, head, static_cast<int>(sizeof head));
        }
        look.journal_names_one = Journal_Starts_With_Identity(head, static_cast<size_t>(length));
    }
    const std::string shown = "\"" + Escaped(path) + "\"";
    switch (look.state) {
        case IDENTITY_FOUND:
            break;
        // A missing file with no identity in the journal leaves problem empty, because a server
        // makes one at its start.
        case IDENTITY_MISSING:
            if (look.journal_names_one) {
                look.problem = shown +
                               " is missing, but the journal was written under an identity: a "
                               "server makes no new one over a lost one and is not available; "
                               "put the directory's own mirt_bank.id back, or give it a new one "
                               "with bank-admin new-identity";
            }
            break;
        case IDENTITY_UNREADABLE: {
            StringClass text;
            // The error code filled in by the identity read is used here only; the other states
            // are described without it.
            Format_File_Error(&text, FILE_STEP_READ, path.c_str(), error);
            look.problem = std::string(text.Peek_Buffer()) +
                           " (the data directory's identity): a server is not available";
            break;
        }
        case IDENTITY_MALFORMED:
            look.problem = shown +
                           " is not one identity line (32 hex digits and a line end): a server "
                           "is not available";
            break;
    }
    return look;
}

}  // namespace admin
