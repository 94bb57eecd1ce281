#pragma once
// The rows of a loaded table as text for people (aligned columns) or for programs (CSV).
#include <string>

#include "clientdata/ClientDataSet.h"

namespace dvk::cli {

// A header line, a rule, then one line per row; numbers right-aligned. ANSI text, '\n' endings.
std::string rowsAsTable(const clientdata::ClientDataSet& table);
// RFC 4180 quoting (a value holding a comma, a quote, CR or LF is quoted, quotes doubled),
// a header row of field names, '\n' endings. ANSI text.
std::string rowsAsCsv(const clientdata::ClientDataSet& table);

}  // namespace dvk::cli
