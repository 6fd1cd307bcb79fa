// new-identity: gives a data directory an identity of its own, for a copy of
// a directory made to start a second server from it (both would otherwise
// name themselves by one identity). Under the directory's lock, and only
// where nothing still belongs to the old identity: no transaction open in
// mirt_bank.unsettled (its settlement is the old identity's), no journal
// change the data file lacks. The journal is then started afresh under the
// new identity, so that it still belongs to the directory.
#include "admin/change_log/admin_log.h"
#include "admin/commands/commands.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_session.h"
#include "admin/file_store/bank_view.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "file/file_error_text.h"
#include "journal/journal.h"
#include "journal/journal_clock.h"
#include "journal/journal_disk_file.h"
#include "journal/journal_reader.h"
#include "ledger/bank_names.h"
#include "ledger/directory_identity.h"
#include "ledger/ledger_disk.h"
#include "postgresql/unsettled_file.h"

namespace admin {

namespace {

void Count_Open(void* context, const char*, const char*, const char*, int64_t) {
    ++*static_cast<int*>(context);
}

// Why the journal is not free to start afresh ("" when it is): it holds
// changes the data file lacks, or damage that may hide some.
std::string Journal_Holds(const std::string& journal, const JournalMarkClass& data_file,
                          const unsigned char* identity) {
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(journal.data()),
                              journal.size(), data_file, identity);
    switch (reader.Get_Outcome()) {
        case JOURNAL_EMPTY:
        case JOURNAL_ALREADY_SAVED:
            return "";
        case JOURNAL_REPLAY:
            if (reader.Get_Change_Count() == 0) return "";
            return "the journal holds " + std::to_string(reader.Get_Change_Count()) +
                   " change(s) the data file lacks: start a server there and quit it, so that "
                   "its save takes them in, then try again";
        case JOURNAL_OTHER_FILE:
        case JOURNAL_FOREIGN:
            break;
        case JOURNAL_DAMAGED:
            return std::string("the journal holds ") + reader.Get_Problem() + " at byte " +
                   std::to_string(reader.Get_Damage_Offset()) +
                   ": start a server there first, which keeps it aside";
    }
    // Changes after its last header or save record are some data file's
    // that this one lacks.
    JournalFrameClass frame;
    bool changes = false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(journal.data());
    for (size_t at = 0;
         Journal_Parse_Frame(bytes, journal.size(), at, &frame) == JOURNAL_FRAME_GOOD;
         at += frame.Length) {
        changes = frame.Type == JOURNAL_TYPE_CHANGE;
    }
    if (!changes) return "";
    return "the journal holds changes the data file lacks (it follows another data file or "
           "directory): start a server there first, which keeps it aside";
}

}  // namespace

int New_Identity_Command(Context& context) {
    BankSession session(context);
    const int locked = session.Take_Lock();
    if (locked != EXIT_DONE) return locked;
    std::string error;

    // A transaction left open is settled under the identity it was sent with.
    int open = 0;
    int unreadable = 0;
    const std::string unsettled = context.directory + BANK_UNSETTLED_FILE;
    if (!Read_Open_Unsettled(unsettled.c_str(), Count_Open, &open, &unreadable)) {
        context.Fail("mirt_bank.unsettled cannot be read, so the identity stays as it is");
        return EXIT_UNREACHABLE;
    }
    if (open > 0) {
        context.Fail("refused: mirt_bank.unsettled holds " + std::to_string(open) +
                     " open transaction(s), which are settled under the present identity: "
                     "start a server there to settle them (bank-admin unsettled lists them), "
                     "then try again");
        return EXIT_REFUSED;
    }

    RealDiskClass disk;
    const std::string identity_path = context.directory + BANK_IDENTITY_FILE;
    DirectoryIdentityClass old_identity;
    unsigned int code = 0;
    const DirectoryIdentityState state =
        Read_Directory_Identity(disk, identity_path.c_str(), &old_identity, &code);
    if (state == IDENTITY_UNREADABLE) {
        StringClass text;
        Format_File_Error(&text, FILE_STEP_READ, identity_path.c_str(), code);
        context.Fail(text.Peek_Buffer());
        return EXIT_UNREACHABLE;
    }
    const bool had_one = state == IDENTITY_FOUND;

    // The journal, judged against the data file as the bank would.
    const std::string data_path = context.directory + BANK_DATA_FILE;
    const std::string journal_path = context.directory + BANK_JOURNAL_FILE;
    std::string data;
    bool data_present = false;
    if (!Read_Whole_File(data_path, &data, &data_present, nullptr, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    const JournalMarkClass mark =
        data_present ? JournalMarkClass::Of_Bytes(data.data(), data.size()) : JournalMarkClass();
    std::string journal;
    bool journal_present = false;
    if (!Read_Shared_File(journal_path, &journal, &journal_present, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    if (journal_present) {
        const std::string holds =
            Journal_Holds(journal, mark, had_one ? old_identity.Bytes : nullptr);
        if (!holds.empty()) {
            context.Fail("refused: " + holds);
            return EXIT_REFUSED;
        }
    }

    AdminLog log;
    if (!log.Open(context.directory, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    DirectoryIdentityClass fresh;
    if (!fresh.Make()) {
        context.Fail("the system's random source failed: the identity stays as it is");
        return EXIT_UNREACHABLE;
    }
    if (!Write_Directory_Identity(disk, identity_path.c_str(), fresh, &code)) {
        StringClass text;
        Format_File_Error(&text, FILE_STEP_WRITE, identity_path.c_str(), code);
        context.Fail(std::string(text.Peek_Buffer()) + ": the identity stays as it is");
        return EXIT_UNREACHABLE;
    }
    char old_text[DIRECTORY_IDENTITY_TEXT] = "-";
    if (had_one) old_identity.Text(old_text);
    char new_text[DIRECTORY_IDENTITY_TEXT];
    fresh.Text(new_text);
    context.out << "identity: " << (had_one ? old_text : "none") << " -> " << new_text << "\n";

    // The journal follows the data file under the new identity.
    if (journal_present) {
        JournalDiskFileClass journal_disk(journal_path.c_str());
        JournalSteadyClockClass clock;
        JournalClass restarted(&journal_disk, &clock,
                               JournalSyncClass(JOURNAL_SYNC_ALWAYS, 0));
        restarted.Set_Identity(fresh.Bytes);
        if (!restarted.Start(mark)) {
            StringClass text;
            Format_File_Error(&text, FILE_STEP_WRITE, journal_path.c_str(),
                              restarted.Get_Last_Error());
            // It holds no change the data file lacks: a server starts it
            // afresh itself, saying it was written under another identity.
            context.Fail(std::string("the journal could not be started afresh (") +
                         text.Peek_Buffer() +
                         "); it holds nothing the data file lacks, and a server starts it "
                         "afresh");
        } else {
            restarted.Close();
            context.out << "journal: started afresh under the new identity\n";
        }
    }
    if (!log.Append_Line("new-identity", "-", had_one ? old_text : "-", new_text,
                         *context.invocation.why, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    return EXIT_DONE;
}

}  // namespace admin
