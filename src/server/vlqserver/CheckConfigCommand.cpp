/*
 * Tries out the settings a server would start with and reports the problems, without starting one.
 * Mistakes in the settings themselves end the run at once, since there is then nothing to check
 * files against. Otherwise fileProblems gathers what is wrong with the TLS pair and the database
 * into one list. Problems go to err, one to a line, and the verdict goes to out.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "server/http/TlsContext.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/StartupChecks.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kCheckConfigUsage =
    "vlqserver check-config [--config FILE] [SETTINGS]\n"
    "  Reads the settings exactly as serve would and lists every mistake with its file and\n"
    "  line, then checks that this user can read the files they name (the TLS pair, the\n"
    "  SQLite database and its folder). Exit status 0 when serve could start with them, 2 when\n"
    "  not. Run it as the service's user: runuser -u velquora -- vlqserver check-config.\n";

namespace {

// 0 when this user can read the file, else the errno value saying why not.
int unreadable(const std::string& path)
{
    // access judges by the real user id, that is, the user who started the program. errno is read
    // straight after the failure, before another call can change it.
    return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

std::vector<std::string> fileProblems(const ServeSettings& settings)
{
    std::vector<std::string> problems;
    if (settings.server.tls) {
        const http::TlsFiles& files = *settings.server.tls;
        // Both files are tried even when the first fails, so both can be reported. The pair is
        // loaded only when both can be read, or the same trouble would be listed twice.
        bool readable = true;
        for (const auto& [name, path] :
             {std::pair{"tls-cert", files.certificate}, {"tls-key", files.privateKey}}) {
            if (const int why = unreadable(path); why != 0) {
                problems.push_back(std::string(name) + " " + path + " cannot be read: " + std::strerror(why));
                readable = false;
            }
        }
        if (readable) {
            try {
                // Built only for the exception it may throw; the object is gone at the end of the
                // block.
                http::TlsContext pair(files);
            } catch (const std::exception& e) {
                problems.emplace_back(e.what());
            }
        }
    }
    // A PostgreSQL URL names no local file, so these checks apply to SQLite paths only.
    if (!store::postgres::isPostgresUrl(settings.database)) {
        if (const int why = unreadable(settings.database); why != 0)
            problems.push_back("database " + settings.database + " cannot be read: " + std::strerror(why) +
                               (why == ENOENT ? " (create it with vlqserver init)" : ""));
        // Runs even after a failed read check, and its exception becomes one more entry in the
        // list.
        try {
            checkSqliteWritable(settings.database);
        } catch (const std::exception& e) {
            problems.emplace_back(e.what());
        }
    }
    return problems;
}

}  // namespace

int runCheckConfig(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ServeSettings settings;
    try {
        // Only SettingsFileError is turned into a list and status 2 here; other exceptions pass on
        // to the caller.
        settings = readServeSettings(args, kDefaultSettingsFile);
    } catch (const SettingsFileError& e) {
        for (const std::string& mistake : e.mistakes()) err << "vlqserver: " << mistake << "\n";
        return 2;
    }
    const std::vector<std::string> problems = fileProblems(settings);
    for (const std::string& problem : problems) err << "vlqserver: " << problem << "\n";
    if (!problems.empty()) return 2;
    out << (settings.settingsFile.empty() ? std::string("No settings file") : settings.settingsFile)
        << ": the settings are usable";
    if (store::postgres::isPostgresUrl(settings.database)) out << " (PostgreSQL is not contacted)";
    out << ".\n";
    return 0;
}

}  // namespace velquora::vlqserver
