/*
 * Reads the row options into a RowOutput and later writes a table in the format it names. A
 * subcommand calls readRowOutput with its own default and handles RowFormat::Packet itself,
 * because writeRows writes nothing for it.
 */
#include "cli/RowOutput.h"

#include "cli/ArgText.h"

namespace dvk::cli {

RowOutput readRowOutput(const ParsedArgs& args, RowFormat byDefault)
{
    RowOutput output;
    output.format = byDefault;
    if (const auto name = args.value(kFormatOption.name)) {
        if (*name == "packet")
            output.format = RowFormat::Packet;
        else if (*name == "table")
            output.format = RowFormat::Table;
        else if (*name == "csv")
            output.format = RowFormat::Csv;
        else if (*name == "tsv")
            output.format = RowFormat::Tsv;
        else if (*name == "json")
            output.format = RowFormat::Json;
        else
            throwUsage("option --format takes table, csv, tsv, json or packet, not '" + *name + "'");
    }
    const bool delimited = output.format == RowFormat::Csv || output.format == RowFormat::Tsv;
    // Judged by the format in effect, default included: --null without --format is refused where
    // the default is packet or table.
    if (!delimited && (args.has(kNullOption.name) || args.has(kNoHeaderOption.name)))
        throwUsage("options --null and --no-header belong to --format csv and tsv");
    // Converted to the code page because the writers put it among ANSI cells and compare it with
    // them.
    if (const auto nullText = args.value(kNullOption.name))
        output.options.nullText = argumentToAnsi(*nullText, "--null");
    output.options.header = !args.has(kNoHeaderOption.name);
    return output;
}

void writeRows(std::ostream& out, clientdata::ClientDataSet& table, const RowOutput& output,
               OutputEncoding encoding)
{
    switch (output.format) {
        case RowFormat::Table: writeAnsiText(out, rowsAsTable(table), encoding); return;
        case RowFormat::Csv:
        case RowFormat::Tsv: {
            AnsiOutput text(out, encoding);
            if (output.format == RowFormat::Csv)
                writeCsv(text, table, output.options);
            else
                writeTsv(text, table, output.options);
            // AnsiOutput's destructor writes nothing, so without this call the rows since the last
            // full block would be lost.
            text.finish();
            return;
        }
        case RowFormat::Json: writeJson(out, table); return;
        case RowFormat::Packet: break;
    }
}

}  // namespace dvk::cli
