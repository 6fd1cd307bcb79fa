/*
 * Keeps a key's text either in the object's own bytes or in a heap block whose address and length
 * take their place, with Form telling the destructor and both readers which layout to expect.
 */
#include "ledger/account_key.h"

#include <string.h>

#include "host/memory.h"

static_assert(AccountKeyClass::MOST_INLINE >= 32, "a serial hash must fit in its account");
static_assert(AccountKeyClass::MOST_INLINE < 0xFF, "an inline length must not read as ON_HEAP");
static_assert(sizeof(char*) + sizeof(int) <= ACCOUNT_KEY_SIZE - 1,
              "a heap key's address and length must fit in place");

AccountKeyClass::AccountKeyClass(const char* text) : Form(0) {
    Bytes[0] = '\0';
    if (text != nullptr) Copy(text, strlen(text));
}

AccountKeyClass::AccountKeyClass(const char* text, size_t length) : Form(0) {
    Bytes[0] = '\0';
    if (text != nullptr) Copy(text, length);
}

// Relies on the constructors having made the key empty first, so either early return leaves a
// valid empty text.
void AccountKeyClass::Copy(const char* text, size_t length) {
    // With 8-byte pointers MOST_INLINE is 34: 34 characters and the terminator fill Bytes exactly,
    // and 35 go to the heap.
    if (length <= static_cast<size_t>(MOST_INLINE)) {
        memcpy(Bytes, text, length);
        Bytes[length] = '\0';
        Form = static_cast<unsigned char>(length);
        return;
    }
    // Lengths are ints, as the host's texts measure them.
    if (length > 0x7FFFFFFE) return;
    char* copy = static_cast<char*>(Mem_Alloc(length + 1));
    if (copy == nullptr) return;
    memcpy(copy, text, length);
    copy[length] = '\0';
    const int kept = static_cast<int>(length);
    // Bytes is a char array with no alignment promised for a pointer or an int, hence memcpy here
    // and in the readers.
    memcpy(Bytes, &copy, sizeof copy);
    memcpy(Bytes + sizeof copy, &kept, sizeof kept);
    Form = ON_HEAP;
}

AccountKeyClass::~AccountKeyClass() {
    if (Form != ON_HEAP) return;
    char* copy;
    memcpy(&copy, Bytes, sizeof copy);
    Mem_Free(copy);
}

int AccountKeyClass::Get_Length() const {
    if (Form != ON_HEAP) return Form;
    int length;
    memcpy(&length, Bytes + sizeof(char*), sizeof length);
    return length;
}

const char* AccountKeyClass::Peek_Buffer() const {
    if (Form != ON_HEAP) return Bytes;
    const char* copy;
    memcpy(&copy, Bytes, sizeof copy);
    return copy;
}
