// A reference model of the bank as a player, the operator and the host see
// it: the accounts in list order, the deposit limit, the players' credits, the
// settings the host has read and the data file on disk. Written from the
// bank's rules, not from the plug-in's code, so that a random sequence of
// operations run against both shows where they part.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bank_model {

struct Account {
    std::string name;
    std::string key;
    std::string balance;  // the text, as stored and written
};

struct Player {
    std::optional<std::string> serial;  // none: the host gives no serial hash
    std::string name;
    float credits = 0.0f;
};

// What one chat line gives the player: the pages in order and what the
// command returns to the host.
struct Reply {
    std::vector<std::string> pages;
    bool result = false;
};

// The key the bank knows the player by, or none when it cannot identify
// the player (no serial, an empty one, one of white space alone, or one
// holding a tab, CR or LF).
std::optional<std::string> Key_Of(const Player& player);

// The balance text as a number: strtof, with text that is not a number
// (NaN included) as 0.
float Balance_Value(const std::string& text);

// The balance text as whole credits, by the bank's one rule: a sign and
// digits alone are read exactly, any other text is Balance_Value truncated
// toward zero.
long long Whole_Balance(const std::string& text);

// The lines of one load that went to "mirt_bank.rejected": how many, the
// first one's line number, and how many side files had been kept before.
struct Rejection {
    int lines = 0;
    int first_line = 0;
    size_t after_side_files = 0;
};

// Whether a balance text loads: strtof takes all of it but white space, its
// value is finite, and a sign and digits alone fit 63 bits (any other text
// lies strictly within +-2^63 as a float).
bool Balance_Loads(const std::string& text);

// The accounts a data file holds, as a load reads it: a UTF-8 byte order
// mark is skipped, lines end at LF, each is trimmed of ASCII white space,
// split at runs of tabs; a line needs a name and a key, the balance may be
// missing but must load when there, a fourth field is ignored. Every other
// line that is not blank (a NUL byte makes any line such a line) is appended
// to *rejected (when given) as it stands, a last line without its line feed
// with "\r\n". (The model's files are never UTF-16, nor end lines in CRs
// alone: those the bank cannot read at all.)
std::vector<Account> Parse_Data_File(const std::string& bytes, std::string* rejected = nullptr,
                                     Rejection* counted = nullptr);

// The data file a save writes for these accounts ("name\tkey\tbalance\r\n").
std::string Data_File_For(const std::vector<Account>& accounts);

// A file the bank keeps beside the data file: "edited", an outside edit that
// a save would have replaced unseen; "replaced", the accounts changed in
// memory since the last save that a reload replaced, as they were;
// "unapplied", the journal of the changes since the last save, kept aside
// when a reload takes in an outside edit (its bytes JOURNAL_KEPT, for the
// journal's binary records are not the model's).
const char JOURNAL_KEPT[] = "(a journal)";

struct SideFile {
    std::string kind;
    std::string bytes;
    int accounts = 0;  // "replaced": how many
    // "replaced": of how many the bank held, how many the edit dropped
    // (holding how many credits) and how many it changed.
    int held = 0;
    int removed = 0;
    long long credits = 0;
    int changed = 0;
};

class BankModel {
public:
    // A fresh host with the module loaded over the data file and settings
    // file given (none: no such file; the settings value is that of
    // "MirtBankLimit", none when the key is absent). shared: the bank keeps
    // its accounts in a database of its own instead (empty at first), which
    // outlives restarts; the data file is then never read nor written, and
    // the end of a game deletes the accounts that hold 0.
    BankModel(std::optional<std::string> data_file, std::optional<std::string> limit_value,
              bool shared = false);

    void Join(int id, const Player& player);
    void Leave(int id);
    // The game sets the player's credits (a kill, a purchase).
    void Set_Credits(int id, float credits) { players_.at(id).credits = credits; }
    // The player with that id types the line; the model predicts the reply
    // and applies what it moves.
    Reply Say(int id, const std::string& line);

    // The operator writes the settings file; none: the key is absent.
    void Write_Settings(std::optional<std::string> limit_value);
    void Raise_Event(int type);
    // The module is unloaded and loaded again.
    void Restart();
    // Someone outside writes the data file; same_stamp: its last-write time
    // is put back to what it was.
    void Write_Data_File(const std::string& bytes, bool same_stamp);
    void Delete_Data_File();

    // The balance of the player's account as a number; 0 without one.
    float Balance_Of(int id) const { return Get_Balance(players_.at(id)); }

    const std::map<int, Player>& Players() const { return players_; }
    const std::vector<Account>& Accounts() const { return accounts_; }
    const std::optional<std::string>& Data_File() const { return data_file_; }
    // What "mirt_bank.rejected" holds: the lines loads could not take in.
    const std::string& Rejected() const { return rejected_; }
    // Every side file kept so far, in order.
    const std::vector<SideFile>& Side_Files() const { return side_files_; }
    // Every load that kept lines aside, in order.
    const std::vector<Rejection>& Rejections() const { return rejections_; }
    // The accounts the last save wrote, and how many saves there were.
    const std::vector<Account>& Saved_Accounts() const { return saved_; }
    int Saves() const { return saves_; }
    float Limit() const { return limit_; }

private:
    const Account* Find(const std::string& key) const;
    Account* Find(const std::string& key);
    void Show_Usage(Reply& reply) const;
    void Show_Info(const Player& player, Reply& reply) const;
    void Deposit(Player& player, float amount, Reply& reply);
    void Withdraw(Player& player, float amount, Reply& reply);
    float Get_Balance(const Player& player) const;

    void Load();
    void Save();
    void Refresh_Limit();

    bool shared_;
    std::map<int, Player> players_;
    std::vector<Account> accounts_;
    float limit_;

    std::optional<std::string> settings_value_;  // what the settings file holds now
    std::optional<std::string> host_value_;      // what the host last read of it

    std::optional<std::string> data_file_;  // the bytes on disk; none: no file
    std::string rejected_;
    std::vector<Rejection> rejections_;
    std::vector<Account> saved_;
    int saves_ = 0;
    // Which write of the data file carries which stamp: a new number for each
    // write that changes the stamp; 0 in the ledger until it has seen a file.
    unsigned file_stamp_;
    unsigned ledger_stamp_;
    unsigned stamps_;
    // The size of the data file the ledger last read or wrote: with its
    // stamp, which content the ledger knows (an edit that keeps the stamp,
    // its full time, is told by its size).
    size_t ledger_size_ = 0;
    // Which accounts commands changed since the last save or load, by
    // position in accounts_.
    std::vector<bool> changed_;
    // A change was committed, so journaled, since the journal last started
    // (at a load that took a file in, or a save).
    bool journal_changes_ = false;
    std::vector<SideFile> side_files_;
};

}  // namespace bank_model
