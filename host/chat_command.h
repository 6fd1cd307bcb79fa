// Chat commands: the word list of a chat line, the command base class and the
// registry that routes chat lines to commands.
#pragma once

#include <stddef.h>

#include "host/host_api.h"
#include "host/player.h"
#include "host/string_class.h"

// The words of one chat line, split at runs of spaces. Entry 0 is the
// trigger; an index at or past the count (or negative) gives an empty word.
class HOST_API QorTokenClass {
public:
    explicit QorTokenClass(const char* line);
    ~QorTokenClass();
    QorTokenClass(const QorTokenClass&) = delete;
    QorTokenClass& operator=(const QorTokenClass&) = delete;

    int Size() const;
    const StringClass& operator[](int index) const;

private:
    StringClass* Words;
    int Count;
};

// Base of chat commands. The host calls the handler through slot 0 and
// destroys the command through slot 1; keep that order.
class HOST_API QorChatCommandClass {
public:
    QorChatCommandClass();
    virtual bool Handle_Command(cPlayer* player, const QorTokenClass& words, int chat_type) = 0;
    virtual ~QorChatCommandClass();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    StringClass* Triggers;  // the base's own trigger list; starts empty
    int Trigger_Count;
};

class HOST_API QorChatCommandManager {
public:
    // The host takes the command: from now on it calls the command for every
    // chat line whose first word is the trigger (ignoring case), and deletes
    // the command when the trigger is unregistered. Registering a trigger
    // again (ignoring case) replaces the earlier command, which is deleted.
    static void Register_Chat_Command(QorChatCommandClass* command, const char* trigger,
                                      int parameters, int access_level, int chat_type);
    // Ends the routing of that trigger and deletes its command; an unknown
    // trigger is ignored.
    static void Unregister_Chat_Command(const char* trigger);
};
