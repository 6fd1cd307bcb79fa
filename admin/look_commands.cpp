// show, top and stats: the bank as a server would answer, read in one load
// and one pass over the accounts, whatever the number of arguments.
#include <algorithm>
#include <queue>
#include <unordered_map>

#include "admin/account_cells.h"
#include "admin/admin_program.h"
#include "admin/bank_view.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "admin/table.h"
#include "admin/wide_sum.h"

namespace admin {

namespace {

// Says the load's failure itself, so callers only have to return their status.
bool Load_View(Context& context, BankView& view) {
    std::string error;
    if (view.Load(&error)) return true;
    context.Fail(error);
    return false;
}

}  // namespace

// Each operand is tried both as a key and as a name. Matches are kept per operand in matched and
// per account in shown, so an account found in two ways is listed once and each operand without a
// match can be named at the end.
int Show_Command(Context& context) {
    BankView view(context.directory, &context.progress);
    if (!Load_View(context, view)) return EXIT_UNREACHABLE;
    const std::vector<std::string>& wanted = context.invocation.operands;
    std::vector<bool> matched(wanted.size(), false);
    std::vector<bool> shown(static_cast<size_t>(view.Count()), false);

    // Keys: the account that answers for each, found through the index.
    std::vector<const BankAccountClass*> by_key;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const BankAccountClass* account = view.Accounts().Find_Account(wanted[i].c_str());
        if (account == nullptr) continue;
        matched[i] = true;
        by_key.push_back(account);
    }
    // Sorted by address for the binary search in the pass below. The same account may stand here
    // twice, which does no harm to that search.
    std::sort(by_key.begin(), by_key.end());
    // Names: every account of each; both in one pass, in file order. A name
    // is compared only when its length is that of a name asked for.
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    std::vector<bool> name_length;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // The value is a list because operands such as "Bob" and "BOB" lower to one name, and a
        // match must mark them both.
        by_name[Lower_Ascii(wanted[i].data(), wanted[i].size())].push_back(i);
        // Indexed by length: for "Al" and "Robert" the vector grows to 7 entries with 2 and 6 set,
        // so a name of 4 bytes is passed over without being copied or hashed.
        if (name_length.size() <= wanted[i].size()) name_length.resize(wanted[i].size() + 1);
        name_length[wanted[i].size()] = true;
    }
    std::string lowered;  // reused: no allocation per account
    for (int index = 0; index < view.Count(); ++index) {
        const BankAccountClass* account = view.Account(index);
        if (std::binary_search(by_key.begin(), by_key.end(), account)) {
            shown[static_cast<size_t>(index)] = true;
        }
        const size_t length = static_cast<size_t>(account->Name.Get_Length());
        if (length >= name_length.size() || !name_length[length]) continue;
        lowered.assign(Field_Text(account->Name), length);
        // Must fold just as Lower_Ascii folds the operands, or the lookup misses. Changing only A
        // to Z keeps the length, which the length test above relies on.
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        const auto found = by_name.find(lowered);
        if (found == by_name.end()) continue;
        shown[static_cast<size_t>(index)] = true;
        for (size_t i : found->second) matched[i] = true;
    }

    Table table({"NAME", "KEY", "BALANCE", "NOTE"}, {false, false, true, false});
    // A second pass, so that rows come out in file order however the accounts were matched.
    for (int index = 0; index < view.Count(); ++index) {
        if (!shown[static_cast<size_t>(index)]) continue;
        const BankAccountClass& account = *view.Account(index);
        bool is_balance = true;
        std::string balance = Balance_Cell(account, &is_balance);
        std::string note;
        // Tested first: an account that is shadowed and also holds no valid balance is noted as
        // shadowed only.
        if (!view.Answers(index)) {
            note =
                context.invocation.tsv ? "shadowed" : "shadowed: an earlier account has this key";
        } else if (!is_balance) {
            note = context.invocation.tsv ? "not-a-balance" : "not a balance: commands refuse";
        }
        table.Add({Name_Cell(account), Key_Cell(account), balance, note});
    }
    // Without a match not even the table's heading is printed.
    if (table.Size() > 0) table.Print(context.out, context.invocation.tsv);
    int status = EXIT_DONE;
    // One operand without a match makes the status EXIT_PROBLEMS, although the accounts found for
    // the others have been printed.
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (matched[i]) continue;
        context.Fail("no account has the key or name \"" + Escaped(wanted[i]) + "\"");
        status = EXIT_PROBLEMS;
    }
    return status;
}

