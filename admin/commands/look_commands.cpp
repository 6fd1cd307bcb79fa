// show, top and stats: the bank as a server would answer, read in one load
// (or one streamed query of the database) and one pass over the accounts,
// whatever the number of arguments.
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>

#include "admin/commands/commands.h"
#include "admin/database/database_bank.h"
#include "admin/database/database_link.h"
#include "admin/exit_status.h"
#include "admin/file_store/account_source.h"
#include "admin/output/account_cells.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
#include "admin/output/wide_sum.h"

namespace admin {

namespace {

// The accounts of the directory's bank, from whichever store holds it; null
// after saying why, with *status set.
std::unique_ptr<AccountSource> Open_Source(Context& context, std::unique_ptr<DatabaseLink>* link,
                                           int* status) {
    return Open_Accounts(context, link, status);
}

// Passes a failed read on through context.Fail, and each command then returns EXIT_UNREACHABLE.
// The three commands gather their results during the pass and print after it, so a pass that
// breaks off half way prints no partial answer.
bool Read_All(Context& context, AccountSource& source,
              const std::function<void(const AccountRow&)>& visit) {
    std::string error;
    if (source.Each(visit, &error)) return true;
    context.Fail(error);
    return false;
}

}  // namespace

// Lists the accounts found for the operands, then fails each operand that found none. Accounts
// that were found are still printed in that case, but the status becomes EXIT_PROBLEMS.
int Show_Command(Context& context) {
    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link;
    std::unique_ptr<AccountSource> source = Open_Source(context, &link, &status);
    if (!source) return status;
    const std::vector<std::string>& wanted = context.invocation.operands;
    std::vector<bool> matched(wanted.size(), false);

    // Keys (ignoring case) find the account that answers for them; names
    // (ignoring case) every account of that name: both in one pass. A key or
    // name is compared only when its length and first byte are those of one
    // asked for, so most accounts cost two look-ups in small tables.
    std::unordered_map<std::string, std::vector<size_t>> by_text;
    // Indexed by text length, so it must have one slot more than the longest operand: an operand
    // of 5 bytes grows it to 6.
    std::vector<bool> wanted_length;
    bool wanted_first[256] = {};
    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::string lowered = Lower_Ascii(wanted[i].data(), wanted[i].size());
        // Operands that differ just in case share one entry here, and its list of indexes lets a
        // single hit mark them all. With "Bob" and "bob" given, leaving one out would report it as
        // not found.
        by_text[lowered].push_back(i);
        if (wanted_length.size() <= lowered.size()) wanted_length.resize(lowered.size() + 1);
        wanted_length[lowered.size()] = true;
        // An empty operand has no first byte, so it sets its length slot alone; finds skips the
        // first-byte test for empty text to match.
        if (!lowered.empty()) wanted_first[static_cast<unsigned char>(lowered[0])] = true;
    }
    struct Shown {
        int64_t order;
        std::vector<std::string> cells;
    };
    std::vector<Shown> shown;
    const bool tsv = context.invocation.tsv;
    std::string lowered;  // reused: no allocation per account
    // Marks what text (ignoring case) finds among the wanted; true when any.
    auto finds = [&](std::string_view text) {
        // The size test must come first: a text longer than the longest operand lies outside
        // wanted_length.
        if (text.size() >= wanted_length.size() || !wanted_length[text.size()]) return false;
        if (!text.empty()) {
            unsigned char first = static_cast<unsigned char>(text[0]);
            // wanted_first holds lowered bytes, so the account's first byte is lowered before the
            // look-up. This folding and the one below must agree with Lower_Ascii, which made the
            // keys of by_text. The unsigned type keeps bytes above 127 from becoming negative
            // indexes.
            if (first >= 'A' && first <= 'Z') first = static_cast<unsigned char>(first - 'A' + 'a');
            if (!wanted_first[first]) return false;
        }
        lowered.assign(text.data(), text.size());
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        const auto found = by_text.find(lowered);
        if (found == by_text.end()) return false;
        for (size_t i : found->second) matched[i] = true;
        return true;
    };
    auto visit = [&](const AccountRow& account) {
        // Both are looked at: one text may be an account's key and another's name.
        const bool by_key = account.answers && finds(account.key);
        // finds stands on the left so that it runs even when the key has matched. The other way
        // round, || would skip it, and an operand that matches just the name would be reported as
        // not found.
        const bool show = finds(account.name) || by_key;
        if (!show) return;
        std::string note;
        // Shadowed is tested first, so an account that is shadowed and also holds no balance gets
        // the shadowed note. An ordinary account has an empty note.
        if (!account.answers) {
            note = tsv ? "shadowed" : "shadowed: an earlier account has this key";
        } else if (!account.is_balance) {
            note = tsv ? "not-a-balance" : "not a balance: commands refuse";
        }
        shown.push_back(
            {account.order,
             {Text_Cell(account.name), Text_Cell(account.key), Balance_Cell(account), note}});
    };
    if (!Read_All(context, *source, visit)) return EXIT_UNREACHABLE;
    // Rows come out in account order, not in the order of the operands. An account found by
    // several operands has one row, since a visit adds at most one.
    std::sort(shown.begin(), shown.end(),
              [](const Shown& a, const Shown& b) { return a.order < b.order; });

