// The piece a data-file line is read in: Read_Line reads a line 63 bytes at
// a time into a 64-byte buffer with its terminator, and a NUL byte ends the
// piece it stands in; the block reader of Load cuts lines the same way.
#pragma once

const int LINE_PIECE = 63;
