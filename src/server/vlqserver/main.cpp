// vlqserver: the Velquora server's program. Each subcommand lives in its own file.
#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeCommand.h"
#include "server/vlqserver/Subcommands.h"

namespace {

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

void usage(std::ostream& out)
{
    out << "Usage:\n"
        << velquora::vlqserver::kInitUsage << velquora::vlqserver::kUserUsage
        << velquora::vlqserver::kServeUsage << "vlqserver --version\n";
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace velquora::vlqserver;
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << "vlqserver " DVK_VERSION "\n";
        return 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "serve") {
            // The log names the version that answered, for reports from the field.
            std::cerr << "vlqserver: version " DVK_VERSION "\n";
            return runServe(args, std::cerr);
        }
        if (command == "init") return runInit(args, std::cout, std::cerr);
        if (command == "user") {
            StreamPasswordInput passwords(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
            return runUser(args, passwords, std::cout);
        }
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& e) {
        std::cerr << "vlqserver: " << e.what() << "\n";
        usage(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vlqserver: " << e.what() << "\n";
        return 1;
    }
}
