/*
 * Keeps each name as a terminated text with one mark byte ahead of it, which tells the destructor
 * whether to free the bytes or leave them to an arena. The arena cuts names from large blocks by
 * moving a free pointer forward, and frees the blocks only together. Given a null from Place, the
 * three-argument constructor makes a heap copy instead.
 */
#include "ledger/account_name.h"

#include <string.h>

#include <utility>

#include "host/memory.h"

namespace {

// Some 3,000 everyday names a block; a name over a quarter of a block goes
// to the heap, so a block wastes at most that at its end.
const size_t ARENA_BLOCK = 64 * 1024;
const size_t LONGEST_PLACED = ARENA_BLOCK / 4;

}  // namespace

AccountNameClass::AccountNameClass(const char* text) : Text(nullptr) {
    if (text != nullptr && *text != '\0') Copy(text, strlen(text));
}

AccountNameClass::AccountNameClass(char* placed, const char* text, size_t length)
    : Text(placed) {
    if (placed == nullptr && length > 0) Copy(text, length);
}

void AccountNameClass::Copy(const char* text, size_t length) {
    char* block = static_cast<char*>(Mem_Alloc(length + 2));
    if (block == nullptr) return;
    block[0] = ON_HEAP;
    memcpy(block + 1, text, length);
    block[length + 1] = '\0';
    Text = block + 1;
}

AccountNameClass::~AccountNameClass() {
    // The mark is read for arena names too, so a name must be destroyed before its arena is
    // released.
    if (Text != nullptr && Text[-1] == ON_HEAP) Mem_Free(Text - 1);
}

int AccountNameClass::Get_Length() const {
    return Text == nullptr ? 0 : static_cast<int>(strlen(Text));
}

struct NameArenaClass::BlockClass {
    BlockClass* Next;
};

NameArenaClass::NameArenaClass() : Blocks(nullptr), Free_At(nullptr), Free_Left(0) {}

NameArenaClass::~NameArenaClass() { Release(); }

char* NameArenaClass::Place(const char* text, size_t length) {
    if (length > LONGEST_PLACED) return nullptr;
    const size_t need = length + 2;  // the mark ahead, the terminator after
    // A new block has room for any name let through: at most 16,384 + 2 bytes of 65,536 less the
    // header. The old block's remainder is not used again.
    if (need > Free_Left) {
        void* memory = Mem_Alloc(ARENA_BLOCK);
        if (memory == nullptr) return nullptr;
        BlockClass* block = static_cast<BlockClass*>(memory);
        block->Next = Blocks;
        Blocks = block;
        Free_At = static_cast<char*>(memory) + sizeof(BlockClass);
        Free_Left = ARENA_BLOCK - sizeof(BlockClass);
    }
    char* placed = Free_At;
    placed[0] = AccountNameClass::IN_ARENA;
    memcpy(placed + 1, text, length);
    placed[length + 1] = '\0';
    Free_At += need;
    Free_Left -= need;
    return placed + 1;
}

void NameArenaClass::Release() {
    while (Blocks != nullptr) {
        // Read before the free, since the link lies inside the block.
        BlockClass* next = Blocks->Next;
        Mem_Free(Blocks);
        Blocks = next;
    }
    Free_At = nullptr;
    Free_Left = 0;
}

// The blocks themselves do not move, so pointers to placed names stay valid.
void NameArenaClass::Swap(NameArenaClass& other) {
    std::swap(Blocks, other.Blocks);
    std::swap(Free_At, other.Free_At);
    std::swap(Free_Left, other.Free_Left);
}
