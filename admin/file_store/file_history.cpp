// history KEY: the moves of one account, newest first, from what the bank
// and the tool keep: the journal's records since the last save (not saved
// yet), "mirt_bank.history" (the journal's records the bank kept at each
// save, with the save's time), and the tool's own changes from
// "mirt_bank.admin.log" (with their time, user and reason).
#include <string.h>

#include <algorithm>

#include "admin/change_log/admin_log.h"
#include "admin/change_log/change_intent.h"
#include "admin/commands/history_store.h"
#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/identity_look.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
#include "file/win32.h"
#include "journal/journal_history.h"
#include "journal/journal_reader.h"
#include "ledger/account_index.h"
#include "ledger/bank_names.h"

namespace admin {

namespace {

struct Move {
    std::string when;    // UTC as YYYY-MM-DDTHH:MM:SSZ; "" when not saved yet
    int order;           // among moves of one time: 0 saved history, 1 the tool's
    uint64_t sequence;   // the journal's number, or the log's line
    std::string source;  // journal, history, bank-admin
    std::string balance;
    std::string detail;
};

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(separator, start);
        fields.push_back(line.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) return fields;
        start = at + 1;
    }
}

// "mirt_bank.history": TIME SEQUENCE KEY NAME BALANCE, tab-separated, keys and
// names escaped as the tool shows them.
bool Read_History(const std::string& directory, const std::string& key, std::vector<Move>* moves,
                  std::string* error) {
    // Read sharing writing too, as the bank may be appending to it.
    std::string bytes;
    bool present = false;
    if (!Read_Shared_File(directory + BANK_HISTORY_FILE, &bytes, &present, error)) return false;
    if (!present) return true;
    const std::string wanted = Escaped(key);
    for (const std::string& raw : Split(bytes, '\n')) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() < 5) continue;
        if (!AccountIndexClass::Same_Key(fields[2].c_str(), wanted.c_str())) continue;
        moves->push_back({fields[0], 0, std::strtoull(fields[1].c_str(), nullptr, 10), "history",
                          fields[4], "saved; name " + fields[3]});
    }
    return true;
}

// The journal's change records for key that a load would apply.
bool Read_Journal(const std::string& directory, const IdentityLook& identity,
                  const std::string& key, std::vector<Move>* moves, std::string* note,
                  std::string* error) {
    const std::string data_path = directory + BANK_DATA_FILE;
    std::string data;
    bool present = false;
    if (!Read_Whole_File(data_path, &data, &present, nullptr, error)) return false;
    const JournalMarkClass mark =
        present ? JournalMarkClass::Of_Bytes(data.data(), data.size()) : JournalMarkClass();
    std::string journal;
    present = false;
    if (!Read_Shared_File(directory + BANK_JOURNAL_FILE, &journal, &present, error)) {
        return false;
    }
    if (!present) return true;
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(journal.data()),
                              journal.size(), mark, identity.Bytes());
    const JournalOutcome outcome = reader.Get_Outcome();
    if (outcome == JOURNAL_FOREIGN) {
        *note = "the journal was written in another data directory: its records are not shown";
    }
    if (outcome == JOURNAL_OTHER_FILE || outcome == JOURNAL_DAMAGED) {
        *note = outcome == JOURNAL_OTHER_FILE
                    ? "the journal does not belong to the data file: its records are not shown"
                    : std::string("the journal is damaged (") + reader.Get_Problem() +
                          "): only the records before the damage are shown";
    }
    JournalChangeClass change;
    while (reader.Next_Change(&change)) {
        const std::string change_key(change.Key, change.Key_Length);
        if (!AccountIndexClass::Same_Key(change_key.c_str(), key.c_str())) continue;
        moves->push_back({"", 0, change.Sequence, "journal", Credits_Text(change.Balance),
                          "not saved yet; name " + Escaped(change.Name, change.Name_Length)});
    }
    return true;
}

}  // namespace

int File_History(Context& context) {
    if (!context.Directory_Is_There()) return EXIT_UNREACHABLE;
    const std::string& key = context.invocation.operands[0];
    std::vector<Move> moves;
    std::string note;
    std::string error;
    const IdentityLook identity = Look_At_Identity(context.directory);
    if (!identity.problem.empty()) context.Fail(identity.problem);
    if (!Read_History(context.directory, key, &moves, &error) ||
        !Read_Journal(context.directory, identity, key, &moves, &note, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    std::vector<AdminLogEntry> entries;
    if (!AdminLog::Read(context.directory, &entries, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const std::string wanted = Escaped(key);
    for (size_t i = 0; i < entries.size(); ++i) {
        const AdminLogEntry& entry = entries[i];
        if (!AccountIndexClass::Same_Key(entry.key.c_str(), wanted.c_str())) continue;
        moves.push_back({entry.time, 1, i, "bank-admin", entry.new_balance,
                         entry.command + " by " + entry.user + " (was " + entry.old_balance +
                             "): " + entry.reason});
    }
    // A change cut off before its outcome was logged, with whether it took
    // effect.
    std::vector<Intent> intents;
    if (!Read_Intents(context.directory, &intents, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const IntentJudge judge = File_Intent_Judge(context.directory);
    for (size_t i = 0; i < intents.size(); ++i) {
        const Intent& intent = intents[i];
        if (intent.finished) continue;
        for (const IntentAccount& account : intent.accounts) {
            if (!AccountIndexClass::Same_Key(account.key.c_str(), wanted.c_str())) continue;
            moves.push_back({intent.time, 1, entries.size() + i, "bank-admin", account.after,
                             Cut_Off_Detail(intent, account, judge(intents, i))});
        }
    }
    // Newest first: what is not saved yet, then by time; at one time the
    // tool's change (which a save then kept) above the saved records.
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
        if (a.when.empty() != b.when.empty()) return a.when.empty();
        if (a.when != b.when) return a.when > b.when;
        if (a.order != b.order) return a.order > b.order;
        return a.sequence > b.sequence;
    });
    if (!note.empty()) context.Fail(note);
    if (moves.empty()) {
        context.Fail("no moves of \"" + Escaped(key) + "\" are known");
        return EXIT_PROBLEMS;
    }
    if (!context.invocation.tsv) context.out << "identity: " << identity.Text() << "\n";
    Table table({"WHEN", "SOURCE", "BALANCE", "DETAIL"}, {false, false, true, false});
    for (const Move& move : moves) {
        table.Add({move.when.empty() ? "-" : move.when, move.source, move.balance, move.detail});
    }
    table.Print(context.out, context.invocation.tsv);
    return EXIT_DONE;
}

}  // namespace admin
