/*
 * Opens a SQLite store at the given path, puts an engine with demo data enabled on top, and turns
 * any standard exception on the way into one Io error naming the database.
 */
#include "dvk/transport/DatabaseEngine.h"

#include <unistd.h>

#include "server/store/sqlite/PrivateFile.h"
#include "server/store/sqlite/SqliteStore.h"
#include "text/Error.h"

namespace dvk::transport {

std::shared_ptr<velquora::engine::Engine> openDatabaseEngine(const std::string& database)
{
    velquora::engine::EngineOptions options;
    options.create = true;
    options.demoData = true;
    // Declared outside the try so the handler can see it; it stays false if preparePrivateFile
    // throws, and then nothing is removed.
    bool created = false;
    try {
        created = velquora::store::sqlite::preparePrivateFile(database).created;
        velquora::store::sqlite::SqliteOptions create;
        create.create = true;
        return velquora::engine::openEngine(velquora::store::sqlite::openSqliteStore(database, create),
                                            options);
    } catch (const std::exception& e) {
        if (created) {
            ::unlink(database.c_str());  // no half-made database left for the next attempt
        }
        throw Error(ErrorKind::Io, "cannot open the database " + database + ": " + e.what());
    }
}

}  // namespace dvk::transport
