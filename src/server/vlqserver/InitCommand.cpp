/*
 * Creates a database and, on request, fills it with demo data. runInit() collects the options in a
 * DatabaseSetup, sees to the file's permissions when the database is a file, and only then opens
 * the store and creates the tables. Notices go to the error stream, and the line telling what was
 * created goes to standard output.
 */
#include <cstdlib>
#include <ostream>

#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/sqlite/PrivateFile.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kInitUsage =
    "vlqserver init --database PATH|URL [--demo [--customers N] [--items N]]\n"
    "  Creates a Velquora database. With --demo: two invented companies with customers, items\n"
    "  and sales series, and the users demo and demo2, whose password is the setting\n"
    "  VLQ_DEMO_PASSWORD (default: demo). --customers and --items size the first company.\n";

namespace {

constexpr int kLargestVolume = 10'000'000;

}  // namespace

int runInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Arguments arguments(args, {"database", "config", "customers", "items"}, {"demo"});
    if (!arguments.positional().empty())
        throw UsageError("init takes no word '" + arguments.positional().front() + "'");
    const std::string path = databaseOf(arguments);
    engine::DatabaseSetup setup;
    setup.demoData = arguments.flag("demo");
    auto customers = arguments.count("customers", kLargestVolume);
    auto items = arguments.count("items", kLargestVolume);
    // Tests whether the options were given, not their values, so naming a size without --demo is
    // an error instead of being ignored.
    if ((customers || items) && !setup.demoData) throw UsageError("--customers and --items need --demo");
    // A size not given keeps the default that DatabaseSetup came with.
    setup.volumes.customers = customers.value_or(setup.volumes.customers);
    setup.volumes.items = items.value_or(setup.volumes.items);
    setup.demoPassword = engine::demoPasswordSetting();

    // The URL test comes first, so a PostgreSQL address is not handled as a file path.
    if (!store::postgres::isPostgresUrl(path) && store::sqlite::preparePrivateFile(path).narrowed)
        err << "vlqserver: " << path
            << " was open to other users; it is now readable by its owner only (0600)\n";
    // False means the tables are already there; exit status 1 lets a script tell this from a new
    // database.
    if (!engine::createDatabase(*store::openStore(path, true), setup)) {
        err << "vlqserver: " << path << " already has its tables; nothing changed\n";
        return 1;
    }
    out << "Created " << path;
    if (setup.demoData) {
        out << " with two demo companies (" << setup.volumes.customers << " customers and "
            << setup.volumes.items << " items in the first) and the users " << engine::kDemoUser << " and "
            << engine::kSecondDemoUser;
    }
    out << ".\n";
    // An empty variable counts as unset here, so the warning appears for it too.
    const char* setting = std::getenv("VLQ_DEMO_PASSWORD");
    if (setup.demoData && !(setting && *setting))
        err << "vlqserver: the demo users have the well-known password 'demo'; set VLQ_DEMO_PASSWORD before "
               "init, or change it with 'vlqserver user passwd', before anyone else can reach this server\n";
    return 0;
}

}  // namespace velquora::vlqserver
