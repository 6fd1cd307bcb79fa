// Host events. A handler registers for event types; the host then calls the
// notification in the slot of that type. Slot N is event type N, and the
// destructor is the last slot: keep the order, the host calls them by position.
#pragma once

#include <stddef.h>

#include "host/host_api.h"

class HOST_API QorEventClass {
public:
    enum { EVENT_TYPE_COUNT = 19 };

    QorEventClass();

    virtual void Settings_Loaded_Event();  // 0
    virtual void Chat_Event();             // 1
    virtual void Key_Hook_Event();         // 2
    virtual void Host_Chat_Event();        // 3
    virtual void Radio_Event();            // 4
    virtual void Player_Join_Event();      // 5
    virtual void Player_Leave_Event();     // 6
    virtual void Player_Loaded_Event();    // 7
    virtual void Vehicle_Enter_Event();    // 8
    virtual void Vehicle_Exit_Event();     // 9
    virtual void Team_Change_Event();      // 10
    virtual void Name_Change_Event();      // 11
    virtual void Level_Loaded_Event();     // 12
    virtual void Remix_Event();            // 13
    virtual void Rebalance_Event();        // 14
    virtual void Swap_Event();             // 15
    virtual void Game_Over_Event();        // 16
    virtual void Console_Output_Event();   // 17
    virtual void Think_Event();            // 18
    // Unregisters whatever types are still registered.
    virtual ~QorEventClass();

    // From now on the host notifies this handler of that type. number is an
    // ordering hint the stand-in host records but does not use.
    void Register_Event(int type, int number);
    void Unregister_Event(int type);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};
