// Everything the plug-in may call on its host.
#pragma once

#include "host/chat_command.h"
#include "host/console.h"
#include "host/event.h"
#include "host/memory.h"
#include "host/player.h"
#include "host/settings.h"
#include "host/string_class.h"
