// Names and numbers the plug-in speaks to its host.
#pragma once

#define BANK_SETTINGS_FILE "mirt_bank.ini"
#define BANK_SETTINGS_SECTION "MirtBankSystem"
#define BANK_SETTINGS_LIMIT_KEY "MirtBankLimit"
#define BANK_CHAT_TRIGGER "!bank"
#define BANK_DEFAULT_LIMIT 3000.0f
#define BANK_PLUGIN_VERSION 0.9f
