#pragma once
// The administration subcommands of vlqserver. Each returns the exit status on success and
// throws UsageError for a command line it cannot use, or std::exception for a failure.
#include <iosfwd>
#include <string>
#include <vector>

#include "server/vlqserver/PasswordInput.h"

namespace velquora::vlqserver {

// init --database PATH [--demo [--customers N] [--items N]]
int runInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// user add NAME --company N --database PATH | user passwd NAME --database PATH
int runUser(const std::vector<std::string>& args, PasswordInput& passwords, std::ostream& out);

// backup --database PATH [--force] FILE | restore FILE --database PATH [--force]
int runBackup(const std::vector<std::string>& args, std::ostream& out);
int runRestore(const std::vector<std::string>& args, std::ostream& out);

// upgrade --database PATH|URL
int runUpgrade(const std::vector<std::string>& args, std::ostream& out);

extern const char* const kInitUsage;
extern const char* const kUserUsage;
extern const char* const kBackupUsage;
extern const char* const kRestoreUsage;
extern const char* const kUpgradeUsage;

// The program's version, as the build names it.
extern const char* const kVersion;

}  // namespace velquora::vlqserver
