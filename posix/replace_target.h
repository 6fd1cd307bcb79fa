// What a save that replaces a file by renaming must carry over on POSIX,
// where a file has permission bits and may be reached through symbolic
// links. Not a Windows function: Windows files have neither mode bits nor
// (in practice) links to data files, and MoveFileExA, like the Windows one,
// replaces the name it is given. The file layer calls this before it renames.
#pragma once

#include <stddef.h>

#include "posix/windows_file.h"

// Resolves target through its symbolic links (relative ones against the
// folder of the link, up to 40 of them) into resolved, a terminated text of
// at most size bytes: the file a rename must replace so that the links keep
// leading to the new content. A link to nothing resolves to where it points,
// so the rename creates that file. When the resolved file exists, gives
// replacement its permission bits. True on success; on failure the last
// error is set (ERROR_CANT_RESOLVE_FILENAME for a loop of links,
// ERROR_FILENAME_EXCED_RANGE when resolved does not fit) and the
// replacement's mode may be unchanged.
bool Posix_Prepare_Replace(const char* replacement, const char* target, char* resolved,
                           size_t size);
