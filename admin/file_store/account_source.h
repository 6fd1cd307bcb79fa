// The accounts show, top and stats read, one at a time, from either store:
// the data file as a server would load it (BankView), or the database's
// accounts table streamed. The commands format what they are handed the same
// way whichever store it comes from.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "admin/output/progress_line.h"

namespace admin {

class BankView;

// One account as handed to a command; the views are valid during the call.
struct AccountRow {
    std::string_view key;
    std::string_view name;
    bool is_balance = true;  // false: the data file holds a text that is no balance
    int64_t balance = 0;
    std::string_view text;  // the balance's text when it is no balance
    bool answers = true;    // false: a key an earlier account answers for
    int64_t order = 0;      // the order accounts were opened in (file order)
};

class AccountSource {
public:
    virtual ~AccountSource() = default;
    // Hands every account, in no promised order (order tells). False with
    // *error when the store cannot be read.
    virtual bool Each(const std::function<void(const AccountRow&)>& visit, std::string* error) = 0;
    // The journal's changes a load applied (the file store only).
    virtual size_t Journal_Changes() const { return 0; }
};

// The data directory's data file with its journal applied.
class FileAccounts : public AccountSource {
public:
    FileAccounts(const std::string& directory, ProgressLine* progress);
    ~FileAccounts() override;
    bool Each(const std::function<void(const AccountRow&)>& visit, std::string* error) override;
    size_t Journal_Changes() const override;

private:
    std::string directory_;
    ProgressLine* progress_;
    std::unique_ptr<BankView> view_;
};

}  // namespace admin
