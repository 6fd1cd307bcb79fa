// The piece a data-file line is read in by Read_Line: 63 bytes at a time into
// a 64-byte buffer with its terminator, so a NUL byte ends the piece it
// stands in. (A load reads in large blocks and does not load a line that
// holds a NUL byte at all.)
#pragma once

const int LINE_PIECE = 63;
