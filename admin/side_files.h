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
};

// Every side file in directory (ending in its separator), by name. False,
// with *error, when the directory cannot be listed.
bool List_Side_Files(const std::string& directory, std::vector<SideFile>* files,
                     std::string* error);

// Whether name is one of the side files' names.
bool Is_Side_File_Name(const std::string& name, bool* journal);

// The change records in a journal's bytes, counted from its start up to the
// first frame that is not good.
long long Count_Journal_Changes(const unsigned char* bytes, size_t size);

}  // namespace admin
