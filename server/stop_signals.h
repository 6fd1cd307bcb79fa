// Stopping bank-server from outside, the way terminals and service managers
// do: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and closing the
// console window on Windows. The first ends the run as quit does (the module
// unloads and saves); a second ends the process at once. Each platform's code
// is in its own file (stop_signals_posix.cpp, stop_signals_windows.cpp).
#pragma once

#include <memory>
#include <string>

namespace standin {

class LineSource;

class StopSignals {
public:
    // Catches the stop signals until the returned object goes, when what was
    // there before is restored. On POSIX a write to a closed standard output
    // fails rather than ending the process meanwhile, so that a stop from a
    // terminal, which also ends a pipe's reader (`bank-server | tee log`),
    // still saves. Null with *error set when the signals cannot be caught, or
    // when another StopSignals is alive.
    static std::unique_ptr<StopSignals> Catch(std::string* error);

    // On Windows, tells a waiting console-close handler that the run is over.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // 0 until a stop signal comes while caught; then the number of the first
    // (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl-C counts as SIGINT 2,
    // Ctrl-Break as SIGBREAK 21, closing the console as SIGHUP 1). Back to 0
    // when the StopSignals goes.
    static int Received();

    // Asks for a stop as that signal does, from the process itself (where a
    // real signal cannot be sent, as in tests on Windows): while caught, the
    // first ends the run, a second ends the process.
    static void Request(int signal);

    // Lines of the file at path, or of standard input when path is empty,
    // read so that a stop ends the wait for input at once. Null with *error
    // when the file cannot be opened.
    static std::unique_ptr<LineSource> Open_Lines(const std::string& path, std::string* error);

private:
    StopSignals() = default;
};

}  // namespace standin
