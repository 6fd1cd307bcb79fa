// INI settings files that the host reads on a plug-in's behalf.
#pragma once

#include "host/host_api.h"

class HOST_API QorSettingsClass {
public:
    const char* Get_File_Name() const;
    // The value of key in section as a float; default_value when the key is
    // absent or its value is not a number.
    float Get_Float(const char* section, const char* key, float default_value) const;

    struct Contents;  // the host's own
    explicit QorSettingsClass(Contents* contents);
    ~QorSettingsClass();
    QorSettingsClass(const QorSettingsClass&) = delete;
    QorSettingsClass& operator=(const QorSettingsClass&) = delete;

    Contents* Get_Contents() const { return Data; }

private:
    Contents* Data;
};

class HOST_API QorSettingsManager {
public:
    // Starts (or counts once more) the host's reading of that INI file from
    // the data directory.
    static void Add_Settings(const char* file);
    // Takes back one Add_Settings; harmless for a file never added.
    static void Remove_Settings(const char* file);
    static int Get_Settings_Count();
    // The settings objects in the order first added; null out of range.
    static QorSettingsClass* Get_Settings(int index);
};
