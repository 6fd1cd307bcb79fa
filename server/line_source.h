// Where the console's command lines come from: a stream in memory, a script
// file or standard input. A source also tells when the run was asked to stop
// from outside (a stop signal), so the console never waits on input then.
#pragma once

#include <istream>
#include <string>

#include "server/stop_signals.h"

namespace standin {

class LineSource {
public:
    enum class Result {
        LINE,     // *line holds the next line, without its line feed
        END,      // no more input
        STOPPED,  // a stop signal came; lines still unread are left alone
        FAILED,   // the input cannot be read; *error says why
    };

    virtual ~LineSource() = default;

    // Waits for the next line. A stop that has come, or comes while waiting,
    // wins over input not yet handed out.
    virtual Result Next_Line(std::string* line, std::string* error) = 0;
};

// The lines of a stream that never keeps a reader waiting (a string stream, a
// regular file); the stop is looked at before each line.
class StreamLines : public LineSource {
public:
    explicit StreamLines(std::istream& in) : in_(in) {}

    Result Next_Line(std::string* line, std::string* error) override {
        if (StopSignals::Received() != 0) return Result::STOPPED;
        if (std::getline(in_, *line)) return Result::LINE;
        if (in_.bad()) {
            *error = "the input cannot be read";
            return Result::FAILED;
        }
        return Result::END;
    }

private:
    std::istream& in_;
};

}  // namespace standin
