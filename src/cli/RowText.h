#pragma once
// The rows of a loaded table as text for people (aligned columns) or for programs (CSV, TSV,
// JSON). Programs get dates as ISO 8601 and can tell NULL from the empty text.
#include <ostream>
#include <string>

#include "cli/OutputEncoding.h"
#include "clientdata/ClientDataSet.h"

namespace dvk::cli {

struct RowOptions {
    std::string nullText;  // ANSI; what NULL looks like in CSV and TSV
    bool header = true;    // a first line of field names
};

// A header line, a rule, then one line per row; numbers right-aligned, values in the table's
// formats. ANSI text, '\n' endings.
std::string rowsAsTable(const clientdata::ClientDataSet& table);
// RFC 4180 quoting (a value holding a comma, a quote, CR or LF is quoted, quotes doubled);
// NULL is nullText unquoted, and a value equal to nullText is quoted, so the two differ even
// with the default empty nullText. '\n' endings. ANSI text, into output a block at a time
// (finish() is the caller's).
void writeCsv(AnsiOutput& output, const clientdata::ClientDataSet& table, const RowOptions& options = {});
// Tab-separated; tab, line feed, carriage return and backslash in values as \t \n \r \\;
// NULL is nullText. ANSI text, as writeCsv.
void writeTsv(AnsiOutput& output, const clientdata::ClientDataSet& table, const RowOptions& options = {});
// An array of objects keyed by field name, one per line: numbers as JSON numbers with every
// digit kept, dates and times ISO 8601, NULL as null, text as UTF-8 strings (whatever the
// output encoding). Into out a block at a time; flushes it.
void writeJson(std::ostream& out, clientdata::ClientDataSet& table);

}  // namespace dvk::cli
