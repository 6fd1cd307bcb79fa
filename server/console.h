// The bank-server command interpreter: one line at a time, against the
// stand-in host. Independent of how the module was loaded, so tests can drive
// it in-process.
#pragma once

#include <iosfwd>
#include <string>

namespace standin {

class LineSource;

// The event types the host raises, and so the ones the event command takes:
// settings read, level loaded, game over.
const int RAISED_EVENT_TYPES[] = {0, 12, 16};

class Console {
public:
    // Command output goes to out, error lines to err.
    Console(std::ostream& out, std::ostream& err);

    // Carries out one command line. Returns false when it cannot be carried
    // out, after writing "bank-server: line N: MESSAGE" to err; the host is
    // then as it was. Blank lines and lines starting with '#' do nothing.
    bool Execute(const std::string& line, int line_number);

    // Carries out every line of in until quit, the end of input or a stop
    // signal, showing a prompt before each line when asked to. A UTF-8 byte
    // order mark ahead of the first line is skipped. Returns 1 when any line
    // failed or the input could not be read (said on err), otherwise 0.
    int Run(LineSource& in, bool prompt);
    int Run(std::istream& in, bool prompt);

    // Whether each say is followed by "time: N us", the microseconds the
    // command held the thread (for benchmarks; off by default).
    void Set_Time_Commands(bool on) { time_commands_ = on; }

    // True once a quit command was carried out.
    bool Quit_Requested() const { return quit_; }

private:
    bool Fail(int line_number, const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    bool quit_ = false;
    bool time_commands_ = false;
};

}  // namespace standin
