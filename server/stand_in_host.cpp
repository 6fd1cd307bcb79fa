// The stand-in host's own side: players, records, chat routing and events.
#include "server/stand_in_host.h"

#include "host/chat_command.h"
#include "host/event.h"
#include "server/ascii.h"
#include "server/host_state.h"
#include "server/settings_contents.h"

namespace standin {

namespace {

// With '/' as separator, "data" becomes "data/", "data/" stays as it is, and an empty name becomes
// "./", the current directory. File names can then be appended directly.
std::string With_Separator(const std::string& directory) {
#if defined(_WIN32)
    const char separator = '\\';
    auto is_separator = [](char c) { return c == '\\' || c == '/'; };
#else
    const char separator = '/';
    auto is_separator = [](char c) { return c == '/'; };
#endif
    if (directory.empty()) return std::string(".") + separator;
    if (is_separator(directory.back())) return directory;
    return directory + separator;
}

// Calls the notification of that type through the base class, as the host
// framework calls handlers by slot.
void Notify(QorEventClass* handler, int type) {
    // The numbers are the same ones that index the handler lists in Raise_Event, so a case moved
    // to another number would notify handlers of the wrong event.
    switch (type) {
        case 0:
            handler->Settings_Loaded_Event();
            break;
        case 1:
            handler->Chat_Event();
            break;
        case 2:
            handler->Key_Hook_Event();
            break;
        case 3:
            handler->Host_Chat_Event();
            break;
        case 4:
            handler->Radio_Event();
            break;
        case 5:
            handler->Player_Join_Event();
            break;
        case 6:
            handler->Player_Leave_Event();
            break;
        case 7:
            handler->Player_Loaded_Event();
            break;
        case 8:
            handler->Vehicle_Enter_Event();
            break;
        case 9:
            handler->Vehicle_Exit_Event();
            break;
        case 10:
            handler->Team_Change_Event();
            break;
        case 11:
            handler->Name_Change_Event();
            break;
        case 12:
            handler->Level_Loaded_Event();
            break;
        case 13:
            handler->Remix_Event();
            break;
        case 14:
            handler->Rebalance_Event();
            break;
        case 15:
            handler->Swap_Event();
            break;
        case 16:
            handler->Game_Over_Event();
            break;
        case 17:
            handler->Console_Output_Event();
            break;
        case 18:
            handler->Think_Event();
            break;
        default:
            break;
    }
}

}  // namespace

Host& Host::Get() {
    // Never destroyed: registered commands and handlers live in the module,
    // which may be gone by the time static destruction runs.
    static Host* host = new Host();
    return *host;
}

// state_ is built in the initializer list because Set_Data_Directory writes through it.
Host::Host() : state_(new State()) { Set_Data_Directory("."); }

Host::State& Host::Inner() { return *state_; }

// The data directory and the book of live blocks also stay, so Live_Allocations still counts
// blocks handed out before the reset. Pointers to players and settings objects are dead
// afterwards.
void Host::Reset() {
    State& state = *state_;
    state.echo = false;
    state.players.clear();
    state.settings.clear();
    state.fail_allocation = 0;
    state.fail_allocations_over = 0;
    Clear_Records();
}

// Keeps the name as given for Data_Directory and a form with a separator for joining. Settings
// already added are read from the new directory at the next event 0.
void Host::Set_Data_Directory(const std::string& directory) {
    state_->data_directory = directory;
    state_->file_path = With_Separator(directory);
}

std::string Host::Data_Directory() const { return state_->data_directory; }

void Host::Set_Echo(bool echo) { state_->echo = echo; }

bool Host::Add_Player(int id, std::optional<std::string> serial, float credits,
                      const std::string& name) {
    if (Find_Player(id) != nullptr) return false;
    auto player = std::make_unique<Player>();
    player->id = id;
    player->name = name;
    player->serial = std::move(serial);
    // The object has its own allocation, so the address the plug-in holds stays the same while the
    // player list grows or shifts.
    player->object = std::make_unique<cPlayer>(id, credits);
    state_->players.push_back(std::move(player));
    return true;
}

bool Host::Remove_Player(int id) {
    auto& players = state_->players;
    for (auto it = players.begin(); it != players.end(); ++it) {
        if ((*it)->id == id) {
            // Destroys the record and its cPlayer, so pointers got earlier for this id, its name
            // or its serial must not be used again.
            players.erase(it);
            return true;
        }
    }
    return false;
}

Player* Host::Find_Player(int id) {
    for (auto& player : state_->players) {
        if (player->id == id) return player.get();
    }
    return nullptr;
}

// The list is a snapshot, but its pointers lead to the live records and end with the player.
std::vector<const Player*> Host::Players() const {
    std::vector<const Player*> players;
    for (const auto& player : state_->players) players.push_back(player.get());
    return players;
}

// Compares the first word with the registered triggers, ignoring case, and the first match takes
// the line. Empty text or plain chat is no failure: the result is true with *routed left false.
bool Host::Say(int id, const std::string& text, bool* routed, bool* command_result) {
    // Both outputs are set before the first return, so a caller reads definite values even for an
    // unknown player.
    if (routed != nullptr) *routed = false;
    if (command_result != nullptr) *command_result = false;
    Player* player = Find_Player(id);
    if (player == nullptr) return false;
    QorTokenClass words(text.c_str());
    if (words.Size() == 0) return true;
    const std::string trigger = words[0].Peek_Buffer();
    for (const auto& entry : state_->commands) {
        if (Equal_Ignoring_Case(entry.trigger, trigger)) {
            // The entry is not touched after the call and the loop is left at once, so a command
            // that changes the registrations while running does not upset the iteration.
            QorChatCommandClass* command = entry.command;
            // Public chat; the host routes whatever chat type was registered.
            const bool result = command->Handle_Command(player->object.get(), words, 0);
            if (routed != nullptr) *routed = true;
            if (command_result != nullptr) *command_result = result;
            return true;
        }
    }
    return true;
}

void Host::Raise_Event(int type) {
    // The type indexes the handler lists below, so anything outside 0 to EVENT_TYPE_COUNT - 1 must
    // stop here.
    if (type < 0 || type >= QorEventClass::EVENT_TYPE_COUNT) return;
    // The files are read before anyone is notified, so handlers of event 0 already see the new
    // values.
    if (type == 0) {
        for (auto& settings : state_->settings) Read_Settings(*settings);
    }
    // A handler may unregister itself or others while notified: work from a
    // copy and skip whoever is no longer registered.
    const std::vector<QorEventClass*> handlers = state_->handlers[type];
    for (QorEventClass* handler : handlers) {
        const auto& now = state_->handlers[type];
        bool still = false;
        // The live list is searched anew for each handler. If A and B are registered and A
        // unregisters B, B is in the copy but not found here, and is skipped. A handler added
        // during the round is not in the copy and waits for the next event.
        for (QorEventClass* current : now) still = still || current == handler;
        if (still) Notify(handler, type);
    }
}

// A reference to the live record: later output changes it and Clear_Records empties it, so copy it
// to keep it.
const std::vector<std::string>& Host::Console_Text() const { return state_->console; }

const std::vector<Page>& Host::All_Pages() const { return state_->pages; }

std::vector<std::string> Host::Pages(int player_id) const {
    std::vector<std::string> pages;
    for (const auto& page : state_->pages) {
        if (page.player_id == player_id) pages.push_back(page.text);
    }
    return pages;
}

const std::vector<std::string>& Host::Calls() const { return state_->calls; }

void Host::Clear_Records() {
    state_->console.clear();
    state_->pages.clear();
    state_->calls.clear();
}

std::vector<std::string> Host::Registered_Triggers() const {
    std::vector<std::string> triggers;
    for (const auto& entry : state_->commands) triggers.push_back(entry.trigger);
    return triggers;
}

// Types come in ascending order, once each however many handlers they have.
std::vector<int> Host::Registered_Event_Types() const {
    std::vector<int> types;
    for (int type = 0; type < QorEventClass::EVENT_TYPE_COUNT; ++type) {
        if (!state_->handlers[type].empty()) types.push_back(type);
    }
    return types;
}

// Mem_Alloc counts this down. After Fail_Allocation(2) the next call brings it to 1 and goes on,
// the one after brings it to 0 and returns null, and later calls are unaffected. A negative nth
// disarms like 0.
void Host::Fail_Allocation(int nth) { state_->fail_allocation = nth < 0 ? 0 : nth; }

void Host::Fail_Allocations_Over(size_t bytes) { state_->fail_allocations_over = bytes; }

long Host::Live_Allocations() const { return static_cast<long>(state_->blocks.size()); }

}  // namespace standin
