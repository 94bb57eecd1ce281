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

// user add NAME --company N --database PATH | user passwd NAME --database PATH |
// user list [--company N] | user disable|enable|remove NAME, each with --database PATH
int runUser(const std::vector<std::string>& args, PasswordInput& passwords, std::ostream& out);

// company add CODE NAME | company list, with --database PATH
int runCompany(const std::vector<std::string>& args, std::ostream& out);
// series add --company N CODE DESCRIPTION | series list --company N, with --database PATH
int runSeries(const std::vector<std::string>& args, std::ostream& out);
// import customers|items --company N FILE|- ...: problems go to err, exit 1 when there are any.
int runImport(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
// export customers|items|documents --company N [FILE|-] ...: the CSV to FILE or out.
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// backup --database PATH [--force] FILE | restore FILE --database PATH [--force]
int runBackup(const std::vector<std::string>& args, std::ostream& out);
int runRestore(const std::vector<std::string>& args, std::ostream& out);

// upgrade --database PATH|URL
int runUpgrade(const std::vector<std::string>& args, std::ostream& out);

// prepare --database URL --owner ROLE (PostgreSQL, as a superuser)
int runPrepare(const std::vector<std::string>& args, std::ostream& out);

// check-config [--config FILE] [SETTINGS]: 0 when serve could start with them, 2 when not
// (every mistake on err).
int runCheckConfig(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kInitUsage;
extern const char* const kUserUsage;
extern const char* const kCompanyUsage;
extern const char* const kSeriesUsage;
extern const char* const kImportUsage;
extern const char* const kExportUsage;
extern const char* const kBackupUsage;
extern const char* const kRestoreUsage;
extern const char* const kUpgradeUsage;
extern const char* const kCheckConfigUsage;
extern const char* const kPrepareUsage;

// The program's version, as the build names it.
extern const char* const kVersion;
// "vlqserver VERSION (schema version N)": what --version prints; N is the schema the
// program needs, so an operator can tell before an upgrade whether the database must follow.
std::string versionText();

}  // namespace velquora::vlqserver
