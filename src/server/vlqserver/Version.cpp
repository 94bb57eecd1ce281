#include "server/vlqserver/Subcommands.h"

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

namespace velquora::vlqserver {

const char* const kVersion = DVK_VERSION;

}  // namespace velquora::vlqserver
