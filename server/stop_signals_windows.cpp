// Windows stop signals: the console control handler runs on a thread of its
// own, so it hands the stop to the main thread through an event and, for a
// closing console, waits for the run to finish before Windows ends the
// process. Input is read on a reader thread, so the main thread waits on the
// input and the stop together.
#include <windows.h>

#include <memory>

#include "server/bank_server.h"
#include "server/line_source.h"
#include "server/stop_signals.h"

namespace standin {

namespace {

// Windows ends a process five seconds after a close, logoff or shutdown
// event reaches it; the handler gives the unload most of that.
const DWORD CLOSE_GRACE_MS = 4500;
// The numbers the POSIX build reports for the same ways of stopping.
const int SIGNAL_HANGUP = 1;
const int SIGNAL_INTERRUPT = 2;
const int SIGNAL_BREAK = 21;

volatile LONG received = 0;
volatile LONG caught = 0;
// Made once and never closed: a handler thread may still be waiting on them.
HANDLE stop_event = nullptr;      // set at the first stop
HANDLE finished_event = nullptr;  // set when the run is over

void Stop(int signal) {
    if (caught == 0) return;
    if (InterlockedCompareExchange(&received, signal, 0) != 0) {
        TerminateProcess(GetCurrentProcess(), EXIT_STOPPED_AT_ONCE);
    }
    if (stop_event != nullptr) SetEvent(stop_event);
}

BOOL WINAPI On_Control(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            Stop(SIGNAL_INTERRUPT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            Stop(SIGNAL_BREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Stop(SIGNAL_HANGUP);
            // Returning lets Windows end the process: not before the save.
            WaitForSingleObject(finished_event, CLOSE_GRACE_MS);
            return TRUE;
        default:
            return FALSE;
    }
}

std::string Error_Text(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? "" : message + " ") + "(error " + std::to_string(code) + ")";
}

// What the reader thread and the lines object share; the last of the two to
// let go frees it, since a thread blocked on a console read is never joined.
struct ReadState {
    ~ReadState() {
        DeleteCriticalSection(&lock);
        if (data_event != nullptr) CloseHandle(data_event);
    }
    CRITICAL_SECTION lock;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = false;
    HANDLE data_event = nullptr;  // auto-reset: set after each change below
    std::string pending;
    bool at_end = false;
    DWORD failure = 0;
};

DWORD WINAPI Read_Input(void* parameter) {
    std::unique_ptr<std::shared_ptr<ReadState>> holder(
        static_cast<std::shared_ptr<ReadState>*>(parameter));
    ReadState& state = **holder;
    DWORD console_mode = 0;
    const bool console = GetConsoleMode(state.handle, &console_mode) != 0;
    for (;;) {
        char buffer[4096];
        DWORD got = 0;
        SetLastError(0);
        const BOOL done = ReadFile(state.handle, buffer, sizeof buffer, &got, nullptr);
        const DWORD code = done ? 0 : GetLastError();
        if (done && got > 0) {
            EnterCriticalSection(&state.lock);
            state.pending.append(buffer, got);
            LeaveCriticalSection(&state.lock);
            SetEvent(state.data_event);
            continue;
        }
        // Ctrl-C cuts a console read short; the handler brings the stop.
        if (code == ERROR_OPERATION_ABORTED ||
            (console && done && GetLastError() == ERROR_OPERATION_ABORTED)) {
            Sleep(10);
            continue;
        }
        EnterCriticalSection(&state.lock);
        state.at_end = true;
        if (!done && code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) state.failure = code;
        LeaveCriticalSection(&state.lock);
        SetEvent(state.data_event);
        break;
    }
    if (state.owned) CloseHandle(state.handle);
    return 0;
}

class HandleLines : public LineSource {
public:
    explicit HandleLines(std::shared_ptr<ReadState> state) : state_(std::move(state)) {
        DWORD mode = 0;
        console_ = GetConsoleMode(state_->handle, &mode) != 0;
    }

