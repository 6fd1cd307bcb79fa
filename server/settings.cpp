// Settings files the host reads on a plug-in's behalf: one object per file
// name, counted by its adds, re-read whenever event 0 is raised.
#include "host/settings.h"

#include <stdlib.h>

#include "server/host_state.h"
#include "server/ini_file.h"
#include "server/settings_contents.h"

using standin::Host;

// Takes ownership of contents, which the destructor deletes.
QorSettingsClass::QorSettingsClass(Contents* contents) : Data(contents) {}

QorSettingsClass::~QorSettingsClass() { delete Data; }

const char* QorSettingsClass::Get_File_Name() const {
    return Data == nullptr ? "" : Data->file_name.c_str();
}

float QorSettingsClass::Get_Float(const char* section, const char* key, float default_value) const {
    if (Data == nullptr || section == nullptr || key == nullptr) return default_value;
    try {
        const auto value = Data->ini.Value(section, key);
        if (!value || value->empty()) return default_value;
        // The whole value must be the number: "250abc" is not one. Infinities
        // and NaN are numbers to strtof and are handed on as such.
        const char* text = value->c_str();
        char* end = nullptr;
        const float number = strtof(text, &end);
        // end == text means strtof found no number at all, as in "abc". The value was trimmed when
        // parsed, so blanks after a number do not fail the second test. "1e99" overflows to
        // infinity and is returned as that.
        if (end == text || *end != '\0') return default_value;
        return number;
    } catch (...) {
        // Building the look-up strings can throw; the plug-in then gets its default instead of an
        // exception.
        return default_value;
    }
}

namespace standin {

void Read_Settings(QorSettingsClass& settings) {
    QorSettingsClass::Contents* contents = settings.Get_Contents();
    // file_path already ends in a separator, so plain joining is enough: "./" and "bank.ini" give
    // "./bank.ini".
    const std::string path = Host::Get().Inner().file_path + contents->file_name;
    contents->ini.Read_File(path, path);
}

}  // namespace standin

// Adding a name again just raises its count; the file is not read a second time. Names compare
// with case kept, so "A.ini" and "a.ini" become two objects.
void QorSettingsManager::Add_Settings(const char* file) {
    try {
        const std::string name = file == nullptr ? std::string() : std::string(file);
        standin::Record_Call("add_settings " + name);
        auto& settings = Host::Get().Inner().settings;
        for (auto& object : settings) {
            if (object->Get_Contents()->file_name == name) {
                ++object->Get_Contents()->adds;
                return;
            }
        }
        auto contents = std::make_unique<QorSettingsClass::Contents>();
        contents->file_name = name;
        auto object = std::make_unique<QorSettingsClass>(contents.get());
        // Let go only once the object exists: had its allocation thrown, the unique_ptr would
        // still free the contents. From here the object's destructor does.
        contents.release();
        // Read before the object joins the list, so an exception during the read leaves no
        // half-filled entry behind.
        standin::Read_Settings(*object);
        settings.push_back(std::move(object));
    } catch (...) {
        standin::Diagnostic("Add_Settings: out of memory; settings not added");
    }
}

void QorSettingsManager::Remove_Settings(const char* file) {
    try {
        const std::string name = file == nullptr ? std::string() : std::string(file);
        standin::Record_Call("remove_settings " + name);
        auto& settings = Host::Get().Inner().settings;
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if ((*it)->Get_Contents()->file_name == name) {
                // Two adds need two removes: the count goes 2, 1, 0, and at 0 the object is
                // destroyed along with any use of pointers Get_Settings gave to it. The erase
                // spoils the iterator, so the loop must end here.
                if (--(*it)->Get_Contents()->adds <= 0) settings.erase(it);
                return;
            }
        }
    } catch (...) {
        standin::Diagnostic("Remove_Settings: out of memory");
    }
}

int QorSettingsManager::Get_Settings_Count() {
    return static_cast<int>(Host::Get().Inner().settings.size());
}

// The index is a place in the list, not a lasting handle: removing an earlier object moves the
// later ones down by one.
QorSettingsClass* QorSettingsManager::Get_Settings(int index) {
    auto& settings = Host::Get().Inner().settings;
    if (index < 0 || static_cast<size_t>(index) >= settings.size()) return nullptr;
    return settings[static_cast<size_t>(index)].get();
}
