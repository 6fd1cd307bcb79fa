// Console, private messages, data directory and text helpers of the host.
#pragma once

#include "host/host_api.h"

// printf-style; the formatted text goes to the server console as it is.
HOST_API void Console_Output(const char* format, ...) HOST_PRINTF(1, 2);

namespace Qor {
// printf-style; one private message to the player with that id.
HOST_API void Page_Player(int player_id, const char* format, ...) HOST_PRINTF(2, 3);
}  // namespace Qor

// The server's data directory, ending in a path separator.
HOST_API const char* Get_File_Path();

// Strips surrounding white space from text in place; returns text.
HOST_API char* strtrim(char* text);
