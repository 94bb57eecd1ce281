// vlq: the command-line client. Everything but the wiring lives in the dvk_cli library.
#include <iostream>
#include <string>
#include <vector>

#include "cli/Vlq.h"
#include "text/Error.h"
#ifdef VLQ_HAVE_LIBDVK
#include "channel/DvkLibrary.h"
#endif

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
#ifdef VLQ_HAVE_LIBDVK
            return dvk::channel::makeDvkLibrary();
#else
            throw dvk::Error(dvk::ErrorKind::Platform, "vlq was built without the client library libdvk");
#endif
        },
    };
    const int code = dvk::cli::runVlq(args, ctx);
    std::cout.flush();
    return code;
}
