// Side files: files kept beside a data file, named after it, the kind of
// keeping and the time, such as "mirt_bank.tsv.edited-20240229-134530". None
// ever replaces another.
#pragma once

#include "file/disk_file.h"
#include "file/file_error_text.h"
#include "host/string_class.h"

// The most names tried for one side file: the plain one, then -2 up to this.
const int SIDE_FILE_MOST_NAMES = 1000;

// Creates a new file named "<path>.<kind>-YYYYMMDD-HHMMSS" with now's UTC
// date and time, or, while that name is taken (by anything: a file, a
// folder), the same with "-2", "-3" ... added. The file is created only when
// the name is free (Open_New), so no file is ever replaced. On success file
// has the new name and is open for writing, empty. False when every name up
// to SIDE_FILE_MOST_NAMES is taken (last error ERROR_FILE_EXISTS), when
// creating fails for another reason (its last error, file closed), or when
// kind is empty or holds a path separator (ERROR_INVALID_PARAMETER).
bool Create_Side_File(DiskFileClass* file, const char* path, const char* kind,
                      const FILETIME& now);
// As above, at the present time.
bool Create_Side_File(DiskFileClass* file, const char* path, const char* kind);

// Copies the file source, whole and flushed to disk, into a new side file of
// path (Create_Side_File) and closes both; *name (when given) receives the
// side file's name. Source is opened as RIGHTS_READ opens (reading,
// sharing reading). On failure *failure (when given) names the file, step and code,
// and no side file is left: a partial copy is deleted.
bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                       const FILETIME& now, StringClass* name, FileFailureClass* failure);

// Writes size bytes into a new side file of path (Create_Side_File),
// flushed to disk and closed, as Copy_To_Side_File keeps a whole file: for a
// part of one (the torn tail a journal is cut back by). *name and *failure
// as there; no side file is left on failure.
bool Write_Side_File(const char* path, const char* kind, const FILETIME& now, const void* bytes,
                     int size, StringClass* name, FileFailureClass* failure);
