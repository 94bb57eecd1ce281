/*
 * Opens an engine on an SQLite database, creating the database first when the options ask for it.
 */
#include "server/engine/Engine.h"
#include "server/engine/Setup.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::engine {

std::unique_ptr<Engine> openSqliteEngine(const std::string& path, const EngineOptions& options)
{
    if (options.create) {
        DatabaseSetup setup;
        setup.demoData = options.demoData;
        // value_or evaluates its argument either way, so demoPasswordSetting() runs even when the
        // options name a password.
        setup.demoPassword = options.demoPassword.value_or(demoPasswordSetting());
        setup.passwordCost = options.passwordCost;
        createSqliteDatabase(path, setup);
    }
    return makeEngine(store::sqlite::openSqliteStore(path, {}), options);
}

}  // namespace velquora::engine
