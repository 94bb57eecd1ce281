/*
 * Splits a subcommand's arguments into options and operands, checked against the option table the
 * caller passes. parseArgs files each value under the option's long name, and the ParsedArgs
 * accessors look it up by that name. Mistakes end in throwUsage, number texts that parseInt32
 * refuses among them.
 */
#include "cli/Args.h"

#include <charconv>

#include "text/Error.h"

namespace dvk::cli {
namespace {

const OptionDef* findDef(std::span<const OptionDef> defs, std::string_view name)
{
    // The result points into the caller's table, so it is valid only as long as that table is.
    for (const OptionDef& opt : defs) {
        if (opt.name == name || (!opt.shortName.empty() && opt.shortName == name)) return &opt;
    }
    return nullptr;
}

}  // namespace

void throwUsage(const std::string& message)
{
    throw Error(ErrorKind::Usage, message);
}

std::optional<std::string> ParsedArgs::value(std::string_view name) const
{
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    // back() has an element to return, since parseArgs creates an entry only to push a value into
    // it.
    return it->second.back();
}

std::vector<std::string> ParsedArgs::values(std::string_view name) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

ParsedArgs parseArgs(std::span<const std::string> args, std::span<const OptionDef> defs)
{
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed.operands_.insert(parsed.operands_.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    args.end());
            break;
        }
        // An empty argument and a lone "-" are shorter than two characters and so count as
        // operands.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.operands_.push_back(arg);
            continue;
        }
        // Parsing goes on after the help flag, so a later unknown option still raises a usage
        // error.
        if (arg == "--help" || arg == "-h") {
            parsed.help_ = true;
            continue;
        }

        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits: --price=a=b gives the value "a=b". Short options are not
        // split, so -u=demo is looked up whole and not found.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        const OptionDef* opt = findDef(defs, name);
        if (opt == nullptr) throwUsage("unknown option " + std::string(name));

        std::string value;
        if (opt->valueName.empty()) {
            if (inlineValue) throwUsage("option " + std::string(opt->name) + " takes no value");
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Advancing i keeps the value from being read again as an option; even "--" is taken
            // as a value here.
            value = args[++i];
        } else {
            throwUsage("option " + std::string(name) + " needs a value " + std::string(opt->valueName));
        }
        // Stored by long name, so -u and --user fill one list in the order given. A flag stores an
        // empty string, which is what lets has() find it.
        parsed.values_[std::string(opt->name)].push_back(std::move(value));
    }
    return parsed;
}

int32_t parseInt32(std::string_view text, std::string_view optionName)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that doesn't fit, so the ptr test refuses "12x". It
    // takes no leading '+' or space, and a number beyond 32 bits sets ec.
    if (text.empty() || ec != std::errc() || ptr != end)
        throwUsage("option " + std::string(optionName) +
                   " needs a whole number from -2147483648 to 2147483647, not '" + std::string(text) + "'");
    return value;
}

}  // namespace dvk::cli
