#pragma once
// Options and operands of one subcommand. Mistakes raise dvk::Error(Usage), which the
// dispatcher turns into a one-line message and exit code 2.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dvk::cli {

struct OptionDef {
    std::string_view name;       // "--series"
    std::string_view shortName;  // "-u", or empty
    std::string_view valueName;  // "N" for an option that takes a value, empty for a flag
};

inline void appendOptions(std::vector<OptionDef>& list, const OptionDef& option)
{
    list.push_back(option);
}
template <std::size_t N>
void appendOptions(std::vector<OptionDef>& list, const std::array<OptionDef, N>& group)
{
    list.insert(list.end(), group.begin(), group.end());
}

// A subcommand's options from single ones and whole groups, so a group shared by several
// subcommands is written once.
template <class... Parts>
std::vector<OptionDef> optionList(const Parts&... parts)
{
    std::vector<OptionDef> list;
    (appendOptions(list, parts), ...);
    return list;
}

class ParsedArgs {
public:
    bool has(std::string_view name) const { return values_.contains(std::string(name)); }
    // The value of an option given on the command line (the last one when repeated).
    std::optional<std::string> value(std::string_view name) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> values(std::string_view name) const;
    const std::vector<std::string>& operands() const { return operands_; }
    bool helpRequested() const { return help_; }

private:
    friend ParsedArgs parseArgs(std::span<const std::string>, std::span<const OptionDef>);
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
    std::vector<std::string> operands_;
    bool help_ = false;
};

// "--name VALUE", "--name=VALUE" and "-u VALUE"; a value is taken as it stands even when it
// starts with '-'. "--help"/"-h" are always known; "--" ends the options; "-" is an operand.
ParsedArgs parseArgs(std::span<const std::string> args, std::span<const OptionDef> defs);

[[noreturn]] void throwUsage(const std::string& message);

// Plain decimal with an optional minus sign, within 32 bits.
int32_t parseInt32(std::string_view text, std::string_view optionName);

}  // namespace dvk::cli
