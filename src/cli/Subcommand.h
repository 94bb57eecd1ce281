#pragma once
// One subcommand of vlq. Each lives in its own file and is listed in Subcommands.def.
#include <string>
#include <string_view>
#include <vector>

#include "cli/Args.h"
#include "cli/Context.h"

namespace dvk::cli {

// 1: the server refused or failed, for no reason below; 2: usage or a local setting; 3: the
// server could not be reached, or its store cannot be used now; 4: TLS (the certificate is
// not trusted or does not match); 5: the login was refused (bad credentials, locked out, a
// session that ended); 6: the request was refused (malformed, invalid, a query the server
// does not run or that went over a limit); 7: the server is busy, try again; 23: the output
// could not be written; 130: interrupted.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2,
    ExitNoConnection = 3,
    ExitTls = 4,
    ExitLoginRefused = 5,
    ExitRequestRefused = 6,
    ExitBusy = 7,
    ExitWriteFailed = 23,
    ExitInterrupted = 130,
};

// The exit code for a refusal with this Velquora-Error code (ExitFailure for none, and for a
// code this vlq does not know).
int refusalExitCode(std::string_view code);

// Thrown once the failure's one message is out: the subcommand ends with code.
struct ExitNow {
    int code;
};

struct Subcommand {
    std::string_view name;
    std::string_view summary;  // one line in "vlq --help"
    std::string help;          // "vlq NAME --help": usage, options, examples
    std::vector<OptionDef> options;
    // Returns an ExitCode. dvk::Error(Usage) thrown from here exits 2 with its message,
    // any other dvk::Error exits 1 with its message on standard error.
    int (*run)(const ParsedArgs& args, Context& ctx);
};

}  // namespace dvk::cli
