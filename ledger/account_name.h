// An account's name, the text the player had when the account was opened.
// A name read from the data file lies in its pool's name arena (one copy
// beside the others, no allocation of its own); any other goes to the host
// heap and is released with its account. Read like the host's StringClass:
// always a terminated text, never null.
#pragma once

#include <stddef.h>

class AccountNameClass {
public:
    // The byte ahead of a name's text, telling where it lives.
    static const char ON_HEAP = 'h';
    static const char IN_ARENA = 'a';

    // A copy of text on the host heap (null or empty: the empty name). A text
    // that cannot be copied for lack of memory leaves the name empty.
    explicit AccountNameClass(const char* text = nullptr);
    // Takes placed, a text as it lies in an arena (placed[-1] is IN_ARENA,
    // the text terminated; the arena owns the bytes); null placed: a heap
    // copy of length bytes of text instead.
    AccountNameClass(char* placed, const char* text, size_t length);
    ~AccountNameClass();
    AccountNameClass(const AccountNameClass&) = delete;
    AccountNameClass& operator=(const AccountNameClass&) = delete;

    int Get_Length() const;
    bool Is_Empty() const { return Text == nullptr || *Text == '\0'; }
    const char* Peek_Buffer() const { return Text != nullptr ? Text : ""; }
    operator const char*() const { return Peek_Buffer(); }

private:
    void Copy(const char* text, size_t length);

    char* Text;  // null: the empty name
};

// A name's text, read only (as Field_Text of a StringClass field).
inline const char* Field_Text(const AccountNameClass& name) { return name.Peek_Buffer(); }

// Where the names of loaded accounts lie: large blocks of host memory, filled
// one name after another and given back all at once. A deleted account's
// name stays until then, so only loads place names here: what an arena holds
// never outgrows the file it was loaded from.
class NameArenaClass {
public:
    NameArenaClass();
    ~NameArenaClass();
    NameArenaClass(const NameArenaClass&) = delete;
    NameArenaClass& operator=(const NameArenaClass&) = delete;

    // A terminated copy of length bytes of text, marked IN_ARENA; null when
    // no block can be had (or the name is too long to share a block: such a
    // name goes to the heap instead).
    char* Place(const char* text, size_t length);
    // Gives every block back; every name placed is gone.
    void Release();
    void Swap(NameArenaClass& other);

private:
    struct BlockClass;
    BlockClass* Blocks;
    char* Free_At;
    size_t Free_Left;
};
