// Names and values the ledger shares with the plug-in around it.
#pragma once

// The settings file the host reads for the bank, and the data file of the
// accounts in the host's data directory.
const char BANK_SETTINGS_FILE[] = "mirt_bank.ini";
// The section of the settings file that holds the bank's keys.
const char BANK_SETTINGS_SECTION[] = "MirtBankSystem";
const char BANK_DATA_FILE[] = "mirt_bank.tsv";
// The journal of the changes since the data file was last written, beside it.
const char BANK_JOURNAL_FILE[] = "mirt_bank.journal";
// The data directory's identity (ledger/directory_identity.h), beside it.
const char BANK_IDENTITY_FILE[] = "mirt_bank.id";
// Beside the data file: the lines of it that a load could not take in.
const char BANK_REJECTED_FILE[] = "mirt_bank.rejected";
// The deposit limit until the settings say otherwise.
const float BANK_DEFAULT_LIMIT = 3000.0f;
