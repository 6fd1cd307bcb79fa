// Where the bank's console lines go. Whoever makes a part of the bank hands
// it a report function and its context: the plug-in the host's console,
// bank-admin lines of its own to pass on or act on. The ledger, its journal
// and the database store never print themselves.
#pragma once

// Receives one console line: plain text ending in a line feed, whole, and
// never a format.
typedef void (*BankStoreReportFunction)(void* context, const char* line);

class BankReportClass {
public:
    // Says nothing: for tools and benchmarks that want no lines.
    BankReportClass() : Function(nullptr), Context(nullptr) {}
    BankReportClass(BankStoreReportFunction function, void* context)
        : Function(function), Context(context) {}

    // Hands line over as it is; it ends in its line feed. Null or empty
    // text (a line that could not be formatted) is not a line.
    void Say(const char* line) const {
        if (Function != nullptr && line != nullptr && *line != '\0') Function(Context, line);
    }
    // Hands text over as one line, its line feed added.
    void Say_Line(const char* text) const;

    BankStoreReportFunction Get_Function() const { return Function; }
    void* Get_Context() const { return Context; }

private:
    BankStoreReportFunction Function;
    void* Context;
};
