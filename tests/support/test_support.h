// Fixtures shared by the tests.
#pragma once

#include <string>

#include "ledger/bank_names.h"
#include "ledger/bank_report.h"

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a file inside the directory.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// A fixed identity for a test's data directory ("mirt_bank.id"), so that
// what a bank says at its start is known beforehand; its short form.
inline const char TEST_IDENTITY[] = "5eedc0de00112233445566778899aabb";
inline const char TEST_IDENTITY_SHORT[] = "5eedc0de";
// Writes TEST_IDENTITY as the identity file of the directory at path.
void Give_Identity(const std::string& directory);

// The report the plug-in wires: each line to the stand-in host's console,
// where the tests read it back (Console_Text).
BankReportClass Host_Console_Report();

std::string Read_File(const std::string& path);
void Write_File(const std::string& path, const std::string& bytes);
bool File_Exists(const std::string& path);

}  // namespace testing_support
