// vlq: the command-line client. Everything but the wiring lives in the dvk_cli library.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "channel/DvkLibrary.h"
#include "cli/Vlq.h"
#include "dvk/DirectQuery.h"

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    dvk::cli::ProcessEnvironment environment;
    dvk::cli::PosixTerminal terminal;
    dvk::cli::Context ctx{
        .in = std::cin,
        .out = std::cout,
        .err = std::cerr,
        .env = environment,
        .terminal = terminal,
        .openLibrary = []() -> std::unique_ptr<dvk::channel::ClientLibrary> {
            return dvk::channel::makeDvkLibrary();
        },
        .setLibraryEnvironment = [](const std::string& name,
                                    const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); },
        .queryUtf8 =
            [](int32_t connection, const std::string& sql, const std::string& user,
               const std::string& password, const std::function<void(std::string_view)>& take) {
                return dvk::direct::getQueryDataInPieces(connection, sql.c_str(), user.c_str(),
                                                         password.c_str(), take);
            },
    };
    const int code = dvk::cli::runVlq(args, ctx);
    std::cout.flush();
    return code;
}
