#pragma once
// A demo database on a test cluster, as `vlqserver init --demo` makes it, with cheap hashes.
#include <memory>
#include <string>

#include "PostgresCluster.h"
#include "server/engine/Engine.h"
#include "server/store/Store.h"

namespace dvk::nettest {

// Creates the database, its schema and the demo companies; returns its URL.
std::string createPostgresDemo(testsupport::PostgresCluster& cluster, const std::string& name,
                               const std::string& password);

std::shared_ptr<velquora::store::Store> openPostgres(const std::string& url);

}  // namespace dvk::nettest
