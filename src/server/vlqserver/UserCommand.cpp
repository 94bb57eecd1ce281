/*
 * Carries out the user subcommands in three paths that share one command-line parse. Listing and
 * the state changes (disable, enable, remove) go through openMasterData and need no password; add
 * and passwd open the full store, ask for a password, check its length and hand it to the engine
 * with a hasher. runUser settles every question about the words and --company before a database is
 * opened, so a mistyped command changes nothing.
 */
#include <limits>
#include <ostream>

#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kUserUsage =
    "vlqserver user add NAME --company N --database PATH|URL\n"
    "vlqserver user passwd NAME --database PATH|URL\n"
    "  The password is read from a prompt, or from the first line of standard input when that\n"
    "  is not a terminal; never from the command line. It has at least min-password-length\n"
    "  characters (a key of the settings file, default 8).\n"
    "vlqserver user list [--company N] --database PATH|URL\n"
    "  Each user's name, company id and state (enabled or disabled), separated by tabs.\n"
    "vlqserver user disable NAME --database PATH|URL\n"
    "vlqserver user enable NAME --database PATH|URL\n"
    "vlqserver user remove NAME --database PATH|URL\n"
    "  A disabled or removed user cannot log in: the client is told, as for a wrong password,\n"
    "  that the user name or password is invalid. enable lets a disabled user in again.\n"
    "  Documents keep the user name they were written with.\n";

namespace {

// UTF-8 characters, not bytes: a Greek password is as strong as a Latin one of its length.
std::size_t characters(const std::string& text)
{
    // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, at
    // its first byte: four Greek letters are 8 bytes and count 4. A combining accent is a code
    // point of its own and counts too.
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The verb must be remove, disable or enable: any other would be taken as enable, so runUser
// filters the words first.
int changeState(const std::string& verb, const std::string& name, const std::string& database,
                std::ostream& out)
{
    auto data = store::openMasterData(database);
    const bool found =
        verb == "remove" ? data->removeUser(name) : data->setUserDisabled(name, verb == "disable");
    // Both calls answer false for a name that does not exist, which makes a mistyped name a
    // failure with exit status 1 rather than a silent success.
    if (!found) throw std::runtime_error("There is no user " + name);
    out << (verb == "remove"    ? "Removed"
            : verb == "disable" ? "Disabled"
                                : "Enabled")
        << " the user " << name << ".\n";
    return 0;
}

int list(const Arguments& arguments, const std::string& database, std::ostream& out)
{
    const auto company = arguments.count("company", std::numeric_limits<int32_t>::max());
    auto data = store::openMasterData(database);
    // Without this check a wrong company id would look like a company that has no users.
    if (company && !data->findCompany(*company))
        throw std::runtime_error("There is no company " + std::to_string(*company));
    out << "NAME\tCOMPANY\tSTATE\n";
    for (const auto& user : data->users(company))
        out << user.name << '\t' << user.companyId << '\t' << (user.disabled ? "disabled" : "enabled")
            << '\n';
    return 0;
}

}  // namespace

int runUser(const std::vector<std::string>& args, PasswordInput& passwords, std::ostream& out)
{
    Arguments arguments(args, {"database", "config", "company"}, {});
    const auto& words = arguments.positional();
    const std::string verb = words.empty() ? std::string() : words[0];
    // Handled before the general check because it is the one verb that stands without a NAME.
    if (verb == "list") {
        if (words.size() != 1) throw UsageError("user list takes no words");
        return list(arguments, databaseOf(arguments), out);
    }
    const bool known =
        verb == "add" || verb == "passwd" || verb == "disable" || verb == "enable" || verb == "remove";
    // Past this point words[1] exists and the verb is one of the five, which the code below relies
    // on.
    if (words.size() != 2 || !known)
        throw UsageError(
            "user needs 'add NAME', 'passwd NAME', 'list', 'disable NAME', 'enable NAME' or 'remove NAME'");
    const bool adding = verb == "add";
    const std::string& name = words[1];
    const ServeSettings settings = adminSettingsOf(arguments);
    const std::string& path = settings.database;
    std::optional<int> company;
    if (adding) company = arguments.count("company", std::numeric_limits<int32_t>::max());
    if (adding && !company) throw UsageError("user add needs --company N");
    // Refused rather than ignored, so nobody believes that the company narrowed which user was
    // changed.
    if (!adding && arguments.option("company")) throw UsageError("user " + verb + " takes no --company");
    if (verb != "add" && verb != "passwd") return changeState(verb, name, path, out);

    // Opened before the password is asked for, so a database that cannot be opened is reported
    // before anyone types one.
    auto store = store::openStore(path, false);
    const engine::PasswordHasher hasher(engine::PasswordCost::Interactive);
    const std::string password = passwords.newPassword();
    // Compared in characters: with a minimum of 8, five Greek letters are refused although they
    // take 10 bytes.
    if (characters(password) < settings.minPasswordLength)
        throw std::runtime_error("The password must have at least " +
                                 std::to_string(settings.minPasswordLength) +
                                 " characters (the setting min-password-length)");
    if (adding) {
        engine::addUser(*store, hasher, name, *company, password);
        out << "Added user " << name << " to company " << *company << ".\n";
    } else {
        engine::changePassword(*store, hasher, name, password);
        out << "Changed the password of " << name << ".\n";
    }
    return 0;
}

}  // namespace velquora::vlqserver
