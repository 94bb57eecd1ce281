// vlqserver: the Velquora server's program. Each subcommand lives in its own file.
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>

#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeCommand.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace {

using namespace velquora::vlqserver;

// One row per subcommand; dispatch, help for one command and the full usage text all read the same
// table, so a new row is enough to add a command.
struct Command {
    const char* name;
    // A function rather than a string because the text for serve is put together from two parts
    // when asked for. The lambdas in the table capture nothing, which lets them convert to this
    // plain pointer.
    std::string (*usage)();
    std::function<int(const std::vector<std::string>&)> run;
};

// Gives runUser the password source it needs: standard input, with a flag for whether it is a
// terminal. The stream beside it is standard error, which keeps standard output for the command's
// results.
int runUserFromTerminal(const std::vector<std::string>& args)
{
    StreamPasswordInput passwords(std::cin, std::cerr, isatty(STDIN_FILENO) != 0);
    return runUser(args, passwords, std::cout);
}

// The order here is the order in which usage() prints the commands.
const Command kCommands[] = {
    {"prepare", [] { return std::string(kPrepareUsage); },
     [](const auto& args) { return runPrepare(args, std::cout); }},
    {"init", [] { return std::string(kInitUsage); },
     [](const auto& args) { return runInit(args, std::cout, std::cerr); }},
    {"company", [] { return std::string(kCompanyUsage); },
     [](const auto& args) { return runCompany(args, std::cout); }},
    {"series", [] { return std::string(kSeriesUsage); },
     [](const auto& args) { return runSeries(args, std::cout); }},
    {"import", [] { return std::string(kImportUsage); },
     [](const auto& args) { return runImport(args, std::cin, std::cout, std::cerr); }},
    {"export", [] { return std::string(kExportUsage); },
     [](const auto& args) { return runExport(args, std::cout, std::cerr); }},
    {"user", [] { return std::string(kUserUsage); }, runUserFromTerminal},
    {"serve", [] { return kServeUsage + serveSettingsUsage(); },
     [](const auto& args) { return runServe(args, std::cerr); }},
    {"backup", [] { return std::string(kBackupUsage); },
     [](const auto& args) { return runBackup(args, std::cout); }},
    {"restore", [] { return std::string(kRestoreUsage); },
     [](const auto& args) { return runRestore(args, std::cout); }},
    {"upgrade", [] { return std::string(kUpgradeUsage); },
     [](const auto& args) { return runUpgrade(args, std::cout); }},
    {"check-config", [] { return std::string(kCheckConfigUsage); },
     [](const auto& args) { return runCheckConfig(args, std::cout, std::cerr); }},
};

void usage(std::ostream& out)
{
    out << "Usage:\n";
    for (const Command& command : kCommands) out << command.usage();
    out << "vlqserver --version\n"
           "\n--database takes a SQLite file or a postgresql://user@host/db URL (the password in\n"
           "PGPASSWORD or ~/.pgpass); without it, the database of the settings file (--config FILE,\n"
           "else /etc/velquora/vlqserver.conf). The administration commands work on the database itself and\n"
           "are never reachable over the network. 'vlqserver COMMAND --help' shows one command.\n"
           "Exit status: 0 done, 1 failed (the reason on standard error), 2 unusable command line or\n"
           "settings file.\n";
}

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid for the
// whole run; nullptr means there is no such command.
const Command* find(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// Looks at every word, so 'user add --help' shows help instead of complaining about a missing
// name. A -h given as the value of an option counts as well.
bool asksForHelp(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& w) { return w == "--help" || w == "-h"; });
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Running with no words is a mistake, so the text goes to standard error with status 2; help
    // that was asked for goes to standard output with 0.
    if (words.empty()) {
        usage(std::cerr);
        return 2;
    }
    const std::string& first = words.front();
    if (first == "--help" || first == "-h" || first == "help") {
        // 'help user' shows one command; an unknown word, or more than one, falls back to the full
        // text, still with status 0.
        const Command* one = words.size() == 2 ? find(words[1]) : nullptr;
        if (one)
            std::cout << "Usage:\n" << one->usage();
        else
            usage(std::cout);
        return 0;
    }
    if (first == "--version") {
        std::cout << versionText() << "\n";
        return 0;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // Looked up outside the try block because the UsageError handler needs it to choose between
    // one command's usage and the full text.
    const Command* command = find(first);
    try {
        if (command == nullptr) throw UsageError("unknown command '" + first + "'");
        // Tested before run, so asking for help never starts the command.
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
    } catch (const SettingsFileError& e) {
        // A settings file can hold several mistakes, and each gets its own line. No usage text
        // follows, since the command line is not what needs mending.
        for (const std::string& mistake : e.mistakes()) std::cerr << "vlqserver: " << mistake << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vlqserver: " << e.what() << "\n";
        return 1;
    }
}
