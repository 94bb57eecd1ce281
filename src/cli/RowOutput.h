#pragma once
// --format, --null and --no-header, shared by the subcommands that print rows.
#include <array>
#include <string>

#include "cli/Args.h"
#include "cli/Context.h"
#include "cli/OutputEncoding.h"
#include "cli/RowText.h"
#include "clientdata/ClientDataSet.h"

namespace dvk::cli {

inline constexpr OptionDef kFormatOption{"--format", "", "FORMAT"};
inline constexpr OptionDef kNullOption{"--null", "", "TEXT"};
inline constexpr OptionDef kNoHeaderOption{"--no-header", "", ""};
// The options kRowFormatsHelp describes.
inline constexpr std::array kRowOutputOptions{kFormatOption, kNullOption, kNoHeaderOption};

inline constexpr std::string_view kRowFormatsHelp =
    "  --format FORMAT        table: aligned columns in the user's formats\n"
    "                         csv: RFC 4180, dates ISO 8601\n"
    "                         tsv: tab-separated; tab, newline, CR and backslash as \\t \\n \\r \\\\\n"
    "                         json: an array of objects keyed by field name (UTF-8; numbers\n"
    "                         with every digit, dates ISO 8601, NULL as null)\n"
    "                         packet: the data packet's XML as it came\n"
    "  --null TEXT            how csv and tsv show NULL (default: empty; in csv an empty text\n"
    "                         is then written \"\")\n"
    "  --no-header            csv and tsv without the line of field names\n";

enum class RowFormat { Packet, Table, Csv, Tsv, Json };

struct RowOutput {
    RowFormat format = RowFormat::Table;
    RowOptions options;
};

// Throws a usage error for an unknown format, or --null / --no-header with a format they do
// not apply to.
RowOutput readRowOutput(const ParsedArgs& args, RowFormat byDefault);

// The rows of table in a format other than Packet; json is UTF-8 whatever the encoding.
void writeRows(std::ostream& out, clientdata::ClientDataSet& table, const RowOutput& output,
               OutputEncoding encoding);

}  // namespace dvk::cli
