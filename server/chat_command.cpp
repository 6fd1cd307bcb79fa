// Chat lines split into words, the command base class and the registry that
// routes chat lines to the commands.
#include "host/chat_command.h"

#include <new>
#include <string>

#include "host/memory.h"
#include "server/ascii.h"
#include "server/host_state.h"

namespace {

// Gives out-of-range lookups something to refer to. The object is static because operator[]
// returns a reference, which would dangle if it named a local.
const StringClass& Empty_Word() {
    static const StringClass empty;
    return empty;
}

}  // namespace

// Works in two passes over the line: the first counts the words so the array can be allocated once
// at its exact size, the second copies them. "  give  5 " counts 2 and stores "give" and "5". Tabs
// stay inside words. A null or blank line leaves Words null and Count 0.
QorTokenClass::QorTokenClass(const char* line) : Words(nullptr), Count(0) {
    if (line == nullptr) return;
    // Words are split at runs of spaces only, as the host's chat does.
    int count = 0;
    for (const char* p = line; *p != '\0';) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        ++count;
        while (*p != '\0' && *p != ' ') ++p;
    }
    if (count == 0) return;
    // When the allocation fails the object stays valid and looks like an empty line, since Count
    // is still 0.
    Words = new (std::nothrow) StringClass[count];
    if (Words == nullptr) return;
    for (const char* p = line; *p != '\0';) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != ' ') ++p;
        Words[Count++].Append(start, static_cast<int>(p - start));
    }
}

QorTokenClass::~QorTokenClass() { delete[] Words; }

int QorTokenClass::Size() const { return Count; }

const StringClass& QorTokenClass::operator[](int index) const {
    // Count, not the pointer, guards the access, so this test also covers a token list whose array
    // was never allocated.
    if (index < 0 || index >= Count) return Empty_Word();
    return Words[index];
}

QorChatCommandClass::QorChatCommandClass() : Triggers(nullptr), Trigger_Count(0) {}

QorChatCommandClass::~QorChatCommandClass() {
    delete[] Triggers;
    Triggers = nullptr;
    Trigger_Count = 0;
}

// Because it is noexcept, a null result makes the new expression yield null without running the
// constructor. Blocks from here go back through Mem_Free, so the two operators must stay a pair.
void* QorChatCommandClass::operator new(size_t size) noexcept { return Mem_Alloc(size); }

void QorChatCommandClass::operator delete(void* block) noexcept { Mem_Free(block); }

using standin::Host;

void QorChatCommandManager::Register_Chat_Command(QorChatCommandClass* command, const char* trigger,
                                                  int parameters, int access_level, int chat_type) {
    try {
        const std::string name = trigger == nullptr ? std::string() : std::string(trigger);
        standin::Record_Call("register_chat_command " + name + " " + std::to_string(parameters) +
                             " " + std::to_string(access_level) + " " + std::to_string(chat_type));
        if (command == nullptr) {
            standin::Diagnostic("Register_Chat_Command: no command given for trigger '" + name +
                                "'");
            return;
        }
        if (name.empty() || name.find(' ') != std::string::npos) {
            // No chat line could ever reach it; the host owns it, so it goes.
            standin::Diagnostic("Register_Chat_Command: unusable trigger '" + name +
                                "'; command deleted");
            delete command;
            return;
        }
        auto& commands = Host::Get().Inner().commands;
        for (auto& entry : commands) {
            if (standin::Equal_Ignoring_Case(entry.trigger, name)) {
                // The newest registration wins; the host owned the old one.
                standin::Diagnostic("Register_Chat_Command: trigger '" + name +
                                    "' registered again; the previous command is replaced");
                // The old pointer is saved before the entry is overwritten. The same object may be
                // registered again under its own trigger, and then it must not be deleted.
                QorChatCommandClass* old = entry.command;
                entry =
                    standin::ChatRegistration{name, command, parameters, access_level, chat_type};
                if (old != command) delete old;
                return;
            }
        }
        commands.push_back(
            standin::ChatRegistration{name, command, parameters, access_level, chat_type});
    } catch (...) {
        standin::Diagnostic("Register_Chat_Command: out of memory; command not registered");
    }
}

// A null trigger is treated as an empty one, which matches nothing because registration refuses
// empty names. An unknown trigger is recorded as a call but changes no registration.
void QorChatCommandManager::Unregister_Chat_Command(const char* trigger) {
    try {
        const std::string name = trigger == nullptr ? std::string() : std::string(trigger);
        standin::Record_Call("unregister_chat_command " + name);
        auto& commands = Host::Get().Inner().commands;
        for (auto it = commands.begin(); it != commands.end(); ++it) {
            if (standin::Equal_Ignoring_Case(it->trigger, name)) {
                QorChatCommandClass* command = it->command;
                // The entry leaves the list before the command is deleted, so the list does not
                // hold a dead pointer while the destructor runs. The pointer is copied first
                // because erase invalidates the iterator.
                commands.erase(it);
                delete command;
                return;
            }
        }
    } catch (...) {
        standin::Diagnostic("Unregister_Chat_Command: out of memory");
    }
}
