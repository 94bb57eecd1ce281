#pragma once
// The command line of one subcommand: positional words and --name value options.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquora::vlqserver {

// A command line that cannot be used; the program prints it with the usage (exit 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Arguments {
public:
    // flags take no value; every other --name takes the next word. Unknown names throw.
    Arguments(const std::vector<std::string>& words, const std::set<std::string>& options,
              const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return positional_; }
    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::optional<std::string> option(const std::string& name) const;
    std::string required(const std::string& name) const;
    // A whole number from 1 to max, or nullopt when the option is absent.
    std::optional<int> count(const std::string& name, int max) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
    std::set<std::string> flags_;
};

}  // namespace velquora::vlqserver
