// vlqserver: the Velquora server's program. Each subcommand lives in its own file.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeCommand.h"
#include "server/vlqserver/Subcommands.h"

namespace {

struct CommandHelp {
    const char* name;
    const char* const* usage;
};
const CommandHelp kCommands[] = {
    {"init", &velquora::vlqserver::kInitUsage},     {"company", &velquora::vlqserver::kCompanyUsage},
    {"series", &velquora::vlqserver::kSeriesUsage}, {"import", &velquora::vlqserver::kImportUsage},
    {"export", &velquora::vlqserver::kExportUsage}, {"user", &velquora::vlqserver::kUserUsage},
    {"serve", &velquora::vlqserver::kServeUsage},
};

void usage(std::ostream& out)
{
    out << "Usage:\n";
    for (const auto& command : kCommands) out << *command.usage;
    out << "\n--database takes a SQLite file or a postgresql://user@host/db URL (the password in\n"
           "PGPASSWORD or ~/.pgpass). The administration commands work on the database itself and\n"
           "are never reachable over the network. 'vlqserver COMMAND --help' shows one command.\n"
           "Exit status: 0 done, 1 failed (the reason on standard error), 2 unusable command line.\n";
}

const CommandHelp* find(const std::string& name)
{
    for (const auto& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace velquora::vlqserver;
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        const CommandHelp* one = argc == 3 ? find(argv[2]) : nullptr;
        if (one)
            std::cout << "Usage:\n" << *one->usage;
        else
            usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (const CommandHelp* one = find(command);
        one && std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << "Usage:\n" << *one->usage;
        return 0;
    }
    try {
        if (command == "serve") return runServe(args, std::cerr);
        if (command == "init") return runInit(args, std::cout, std::cerr);
        if (command == "user") {
            StreamPasswordInput passwords(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
            return runUser(args, passwords, std::cout);
        }
        if (command == "company") return runCompany(args, std::cout);
        if (command == "series") return runSeries(args, std::cout);
        if (command == "import") return runImport(args, std::cin, std::cout, std::cerr);
        if (command == "export") return runExport(args, std::cout, std::cerr);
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
