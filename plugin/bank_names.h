// Names and numbers the plug-in speaks to its host.
#pragma once

#include "ledger/bank_names.h"

#define BANK_SETTINGS_LIMIT_KEY "MirtBankLimit"
#define BANK_CHAT_TRIGGER "!bank"
#define BANK_PLUGIN_VERSION 0.9f
