/*
 * Adds a sales series to a company or lists the company's series, both through the master data
 * that openMasterData gives for the chosen database. The words and options are checked first, so a
 * wrong command line ends in UsageError before that database is opened. Adding then puts the new
 * series through the engine's checks, while listing first makes sure that the company exists.
 */
#include <ostream>

#include "server/engine/MasterRecords.h"
#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/MasterOptions.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kSeriesUsage =
    "vlqserver series add --company N CODE DESCRIPTION --database PATH|URL\n"
    "vlqserver series list --company N --database PATH|URL\n"
    "  add creates a sales document series of the company, numbered from 1, which the\n"
    "  client's series list then shows; the company's sales document type is created with\n"
    "  its first series. The code has at most 15 characters and must be new in the company;\n"
    "  the description, which the client shows, at most 65. list shows each series' id, code,\n"
    "  description, kind (sales or other) and next number, separated by tabs.\n";

int runSeries(const std::vector<std::string>& args, std::ostream& out)
{
    Arguments arguments(args, {"database", "config", "company"}, {});
    const auto& words = arguments.positional();
    if (words.empty() || (words[0] != "add" && words[0] != "list"))
        throw UsageError("series needs 'add CODE DESCRIPTION' or 'list'");
    // The count includes the subcommand itself: add, CODE and DESCRIPTION make three words, so a
    // description with spaces must be quoted in the shell.
    if (words[0] == "add" && words.size() != 3) throw UsageError("series add needs CODE and DESCRIPTION");
    if (words[0] == "list" && words.size() != 1) throw UsageError("series list takes no words");
    const int32_t company = requiredCompany(arguments);
    const std::string database = databaseOf(arguments);

    if (words[0] == "add") {
        const store::DemoSeries series{words[1], words[2], true};
        // Checked before the database is opened. Whether the code is new in the company can't be
        // known yet at this point.
        engine::requireValid(engine::seriesProblems(series));
        const int32_t id = store::openMasterData(database)->addSeries(company, series);
        out << "Added the sales series " << series.code << " (id " << id << ") to company " << company
            << ".\n";
        return 0;
    }
    auto data = store::openMasterData(database);
    // An empty list alone would not tell an unknown company from one that has no series.
    if (!data->findCompany(company))
        throw std::runtime_error("There is no company " + std::to_string(company));
    out << "ID\tCODE\tDESCRIPTION\tKIND\tNEXT\n";
    for (const auto& s : data->series(company))
        out << s.id << '\t' << s.code << '\t' << s.description << '\t' << (s.sales ? "sales" : "other")
            << '\t' << s.nextNumber << '\n';
    return 0;
}

}  // namespace velquora::vlqserver