    Result Next_Line(std::string* line, std::string* error) override {
        for (;;) {
            if (received != 0) return Result::STOPPED;
            EnterCriticalSection(&state_->lock);
            const size_t end = state_->pending.find('\n');
            Result result = Result::END;
            bool ready = true;
            if (end != std::string::npos) {
                line->assign(state_->pending, 0, end);
                state_->pending.erase(0, end + 1);
                result = Result::LINE;
            } else if (state_->at_end && !state_->pending.empty()) {
                line->swap(state_->pending);  // a last line without its line feed
                state_->pending.clear();
                result = Result::LINE;
            } else if (state_->at_end) {
                if (state_->failure != 0) {
                    *error = "cannot read input: " + Error_Text(state_->failure);
                    result = Result::FAILED;
                }
            } else {
                ready = false;
            }
            LeaveCriticalSection(&state_->lock);
            // Ctrl-Z on a console line ends the input, as the C runtime has it.
            if (result == Result::LINE && console_ && !line->empty() && (*line)[0] == '\x1a') {
                return Result::END;
            }
            if (ready) return result;
            HANDLE waits[2] = {state_->data_event, stop_event};
            WaitForMultipleObjects(stop_event != nullptr ? 2 : 1, waits, FALSE, INFINITE);
        }
    }

private:
    std::shared_ptr<ReadState> state_;
    bool console_ = false;
};

// Lines of handle, read on a thread of their own; handle is closed there when
// owned. Null with *error when the thread cannot start.
std::unique_ptr<LineSource> Start_Reading(HANDLE handle, bool owned, std::string* error) {
    auto state = std::make_shared<ReadState>();
    InitializeCriticalSection(&state->lock);
    state->handle = handle;
    state->owned = owned;
    state->data_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (state->data_event == nullptr) {
        *error = Error_Text(GetLastError());
        if (owned) CloseHandle(handle);
        return nullptr;
    }
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        state->at_end = true;  // no standard input at all: nothing to read
        return std::unique_ptr<LineSource>(new HandleLines(state));
    }
    auto* parameter = new std::shared_ptr<ReadState>(state);
    HANDLE thread = CreateThread(nullptr, 0, Read_Input, parameter, 0, nullptr);
    if (thread == nullptr) {
        *error = "cannot start the input thread: " + Error_Text(GetLastError());
        delete parameter;
        if (owned) CloseHandle(handle);
        return nullptr;
    }
    CloseHandle(thread);
    return std::unique_ptr<LineSource>(new HandleLines(state));
}

}  // namespace

std::unique_ptr<StopSignals> StopSignals::Catch(std::string* error) {
    if (InterlockedCompareExchange(&caught, 1, 0) != 0) {
        *error = "stop signals are caught already";
        return nullptr;
    }
    if (stop_event == nullptr) stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (finished_event == nullptr) finished_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop_event == nullptr || finished_event == nullptr) {
        *error = "cannot make the stop events: " + Error_Text(GetLastError());
        InterlockedExchange(&caught, 0);
        return nullptr;
    }
    ResetEvent(stop_event);
    ResetEvent(finished_event);
    InterlockedExchange(&received, 0);
    if (!SetConsoleCtrlHandler(On_Control, TRUE)) {
        *error = "cannot catch console events: " + Error_Text(GetLastError());
        InterlockedExchange(&caught, 0);
        return nullptr;
    }
    return std::unique_ptr<StopSignals>(new StopSignals());
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(On_Control, FALSE);
    SetEvent(finished_event);
    InterlockedExchange(&received, 0);
    InterlockedExchange(&caught, 0);
}

int StopSignals::Received() { return static_cast<int>(received); }

void StopSignals::Request(int signal) { Stop(signal); }

std::unique_ptr<LineSource> StopSignals::Open_Lines(const std::string& path, std::string* error) {
    if (path.empty()) return Start_Reading(GetStdHandle(STD_INPUT_HANDLE), false, error);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = Error_Text(GetLastError());
        return nullptr;
    }
    return Start_Reading(file, true, error);
}

}  // namespace standin
