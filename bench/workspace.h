// The files one benchmark run works on, one folder per ledger size, all under
// a scratch folder that is removed when the run ends.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/data_set.h"

namespace bench {

// The data of one size. Files are written when first asked for; the account
// vectors are regenerated from the seed after Release_Memory.
class SizeData {
public:
    SizeData(std::string folder, size_t count);

    size_t Count() const { return count_; }

    const std::vector<Account>& Accounts();             // balances 1..3000
    const std::vector<Account>& Half_Empty_Accounts();  // the same, half at 0
    size_t Empty_Count() const { return count_ / 2; }
    const std::string& File_Bytes();  // the data file of Accounts()

    // Folders holding "mirt_bank.tsv" (the ledger's fixed file name):
    std::string Data_Folder();   // the pristine data file; nobody writes it
    std::string Work_Folder();   // a copy the ledger under test reads and saves
    std::string Purge_Folder();  // the half-empty data file; nobody writes it
    std::string Empty_Folder();  // an empty data file, for cold ledgers
    std::string Floor_Folder();  // where the floor writes
    std::string Cycle_Folder();  // a copy that load + 2 saves reads and writes
    std::string Folder() const { return folder_; }

    // SQLite databases holding Accounts() and Half_Empty_Accounts().
    std::string Database();
    std::string Half_Empty_Database();

    // Drops the account vectors and file bytes (files stay on disk).
    void Release_Memory();

private:
    std::string Make_Folder(const char* name, const std::string* bytes);

    std::string folder_;
    size_t count_;
    std::unique_ptr<std::vector<Account>> accounts_;
    std::unique_ptr<std::vector<Account>> half_empty_;
    std::unique_ptr<std::string> bytes_;
    std::map<std::string, std::string> made_;  // folder or database name -> path
};

// The scratch folder and the data of every size asked for. Asking for a size
// releases the in-memory data of the others, so only one size is held.
class Workspace {
public:
    // Creates a fresh folder under root (created as needed).
    explicit Workspace(const std::string& root);
    // Removes the folder and everything in it, and root too when this
    // workspace created it and nothing else is left there.
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    SizeData& For(size_t count);
    const std::string& Folder() const { return folder_; }

    static Workspace& Get();  // the one set up by Install
    static void Install(Workspace* workspace);

private:
    std::string root_;
    bool made_root_ = false;
    std::string folder_;
    std::map<size_t, std::unique_ptr<SizeData>> sizes_;
};

// The data file's name inside a folder.
std::string Data_File(const std::string& folder);

}  // namespace bench
