// An account's key, the player's client serial hash, held inside the account
// when it is short enough (a serial hash is 32 characters) and on the host
// heap otherwise. A lookup that reaches the account can then compare the key
// without one more trip to memory. Read like the host's StringClass: always a
// terminated text, never null.
#pragma once

#include <stddef.h>

// The bytes a key takes in its account: what one 64-byte account leaves
// beside its name, balance text, balance and list position (bank_account.h
// checks the sum).
const size_t ACCOUNT_KEY_SIZE = 64 - 2 * sizeof(void*) - 8 - 4;

class AccountKeyClass {
public:
    // The longest key held in place; longer ones go to the host heap.
    static const int MOST_INLINE = static_cast<int>(ACCOUNT_KEY_SIZE) - 2;

    // A copy of text (null: the empty key). A text that cannot be copied for
    // lack of memory leaves the key empty.
    explicit AccountKeyClass(const char* text = nullptr);
    // A copy of length bytes of text (which need not be terminated there).
    AccountKeyClass(const char* text, size_t length);
    ~AccountKeyClass();
    AccountKeyClass(const AccountKeyClass&) = delete;
    AccountKeyClass& operator=(const AccountKeyClass&) = delete;

    int Get_Length() const;
    bool Is_Empty() const { return Form == 0; }
    const char* Peek_Buffer() const;
    operator const char*() const { return Peek_Buffer(); }

private:
    void Copy(const char* text, size_t length);

    // Form is the length of a key held in place, in Bytes with its
    // terminator; or ON_HEAP, and Bytes holds the heap text's address and
    // then its length.
    static const unsigned char ON_HEAP = 0xFF;
    char Bytes[ACCOUNT_KEY_SIZE - 1];
    unsigned char Form;
};

// A key's text, read only (as Field_Text of a StringClass field).
inline const char* Field_Text(const AccountKeyClass& key) { return key.Peek_Buffer(); }
