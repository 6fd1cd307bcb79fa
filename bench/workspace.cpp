/*
 * Builds the folders and databases of a benchmark run on demand, one set per ledger size.
 * Workspace::For picks the SizeData of a size, which generates its accounts from a fixed seed,
 * writes a file when it is first asked for and remembers the path in made_. Later requests return
 * that path without rewriting, so changes made to a file stay visible to the next user. Install
 * has to come before Get.
 */
#include "bench/workspace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "bench/sqlite_store.h"
#include "ledger/bank_names.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Each size shifts the seed, so a size gets the same accounts in every run: 1000 accounts use
// 20262222, and their half-empty variant 20260222.
const uint64_t SEED = 20261222;

void Write_Bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a failure that shows up only then is caught by
    // the test below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Not owned: the installed workspace must outlive its use through Get.
Workspace* installed = nullptr;

}  // namespace

std::string Data_File(const std::string& folder) {
    return (fs::path(folder) / BANK_DATA_FILE).string();
}

SizeData::SizeData(std::string folder, size_t count) : folder_(std::move(folder)), count_(count) {
    fs::create_directories(folder_);
}

const std::vector<Account>& SizeData::Accounts() {
    if (!accounts_) {
        accounts_ =
            std::make_unique<std::vector<Account>>(Generate_Accounts(count_, SEED + count_));
    }
    return *accounts_;
}

const std::vector<Account>& SizeData::Half_Empty_Accounts() {
    if (!half_empty_) {
        half_empty_ =
            std::make_unique<std::vector<Account>>(With_Half_Empty(Accounts(), SEED - count_));
    }
    return *half_empty_;
}

const std::string& SizeData::File_Bytes() {
    if (!bytes_) bytes_ = std::make_unique<std::string>(Ledger_File_Bytes(Accounts()));
    return *bytes_;
}

// Null bytes make a folder without a data file, while an empty string makes a data file of length
// zero. The path is recorded last, so after a failed write the next call tries again.
std::string SizeData::Make_Folder(const char* name, const std::string* bytes) {
    auto found = made_.find(name);
    if (found != made_.end()) return found->second;
    const std::string path = (fs::path(folder_) / name).string();
    fs::create_directories(path);
    if (bytes) Write_Bytes(Data_File(path), *bytes);
    made_[name] = path;
    return path;
}

std::string SizeData::Data_Folder() { return Make_Folder("data", &File_Bytes()); }
std::string SizeData::Work_Folder() { return Make_Folder("work", &File_Bytes()); }
std::string SizeData::Purge_Folder() {
    // Looked up before Make_Folder does so, to avoid building the half-empty bytes again for a
    // folder that exists.
    if (made_.count("purge")) return made_["purge"];
    const std::string bytes = Ledger_File_Bytes(Half_Empty_Accounts());
    return Make_Folder("purge", &bytes);
}
std::string SizeData::Empty_Folder() {
    const std::string nothing;
    return Make_Folder("empty", &nothing);
}
std::string SizeData::Floor_Folder() { return Make_Folder("floor", nullptr); }
std::string SizeData::Cycle_Folder() { return Make_Folder("cycle", &File_Bytes()); }

std::string SizeData::Database() {
    auto found = made_.find("accounts.db");
    if (found != made_.end()) return found->second;
    const std::string path = (fs::path(folder_) / "accounts.db").string();
    SqliteStore(path).Insert_All(Accounts());
    return made_["accounts.db"] = path;
}

std::string SizeData::Half_Empty_Database() {
    auto found = made_.find("half_empty.db");
    if (found != made_.end()) return found->second;
    const std::string path = (fs::path(folder_) / "half_empty.db").string();
    SqliteStore(path).Insert_All(Half_Empty_Accounts());
    return made_["half_empty.db"] = path;
}

// References handed out earlier by Accounts, Half_Empty_Accounts or File_Bytes dangle after this.
void SizeData::Release_Memory() {
    accounts_.reset();
    half_empty_.reset();
    bytes_.reset();
}

Workspace::Workspace(const std::string& root) : root_(root) {
    made_root_ = fs::create_directories(root);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate =
            fs::path(root) / ("run-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
        std::error_code error;
        // False for a name already taken as well as for an error, so both move on to the next
        // suffix; after "-101" fails too, the constructor throws.
        if (fs::create_directory(candidate, error)) {
            folder_ = candidate.string();
            return;
        }
        if (attempt > 100) throw std::runtime_error("cannot create a folder under " + root);
    }
}

Workspace::~Workspace() {
    sizes_.clear();
    // Receives removal failures, which would otherwise throw out of the destructor.
    std::error_code error;
    fs::remove_all(folder_, error);
    if (made_root_) fs::remove(root_, error);  // only when empty
}

SizeData& Workspace::For(size_t count) {
    for (auto& [size, data] : sizes_) {
        if (size != count) data->Release_Memory();
    }
    auto& slot = sizes_[count];
    if (!slot) {
        slot =
            std::make_unique<SizeData>((fs::path(folder_) / std::to_string(count)).string(), count);
    }
    return *slot;
}

Workspace& Workspace::Get() {
    if (!installed) throw std::logic_error("no workspace installed");
    return *installed;
}

void Workspace::Install(Workspace* workspace) { installed = workspace; }

}  // namespace bench
