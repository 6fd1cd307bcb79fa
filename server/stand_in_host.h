// The stand-in host's own side: what bank-server and the tests use to drive
// the host interface the plug-in calls, and to read back what the plug-in did.
// One host per process, as with the real server.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/player.h"

namespace standin {

struct Player {
    int id = 0;
    std::string name;
    std::optional<std::string> serial;  // none: Get_Client_Serial_Hash gives null
    std::unique_ptr<cPlayer> object;    // what the plug-in sees; holds the credits
};

struct Page {
    int player_id;
    std::string text;
};

class HOST_API Host {
public:
    static Host& Get();

    // Back to a fresh host: no players, no records, no settings, no faults,
    // no echo. Registrations stay, since a loaded module still owns them.
    void Reset();

    // Get_File_Path() returns this directory with a trailing separator.
    void Set_Data_Directory(const std::string& directory);
    std::string Data_Directory() const;

    // When on, console text and pages also go to standard output
    // (console text as it is, a page as "page ID: TEXT\n").
    void Set_Echo(bool echo);

    // False when the id is taken.
    bool Add_Player(int id, std::optional<std::string> serial, float credits,
                    const std::string& name);
    // False when there is no such player.
    bool Remove_Player(int id);
    Player* Find_Player(int id);
    std::vector<const Player*> Players() const;  // in join order

    // The player types text in chat. Returns false for an unknown player;
    // *routed tells whether a registered command took the line and
    // *command_result what that command returned.
    bool Say(int id, const std::string& text, bool* routed = nullptr,
             bool* command_result = nullptr);

    // Raises an event type to the handlers registered for it. Type 0 first
    // reads every added settings file again.
    void Raise_Event(int type);

    // Records since the last Reset or Clear_Records.
    const std::vector<std::string>& Console_Text() const;  // one entry per Console_Output
    const std::vector<Page>& All_Pages() const;
    std::vector<std::string> Pages(int player_id) const;
    // Host calls made by the plug-in, one line each, e.g. "register_chat_command !bank 1 0 6",
    // "unregister_chat_command !bank", "add_settings mirt_bank.ini",
    // "remove_settings mirt_bank.ini", "register_event 16 2147483647", "unregister_event 16".
    const std::vector<std::string>& Calls() const;
    void Clear_Records();

    std::vector<std::string> Registered_Triggers() const;
    std::vector<int> Registered_Event_Types() const;

    // The nth Mem_Alloc call from now (1: the next) returns null; 0 disarms.
    void Fail_Allocation(int nth);
    // Every Mem_Alloc of more than bytes returns null, as when memory is too
    // scattered for a large block; 0 disarms.
    void Fail_Allocations_Over(size_t bytes);
    // Blocks handed out by Mem_Alloc and not yet released.
    long Live_Allocations() const;

    struct State;
    State& Inner();

private:
    Host();
    std::unique_ptr<State> state_;
};

}  // namespace standin
