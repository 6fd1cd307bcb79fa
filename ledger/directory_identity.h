// The data directory's identity: 128 random bits made once for a directory
// and kept in "mirt_bank.id" inside it, so that the directory, not the way
// its path happens to be typed, names the server. It moves with the
// directory to another path or machine; a copy of a directory shares it
// until the operator gives the copy one of its own.
//
// The file holds one line: the identity as 32 lower-case hex digits, then a
// line feed (a carriage return before it, as an editor on Windows may leave,
// is accepted on reading). Anything else is malformed.
#pragma once

#include <stddef.h>

class LedgerDiskClass;

const size_t DIRECTORY_IDENTITY_SIZE = 16;
// The identity as text: 32 hex digits and a NUL.
const size_t DIRECTORY_IDENTITY_TEXT = 2 * DIRECTORY_IDENTITY_SIZE + 1;
// Its short form for people (the first 8 digits) and a NUL.
const size_t DIRECTORY_IDENTITY_SHORT_TEXT = 9;

class DirectoryIdentityClass {
public:
    // No identity: all bytes zero, which Make never gives.
    DirectoryIdentityClass();

    bool Is_Set() const;
    bool Equals(const DirectoryIdentityClass& other) const;
    // 32 lower-case hex digits into text (DIRECTORY_IDENTITY_TEXT bytes).
    void Text(char* text) const;
    // The first 8 of them into text (DIRECTORY_IDENTITY_SHORT_TEXT bytes).
    void Short_Text(char* text) const;
    // Reads 32 hex digits (either case) and nothing else; false, the
    // identity untouched, otherwise or when they are all zero.
    bool Parse_Text(const char* text, size_t length);
    // A fresh identity from the system's random source; false when it fails.
    bool Make();

    unsigned char Bytes[DIRECTORY_IDENTITY_SIZE];
};

enum DirectoryIdentityState {
    IDENTITY_FOUND,       // read and well formed
    IDENTITY_MISSING,     // no file by that name
    IDENTITY_UNREADABLE,  // there, but it could not be opened or read
    IDENTITY_MALFORMED    // read, but not one identity line
};

// Reads the identity file at path (the directory's BANK_IDENTITY_FILE) into
// *identity. *error gets the disk's error code for IDENTITY_UNREADABLE (0
// otherwise).
DirectoryIdentityState Read_Directory_Identity(LedgerDiskClass& disk, const char* path,
                                               DirectoryIdentityClass* identity,
                                               unsigned int* error);

// Writes identity as the file at path, through a temporary file beside it
// that is flushed and then put in place in one step (which flushes the
// folder), so the file is never seen half written. False when any step fails
// (*error: the disk's code); no temporary file is left then.
bool Write_Directory_Identity(LedgerDiskClass& disk, const char* path,
                              const DirectoryIdentityClass& identity, unsigned int* error);

// What a bank does at its start: reads the identity at path; when there is
// none and may_make (the caller has found nothing in the directory that an
// identity made earlier would have named), makes one and writes it, *made
// then true. IDENTITY_FOUND when the directory has an identity afterwards;
// IDENTITY_MISSING when there is none and may_make is false (never a new
// identity over a lost one); IDENTITY_UNREADABLE also when making or writing
// one failed (*error: the code, 0 for the random source).
DirectoryIdentityState Establish_Directory_Identity(LedgerDiskClass& disk, const char* path,
                                                    bool may_make,
                                                    DirectoryIdentityClass* identity, bool* made,
                                                    unsigned int* error);
