// vlq command: prints a command document exactly as the client would send it.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "channel/Commands.h"
#include "cli/ArgText.h"
#include "cli/CommonOptions.h"
#include "cli/Subcommand.h"

namespace dvk::cli {
namespace {

constexpr OptionDef kSeries{"--series", "", "N"};
constexpr OptionDef kDate{"--date", "", "TEXT"};
constexpr OptionDef kCustomer{"--customer", "", "N"};
constexpr OptionDef kItem{"--item", "", "N"};
constexpr OptionDef kQuantity{"--qty", "", "TEXT"};
constexpr OptionDef kPrice{"--price", "", "TEXT"};
constexpr OptionDef kLine{"--line", "", "ITEM,QTY,PRICE"};
constexpr OptionDef kKey{"--idempotency-key", "", "KEY"};
// Serves twice: commandSubcommand registers these options with the parser, and commandKind refuses
// them for genparams and newrec. A new insert option has to be added here to get both.
constexpr std::array kInsertOnly{kSeries, kDate, kCustomer, kItem, kQuantity, kPrice, kLine, kKey};
// Kept out of kInsertOnly because it applies to all three kinds of command.
constexpr OptionDef kOmitPassword{"--omit-password", "", ""};

// The document with its AUTHDATA's PASSWORD attribute (empty, as written for no password) cut
// out, every other byte as it was: vlq exec, or the server's Basic credentials, supply it.
std::string withoutPassword(std::string document)
{
    // The search starts at the AUTHDATA tag and a match counts only before that tag's '>', so the
    // same text elsewhere in the document is left alone.
    const std::size_t tag = document.find("<AUTHDATA");
    const std::size_t end = tag == std::string::npos ? std::string::npos : document.find('>', tag);
    const std::size_t at =
        tag == std::string::npos ? std::string::npos : document.find(" PASSWORD=\"\"", tag);
    // The erased text includes the leading space, so the neighbouring attributes stay one space
    // apart. Without a match the npos test leaves the document as it was.
    if (at != std::string::npos && at < end) document.erase(at, std::string_view(" PASSWORD=\"\"").size());
    return document;
}

std::string help()
{
    // The shared help pieces are string_views, which have no operator+ with strings here, so each
    // is copied into a std::string; the first literal is wrapped so that the chain starts with
    // one.
    return std::string(
               "Usage: vlq command genparams -u USER [--encoding ansi|utf8]\n"
               "       vlq command newrec -u USER [--encoding ansi|utf8]\n"
               "       vlq command insert -u USER [--series N] [--date TEXT] [--customer N] [--item N]\n"
               "                          [--qty TEXT] [--price TEXT] [--encoding ansi|utf8]\n"
               "       vlq command insert -u USER [--series N] [--date TEXT] [--customer N]\n"
               "                          --line ITEM,QTY,PRICE [--line ...] [--idempotency-key KEY]\n"
               "\n"
               "Prints the command document that the client would send, byte for byte, nothing added:\n"
               "  genparams   the general-parameters command (what the login sends)\n"
               "  newrec      a new-record command for a sales document\n"
               "  insert      an insert command for a sales document: one line, or one per --line\n"
               "\n"
               "Options:\n") +
           std::string(kCredentialsHelp) +
           "  --omit-password        leave PASSWORD out of AUTHDATA (no password is asked for): 'vlq\n"
           "                         exec' fills it in as 'vlq query' takes it, so none sits in a\n"
           "                         file. --no-password writes an empty PASSWORD, sent as it is.\n"
           "  --series N, --customer N, --item N\n"
           "                         ids of the series, customer and item (insert; default 0)\n"
           "  --date TEXT, --qty TEXT, --price TEXT\n"
           "                         document date, quantity and price as the client writes them\n"
           "                         (insert; default empty)\n"
           "  --line ITEM,QTY,PRICE  a line of the document (insert; repeatable, in place of --item,\n"
           "                         --qty and --price); with a decimal comma, separate by ';':\n"
           "                         --line '12;2;3,50'\n"
           "  --idempotency-key KEY  the insert's idempotency key (IDEMPOTENCYKEY of ACTDATA): the\n"
           "                         server answers a repeat with the first reply and writes nothing\n" +
           std::string(kEncodingHelp) +
           "\n"
           "Arguments are read as UTF-8; a character that code page 1253 lacks is an error.\n" +
           std::string(kPasswordSourcesHelp) +
           "\n"
           "Examples:\n"
           "  vlq command genparams -u demo --password-file ~/.vlq-password\n"
           "  VLQ_PASSWORD= vlq command newrec -u demo\n"
           "  vlq command insert -u demo --series 1 --date 15/3/2024 --customer 7 --item 12 \\\n"
           "      --qty 2 --price 3,50 --password-file ~/.vlq-password\n"
           "  vlq command insert -u demo --series 1 --date 15/3/2024 --customer 7 --line 12,2,3.50 \\\n"
           "      --line 14,1,0.90 --idempotency-key order-1001 --password-file ~/.vlq-password\n"
           "  vlq command genparams -u Δήμος --encoding ansi > login.xml\n";
}

// The operand, once the options given fit it.
std::string commandKind(const ParsedArgs& args)
{
    const auto& operands = args.operands();
    if (operands.empty()) throwUsage("say which command: genparams, newrec or insert");
    // The message names the second operand, the first one too many.
    if (operands.size() > 1) throwUsage("unexpected argument '" + operands[1] + "'");
    const std::string& kind = operands.front();
    if (kind != "genparams" && kind != "newrec" && kind != "insert")
        throwUsage("unknown command '" + kind + "': genparams, newrec or insert");
    // The parser accepts the insert options for every kind, since all kinds share one option
    // table, so the mismatch has to be caught here. Otherwise "newrec --series 1" would drop the
    // series without a word.
    if (kind != "insert") {
        for (const OptionDef& opt : kInsertOnly) {
            if (args.has(opt.name)) throwUsage("option " + std::string(opt.name) + " belongs to insert only");
        }
    }
    return kind;
}

int32_t idOption(const ParsedArgs& args, const OptionDef& opt)
{
    const auto text = args.value(opt.name);
    // Only a missing option gives 0; an option given with an empty value reaches parseInt32 and is
    // refused.
    return text ? parseInt32(*text, opt.name) : 0;
}

text::AnsiString textOption(const ParsedArgs& args, const OptionDef& opt)
{
    // A missing option and an empty value both come out as empty text. The option's name goes
    // along so that a conversion error can say where the bad character stands.
    return argumentToAnsi(args.value(opt.name).value_or(std::string()), opt.name);
}

// "ITEM,QTY,PRICE", or "ITEM;QTY;PRICE" when the numbers have decimal commas.
channel::OrderLine lineOption(const std::string& text)
{
    // One ';' anywhere makes it the separator and leaves commas to the numbers: "12;2;3,50" gives
    // 12, 2 and "3,50". With commas alone, "12,2,3,50" would split into four parts and be refused
    // below.
    const char separator = text.find(';') != std::string::npos ? ';' : ',';
    // Starts with one empty part so that back() is valid for the first character. Empty fields are
    // kept: "12,,3" gives three parts with an empty quantity, and a trailing separator adds an
    // empty fourth.
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != 3)
        throwUsage("option --line needs ITEM,QTY,PRICE (or ITEM;QTY;PRICE with decimal commas), not '" +
                   text + "'");
    // The item must be a whole number, so an empty one is an error. Quantity and price stay text
    // and are checked only for their characters, so they reach the document as typed.
    return {parseInt32(parts[0], kLine.name), argumentToAnsi(parts[1], kLine.name),
            argumentToAnsi(parts[2], kLine.name)};
}

// The record fields of an insert; ids the user leaves out are 0, as the client sends them.
channel::OrderValues insertFields(const ParsedArgs& args)
{
    channel::OrderValues values;
    values.seriesId = idOption(args, kSeries);
    values.documentDate = textOption(args, kDate);
    values.customerId = idOption(args, kCustomer);
    const std::vector<std::string> lines = args.values(kLine.name);
    if (lines.empty()) {
        // Without --line the document still gets exactly one line, built from the single options,
        // with 0 or empty text for those left out.
        values.lines.push_back(
            {idOption(args, kItem), textOption(args, kQuantity), textOption(args, kPrice)});
    } else {
        // Mixing the two styles is refused, because the single options are not read on this path
        // and their values would be lost silently.
        for (const OptionDef& single : {kItem, kQuantity, kPrice})
            if (args.has(single.name))
                throwUsage("option " + std::string(single.name) +
                           " is for a document of one line: give every line as --line");
        // Lines are added in the order they were given on the command line.
        for (const std::string& line : lines) values.lines.push_back(lineOption(line));
    }
    values.idempotencyKey = textOption(args, kKey);
    // An empty key given on purpose is an error, since the caller would expect protection against
    // repeats. The has() test tells it from an option left out, which also leaves the key empty.
    if (args.has(kKey.name) && values.idempotencyKey.empty())
        throwUsage("option --idempotency-key needs a key");
    return values;
}

int run(const ParsedArgs& args, Context& ctx)
{
    // The order matters: the operand, encoding, insert fields and user are all checked before
    // readPassword, which may prompt. A mistake in any of them stops the command before the user
    // has to type anything.
    const std::string kind = commandKind(args);
    const OutputEncoding encoding = readOutputEncoding(args);
    channel::OrderValues values = kind == "insert" ? insertFields(args) : channel::OrderValues{};
    values.user = readUser(args);
    const bool omit = args.has(kOmitPassword.name);
    // The three options contradict each other: one leaves the attribute out while the others
    // supply its value. VLQ_PASSWORD is not refused here; it simply goes unread.
    if (omit && (args.has(kPasswordFileOption.name) || args.has(kNoPasswordOption.name)))
        throwUsage("--omit-password leaves the password out: give no --password-file or --no-password");
    // With --omit-password the password stays empty, which makes the builder write the empty
    // attribute that withoutPassword looks for.
    if (!omit) values.password = readPassword(args, ctx);

    std::string document;
    if (kind == "genparams")
        document = channel::buildGenParamsCommand(values.user, values.password);
    else if (kind == "newrec")
        document = channel::buildNewRecCommand(values.user, values.password);
    else
        document = channel::buildOrderCommand(values);
    // Must come after the build and before the output, as it works on the finished text.
    if (omit) document = withoutPassword(std::move(document));
    writeAnsiText(ctx.out, document, encoding);
    return ExitOk;
}

}  // namespace

Subcommand commandSubcommand()
{
    // The option list has to hold everything run and its helpers read: parseArgs refuses an option
    // missing from it as unknown.
    return {
        .name = "command",
        .summary = "print a command document as the client would send it",
        .help = help(),
        .options = optionList(kCredentialOptions, kEncodingOption, kInsertOnly, kOmitPassword),
        .run = run,
    };
}

}  // namespace dvk::cli
