// The event handler base class: registration with the host and the default
// notifications, which do nothing.
#include "host/event.h"

#include <algorithm>
#include <string>

#include "host/memory.h"
#include "server/host_state.h"

using standin::Host;

// Construction registers nothing; a handler enters the host's lists through Register_Event.
QorEventClass::QorEventClass() {}

void QorEventClass::Settings_Loaded_Event() {}
void QorEventClass::Chat_Event() {}
void QorEventClass::Key_Hook_Event() {}
void QorEventClass::Host_Chat_Event() {}
void QorEventClass::Radio_Event() {}
void QorEventClass::Player_Join_Event() {}
void QorEventClass::Player_Leave_Event() {}
void QorEventClass::Player_Loaded_Event() {}
void QorEventClass::Vehicle_Enter_Event() {}
void QorEventClass::Vehicle_Exit_Event() {}
void QorEventClass::Team_Change_Event() {}
void QorEventClass::Name_Change_Event() {}
void QorEventClass::Level_Loaded_Event() {}
void QorEventClass::Remix_Event() {}
void QorEventClass::Rebalance_Event() {}
void QorEventClass::Swap_Event() {}
void QorEventClass::Game_Over_Event() {}
void QorEventClass::Console_Output_Event() {}
void QorEventClass::Think_Event() {}

// Clears the handler from the lists of all event types directly, without Unregister_Event, so
// destruction adds nothing to the recorded calls.
QorEventClass::~QorEventClass() {
    // The host must never call a handler that is gone.
    for (auto& list : Host::Get().Inner().handlers) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

// The type picks the handler list; the number is only written to the call record. The call is
// recorded before the type is checked, so refused registrations show up there too.
void QorEventClass::Register_Event(int type, int number) {
    try {
        standin::Record_Call("register_event " + std::to_string(type) + " " +
                             std::to_string(number));
        // The type indexes a fixed array, so it must lie from 0 to EVENT_TYPE_COUNT - 1.
        if (type < 0 || type >= EVENT_TYPE_COUNT) {
            standin::Diagnostic("Register_Event: unknown event type " + std::to_string(type) +
                                "; ignored");
            return;
        }
        auto& list = Host::Get().Inner().handlers[type];
        // One notification per type and handler, however often it registers.
        if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
    } catch (...) {
        standin::Diagnostic("Register_Event: out of memory; not registered");
    }
}

void QorEventClass::Unregister_Event(int type) {
    // Building the text can throw before Record_Call is entered. Catching that here lets the
    // removal below happen even when memory is short.
    try {
        standin::Record_Call("unregister_event " + std::to_string(type));
    } catch (...) {
    }
    if (type < 0 || type >= EVENT_TYPE_COUNT) return;
    auto& list = Host::Get().Inner().handlers[type];
    // remove keeps the order of the other handlers and erase cuts off the tail. For a handler that
    // is not in the list, nothing is erased.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Returning null is allowed because of noexcept: the new expression then yields null and skips the
// constructor, so callers can test the result.
void* QorEventClass::operator new(size_t size) noexcept { return Mem_Alloc(size); }

void QorEventClass::operator delete(void* block) noexcept { Mem_Free(block); }
