/*
 * A run wraps the fakes and fresh string streams in a Context, hands it with the arguments and
 * subcommand table to runVlq, and returns the exit code and both texts. The fakes belong to the
 * runner, so variables and the prompt count carry over between runs, while standard input is empty
 * each time.
 */
#pragma once
// Runs vlq in-process with captured streams, a made-up environment and a scripted terminal.
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Vlq.h"

namespace dvk::cli::testing {

class FakeEnvironment final : public Environment {
public:
    std::map<std::string, std::string> variables;
    std::optional<std::string> get(const std::string& name) const override
    {
        // A variable set to the empty string comes back present and empty; nullopt means the name
        // is absent.
        const auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

class FakeTerminal final : public Terminal {
public:
    bool interactive = false;
    std::optional<std::string> answer;
    int prompts = 0;
    bool stdinIsTerminal() const override { return interactive; }
    std::optional<std::string> readSecret(std::string_view) override
    {
        // Counted even with no answer scripted, so a test can tell an unanswered prompt from none.
        ++prompts;
        return answer;
    }
};

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

class VlqRunner {
public:
    FakeEnvironment env;
    FakeTerminal terminal;
    std::vector<Subcommand> subcommands = builtinSubcommands();

    Result run(const std::vector<std::string>& args)
    {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        Context ctx{in, out, err, env, terminal, nullptr};
        Result r;
        r.code = runVlq(args, ctx, subcommands);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

inline size_t lineCount(const std::string& text)
{
    size_t n = 0;
    for (const char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

}  // namespace dvk::cli::testing
