/*
 * Creates a named database in the test cluster, fills it with the demo companies through a store
 * opened with create set, and returns the URL, which openPostgres or a server process can then
 * open.
 */
#include "PostgresDemo.h"

#include "server/engine/DemoData.h"
#include "server/engine/PasswordHasher.h"
#include "server/store/postgres/PostgresStore.h"

namespace dvk::nettest {

std::string createPostgresDemo(testsupport::PostgresCluster& cluster, const std::string& name,
                               const std::string& password)
{
    const std::string url = cluster.createDatabase(name);
    velquora::store::postgres::PostgresOptions options;
    options.create = true;
    auto store = velquora::store::postgres::openPostgresStore(url, options);
    // The minimum cost keeps hashing fast; these hashes only protect demo logins.
    const velquora::engine::PasswordHasher hasher(velquora::engine::PasswordCost::Minimum);
    store->createSchema(velquora::engine::demoCompanies(velquora::engine::DemoVolumes{},
                                                        [&] { return hasher.hash(password); }));
    return url;
}

std::shared_ptr<velquora::store::Store> openPostgres(const std::string& url)
{
    return velquora::store::postgres::openPostgresStore(url, {});
}

}  // namespace dvk::nettest
