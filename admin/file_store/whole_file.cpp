/*
 * Reads a file into a string in two ways, and turns a failed step into a text naming the step,
 * path and code. Read_Whole_File appends block by block through the file object and checks the
 * total against the size; Read_Shared_File leaves the reading to the journal's reader and copies
 * its buffer. In both, a missing file can be a success that *present tells apart.
 */
#include "admin/file_store/whole_file.h"

#include <vector>

#include "admin/output/progress_line.h"
#include "file/disk_file.h"
#include "file/file_error_text.h"
#include "file/win32.h"
#include "host/memory.h"
#include "journal/journal_disk_file.h"

namespace admin {

namespace {

bool Fail(FileStepType step, const std::string& path, unsigned int code, std::string* error) {
    StringClass text;
    Format_File_Error(&text, step, path.c_str(), code);
    *error = text.Peek_Buffer();
    return false;
}

}  // namespace

bool Read_Whole_File(const std::string& path, std::string* bytes, bool* present,
                     ProgressLine* progress, std::string* error) {
    if (present != nullptr) *present = false;
    DiskFileClass file;
    if (!file.Open_Named(path.c_str(), RIGHTS_READ)) {
        // Taken before any other call can replace the thread's last error.
        const DWORD code = GetLastError();
        if (present != nullptr && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
            return true;
        }
        return Fail(FILE_STEP_OPEN, path, code, error);
    }
    if (present != nullptr) *present = true;
    const int size = file.Size();
    if (size > 0) bytes->reserve(bytes->size() + static_cast<size_t>(size));
    // *bytes may already hold text, so progress and the size check count from here.
    const size_t start = bytes->size();
    std::vector<char> block(1 << 20);
    for (;;) {
        const int count = file.Read(block.data(), static_cast<int>(block.size()));
        if (count <= 0) break;
        bytes->append(block.data(), static_cast<size_t>(count));
        if (progress != nullptr) progress->Advance(bytes->size() - start);
    }
    // The loop ends alike on a failed read and at the end, so only the total tells a short read.
    // *bytes then keeps the part read.
    if (size < 0 || static_cast<long long>(bytes->size() - start) != size) {
        return Fail(FILE_STEP_READ, path, GetLastError(), error);
    }
    return true;
}

bool Read_Shared_File(const std::string& path, std::string* bytes, bool* present,
                      std::string* error) {
    *present = false;
    unsigned char* raw = nullptr;
    size_t size = 0;
    unsigned int code = 0;
    const JournalFileRead read = JournalDiskFileClass::Read_Whole(path.c_str(), &raw, &size, &code);
    if (read == JOURNAL_FILE_MISSING) return true;
    if (read == JOURNAL_FILE_UNREADABLE) return Fail(FILE_STEP_READ, path, code, error);
    *present = true;
    bytes->assign(reinterpret_cast<const char*>(raw), size);
    // The reader's buffer is the caller's to free, once copied.
    Mem_Free(raw);
    return true;
}

}  // namespace admin
