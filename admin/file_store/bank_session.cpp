#include "admin/file_store/bank_session.h"

#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/output/display_text.h"
#include "ledger/bank_settings.h"

namespace admin {

BankSession::BankSession(Context& context) : context_(context) {}

BankSession::~BankSession() {
    delete bank_;
    Pass_On_Lines();
    lock_.Release();
}

void BankSession::Discard() {
    // Without a path the bank saves nothing, not even as it closes.
    if (bank_ != nullptr) bank_->Get_File().Path.Free();
}

void BankSession::Pass_On_Lines() {
    const std::vector<std::string>& lines = context_.bank_lines->Lines();
    for (; lines_seen_ < lines.size(); ++lines_seen_) {
        const std::string text = BankLines::Text_Of(lines[lines_seen_]);
        // The bank's own lines, escaped by the bank where they hold names.
        if (!text.empty()) context_.Fail("the bank says: " + text);
    }
}

bool BankSession::Directory_Is_There() { return context_.Directory_Is_There(); }

int BankSession::Refusal(BankLockClass& lock, const std::string& otherwise) {
    StringClass text;
    lock.Describe_Failure(&text);
    if (lock.Is_Taken_By_Other()) {
        context_.Fail(std::string("refused: ") + text.Peek_Buffer() +
                      "; a server runs there: stop it first (quit), then try again");
        return EXIT_REFUSED;
    }
    context_.Fail(otherwise.empty() ? std::string(text.Peek_Buffer()) : otherwise);
    return EXIT_UNREACHABLE;
}

int BankSession::Open() {
    if (!Directory_Is_There()) return EXIT_UNREACHABLE;
    // Said at once when a server runs, before any loading.
    BankLockClass probe;
    if (probe.Probe(context_.directory.c_str())) return Refusal(probe, "");
    return Load_Bank();
}

int BankSession::Take_Lock() {
    if (!Directory_Is_There()) return EXIT_UNREACHABLE;
    if (!lock_.Take(context_.directory.c_str())) return Refusal(lock_, "");
    return EXIT_DONE;
}

int BankSession::Load_Bank() {
    // The bank takes the lock itself, and would be refused by this
    // process's own hold as by any other.
    lock_.Release();
    context_.progress.Begin_Timed("loading the bank in " + context_.invocation.data);
    // The bank as a server here opens it: with the directory's own settings
    // (the journal's policy, the history), what it cannot use reported as
    // it reads them, as a server's console shows it.
    BankSettingsClass settings;
    const BankReportClass report = context_.bank_lines->Report();
    settings.Read_File(context_.directory.c_str(), report);
    bank_ = new BankListClass(settings, nullptr, report);
    context_.progress.Finish();
    Pass_On_Lines();
    LedgerFileClass& file = bank_->Get_File();
    const std::string path = Field_Text(file.Path);
    // A data file that is there but was never read (its stamp unknown) did
    // not load, whatever the bank says of its availability.
    const bool unread = State_Of(path) != PATH_MISSING && file.Stamp == 0;
    if (bank_->Is_Available() && bank_->Get_Accounts().Is_Available() && !unread) {
        return EXIT_DONE;
    }
    // Nothing may be saved by a bank that did not load: without a path it
    // saves nothing, not even as it closes.
    file.Path.Free();
    delete bank_;
    bank_ = nullptr;
    Pass_On_Lines();
    // Without its lock the bank did not load: another holder, or a lock that
    // cannot be had. Otherwise the data file did not load.
    BankLockClass probe;
    if (probe.Probe(context_.directory.c_str()) || probe.Get_Error() != 0) {
        return Refusal(probe, "");
    }
    context_.Fail("cannot read \"" + Escaped(path) +
                  "\": the bank would not load it (bank-admin check tells why)");
    return EXIT_UNREACHABLE;
}

bool BankSession::Commit_Balance(const std::string& key, const std::string& name, int64_t balance,
                                 std::string* error) {
    AccountListClass& store = Accounts();
    // The in-memory store answers at once; a conflict would be tried afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool found = false;
        int64_t old = 0;
        BankStoreResult result = store.Begin(key.c_str(), &found, &old);
        if (result == BANK_STORE_DONE) {
            const bool staged =
                found ? store.Write_Balance(balance) : store.Open_Account(name.c_str(), balance);
            if (!staged) {
                store.Abandon();
                result = BANK_STORE_FAILED;
            } else {
                result = store.Commit();
            }
        }
        Pass_On_Lines();
        if (result == BANK_STORE_DONE) return true;
        if (result != BANK_STORE_TRY_AGAIN) break;
    }
    *error = "the bank could not record the change of \"" + Escaped(key) + "\"";
    return false;
}

bool BankSession::Save_And_Verify(const std::vector<std::string>& keys, std::string* error) {
    context_.progress.Begin_Timed("saving the bank in " + context_.invocation.data);
    bank_->Save();
    context_.progress.Finish();
    Pass_On_Lines();
    // What memory holds after the save's clean-up, key by key.
    std::vector<std::pair<bool, int64_t>> expected;
    for (const std::string& key : keys) {
        BankAccountClass* account = Accounts().Find_Account(key.c_str());
        int64_t balance = 0;
        const bool there = account != nullptr && account->Get_Balance(&balance);
        expected.push_back({there, balance});
    }
    BankView view(context_.directory, &context_.progress, context_.bank_lines->Report());
    std::string read_error;
    if (!view.Load(&read_error)) {
        *error = "the save cannot be read back: " + read_error;
        return false;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        BankAccountClass* account = view.Accounts().Find_Account(keys[i].c_str());
        int64_t balance = 0;
        const bool there = account != nullptr && account->Get_Balance(&balance);
        if (there != expected[i].first || balance != expected[i].second) {
            *error = "the save did not reach \"" + Escaped(view.Data_Path()) +
                     "\": it does not hold the new balance of \"" + Escaped(keys[i]) + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace admin
