/*
 * Loads a data directory's accounts through a BankView and hands them to a visitor one by one in
 * file order. The view stays in the object after the pass, so the journal's count can be asked for
 * afterwards; another pass replaces it.
 */
#include "admin/file_store/account_source.h"

#include "admin/file_store/bank_view.h"
#include "ledger/balance_text.h"

namespace admin {

FileAccounts::FileAccounts(const std::string& directory, ProgressLine* progress)
    : directory_(directory), progress_(progress) {}

// Defined here, where BankView is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
FileAccounts::~FileAccounts() = default;

// 0 until Each has made a view.
size_t FileAccounts::Journal_Changes() const { return view_ ? view_->Journal_Changes() : 0; }

bool FileAccounts::Each(const std::function<void(const AccountRow&)>& visit, std::string* error) {
    // A view that cannot read says so through *error; no line of its load
    // is shown.
    view_ = std::make_unique<BankView>(directory_, progress_, BankReportClass());
    BankView& view = *view_;
    if (!view.Load(error)) return false;
    AccountRow row;
    char text[CREDITS_TEXT_SIZE];
    for (int index = 0; index < view.Count(); ++index) {
        const BankAccountClass& account = *view.Account(index);
        row.key = std::string_view(Field_Text(account.Key),
                                   static_cast<size_t>(account.Key.Get_Length()));
        row.name = std::string_view(Field_Text(account.Name),
                                    static_cast<size_t>(account.Name.Get_Length()));
        row.is_balance = account.Get_Balance(&row.balance);
        // The row is reused for every account, so an earlier account's text must be cleared.
        row.text = std::string_view();
        if (!row.is_balance) {
            int length = 0;
            const char* shown = account.Get_Balance_Text(text, &length);
            row.text = std::string_view(shown, static_cast<size_t>(length));
        }
        row.answers = view.Answers(index);
        row.order = index;
        visit(row);
    }
    return true;
}

}  // namespace admin
