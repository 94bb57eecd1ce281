/*
 * Opens an engine on a store, first setting up the database when the options ask for it; that must
 * happen before the store is moved into the engine.
 */
#include "server/engine/Engine.h"
#include "server/engine/Setup.h"

namespace velquora::engine {

std::unique_ptr<Engine> openEngine(std::shared_ptr<store::Store> store, const EngineOptions& options)
{
    if (options.create) {
        DatabaseSetup setup;
        setup.demoData = options.demoData;
        setup.demoPassword = options.demoPassword.value_or(demoPasswordSetting());
        setup.passwordCost = options.passwordCost;
        createDatabase(*store, setup);
    }
    return makeEngine(std::move(store), options);
}

}  // namespace velquora::engine
