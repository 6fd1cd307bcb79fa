// journal FILE: the change records a journal holds, listed through the
// journal's own reader (the checksums and format checks a load makes), for a
// journal the bank kept aside or the live one. Reads the file only.
#include <stdio.h>

#include "admin/admin_program.h"
#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "admin/table.h"
#include "admin/whole_file.h"
#include "journal/journal_reader.h"
#include "ledger/directory_identity.h"

namespace admin {

namespace {

// The data file a journal's header names, in words.
std::string Mark_Text(const JournalMarkClass& mark) {
    if (!mark.Exists) return "no data file (started before the bank's first save)";
    char sum[16];
    snprintf(sum, sizeof sum, "%08x", static_cast<unsigned int>(mark.Checksum));
    return "a data file of " + std::to_string(mark.Size) + " byte(s), CRC-32C " + sum;
}

// The data directory the header names, in words.
std::string Written_In(const JournalReaderClass& reader) {
    DirectoryIdentityClass identity;
    if (reader.Get_Header_Identity(identity.Bytes)) {
        char text[DIRECTORY_IDENTITY_TEXT];
        identity.Text(text);
        return std::string("the data directory of identity ") + text;
    }
    return reader.Get_Header_Version() == JOURNAL_FORMAT_VERSION_1
               ? "a data directory it does not name (an earlier build's format)"
               : "a data directory it does not name";
}

}  // namespace

int Journal_Command(Context& context) {
    const std::string& path = context.invocation.operands[0];
    const std::string shown = "\"" + Escaped(path) + "\"";
    std::string bytes;
    bool present = false;
    std::string error;
    // Shared reading: the live journal may be appended to meanwhile.
    if (!Read_Shared_File(path, &bytes, &present, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    if (!present) {
        context.Fail("cannot read journal " + shown + ": it is not there");
        return EXIT_UNREACHABLE;
    }
    // Which data file it belongs to does not change what it holds: the
    // records are listed from its header on.
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              JournalMarkClass());
    const bool damaged = reader.Get_Outcome() == JOURNAL_DAMAGED;
    if (damaged && reader.Get_Damage_Offset() == 0) {
        context.Fail(shown + " is not a journal this bank reads: it holds " +
                     reader.Get_Problem() + " at byte 0");
        return EXIT_UNREACHABLE;
    }
    JournalMarkClass mark;
    const bool has_header = reader.Get_Header_Mark(&mark);
    std::vector<std::vector<std::string>> rows;
    reader.Rewind_To_Header();
    JournalChangeClass change;
    while (reader.Next_Change(&change)) {
        rows.push_back({std::to_string(change.Sequence), Escaped(change.Key, change.Key_Length),
                        Escaped(change.Name, change.Name_Length), Credits_Text(change.Balance)});
    }
    if (!context.invocation.tsv) {
        context.out << "journal: " << shown << "\n"
                    << "follows: "
                    << (has_header ? Mark_Text(mark)
                                   : std::string(bytes.empty() ? "nothing: the file is empty"
                                                               : "nothing: no whole header"))
                    << "\n";
        if (has_header) context.out << "written in: " << Written_In(reader) << "\n";
        context.out << "changes: " << rows.size() << "\n";
    }
    if (!rows.empty()) {
        Table table({"SEQUENCE", "KEY", "NAME", "BALANCE"}, {true, false, false, true});
        for (std::vector<std::string>& row : rows) table.Add(std::move(row));
        table.Print(context.out, context.invocation.tsv);
    }
    context.out.flush();
    if (damaged) {
        context.Fail("the journal holds " + std::string(reader.Get_Problem()) + " at byte " +
                     std::to_string(reader.Get_Damage_Offset()) +
                     ": the records from there on are not listed");
        return EXIT_PROBLEMS;
    }
    if (reader.Has_Torn_Tail()) {
        context.Fail(std::to_string(bytes.size() - reader.Get_Good_End()) + " byte(s) of " +
                     (has_header ? "a record" : "a header") + " cut short at byte " +
                     std::to_string(reader.Get_Good_End()) +
                     ", its end (never acknowledged): not listed");
        return EXIT_PROBLEMS;
    }
    return EXIT_DONE;
}

}  // namespace admin
