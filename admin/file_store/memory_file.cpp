/*
 * Serves reads from a borrowed string through one position that Read and Seek share.
 */
#include "admin/file_store/memory_file.h"

#include <string.h>

namespace admin {

int MemoryFileClass::Read(void* buffer, int size) {
    if (size <= 0 || position_ >= bytes_.size()) return 0;
    size_t count = bytes_.size() - position_;
    // With 10 bytes held and the position at 8, a Read of 4 copies 2, and the next one returns 0.
    if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
    memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<int>(count);
}

int MemoryFileClass::Seek(int offset, int origin) {
    long long base = 0;
    if (origin == ORIGIN_CURRENT) base = static_cast<long long>(position_);
    if (origin == ORIGIN_END) base = static_cast<long long>(bytes_.size());
    const long long target = base + offset;
    // A refused seek leaves the position as it was; a target past the end is accepted, and Read
    // then returns 0.
    if (target < 0) return -1;
    position_ = static_cast<size_t>(target);
    return static_cast<int>(target);
}

}  // namespace admin
