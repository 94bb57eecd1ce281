/*
 * Turns the server's refusal code into the process's exit code by searching a fixed table for an
 * exact, case-sensitive match.
 */
#include <array>
#include <string_view>
#include <utility>

#include "cli/Subcommand.h"

namespace dvk::cli {

int refusalExitCode(std::string_view code)
{
    // The server's table of codes (docs/PROTOCOL.md), grouped by what a script does next.
    static constexpr std::array<std::pair<std::string_view, int>, 14> kGroups{{
        {"bad_credentials", ExitLoginRefused},
        {"locked_out", ExitLoginRefused},
        {"session_ended", ExitLoginRefused},
        {"malformed_command", ExitRequestRefused},
        {"unknown_action", ExitRequestRefused},
        {"invalid_field", ExitRequestRefused},
        {"too_precise", ExitRequestRefused},
        {"query_refused", ExitRequestRefused},
        {"query_parameter", ExitRequestRefused},
        {"query_over_limit", ExitRequestRefused},
        {"idempotency_conflict", ExitRequestRefused},
        {"too_large", ExitRequestRefused},
        {"busy", ExitBusy},
        {"unavailable", ExitNoConnection},
    }};
    // The array's size must equal its rows: one too many would add an empty name with exit code 0,
    // and an empty code would match it.
    for (const auto& [name, exit] : kGroups)
        if (name == code) return exit;
    // Codes not in the table end here, and so does the empty code.
    return ExitFailure;
}

}  // namespace dvk::cli
