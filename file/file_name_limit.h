// How long a file name the Windows file functions take through their A
// versions: MAX_PATH characters as the name is given. A longer one fails
// with ERROR_FILENAME_EXCED_RANGE before the disk is looked at (so Wine and
// the POSIX layer; Windows may also count the full path a relative name
// stands for).
#pragma once

#include "file/win32.h"

const int LONGEST_FILE_NAME = MAX_PATH;

// True when a name of length characters can be opened at all.
inline bool File_Name_Fits(int length) { return length <= LONGEST_FILE_NAME; }
