// The fault switch's power-loss mode: what a disk cache would lose. Files are
// followed by name: the bytes each would hold after a power loss, and the
// renames not yet made to last by a flush of their folder.
#include "posix/power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "posix/error_map.h"
#include "posix/fault_points.h"

namespace {

// What a power loss leaves of one name: the file with these bytes, or none.
struct Lasting {
    bool Exists;
    std::string Bytes;
};

// Handles as map keys of a type of this file's own, so that the map's code
// stays inside the module rather than among its exports.
struct HandleKey {
    HANDLE Handle;
    bool operator<(const HandleKey& other) const { return Handle < other.Handle; }
};

struct Rename {
    std::string From, To;
    Lasting From_Before, To_Before;  // what each name would have held without it
};

std::mutex power_mutex;
bool power_mode = false;
unsigned int cut_at = 0;  // 0: the power is on
std::map<std::string, Lasting> lasting;
std::map<HandleKey, std::string> open_names;
std::vector<Rename> renames;  // not yet made to last, in order

bool Read_Whole(const std::string& name, std::string* bytes) {
    const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bytes->clear();
    char block[65536];
    ssize_t got;
    while ((got = read(descriptor, block, sizeof block)) > 0) bytes->append(block, got);
    close(descriptor);
    return true;
}

// Starts following name as it is now: a file already there counts as lasting.
void Follow(const std::string& name) {
    if (lasting.count(name) != 0) return;
    Lasting now{false, std::string()};
    now.Exists = Read_Whole(name, &now.Bytes);
    lasting[name] = now;
}

void Put_Back(const std::string& name, const Lasting& state) {
    if (!state.Exists) {
        unlink(name.c_str());
        return;
    }
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return;
    size_t done = 0;
    while (done < state.Bytes.size()) {
        const ssize_t put = write(descriptor, state.Bytes.data() + done, state.Bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    close(descriptor);
}

std::string Folder_Name(const std::string& path) {
    char folder[4096];
    return Folder_Of(path.c_str(), folder, sizeof folder) ? std::string(folder) : std::string();
}

}  // namespace

bool Posix_Power_Is_Cut(unsigned int all_calls, DWORD* error) {
    std::lock_guard<std::mutex> lock(power_mutex);
    if (cut_at == 0 || all_calls < cut_at) return false;
    *error = ERROR_IO_DEVICE;
    return true;
}

void Posix_Power_Cut_At(unsigned int call_number) {
    std::lock_guard<std::mutex> lock(power_mutex);
    cut_at = call_number;
}

void Posix_Fault_Power_Mode(bool on) {
    std::lock_guard<std::mutex> lock(power_mutex);
    power_mode = on;
    lasting.clear();
    open_names.clear();
    renames.clear();
}

void Posix_Fault_Power_Loss() {
    std::lock_guard<std::mutex> lock(power_mutex);
    // Renames undone, latest first: each name gets back what it held before.
    for (auto rename = renames.rbegin(); rename != renames.rend(); ++rename) {
        lasting[rename->From] = rename->From_Before;
        lasting[rename->To] = rename->To_Before;
    }
    for (const auto& entry : lasting) Put_Back(entry.first, entry.second);
    lasting.clear();
    open_names.clear();
    renames.clear();
}

void Posix_Fault_Before_Change(const char* name, bool writes) {
    std::lock_guard<std::mutex> lock(power_mutex);
    if (power_mode && writes) Follow(name);
}

void Posix_Fault_Opened(HANDLE handle, const char* name, int, bool writes) {
    std::lock_guard<std::mutex> lock(power_mutex);
    if (power_mode && writes) open_names[HandleKey{handle}] = name;
}

void Posix_Fault_Flushed(HANDLE handle) {
    std::lock_guard<std::mutex> lock(power_mutex);
    const auto open = open_names.find(HandleKey{handle});
    if (!power_mode || open == open_names.end()) return;
    Lasting now{false, std::string()};
    now.Exists = Read_Whole(open->second, &now.Bytes);
    lasting[open->second] = now;
}

void Posix_Fault_Moved(const char* existing, const char* new_name) {
    std::lock_guard<std::mutex> lock(power_mutex);
    if (!power_mode) return;
    Follow(existing);
    Follow(new_name);
    Rename rename{existing, new_name, lasting[existing], lasting[new_name]};
    // The lasting bytes go with the file to its new name.
    lasting[new_name] = lasting[existing];
    lasting[existing] = Lasting{false, std::string()};
    renames.push_back(rename);
    for (auto& open : open_names) {
        if (open.second == existing) open.second = new_name;
    }
}

void Posix_Fault_Folder_Flushed(const char* folder) {
    std::lock_guard<std::mutex> lock(power_mutex);
    if (!power_mode) return;
    std::vector<Rename> kept;
    for (const Rename& rename : renames) {
        if (Folder_Name(rename.To) != folder || Folder_Name(rename.From) != folder) {
            kept.push_back(rename);
        }
    }
    renames.swap(kept);
}

void Posix_Fault_Closed(HANDLE handle) {
    std::lock_guard<std::mutex> lock(power_mutex);
    open_names.erase(HandleKey{handle});
}
