// The host's side of a settings object: its file name, add count and keys.
#pragma once

#include <string>

#include "host/settings.h"
#include "server/ini_file.h"

struct QorSettingsClass::Contents {
    std::string file_name;  // as first added
    int adds = 1;
    standin::IniFile ini;
};

namespace standin {

// Reads the object's file from the data directory again, replacing its keys.
void Read_Settings(QorSettingsClass& settings);

}  // namespace standin
