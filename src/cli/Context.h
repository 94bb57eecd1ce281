#pragma once
// Everything a subcommand touches outside itself, injected so tests run vlq in-process.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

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
    // The library's query with its reply left in UTF-8 and handed to `take` in pieces as it is
    // made, for a connection of openLibrary's library (DVKGetQueryDataInPieces):
    // nullopt when the reply came so, else the error text of a failure, whose kind follows as
    // after getQueryData. Tests' fakes leave it empty, and the reply then comes through
    // ClientLibrary::getQueryData.
    std::function<std::optional<std::string>(int32_t connection, const std::string& sql,
                                             const std::string& user, const std::string& password,
                                             const std::function<void(std::string_view)>& take)>
        queryUtf8 = {};
};

}  // namespace dvk::cli