    Table table({"NAME", "KEY", "BALANCE", "NOTE"}, {false, false, true, false});
    for (Shown& row : shown) table.Add(std::move(row.cells));
    if (table.Size() > 0) table.Print(context.out, tsv);
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (matched[i]) continue;
        context.Fail("no account has the key or name \"" + Escaped(wanted[i]) + "\"");
        status = EXIT_PROBLEMS;
    }
    return status;
}

int Top_Command(Context& context) {
    int64_t wanted = 0;
    // N is checked before the source is opened, so a bad argument costs no load. wanted is
    // compared only after the parse succeeds.
    if (!Parse_Credits(context.invocation.operands[0], false, &wanted) || wanted < 1) {
        context.Fail("N must be a whole number of 1 or more, not \"" +
                     Escaped(context.invocation.operands[0]) + "\"");
        return EXIT_BAD_USE;
    }
    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link;
    std::unique_ptr<AccountSource> source = Open_Source(context, &link, &status);
    if (!source) return status;

    // The N largest in one pass: a heap whose top is the smallest kept, and
    // of equal balances the latest opened, so earlier ones stay. Only the
    // kept accounts' cells are made.
    struct Entry {
        int64_t balance;
        int64_t order;
        std::string name;
        std::string key;
    };
    // priority_queue puts on top the entry that comes last in this order. With balances 50, 30
    // (order 2) and 30 (order 7), the top is the 30 of order 7, the next to be pushed out.
    auto kept_before = [](const Entry& a, const Entry& b) {
        return a.balance != b.balance ? a.balance > b.balance : a.order < b.order;
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(kept_before)> heap(kept_before);
    // The cap keeps the conversion to size_t in range. The heap is not reserved to this size, so a
    // huge N takes no more room than the accounts kept.
    const size_t limit = static_cast<size_t>(
        std::min<int64_t>(wanted, static_cast<int64_t>(std::numeric_limits<int>::max())));
    auto visit = [&](const AccountRow& account) {
        if (!account.is_balance || !account.answers) return;
        if (heap.size() >= limit) {
            // limit is at least 1, so a full heap has a top. The test below is kept_before written
            // on the row's fields, which spares building an Entry for an account that is turned
            // away; the two must stay in step. The reference is dead once pop runs.
            const Entry& least = heap.top();
            if (!(account.balance != least.balance ? account.balance > least.balance
                                                   : account.order < least.order)) {
                return;
            }
            heap.pop();
        }
        heap.push(
            {account.balance, account.order, Text_Cell(account.name), Text_Cell(account.key)});
    };
    if (!Read_All(context, *source, visit)) return EXIT_UNREACHABLE;
    std::vector<Entry> best;
    best.reserve(heap.size());
    // The heap gives up its entries from the worst kept to the best, so the list is reversed
    // before ranks are given.
    while (!heap.empty()) {
        best.push_back(heap.top());
        heap.pop();
    }
    std::reverse(best.begin(), best.end());

    Table table({"RANK", "NAME", "KEY", "BALANCE"}, {true, false, false, true});
    for (size_t rank = 0; rank < best.size(); ++rank) {
        table.Add({std::to_string(rank + 1), best[rank].name, best[rank].key,
                   Credits_Text(best[rank].balance)});
    }
    table.Print(context.out, context.invocation.tsv);
    return EXIT_DONE;
}

int Stats_Command(Context& context) {
    int status = EXIT_DONE;
    std::unique_ptr<DatabaseLink> link;
    std::unique_ptr<AccountSource> source = Open_Source(context, &link, &status);
    if (!source) return status;

    // Buckets: negative, 0, then 1-9, 10-99, ... up to 10^18 and more.
    const int DECADES = 19;
    // Slot 0 counts negative balances, slot 1 zero, and slot 2 + d the balances of d + 1 digits.
    // The labels below are built in the same order and share these indexes.
    std::vector<long long> buckets(2 + DECADES, 0);
    long long answering = 0;
    long long shadowed = 0;
    long long not_balance = 0;
    WideSum total;
    // Tells whether largest and smallest hold a real balance yet. Without it their starting 0
    // would win: a bank with just negative balances would show 0 as its largest.
    bool any = false;
    int64_t largest = 0;
    int64_t smallest = 0;
    long long count = 0;
    auto visit = [&](const AccountRow& account) {
        ++count;
        // An account that does not answer for its key counts as shadowed and nothing else, even if
        // it holds no balance. Neither kind enters the total, the extremes or the histogram,
        // though both are in count.
        if (!account.answers) {
            ++shadowed;
            return;
        }
        if (!account.is_balance) {
            ++not_balance;
            return;
        }
        const int64_t balance = account.balance;
        ++answering;
        total.Add(balance);
        if (!any || balance > largest) largest = balance;
        if (!any || balance < smallest) smallest = balance;
        any = true;
        if (balance < 0) {
            ++buckets[0];
        } else if (balance == 0) {
            ++buckets[1];
        } else {
            int decade = 0;
            // Counts the divisions by 10 until one digit is left: 250 goes to 25, then 2, so
            // decade is 2 and the account lands in slot 4, labelled 100-999.
            for (int64_t rest = balance; rest >= 10 && decade < DECADES - 1; rest /= 10) ++decade;
            ++buckets[static_cast<size_t>(2 + decade)];
        }
    };
    if (!Read_All(context, *source, visit)) return EXIT_UNREACHABLE;

    const bool tsv = context.invocation.tsv;
    auto line = [&](const std::string& what, const std::string& value) {
        if (tsv) {
            context.out << what << '\t' << value << '\n';
        } else {
            context.out << what << ": " << value << '\n';
        }
    };
    line(tsv ? "accounts" : "accounts", std::to_string(count));
    if (shadowed > 0)
        line(tsv ? "shadowed" : "shadowed (key of an earlier account)", std::to_string(shadowed));
    if (not_balance > 0) line(tsv ? "not-a-balance" : "not a balance", std::to_string(not_balance));
    if (source->Journal_Changes() > 0) {
        line(tsv ? "journal-changes" : "changes since the last save (journal), applied",
             std::to_string(source->Journal_Changes()));
    }
    line(tsv ? "credits" : "total credits", total.Text());
    if (any) {
        line(tsv ? "largest" : "largest balance", Credits_Text(largest));
        line(tsv ? "smallest" : "smallest balance", Credits_Text(smallest));
    }

    // The histogram, from the first to the last bucket that holds accounts.
    std::vector<std::string> labels = {"negative", "0"};
    for (int decade = 0; decade < DECADES; ++decade) {
        // For decade 2 this gives "100", and two lines on "999" closes the range.
        std::string low = "1" + std::string(static_cast<size_t>(decade), '0');
        if (decade == DECADES - 1) {
            labels.push_back(low + " and more");
        } else {
            labels.push_back(low + "-" + std::string(static_cast<size_t>(decade + 1), '9'));
        }
    }
    // These starting values leave first above last when all buckets are empty, which ends the
    // command below without a histogram.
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
        // Empty buckets between first and last are written too, with a count of 0, so the ranges
        // have no gaps.
        for (size_t i = first; i <= last; ++i) {
            context.out << "balances\t" << labels[i] << '\t' << buckets[i] << '\n';
        }
        return EXIT_DONE;
    }
    context.out << "balances:\n";
    Table table({"RANGE", "ACCOUNTS", ""}, {true, true, false});
    const long long BAR = 40;
    for (size_t i = first; i <= last; ++i) {
        // Scaled to the fullest bucket and rounded up, so a bucket with any account shows at least
        // one mark. With most at 300, a count of 300 gives 40 marks, 150 gives 20, 1 gives (40 +
        // 299) / 300 = 1, and 0 gives none.
        long long width = most > 0 ? (buckets[i] * BAR + most - 1) / most : 0;
        table.Add(
            {labels[i], std::to_string(buckets[i]), std::string(static_cast<size_t>(width), '#')});
    }
    table.Print(context.out, false);
    return EXIT_DONE;
}

}  // namespace admin
