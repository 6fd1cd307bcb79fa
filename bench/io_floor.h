// The I/O floor: the least work any loader or saver of the data file must do.
// Reading takes the file's bytes in one go and copies each line (without its
// line end) into its own string; writing puts the same bytes into a temporary
// file, flushes it to the disk, renames it over the target and flushes the
// folder, the steps of a save that survives a crash.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The lines of the file at path. Throws std::runtime_error when it cannot be
// read.
std::vector<std::string> Floor_Read_Lines(const std::string& path);

// Replaces the file at path by bytes as described above. Throws
// std::runtime_error when a step fails; the target then keeps its old bytes.
void Floor_Write_Replace(const std::string& path, const std::string& bytes);

// The whole file, or throws when it cannot be read.
std::string Read_Whole_File(const std::string& path);

}  // namespace bench
