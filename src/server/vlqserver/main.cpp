// vlqserver: the Velquora server's program. Each subcommand lives in its own file.
#include <unistd.h>

#include <exception>
#include <functional>
#include <iostream>

#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeCommand.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace {

using namespace velquora::vlqserver;

struct Command {
    const char* name;
    std::string (*usage)();
    std::function<int(const std::vector<std::string>&)> run;
};

int runUserFromTerminal(const std::vector<std::string>& args)
{
    StreamPasswordInput passwords(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
    return runUser(args, passwords, std::cout);
}

const Command kCommands[] = {
    {"init", [] { return std::string(kInitUsage); },
     [](const auto& args) { return runInit(args, std::cout, std::cerr); }},
    {"user", [] { return std::string(kUserUsage); }, runUserFromTerminal},
    {"serve", [] { return kServeUsage + serveSettingsUsage(); },
     [](const auto& args) { return runServe(args, std::cerr); }},
    {"backup", [] { return std::string(kBackupUsage); },
     [](const auto& args) { return runBackup(args, std::cout); }},
    {"restore", [] { return std::string(kRestoreUsage); },
     [](const auto& args) { return runRestore(args, std::cout); }},
    {"upgrade", [] { return std::string(kUpgradeUsage); },
     [](const auto& args) { return runUpgrade(args, std::cout); }},
};

void usage(std::ostream& out)
{
    out << "Usage:\n";
    for (const Command& command : kCommands) out << command.usage();
    out << "vlqserver --version\n";
}

bool asksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& word : args)
        if (word == "--help" || word == "-h") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        usage(std::cerr);
        return 2;
    }
    const std::string& first = words.front();
    if (first == "--help" || first == "-h" || first == "help") {
        usage(std::cout);
        return 0;
    }
    if (first == "--version") {
        std::cout << "vlqserver " << kVersion << "\n";
        return 0;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
        if (first == candidate.name) command = &candidate;
    try {
        if (command == nullptr) throw UsageError("unknown command '" + first + "'");
        if (asksForHelp(args)) {
            std::cout << "Usage:\n" << command->usage();
            return 0;
        }
        return command->run(args);
    } catch (const UsageError& e) {
        std::cerr << "vlqserver: " << e.what() << "\n";
        if (command != nullptr)
            std::cerr << "Usage:\n" << command->usage();
        else
            usage(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vlqserver: " << e.what() << "\n";
        return 1;
    }
}