int Top_Command(Context& context) {
    int64_t wanted = 0;
    // Checked before the load, so a bad N costs no reading of the bank.
    if (!Parse_Credits(context.invocation.operands[0], false, &wanted) || wanted < 1) {
        context.Fail("N must be a whole number of 1 or more, not \"" +
                     Escaped(context.invocation.operands[0]) + "\"");
        return EXIT_BAD_USE;
    }
    BankView view(context.directory, &context.progress);
    if (!Load_View(context, view)) return EXIT_UNREACHABLE;

    // The N largest in one pass: a heap whose top is the smallest kept, and
    // of equal balances the latest in the file, so earlier ones stay.
    struct Entry {
        int64_t balance;
        int index;
    };
    // True when a ranks ahead of b. priority_queue keeps on top the entry that ranks last, which
    // is the one to give up when a better one comes.
    auto kept_before = [](const Entry& a, const Entry& b) {
        return a.balance != b.balance ? a.balance > b.balance : a.index < b.index;
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(kept_before)> heap(kept_before);
    // Capped at the number of accounts, so a huge N does not make the heap any larger than the
    // bank.
    const size_t limit = static_cast<size_t>(std::min<int64_t>(wanted, view.Count()));
    for (int index = 0; index < view.Count() && limit > 0; ++index) {
        int64_t balance = 0;
        // Shadowed accounts and those without a valid balance take no rank, so fewer than N rows
        // may be listed.
        if (!view.Account(index)->Get_Balance(&balance) || !view.Answers(index)) continue;
        const Entry entry{balance, index};
        // With N of 2 and balances 50, 70, 50 in file order, the first two fill the heap with the
        // first 50 on top. The last 50 ties but comes later in the file, so it does not replace
        // it.
        if (heap.size() < limit) {
            heap.push(entry);
        } else if (kept_before(entry, heap.top())) {
            heap.pop();
            heap.push(entry);
        }
    }
    std::vector<Entry> best;
    best.reserve(heap.size());
    while (!heap.empty()) {
        best.push_back(heap.top());
        heap.pop();
    }
    // The heap gives up its entries from the last rank to the first, so they are turned round
    // before ranks are numbered from 1.
    std::reverse(best.begin(), best.end());

    Table table({"RANK", "NAME", "KEY", "BALANCE"}, {true, false, false, true});
    for (size_t rank = 0; rank < best.size(); ++rank) {
        const BankAccountClass& account = *view.Account(best[rank].index);
        table.Add({std::to_string(rank + 1), Name_Cell(account), Key_Cell(account),
                   Credits_Text(best[rank].balance)});
    }
    table.Print(context.out, context.invocation.tsv);
    return EXIT_DONE;
}

// Every account is counted as shadowed, as not a balance, or with its balance, in that order of
// tests. Only the last kind enters the total, the extremes and the histogram.
int Stats_Command(Context& context) {
    BankView view(context.directory, &context.progress);
    if (!Load_View(context, view)) return EXIT_UNREACHABLE;

    // Buckets: negative, 0, then 1-9, 10-99, ... up to 10^18 and more.
    const int DECADES = 19;
    std::vector<long long> buckets(2 + DECADES, 0);
    long long answering = 0;
    long long shadowed = 0;
    long long not_balance = 0;
    WideSum total;
    bool any = false;
    int64_t largest = 0;
    int64_t smallest = 0;
    for (int index = 0; index < view.Count(); ++index) {
        if (!view.Answers(index)) {
            ++shadowed;
            continue;
        }
        int64_t balance = 0;
        if (!view.Account(index)->Get_Balance(&balance)) {
            ++not_balance;
            continue;
        }
        ++answering;
        total.Add(balance);
        // any makes the first balance count whatever it is; without it a bank of only negative
        // balances would report a largest of 0.
        if (!any || balance > largest) largest = balance;
        if (!any || balance < smallest) smallest = balance;
        any = true;
        if (balance < 0) {
            ++buckets[0];
        } else if (balance == 0) {
            ++buckets[1];
        } else {
            int decade = 0;
            // Counts the digits after the first. For 250, rest goes 250, 25, 2, so decade is 2 and
            // the account lands in bucket 4, labelled "100-999". The bound keeps the index inside
            // the last bucket.
            for (int64_t rest = balance; rest >= 10 && decade < DECADES - 1; rest /= 10) ++decade;
            ++buckets[static_cast<size_t>(2 + decade)];
        }
    }

    const bool tsv = context.invocation.tsv;
    auto line = [&](const std::string& what, const std::string& value) {
        if (tsv) {
            context.out << what << '\t' << value << '\n';
        } else {
            context.out << what << ": " << value << '\n';
        }
    };
    // This count is of all accounts loaded, including the shadowed and the unreadable balances
    // told apart below.
    line(tsv ? "accounts" : "accounts", std::to_string(view.Count()));
    if (shadowed > 0)
        line(tsv ? "shadowed" : "shadowed (key of an earlier account)", std::to_string(shadowed));
    if (not_balance > 0) line(tsv ? "not-a-balance" : "not a balance", std::to_string(not_balance));
    if (view.Journal_Changes() > 0) {
        line(tsv ? "journal-changes" : "changes since the last save (journal), applied",
             std::to_string(view.Journal_Changes()));
    }
    line(tsv ? "credits" : "total credits", total.Text());
    if (any) {
        line(tsv ? "largest" : "largest balance", Credits_Text(largest));
        line(tsv ? "smallest" : "smallest balance", Credits_Text(smallest));
    }

    // The histogram, from the first to the last bucket that holds accounts.
    std::vector<std::string> labels = {"negative", "0"};
    // Labels must stay in step with the buckets, two fixed ones and then one per decade: decade 2
    // gives "1" and two zeros, then three nines, "100-999".
    for (int decade = 0; decade < DECADES; ++decade) {
        std::string low = "1" + std::string(static_cast<size_t>(decade), '0');
        if (decade == DECADES - 1) {
            labels.push_back(low + " and more");
        } else {
            labels.push_back(low + "-" + std::string(static_cast<size_t>(decade + 1), '9'));
        }
    }
    // These starting values make first greater than last when no bucket holds an account, which
    // the test after the loop uses to leave out the histogram.
    size_t first = buckets.size();
    size_t last = 0;
    long long most = 0;
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (buckets[i] == 0) continue;
        first = std::min(first, i);
        last = i;
        most = std::max(most, buckets[i]);
    }
    if (first > last) return EXIT_DONE;
    if (tsv) {
        // Empty buckets between the first and the last are written too, with a count of 0, so the
        // ranges run without gaps.
        for (size_t i = first; i <= last; ++i) {
            context.out << "balances\t" << labels[i] << '\t' << buckets[i] << '\n';
        }
        return EXIT_DONE;
    }
    context.out << "balances:\n";
    Table table({"RANGE", "ACCOUNTS", ""}, {true, true, false});
    const long long BAR = 40;
    for (size_t i = first; i <= last; ++i) {
        // Rounded up so that a bucket with accounts shows at least one mark: with most at 1000, a
        // count of 1 gives (40 + 999) / 1000 = 1, a count of 500 gives 20, and an empty bucket
        // gives 0.
        long long width = most > 0 ? (buckets[i] * BAR + most - 1) / most : 0;
        table.Add(
            {labels[i], std::to_string(buckets[i]), std::string(static_cast<size_t>(width), '#')});
    }
    table.Print(context.out, false);
    return EXIT_DONE;
}

}  // namespace admin
