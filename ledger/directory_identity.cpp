/*
 * Converts a 16-byte identity to and from hex text, draws new ones, and keeps one in a small file.
 * Establish_Directory_Identity ties this together: it reads first, and only for a missing file,
 * with the caller's consent, makes an identity and writes it. Reading separates a missing file
 * from an unreadable or malformed one, because only the first may lead to a new identity. Error
 * codes come from the disk's last error, so each is picked up before a later call can change it.
 */
#include "ledger/directory_identity.h"

#include <string.h>

#include "file/random_bytes.h"
#include "file/stream_file.h"
#include "file/win32.h"
#include "host/string_class.h"
#include "ledger/bank_names.h"
#include "ledger/ledger_disk.h"

namespace {

// The longest file that could still be one identity line: 32 digits and
// "\r\n". A larger file is read no further than this and is malformed.
const int IDENTITY_FILE_MOST = 34;

// Gives 0 to 15, or -1 for a character that is no hex digit; 'b' and 'B' both give 11.
int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Is_Missing_Error(unsigned int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

DirectoryIdentityClass::DirectoryIdentityClass() { memset(Bytes, 0, sizeof Bytes); }

bool DirectoryIdentityClass::Is_Set() const {
    for (size_t i = 0; i < DIRECTORY_IDENTITY_SIZE; ++i) {
        if (Bytes[i] != 0) return true;
    }
    return false;
}

bool DirectoryIdentityClass::Equals(const DirectoryIdentityClass& other) const {
    return memcmp(Bytes, other.Bytes, sizeof Bytes) == 0;
}

void DirectoryIdentityClass::Text(char* text) const {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < DIRECTORY_IDENTITY_SIZE; ++i) {
        // The high half of the byte goes first, so 0x3f becomes "3f", the order Parse_Text
        // expects.
        text[2 * i] = digits[Bytes[i] >> 4];
        text[2 * i + 1] = digits[Bytes[i] & 15];
    }
    text[2 * DIRECTORY_IDENTITY_SIZE] = '\0';
}

void DirectoryIdentityClass::Short_Text(char* text) const {
    char whole[DIRECTORY_IDENTITY_TEXT];
    Text(whole);
    memcpy(text, whole, DIRECTORY_IDENTITY_SHORT_TEXT - 1);
    text[DIRECTORY_IDENTITY_SHORT_TEXT - 1] = '\0';
}

bool DirectoryIdentityClass::Parse_Text(const char* text, size_t length) {
    if (length != 2 * DIRECTORY_IDENTITY_SIZE) return false;
    // Digits are gathered here and copied to Bytes only at the end, so a bad last digit cannot
    // leave half an identity behind.
    unsigned char parsed[DIRECTORY_IDENTITY_SIZE];
    bool any = false;
    for (size_t i = 0; i < DIRECTORY_IDENTITY_SIZE; ++i) {
        const int high = Hex_Value(text[2 * i]);
        const int low = Hex_Value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // For "a7" this is 10 << 4 | 7, which is 167.
        parsed[i] = static_cast<unsigned char>(high << 4 | low);
        any = any || parsed[i] != 0;
    }
    if (!any) return false;
    memcpy(Bytes, parsed, sizeof Bytes);
    return true;
}

bool DirectoryIdentityClass::Make() {
    unsigned char made[DIRECTORY_IDENTITY_SIZE];
    // All zero stands for none; 2^-128 odds, but never hand it out.
    do {
        // A failing random source ends the loop with Bytes as they were.
        if (!Fill_Random_Bytes(made, sizeof made)) return false;
        DirectoryIdentityClass candidate;
        memcpy(candidate.Bytes, made, sizeof made);
        if (candidate.Is_Set()) break;
    } while (true);
    memcpy(Bytes, made, sizeof Bytes);
    return true;
}

DirectoryIdentityState Read_Directory_Identity(LedgerDiskClass& disk, const char* path,
                                               DirectoryIdentityClass* identity,
                                               unsigned int* error) {
    *error = 0;
    StreamFileClass* file = disk.New_File();
    if (file == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return IDENTITY_UNREADABLE;
    }
    disk.Clear_Error();
    if (file->Open_Named(path, RIGHTS_READ) == 0) {
        // Taken before the delete, which may change the last error.
        const unsigned int code = disk.Last_Error();
        delete file;
        if (Is_Missing_Error(code)) return IDENTITY_MISSING;
        *error = code;
        return IDENTITY_UNREADABLE;
    }
    // One byte more than the longest valid file. A longer file fills all 35 bytes; at most two are
    // stripped as the line end, and the 33 or more left fail Parse_Text's length test.
    char bytes[IDENTITY_FILE_MOST + 1];
    const int length = Read_Up_To(*file, bytes, static_cast<int>(sizeof bytes));
    // A read that failed is told from the end by the size the file has.
    const int size = file->Size();
    const unsigned int read_error = disk.Last_Error();
    delete file;
    // Below 35 bytes the count must equal the file's size. If 20 bytes arrive from a file of 33,
    // the file is unreadable, not malformed.
    if (size < 0 || (length < static_cast<int>(sizeof bytes) && length != size)) {
        *error = read_error != 0 ? read_error : ERROR_GEN_FAILURE;
        return IDENTITY_UNREADABLE;
    }
    int end = length;
    // The line feed is required: 32 good digits without one are malformed, and so is an empty
    // file.
    if (end > 0 && bytes[end - 1] == '\n') {
        --end;
        if (end > 0 && bytes[end - 1] == '\r') --end;
    } else {
        return IDENTITY_MALFORMED;
    }
    if (!identity->Parse_Text(bytes, static_cast<size_t>(end))) return IDENTITY_MALFORMED;
    return IDENTITY_FOUND;
}

bool Write_Directory_Identity(LedgerDiskClass& disk, const char* path,
                              const DirectoryIdentityClass& identity, unsigned int* error) {
    *error = 0;
    StringClass temporary;
    temporary = path;
    temporary.Append(BANK_IDENTITY_TEMPORARY_SUFFIX,
                     static_cast<int>(sizeof BANK_IDENTITY_TEMPORARY_SUFFIX - 1));
    char line[DIRECTORY_IDENTITY_TEXT + 1];
    identity.Text(line);
    // Text left its NUL at index 32. The line feed takes that place and the NUL moves to 33, so
    // the 33 bytes written are the digits and the line feed.
    line[DIRECTORY_IDENTITY_TEXT - 1] = '\n';
    line[DIRECTORY_IDENTITY_TEXT] = '\0';
    const int line_length = static_cast<int>(DIRECTORY_IDENTITY_TEXT);

    StreamFileClass* file = disk.New_File();
    if (file == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    disk.Clear_Error();
    // The steps stop at the first failure, so the replacement below happens only after a full
    // write and a successful flush.
    bool written = file->Open_Named(temporary.Peek_Buffer(), RIGHTS_WRITE) != 0 &&
                   file->Write(line, line_length) == line_length && disk.Flush(*file);
    // Taken before Close, which may set another code.
    if (!written) *error = disk.Last_Error();
    file->Close();
    // Replace_File wants a closed replacement, hence the Close ahead of it.
    if (written && !disk.Replace_File(temporary.Peek_Buffer(), path)) {
        *error = disk.Last_Error();
        written = false;
    }
    if (!written) {
        // Whatever reached the disk of the temporary file goes again.
        file->Set_Name(temporary.Peek_Buffer());
        file->Delete();
        // A short write may name no code. A code other than 0 keeps this apart from a failed
        // random source, which Establish_Directory_Identity reports as 0.
        if (*error == 0) *error = ERROR_GEN_FAILURE;
    }
    delete file;
    return written;
}

DirectoryIdentityState Establish_Directory_Identity(LedgerDiskClass& disk, const char* path,
                                                    bool may_make,
                                                    DirectoryIdentityClass* identity, bool* made,
                                                    unsigned int* error) {
    *made = false;
    const DirectoryIdentityState state = Read_Directory_Identity(disk, path, identity, error);
    // A file that exists but is unreadable or malformed is returned as such and never replaced by
    // a new identity.
    if (state != IDENTITY_MISSING || !may_make) return state;
    DirectoryIdentityClass fresh;
    if (!fresh.Make()) {
        *error = 0;
        return IDENTITY_UNREADABLE;
    }
    // The caller's identity is set only once the file is in place, so a failed write does not hand
    // out an identity the directory lacks.
    if (!Write_Directory_Identity(disk, path, fresh, error)) return IDENTITY_UNREADABLE;
    *identity = fresh;
    *made = true;
    return IDENTITY_FOUND;
}
