/*
 * Sorts a subcommand's words into positional words, options and flags once, in the constructor,
 * and answers lookups from those afterwards. The caller's two sets decide which names exist and
 * which of them take a value. Words or values that do not fit end in UsageError.
 */
#include "server/vlqserver/Arguments.h"

#include <charconv>

namespace velquora::vlqserver {

Arguments::Arguments(const std::vector<std::string>& words, const std::set<std::string>& options,
                     const std::set<std::string>& flags)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.rfind("--", 0) != 0) {
            positional_.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        if (flags.count(name)) {
            flags_.insert(name);
        } else if (options.count(name)) {
            // The next word is taken as it stands, even when it begins with "--". A repeated
            // option keeps its last value.
            if (i + 1 >= words.size()) throw UsageError("--" + name + " needs a value");
            options_[name] = words[++i];
        } else {
            throw UsageError("unknown option " + word);
        }
    }
}

std::optional<std::string> Arguments::option(const std::string& name) const
{
    auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}

std::string Arguments::required(const std::string& name) const
{
    auto value = option(name);
    // An option given with an empty value counts as missing here, while option() returns it.
    if (!value || value->empty()) throw UsageError("--" + name + " is required");
    return *value;
}

std::optional<int> Arguments::count(const std::string& name, int max) const
{
    auto value = option(name);
    if (!value) return std::nullopt;
    const std::string& text = *value;
    int n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character that is no digit, so the end check refuses "12x"; a
    // value too large for int sets error.
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > max)
        throw UsageError("--" + name + " must be a whole number from 1 to " + std::to_string(max) +
                         ", not '" + *value + "'");
    return n;
}

}  // namespace velquora::vlqserver
