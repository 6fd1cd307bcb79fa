// export FILE: the shared bank's accounts written as a file-store server
// would save them, in the order they were opened, through the ledger's own
// save (so the bytes are the data file's format exactly, empty accounts
// dropped as every save drops them). For one server: every balance is
// copied, so exporting to several would hand each the whole bank.
#include <stdint.h>

#include "admin/commands/commands.h"
#include "admin/database/accounts_copy_out.h"
#include "admin/database/binary_copy_reader.h"
#include "admin/database/database_link.h"
#include "admin/exit_status.h"
#include "admin/file_store/bank_view.h"
#include "admin/output/display_text.h"
#include "ledger/account_list.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_file.h"
#include "postgresql/postgres_read_sql.h"

namespace admin {

namespace {

const char ACCOUNTS_COLUMNS[] = POSTGRES_EXPORT_COLUMNS_SQL;

// value in decimal digits, as the database writes a bigint, into text (at
// least 21 bytes).
void Decimal(int64_t value, char* text) {
    char digits[20];
    int length = 0;
    // From the magnitude as unsigned, so the most negative one too.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                   : static_cast<uint64_t>(value);
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) *text++ = '-';
    while (length > 0) *text++ = digits[--length];
    *text = '\0';
}

// A name or key a data-file line holds as it is: something, and none of the
// bytes that end a field or a line (or the C text the ledger keeps it in).
bool Fits_Line(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

}  // namespace

int Export_Command(Context& context) {
    const std::string& target = context.invocation.operands[0];
    unsigned int code = 0;
    const PathState state = State_Of(target, &code);
    if (state != PATH_MISSING) {
        context.Fail("refused: " + Quoted(target) +
                     (state == PATH_UNKNOWN ? " cannot be looked at"
                                            : " is there already: an export never replaces a "
                                              "file; give a new name, or move that one away"));
        return EXIT_REFUSED;
    }
    DatabaseLink link;
    std::string error;
    int version = 0;
    if (!link.Open(context.directory, &error) || !link.Schema_Version(&version, &error)) {
        context.Fail(error);
        return EXIT_UNREACHABLE;
    }
    AccountListClass accounts;
    if (version > 0) {
        if (!link.Execute(READ_ONLY_SNAPSHOT_SQL, {}, &error)) {
            context.Fail(error);
            return EXIT_UNREACHABLE;
        }
        context.progress.Begin_Timed("reading the shared bank's accounts");
        // Each name and key with the C text's end the ledger keeps them in;
        // the storage is kept from row to row.
        std::string name;
        std::string key;
        char balance[24];
        bool unfit = false;
        long long row_number = 0;
        const BinaryCopyReader::RowHandler on_row = [&](const CopyField* fields) {
            ++row_number;
            int64_t value = 0;
            if (fields[0].size < 0 || fields[1].size < 0 ||
                !BinaryCopyReader::Int8(fields[2], &value)) {
                error = "row " + std::to_string(row_number) + " of the accounts cannot be read";
                return false;
            }
            name.assign(fields[0].data, static_cast<size_t>(fields[0].size));
            key.assign(fields[1].data, static_cast<size_t>(fields[1].size));
            if (!Fits_Line(name) || !Fits_Line(key)) {
                unfit = true;
                error = "the account of " + Quoted(key) + " (" + Quoted(name) +
                        ") cannot be written in the data file's format (an empty field, a "
                        "tab, a line end or a NUL byte in its key or name); nothing was "
                        "written";
                return false;
            }
            Decimal(value, balance);
            if (accounts.Add_Loaded_Account(name.c_str(), key.c_str(), balance) == nullptr) {
                error = "not enough memory for the accounts";
                return false;
            }
            return true;
        };
        const bool read =
            Copy_Accounts_Rows(link, context.directory, ACCOUNTS_COLUMNS, 3, on_row, &error);
        context.progress.Finish();
        link.Rollback();
        if (!read) {
            context.Fail(error);
            return unfit ? EXIT_REFUSED : EXIT_UNREACHABLE;
        }
        accounts.Index_Loaded();
    }
    // The ledger's own save: a temporary file flushed, then put in place.
    RealDiskClass disk;
    LedgerFileClass file(&disk, context.bank_lines->Report());
    file.Path = target.c_str();
    const size_t said = context.bank_lines->Lines().size();
    context.progress.Begin_Timed("writing " + target);
    file.Save(accounts);
    context.progress.Finish();
    const std::vector<std::string>& lines = context.bank_lines->Lines();
    if (lines.size() > said || State_Of(target) != PATH_FILE) {
        for (size_t i = said; i < lines.size(); ++i) {
            context.Fail("the bank says: " + BankLines::Text_Of(lines[i]));
        }
        context.Fail("cannot write " + Quoted(target));
        return EXIT_UNREACHABLE;
    }
    const int written = accounts.Get_Account_Count();
    if (context.invocation.tsv) {
        context.out << "exported\t" << written << '\t' << Escaped(target) << '\n';
    } else {
        context.out << "exported " << written << " accounts to " << Quoted(target)
                    << ": a data file for one server only (each server it is given to would "
                       "hold every balance)\n";
    }
    return EXIT_DONE;
}

}  // namespace admin
