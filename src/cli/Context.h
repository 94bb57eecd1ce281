#pragma once
// Everything a subcommand touches outside itself, injected so tests run vlq in-process.
#include <functional>
#include <istream>
#include <memory>
#include <ostream>

#include "channel/ClientLibrary.h"
#include "cli/Environment.h"
#include "cli/Terminal.h"

namespace dvk::cli {

struct Context {
    std::istream& in;
    std::ostream& out;  // data only
    std::ostream& err;  // messages
    const Environment& env;
    Terminal& terminal;
    // Opens the client library, for subcommands that talk to a server; tests pass a fake.
    std::function<std::unique_ptr<channel::ClientLibrary>()> openLibrary;
    // Sets a variable of this process's environment for the library to read (DVK_TIMEOUT,
    // DVK_CA_FILE); tests leave it empty.
    std::function<void(const std::string& name, const std::string& value)> setLibraryEnvironment = {};
};

}  // namespace dvk::cli
