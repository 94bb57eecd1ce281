#pragma once
// Options that several subcommands share, read the same way everywhere: who logs in, with
// which password, to which server, and how text goes to standard output.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Args.h"
#include "cli/Context.h"
#include "cli/OutputEncoding.h"
#include "text/CodePage.h"

namespace dvk::cli {

inline constexpr OptionDef kUserOption{"--user", "-u", "USER"};
inline constexpr OptionDef kPasswordFileOption{"--password-file", "", "FILE"};
inline constexpr OptionDef kServerOption{"--server", "", "NAME"};
inline constexpr OptionDef kPortOption{"--port", "", "N"};
inline constexpr OptionDef kEncodingOption{"--encoding", "", "ansi|utf8"};
inline constexpr OptionDef kNoPasswordOption{"--no-password", "", ""};
inline constexpr OptionDef kTimeoutOption{"--timeout", "", "SECONDS"};
inline constexpr OptionDef kCaFileOption{"--ca-file", "", "FILE"};
inline constexpr OptionDef kVerboseOption{"--verbose", "-v", ""};

// The options kCredentialsHelp and kServerHelp below describe, each taken as a whole.
inline constexpr std::array kCredentialOptions{kUserOption, kPasswordFileOption, kNoPasswordOption};
inline constexpr std::array kServerOptions{kServerOption, kPortOption, kTimeoutOption, kCaFileOption,
                                           kVerboseOption};

inline constexpr int32_t kDefaultPort = 8444;

// Help lines for the options above, so every subcommand describes them alike.
inline constexpr std::string_view kCredentialsHelp =
    "  -u, --user USER        user name (required; an empty one is given as -u '')\n"
    "  --password-file FILE   read the password from FILE; one trailing newline is dropped\n"
    "  --no-password          send an empty password on purpose\n";
inline constexpr std::string_view kPasswordSourcesHelp =
    "The password never goes on the command line, where other users could see it: it comes\n"
    "from --password-file, else the environment variable VLQ_PASSWORD, else a prompt without\n"
    "echo when standard input is a terminal. With none of them vlq stops (exit 2) and sends\n"
    "nothing: an empty password from a script would count as a failed login.\n";
inline constexpr std::string_view kKeptSessionHelp =
    "Where none of --password-file, --no-password and VLQ_PASSWORD gives a password, the\n"
    "session that 'vlq login --keep' kept for USER on this server is used before a prompt:\n"
    "its key stands in for the password, and the server's slow password check is skipped.\n";
inline constexpr std::string_view kServerHelp =
    "  --server NAME          host, host:port, http://host[:port] or https://host[:port]\n"
    "                         (default: the client library's settings; see 'vlq --help')\n"
    "  --port N               port when NAME has none (default 8444)\n"
    "  --timeout SECONDS      wait at most this long for a reply (default 60; DVK_TIMEOUT)\n"
    "  --ca-file FILE         trust the PEM certificates in FILE too (DVK_CA_FILE)\n"
    "  -v, --verbose          say which server or database is used, and each request's id\n";
// The exit codes of the subcommands that talk to a server (Subcommand.h's ExitCode).
inline constexpr std::string_view kExitHelp =
    "An error text goes to standard error, after its code when the server gave one\n"
    "(\"bad_credentials: Invalid user name or password\"). Exit codes: 0 success; 1 the server\n"
    "refused or failed for another reason; 2 usage or a local setting; 3 the server could not\n"
    "be reached, or its database cannot be used now; 4 its certificate is not trusted or does\n"
    "not match; 5 the login was refused (bad credentials, locked out, a session that ended);\n"
    "6 the request was refused (malformed, invalid field, a query refused or over a limit);\n"
    "7 the server is busy, try again; 23 the output could not be written; 130 interrupted.\n";
inline constexpr std::string_view kEncodingHelp =
    "  --encoding ansi|utf8   how text is written: utf8 (default) or the exact Windows-1253 bytes\n";

struct Credentials {
    text::AnsiString user;
    text::AnsiString password;  // or a kept session's key
    bool kept = false;          // password is the key that vlq login --keep kept
    bool keyMayServe = false;   // password still to come: see readCredentialsOrKey
};

// -u is required; the user name comes back in the ANSI code page.
text::AnsiString readUser(const ParsedArgs& args);
// readUser, then readPassword.
Credentials readCredentials(const ParsedArgs& args, Context& ctx);
// readCredentials, except that where no password is given (--password-file, --no-password,
// VLQ_PASSWORD) and a session is kept for the user, the password is left to
// takeKeptKey: which key serves is known only once connected.
Credentials readCredentialsOrKey(const ParsedArgs& args, Context& ctx);
// The same for a user named elsewhere (a command document's AUTHDATA).
Credentials readPasswordOrKey(text::AnsiString user, const ParsedArgs& args, Context& ctx);
// After readCredentialsOrKey: the key kept for the user on target (ServerSession::target),
// else readPassword.
void takeKeptKey(Credentials& who, const ParsedArgs& args, Context& ctx, const std::string& target);
// --password-file, else VLQ_PASSWORD (even when empty), else a prompt on a terminal, else "";
// in the ANSI code page. Call it after every other argument is checked, so a mistake does
// not cost the user a prompt.
text::AnsiString readPassword(const ParsedArgs& args, Context& ctx);

struct ServerAddress {
    std::string server;
    int32_t port = kDefaultPort;
    std::optional<std::string> timeout;  // checked: whole seconds, 1 to 86400
    std::optional<std::string> caFile;   // checked: readable
    bool verbose = false;
};
ServerAddress readServerAddress(const ParsedArgs& args);

OutputEncoding readOutputEncoding(const ParsedArgs& args);

}  // namespace dvk::cli
