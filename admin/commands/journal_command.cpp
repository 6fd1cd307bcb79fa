// journal FILE: the change records a journal holds, listed through the
// journal's own reader (the checksums and format checks a load makes), for a
// journal the bank kept aside or the live one. Reads the file only.
#include <stdio.h>

#include "admin/commands/commands.h"
#include "admin/exit_status.h"
#include "admin/file_store/whole_file.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"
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
    // Damage from byte 0 with nothing intact behind it: no journal at all.
    if (damaged && reader.Get_Damage_Offset() == 0 && reader.Get_Good_End() == 0) {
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
    // Each stretch of damage; the intact records on both sides are listed.
    JournalDamageCursorClass cursor;
    JournalDamageClass damage;
    while (reader.Next_Damage(&cursor, &damage)) {
        std::string lost;
        if (damage.First_Lost != 0 && damage.Last_Lost != 0 &&
            damage.First_Lost > damage.Last_Lost) {
            lost = "no record lost (an intact record breaks the format)";
        } else if (damage.First_Lost != 0 && damage.Last_Lost != 0) {
            lost = "records " + std::to_string(damage.First_Lost) + " to " +
                   std::to_string(damage.Last_Lost) + " lost";
        } else if (damage.First_Lost != 0) {
            lost = "records from " + std::to_string(damage.First_Lost) + " on lost";
        } else {
            lost = "which records were lost cannot be told";
        }
        context.Fail("the journal holds " + std::string(damage.Problem) + " at byte " +
                     std::to_string(damage.Offset) + ": bytes " + std::to_string(damage.Offset) +
                     " to " + std::to_string(damage.End) + " are damaged, " + lost +
                     "; the intact records on both sides are listed");
    }
    if (reader.Has_Torn_Tail()) {
        const std::string at = std::to_string(reader.Get_Good_End());
        const std::string count = std::to_string(bytes.size() - reader.Get_Good_End());
        if (reader.Is_Torn_Tail_Whole()) {
            context.Fail(count + " byte(s) of a whole record failing its checksum at byte " + at +
                         ", its end: not listed; under the never or a grouped policy a power "
                         "loss may leave one (never acknowledged as flushed; a load copies it "
                         "to mirt_bank.journal.torn-... and cuts it off), under always it is "
                         "damage (a load keeps the journal as mirt_bank.journal.damaged-...)");
        } else {
            context.Fail(count + " byte(s) of " + (has_header ? "a record" : "a header") +
                         " cut short at byte " + at +
                         ", its end (never acknowledged): not listed");
        }
        return EXIT_PROBLEMS;
    }
    return damaged ? EXIT_PROBLEMS : EXIT_DONE;
}

}  // namespace admin
