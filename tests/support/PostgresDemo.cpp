/*
 * Creates a database on the cluster and fills it with demo data through the server's own setup
 * code, in this process. The store opened for that is held only for the one call, so callers open
 * another from the returned URL.
 */
#include "PostgresDemo.h"

#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/store/postgres/PostgresStore.h"

namespace dvk::nettest {

std::string createPostgresDemo(testsupport::PostgresCluster& cluster, const std::string& name,
                               const std::string& password)
{
    const std::string url = cluster.createDatabase(name);
    velquora::engine::DatabaseSetup setup;
    setup.demoData = true;
    setup.demoPassword = password;
    setup.passwordCost = velquora::engine::PasswordCost::Minimum;
    velquora::engine::createDatabase(*velquora::store::openStore(url, true), setup);
    return url;
}

std::shared_ptr<velquora::store::Store> openPostgres(const std::string& url)
{
    return velquora::store::postgres::openPostgresStore(url, {});
}

}  // namespace dvk::nettest
