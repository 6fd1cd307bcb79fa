// The bank-server command interpreter: one line at a time, against the
// stand-in host. Independent of how the module was loaded, so tests can drive
// it in-process.
#pragma once

#include <iosfwd>
#include <string>

namespace standin {

class Console {
public:
    // Command output goes to out, error lines to err.
    Console(std::ostream& out, std::ostream& err);

    // Carries out one command line. Returns false when it cannot be carried
    // out, after writing "bank-server: line N: MESSAGE" to err; the host is
    // then as it was. Blank lines and lines starting with '#' do nothing.
    bool Execute(const std::string& line, int line_number);

    // Carries out every line of in until quit or the end of input, showing a
    // prompt before each line when asked to. Returns the exit status: 1 when
    // any line failed, otherwise 0.
    int Run(std::istream& in, bool prompt);

    // True once a quit command was carried out.
    bool Quit_Requested() const { return quit_; }

private:
    bool Fail(int line_number, const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    bool quit_ = false;
};

}  // namespace standin
