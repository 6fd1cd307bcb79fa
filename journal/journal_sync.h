// When the journal flushes its records to the disk (the setting's text is
// "never", "always" or a whole number of milliseconds).
#pragma once

enum JournalSyncMode {
    // Nothing is flushed: a record survives the process being killed, not a
    // power loss.
    JOURNAL_SYNC_NEVER,
    // Every record is flushed before the append answers: it survives a power
    // loss.
    JOURNAL_SYNC_ALWAYS,
    // Grouped: the first append or Tick that comes Interval_Ms or more after
    // the last flush flushes everything written. A power loss loses at most
    // the records written since the last flush.
    JOURNAL_SYNC_GROUPED
};

class JournalSyncClass {
public:
    JournalSyncClass() : Mode(JOURNAL_SYNC_ALWAYS), Interval_Ms(0) {}
    JournalSyncClass(JournalSyncMode mode, int interval_ms)
        : Mode(mode), Interval_Ms(interval_ms) {}

    // Reads a setting's text: "never" or "always" (any case), or a whole
    // number of milliseconds from 1 to 86400000 (a day) for grouped flushes;
    // blanks around it are allowed. False, *sync untouched, for anything
    // else (the caller reports it and keeps its default).
    static bool Parse(const char* text, JournalSyncClass* sync);

    JournalSyncMode Mode;
    int Interval_Ms;  // grouped only
};
