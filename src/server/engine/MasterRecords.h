#pragma once
// What a company, series, customer or item must be before any store writes it: the same
// rules for imports, vlqserver's commands and the demo data. Texts are UTF-8; lengths
// count characters, as the client's fields do.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/Store.h"

namespace velquora::engine {

// Column widths of the schema, in characters.
inline constexpr std::size_t kCodeChars = 15;
inline constexpr std::size_t kNameChars = 65;

struct FieldProblem {
    std::string column;  // the schema's column name (CODE, NAME, WHSPRICE...)
    std::string reason;
};

// Why the text cannot be stored in a column of that width, or nullopt when it can:
// invalid UTF-8, a NUL or another control character (C0, DEL, C1), a character the client's
// code page (Windows-1253) lacks, too long, or empty when required.
std::optional<std::string> textProblem(std::string_view utf8, std::size_t maxChars, bool required);

std::vector<FieldProblem> companyProblems(const store::Company& company);
std::vector<FieldProblem> seriesProblems(const store::DemoSeries& series);
std::vector<FieldProblem> customerProblems(const store::DemoCustomer& customer);
// Prices must be finite and not negative.
std::vector<FieldProblem> itemProblems(const store::DemoItem& item);

// Throws std::runtime_error naming the first problem ("CODE: ..."); for single records
// from the command line.
void requireValid(const std::vector<FieldProblem>& problems);

}  // namespace velquora::engine
