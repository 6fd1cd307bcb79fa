/*
 * Collects rows and prints them as tab-separated lines without the header, or as columns padded to
 * their widest cell. The constructor and Add bring flags and rows to the header's length, so Print
 * can index widths and flags by cell without checks.
 */
#include "admin/output/table.h"

#include <algorithm>

namespace admin {

Table::Table(std::vector<std::string> headers, std::vector<bool> right_aligned)
    : headers_(std::move(headers)), right_(std::move(right_aligned)) {
    right_.resize(headers_.size(), false);
}

void Table::Add(std::vector<std::string> row) {
    // A short row gains empty cells; a long one loses those past the last header.
    row.resize(headers_.size());
    rows_.push_back(std::move(row));
}

void Table::Print(std::ostream& out, bool tsv) const {
    if (tsv) {
        for (const auto& row : rows_) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0) out << '\t';
                out << row[i];
            }
            out << '\n';
        }
        return;
    }
    std::vector<size_t> widths(headers_.size());
    for (size_t i = 0; i < headers_.size(); ++i) widths[i] = headers_[i].size();
    for (const auto& row : rows_) {
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    // The last column is not padded on the left-aligned side, so lines carry
    // no trailing blanks.
    auto print_row = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            // Cannot wrap below zero, as widths[i] is the column's largest size: at width 6, a
            // cell of 2 gets 4 blanks.
            const size_t pad = widths[i] - row[i].size();
            if (right_[i]) line.append(pad, ' ');
            line += row[i];
            if (!right_[i] && i + 1 < row.size()) line.append(pad, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    };
    print_row(headers_);
    for (const auto& row : rows_) print_row(row);
}

}  // namespace admin
