/*
 * Joins the version the build passes in DVK_VERSION with the schema number; a build without the
 * macro stops at the #error.
 */
#include "server/store/SchemaVersion.h"
#include "server/vlqserver/Subcommands.h"

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

namespace velquora::vlqserver {

const char* const kVersion = DVK_VERSION;

std::string versionText()
{
    return std::string("vlqserver ") + kVersion + " (schema version " +
           std::to_string(store::kSchemaVersion) + ")";
}

}  // namespace velquora::vlqserver
