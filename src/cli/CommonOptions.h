#pragma once
// Options that several subcommands share, read the same way everywhere: who logs in, with
// which password, to which server, and how text goes to standard output.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/Args.h"
#include "cli/Context.h"
#include "cli/OutputEncoding.h"
#include "text/CodePage.h"

namespace dvk::cli {

inline constexpr OptionSpec kUserOption{"--user", "-u", "USER"};
inline constexpr OptionSpec kPasswordFileOption{"--password-file", "", "FILE"};
inline constexpr OptionSpec kServerOption{"--server", "", "NAME"};
inline constexpr OptionSpec kPortOption{"--port", "", "N"};
inline constexpr OptionSpec kEncodingOption{"--encoding", "", "ansi|utf8"};

inline constexpr int32_t kDefaultPort = 8444;

// Help lines for the options above, so every subcommand describes them alike.
inline constexpr std::string_view kCredentialsHelp =
    "  -u, --user USER        user name (required; an empty one is given as -u '')\n"
    "  --password-file FILE   read the password from FILE; one trailing newline is dropped\n";
inline constexpr std::string_view kPasswordSourcesHelp =
    "The password never goes on the command line, where other users could see it: it comes\n"
    "from --password-file, else the environment variable VLQ_PASSWORD, else a prompt without\n"
    "echo when standard input is a terminal, else it is empty.\n";
inline constexpr std::string_view kServerHelp =
    "  --server NAME          server name as the client library takes it (default: empty,\n"
    "                         the library's own default)\n"
    "  --port N               port (default 8444)\n";
inline constexpr std::string_view kEncodingHelp =
    "  --encoding ansi|utf8   how text is written: utf8 (default) or the exact Windows-1253 bytes\n";

struct Credentials {
    text::AnsiString user;
    text::AnsiString password;
};

// -u is required; the user name comes back in the ANSI code page.
text::AnsiString readUser(const ParsedArgs& args);
// readUser, then readPassword.
Credentials readCredentials(const ParsedArgs& args, Context& ctx);
// --password-file, else VLQ_PASSWORD (even when empty), else a prompt on a terminal, else "";
// in the ANSI code page. Call it after every other argument is checked, so a mistake does
// not cost the user a prompt.
text::AnsiString readPassword(const ParsedArgs& args, Context& ctx);

struct ServerAddress {
    std::string server;
    int32_t port = kDefaultPort;
};
ServerAddress readServerAddress(const ParsedArgs& args);

OutputEncoding readOutputEncoding(const ParsedArgs& args);

}  // namespace dvk::cli
