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

}  // namespace admin
