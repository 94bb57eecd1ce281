#include <ostream>

#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kUserUsage =
    "vlqserver user add NAME --company N --database PATH\n"
    "vlqserver user passwd NAME --database PATH\n"
    "  The password is read from a prompt, or from the first line of standard input when that\n"
    "  is not a terminal; never from the command line.\n";

int runUser(const std::vector<std::string>& args, PasswordInput& passwords, std::ostream& out)
{
    Arguments arguments(args, {"database", "company"}, {});
    const auto& words = arguments.positional();
    if (words.size() != 2 || (words[0] != "add" && words[0] != "passwd"))
        throw UsageError("user needs 'add NAME' or 'passwd NAME'");
    const bool adding = words[0] == "add";
    const std::string& name = words[1];
    const std::string path = arguments.required("database");
    std::optional<int> company;
    if (adding) company = arguments.count("company", std::numeric_limits<int32_t>::max());
    if (adding && !company) throw UsageError("user add needs --company N");
    if (!adding && arguments.option("company")) throw UsageError("user passwd takes no --company");

    auto store = store::openStore(path, false);
    const engine::PasswordHasher hasher(engine::PasswordCost::Interactive);
    const std::string password = passwords.newPassword();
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
