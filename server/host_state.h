// What the stand-in host keeps: players, records, registrations, settings and
// the allocator's book-keeping. Shared by the files that implement the host
// interface; not part of what the plug-in sees.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/chat_command.h"
#include "host/event.h"
#include "host/settings.h"
#include "server/stand_in_host.h"

namespace standin {

struct ChatRegistration {
    std::string trigger;
    QorChatCommandClass* command;  // owned by the host from registration on
    int parameters;
    int access_level;
    int chat_type;
};

struct Host::State {
    std::string data_directory = ".";
    std::string file_path;  // data_directory with its trailing separator
    bool echo = false;

    std::vector<std::unique_ptr<Player>> players;  // in join order

    std::vector<std::string> console;
    std::vector<Page> pages;
    std::vector<std::string> calls;

    std::vector<ChatRegistration> commands;
    std::vector<QorEventClass*> handlers[QorEventClass::EVENT_TYPE_COUNT];  // registration order
    std::vector<std::unique_ptr<QorSettingsClass>> settings;                // first-added order

    int fail_allocation = 0;           // countdown; 0 is disarmed
    size_t fail_allocations_over = 0;  // 0 is disarmed
    std::unordered_set<void*> blocks;
};

// Formats printf-style arguments into text of any length; empty on a
// formatting failure.
std::string Format_Text(const char* format, va_list args);

// The host's own diagnostics go to standard error, never standard output.
void Diagnostic(const std::string& text);

// Records a host call made by the plug-in; never throws.
void Record_Call(const std::string& call) noexcept;

}  // namespace standin
