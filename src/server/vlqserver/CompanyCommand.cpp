/*
 * Adds a company to a database or lists the ones it has. The words are checked in full before the
 * database is looked up or opened, so a mistyped command never reaches it. Results are plain text
 * that a script can read: the new id alone, or tab-separated rows under a header.
 */
#include <ostream>

#include "server/engine/MasterRecords.h"
#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kCompanyUsage =
    "vlqserver company add CODE NAME --database PATH|URL\n"
    "vlqserver company list --database PATH|URL\n"
    "  add creates a company and prints its id, which the other commands take as --company N.\n"
    "  The code has at most 15 characters and must be new; the name at most 65. list shows\n"
    "  the id, code and name of every company, separated by tabs.\n";

int runCompany(const std::vector<std::string>& args, std::ostream& out)
{
    Arguments arguments(args, {"database", "config"}, {});
    const auto& words = arguments.positional();
    if (words.empty() || (words[0] != "add" && words[0] != "list"))
        throw UsageError("company needs 'add CODE NAME' or 'list'");
    // The count includes "add" itself. An unquoted name with a space, as in add A1 North Shop,
    // makes four words and is refused.
    if (words[0] == "add" && words.size() != 3) throw UsageError("company add needs CODE and NAME");
    if (words[0] == "list" && words.size() != 1) throw UsageError("company list takes no words");
    const std::string database = databaseOf(arguments);

    if (words[0] == "add") {
        // The 0 only fills the id's place; the id printed is the one addCompany returns.
        const store::Company company{0, words[1], words[2]};
        engine::requireValid(engine::companyProblems(company));
        const int32_t id = store::openMasterData(database)->addCompany(company);
        out << id << "\n";
        return 0;
    }
    out << "ID\tCODE\tNAME\n";
    for (const auto& company : store::openMasterData(database)->companies())
        out << company.id << '\t' << company.code << '\t' << company.name << '\n';
    return 0;
}

}  // namespace velquora::vlqserver
