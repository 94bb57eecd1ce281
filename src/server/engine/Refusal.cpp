#include "server/engine/Refusal.h"

#include <array>

namespace velquora::engine {

namespace {

// In enumerator order; the static_assert below keeps it one row per code.
constexpr std::array kTable{
    RefusalInfo{Refusal::None, "ok", 200, false},
    RefusalInfo{Refusal::BadCredentials, "bad_credentials", 401, false},
    RefusalInfo{Refusal::LockedOut, "locked_out", 429, true},
    RefusalInfo{Refusal::SessionEnded, "session_ended", 401, false},
    RefusalInfo{Refusal::Busy, "busy", 503, true},
    RefusalInfo{Refusal::Malformed, "malformed_command", 400, false},
    RefusalInfo{Refusal::UnknownAction, "unknown_action", 400, false},
    RefusalInfo{Refusal::InvalidField, "invalid_field", 422, false},
    RefusalInfo{Refusal::TooPrecise, "too_precise", 422, false},
    RefusalInfo{Refusal::QueryRefused, "query_refused", 403, false},
    RefusalInfo{Refusal::QueryParameter, "query_parameter", 422, false},
    RefusalInfo{Refusal::QueryOverLimit, "query_over_limit", 422, false},
    RefusalInfo{Refusal::IdempotencyConflict, "idempotency_conflict", 422, false},
    RefusalInfo{Refusal::TooLarge, "too_large", 413, false},
    RefusalInfo{Refusal::Unavailable, "unavailable", 503, true},
    RefusalInfo{Refusal::ServerFault, "server_fault", 500, false},
};

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<std::size_t>(kTable[i].code) != i) return false;
    return true;
}
static_assert(inOrder(), "one row per Refusal, in enumerator order");
static_assert(static_cast<std::size_t>(Refusal::ServerFault) + 1 == kTable.size(), "a row for every Refusal");

}  // namespace

const RefusalInfo& refusalInfo(Refusal code)
{
    return kTable.at(static_cast<std::size_t>(code));
}

std::optional<Refusal> refusalNamed(std::string_view name)
{
    for (const RefusalInfo& row : kTable)
        if (row.name == name) return row.code;
    return std::nullopt;
}

}  // namespace velquora::engine
