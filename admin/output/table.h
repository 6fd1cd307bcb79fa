// Rows of cells printed for people (columns lined up under a header) or for
// scripts (tab-separated, no header). Cells hold text already escaped.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace admin {

class Table {
public:
    // One header per column; a column named in right_aligned lines up its
    // cells on the right (numbers).
    Table(std::vector<std::string> headers, std::vector<bool> right_aligned);

    void Add(std::vector<std::string> row);
    size_t Size() const { return rows_.size(); }

    void Print(std::ostream& out, bool tsv) const;

private:
    std::vector<std::string> headers_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace admin
