#pragma once
// Creating a database and administering its users: what `vlqserver init` and `vlqserver
// user` do, and what the embedded mode does on first use.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/engine/DemoData.h"
#include "server/engine/Engine.h"
#include "server/engine/PasswordHasher.h"

namespace velquora::engine {

struct DatabaseSetup {
    bool demoData = false;
    DemoVolumes volumes;
    std::string demoPassword = "demo";
    PasswordCost passwordCost = PasswordCost::Interactive;
};

// Creates the tables on a store opened to be created, with the demo companies when asked.
// False, with nothing changed, when the database has its tables already.
bool createDatabase(store::Store& store, const DatabaseSetup& setup);

// Both throw std::runtime_error with a text for the administrator; nothing changes then.
void addUser(store::Store& store, const PasswordHasher& hasher, std::string_view name, int32_t companyId,
             std::string_view password);
void changePassword(store::Store& store, const PasswordHasher& hasher, std::string_view name,
                    std::string_view password);

}  // namespace velquora::engine
