#include "server/engine/DemoData.h"
#include "server/engine/Engine.h"
#include "server/engine/PasswordHasher.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::engine {

std::unique_ptr<Engine> openSqliteEngine(const std::string& path, const EngineOptions& options)
{
    store::sqlite::SqliteOptions storeOptions;
    storeOptions.create = options.create;
    std::shared_ptr<store::Store> store = store::sqlite::openSqliteStore(path, storeOptions);
    // Hash only when the tables are missing: hashing is slow on purpose, and most opens
    // find an existing database.
    if (options.create && !store->hasSchema()) {
        std::vector<store::DemoCompany> seed;
        if (options.demoData) {
            const PasswordHasher hasher(options.passwordCost);
            const std::string password = options.demoPassword.value_or(demoPasswordSetting());
            seed = demoCompanies(DemoVolumes{}, [&] { return hasher.hash(password); });
        }
        store->createSchema(seed);
    }
    return makeEngine(std::move(store), options);
}

}  // namespace velquora::engine
