// One file read whole through the file object, as the bank reads its own.
#pragma once

#include <string>

namespace admin {

class ProgressLine;

// Appends the file at path to *bytes. False, with *error naming the step,
// when it cannot be opened or is not read to its size. With present, a
// missing file (or folder) is no error: *present tells whether it was there.
// With progress, each block read advances it (Begin is the caller's).
bool Read_Whole_File(const std::string& path, std::string* bytes, bool* present,
                     ProgressLine* progress, std::string* error);

// A file the bank may be appending to while it runs (the journal, the
// history), read whole sharing writing, as the journal's own reader does:
// *bytes gets it. True with *present false when it is not there; false,
// with *error naming the step, when it is there but cannot be read whole.
bool Read_Shared_File(const std::string& path, std::string* bytes, bool* present,
                      std::string* error);

}  // namespace admin
