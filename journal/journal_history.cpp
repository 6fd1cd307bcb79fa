/*
 * Walks a journal's frames from the start and appends one text line per change record to the
 * history file at path: time, sequence, key, name and balance, separated by tabs. The walk ends at
 * the first frame that is not good or whose fields do not add up, and the lines before it still
 * count as success. Lines pass through a memory block to the file, and one flag, cleared by the
 * first failed write, stops both the gathering and the walk.
 */
#include "journal/journal_history.h"

#include <stdint.h>
#include <string.h>

#include "file/console_text.h"
#include "file/disk_file.h"
#include "host/memory.h"
#include "host/string_class.h"
#include "journal/journal_format.h"

namespace {

// The change record's fields, out of a good frame's body.
bool Read_Change(const JournalFrameClass& frame, uint64_t* sequence, int64_t* balance,
                 const char** key, size_t* key_length, const char** name, size_t* name_length) {
    // Key and name are returned as pointers into the frame's body with no NUL behind them, so
    // their lengths must go along and the journal bytes must stay in place.
    const unsigned char* body = frame.Body;
    const size_t length = frame.Body_Length;
    if (length < JOURNAL_CHANGE_FIXED_BODY) return false;
    *sequence = Journal_Get_64(body);
    *balance = static_cast<int64_t>(Journal_Get_64(body + 8));
    *key_length = Journal_Get_16(body + 16);
    // Makes sure the name's length field lies inside the body before it is read. With a body of 28
    // and a key of 3, 18 + 3 + 2 = 23 fits.
    if (18 + *key_length + 2 > length) return false;
    *key = reinterpret_cast<const char*>(body + 18);
    *name_length = Journal_Get_16(body + 18 + *key_length);
    // The fields must fill the body exactly: 20 + 3 + 5 = 28 passes, and one byte more or less is
    // refused.
    if (20 + *key_length + *name_length != length) return false;
    *name = reinterpret_cast<const char*>(body + 20 + *key_length);
    return true;
}

// Appends value in decimal, without relying on the C library's 64-bit
// printf formats, which not every Windows runtime has.
void Append_Decimal(StringClass* line, uint64_t value, bool negative) {
    // The largest 64-bit value has 20 digits, so with a sign 21 places are used at most.
    char digits[24];
    int at = static_cast<int>(sizeof(digits));
    // Digits come out last first, so the array is filled from its end; testing after the first
    // round makes 0 print as "0".
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) digits[--at] = '-';
    line->Append(digits + at, static_cast<int>(sizeof(digits)) - at);
}

}  // namespace

bool Append_Journal_History(const unsigned char* bytes, size_t size, const char* path,
                            const FILETIME& now, bool flush, FileFailureClass* failure) {
    SYSTEMTIME time;
    if (!FileTimeToSystemTime(&now, &time)) {
        failure->Set(FILE_STEP_WRITE, ERROR_INVALID_PARAMETER, path);
        return false;
    }
    StringClass when;
    // Every line of one call carries this same UTC time, the one passed in; change records hold no
    // time of their own.
    when.Format("%04u-%02u-%02uT%02u:%02u:%02uZ", static_cast<unsigned>(time.wYear),
                static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay),
                static_cast<unsigned>(time.wHour), static_cast<unsigned>(time.wMinute),
                static_cast<unsigned>(time.wSecond));
    // Lines are gathered in a block written whenever it fills, so a journal
    // of any length costs one pass and a write per block. The file is only
    // made when there is a line for it.
    const int BLOCK = 64 * 1024;
    char* block = nullptr;
    int used = 0;
    DiskFileClass file;
    bool opened = false;
    bool written = true;
    // Splits text across blocks: with 65530 bytes used, a 20-byte line puts in 6, the full block
    // is written, and 14 start the next. A full block is written only when more text comes, so the
    // last one is always left for the end.
    auto put = [&](const char* text, int length) {
        while (written && length > 0) {
            if (used == BLOCK) {
                written = file.Write(block, used) == used;
                used = 0;
                if (!written) break;
            }
            const int take = length < BLOCK - used ? length : BLOCK - used;
            memcpy(block + used, text, static_cast<size_t>(take));
            used += take;
            text += take;
            length -= take;
        }
    };
    size_t offset = 0;
    JournalFrameClass frame;
    while (written && offset < size &&
           Journal_Parse_Frame(bytes, size, offset, &frame) == JOURNAL_FRAME_GOOD) {
        // Moves on before the type is looked at, so skipping a header or save record cannot loop
        // on the same frame.
        offset += frame.Length;
        if (frame.Type != JOURNAL_TYPE_CHANGE) continue;
        uint64_t sequence = 0;
        int64_t balance = 0;
        const char* key = nullptr;
        const char* name = nullptr;
        size_t key_length = 0;
        size_t name_length = 0;
        if (!Read_Change(frame, &sequence, &balance, &key, &key_length, &name, &name_length)) {
            break;
        }
        if (!opened) {
            // Taken before the file is opened, so running out of memory does not leave a new empty
            // file behind.
            block = static_cast<char*>(Mem_Alloc(BLOCK));
            if (block == nullptr) {
                failure->Set(FILE_STEP_WRITE, ERROR_NOT_ENOUGH_MEMORY, path);
                return false;
            }
            const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                failure->Set(FILE_STEP_OPEN, static_cast<unsigned int>(GetLastError()), path);
                Mem_Free(block);
                return false;
            }
            file.Adopt_Handle(handle, RIGHTS_WRITE);
            opened = true;
            // OPEN_ALWAYS leaves the position at the start, where writing would overwrite older
            // lines. A failed seek clears the flag, so nothing is written and a write failure is
            // reported.
            written = file.Seek(0, ORIGIN_END) >= 0;
        }
        StringClass line(when);
        line.Append("\t", 1);
        Append_Decimal(&line, sequence, false);
        line.Append("\t", 1);
        Append_Escaped(&line, key, static_cast<int>(key_length));
        line.Append("\t", 1);
        Append_Escaped(&line, name, static_cast<int>(name_length));
        line.Append("\t", 1);
        // The magnitude of the most negative balance fits in 64 bits unsigned.
        const uint64_t magnitude =
            balance < 0 ? 0 - static_cast<uint64_t>(balance) : static_cast<uint64_t>(balance);
        // Negating after the cast to unsigned avoids signed overflow: -5 gives magnitude 5 and
        // prints "-5", and the lowest balance gives 9223372036854775808.
        Append_Decimal(&line, magnitude, balance < 0);
        line.Append("\r\n", 2);
        put(line.Peek_Buffer(), line.Get_Length());
    }
    // Without a change record there is no block to free and no file to flush.
    if (!opened) return true;
    // Writes the last, partly filled block, without which the final lines would be lost.
    if (written && used > 0) written = file.Write(block, used) == used;
    Mem_Free(block);
    if (!written) {
        const unsigned int code = static_cast<unsigned int>(GetLastError());
        failure->Set(FILE_STEP_WRITE, code != 0 ? code : ERROR_GEN_FAILURE, path);
        return false;
    }
    if (flush && !file.Flush()) {
        const unsigned int code = static_cast<unsigned int>(GetLastError());
        failure->Set(FILE_STEP_FLUSH, code != 0 ? code : ERROR_GEN_FAILURE, path);
        return false;
    }
    return true;
}
