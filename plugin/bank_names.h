// Names and numbers the plug-in speaks to its host.
#pragma once

#include "ledger/bank_names.h"

const char BANK_SETTINGS_LIMIT_KEY[] = "MirtBankLimit";
const char BANK_CHAT_TRIGGER[] = "!bank";
const float BANK_PLUGIN_VERSION = 0.9f;
