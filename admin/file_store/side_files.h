// The files the bank and the tool keep beside the data file, found in a
// data directory and counted: lines for text files, change records for
// journal files.
#pragma once

#include <string>
#include <vector>

namespace admin {

struct SideFile {
    std::string name;  // as in the directory (not escaped)
    long long count;   // -1 when the file cannot be read
    std::string unit;  // "line(s)", "record(s)", or why it cannot be read
    // It holds lines, accounts or journal records the bank does not have:
    // check fails until it is taken in and marked handled.
    bool set_aside = false;
    std::string holds;    // what it holds, for people
    std::string take_in;  // the command that takes it in
};

// Every side file in directory (ending in its separator), by name. False,
// with *error, when the directory cannot be listed.
bool List_Side_Files(const std::string& directory, std::vector<SideFile>* files,
                     std::string* error);

// Whether name is one of the side files' names; *set_aside (when given)
// whether it is of a kind that holds what the bank does not have, rather
// than a record of what was done.
bool Is_Side_File_Name(const std::string& name, bool* journal, bool* set_aside = nullptr);

// The change records in a journal's bytes, counted from its start up to the
// first frame that is not good.
long long Count_Journal_Changes(const unsigned char* bytes, size_t size);

}  // namespace admin
