// A ledger over a fresh stand-in host and a temporary data directory, with
// a check that deleting the ledger gives back every block it took.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "ledger/bank_list.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace ledger_testing {

inline standin::Host& Host() { return standin::Host::Get(); }

// The account's balance text, as a save writes it.
inline std::string Balance_Text(const BankAccountClass* account) {
    char text[CREDITS_TEXT_SIZE];
    return account->Get_Balance_Text(text);
}

// The file's stamp as the ledger reads it; 0 when it cannot be opened.
inline unsigned int Stamp_Of(const std::string& path) {
    DiskFileClass file;
    if (!file.Open_Named(path.c_str(), RIGHTS_READ)) return 0;
    return file.Get_Stamp();
}

// Has the ledger file take the file at path as the one it last read or
// wrote: its stamp and its version.
inline void Take_As_Last_Seen(LedgerFileClass& ledger_file, const std::string& path) {
    DiskFileClass file;
    ASSERT_TRUE(file.Open_Named(path.c_str(), RIGHTS_READ));
    ledger_file.Stamp = file.Get_Stamp();
    ASSERT_TRUE(file.Get_File_Version(&ledger_file.Version));
    ledger_file.Version_Known = true;
}

inline void Set_Stamp_Of(const std::string& path, unsigned int stamp) {
    DiskFileClass file;
    ASSERT_TRUE(file.Open_Named(path.c_str(), RIGHTS_READ_WRITE));
    ASSERT_TRUE(file.Set_Stamp(stamp));
}

// The reads of the identity file a bank makes at its start, before the data
// file's: its line, then the end.
const int IDENTITY_READS = 2;

class LedgerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Host().Reset();
        Host().Set_Data_Directory(dir_.Path());
        // A known identity: no bank here makes one.
        testing_support::Give_Identity(dir_.Path());
        baseline_ = Host().Live_Allocations();
    }

    void TearDown() override {
        Close_Ledger();
        Host().Fail_Allocation(0);
        EXPECT_EQ(Host().Live_Allocations(), baseline_) << "the ledger leaked host blocks";
    }

    // The ledger, built on first use (building it loads the data file).
    BankListClass& Ledger() {
        if (ledger_ == nullptr) ledger_ = new BankListClass(testing_support::Host_Console_Report());
        return *ledger_;
    }

    // Takes ledger (built by the test, e.g. with settings) as the ledger,
    // deleting the one before.
    void Set_Ledger(BankListClass* ledger) {
        Close_Ledger();
        ledger_ = ledger;
    }

    // Deletes the ledger (which saves it).
    void Close_Ledger() {
        delete ledger_;
        ledger_ = nullptr;
    }

    cPlayer* Join(int id, std::optional<std::string> serial, float credits,
                  const std::string& name = "Player") {
        EXPECT_TRUE(Host().Add_Player(id, std::move(serial), credits, name));
        return Host().Find_Player(id)->object.get();
    }

    std::vector<std::string> Pages(int id) const { return Host().Pages(id); }

    std::string Data_Path() const { return dir_.File(BANK_DATA_FILE); }
    std::string Data() const { return testing_support::Read_File(Data_Path()); }
    void Write_Data(const std::string& bytes) const {
        testing_support::Write_File(Data_Path(), bytes);
    }

    // The accounts as "Name|Key|Balance", in list order.
    std::vector<std::string> Accounts() {
        std::vector<std::string> accounts;
        for (int i = 0; i < Ledger().Get_Account_Count(); ++i) {
            const BankAccountClass* account = Ledger().Get_Account(i);
            accounts.push_back(std::string(account->Name) + "|" + std::string(account->Key) + "|" +
                               Balance_Text(account));
        }
        return accounts;
    }

    testing_support::TempDir dir_;

private:
    BankListClass* ledger_ = nullptr;
    long baseline_ = 0;
};

}  // namespace ledger_testing
