#pragma once
// The vlq program without its main(): dispatch, help, version, exit codes.
#include <span>
#include <string>
#include <vector>

#include "cli/Context.h"
#include "cli/Subcommand.h"

namespace dvk::cli {

std::vector<Subcommand> builtinSubcommands();

// args: the command line without the program name. Returns the process exit code.
int runVlq(std::span<const std::string> args, Context& ctx);
int runVlq(std::span<const std::string> args, Context& ctx, const std::vector<Subcommand>& subcommands);

}  // namespace dvk::cli
