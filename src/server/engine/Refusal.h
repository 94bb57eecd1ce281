#pragma once
// Why the engine refused a request. One code per kind of refusal, one table: the HTTP status
// and Velquora-Error header, libdvk's code after a call and vlq's exit codes all read it, so
// a program tells a wrong password from a busy server without matching English texts.
#include <chrono>
#include <optional>
#include <string_view>

namespace velquora::engine {

enum class Refusal {
    None = 0,             // not refused: a success
    BadCredentials,       // unknown user or wrong password (the same for both, on purpose)
    LockedOut,            // too many failed logins; try again after the wait
    SessionEnded,         // a session key that no longer admits
    Busy,                 // the server or this user's share of it is busy; try again
    Malformed,            // not a command document the server takes
    UnknownAction,        // an action or business class the server does not know
    InvalidField,         // a field's value refused; the text names the field
    TooPrecise,           // a number with more decimals than its column keeps
    QueryRefused,         // a statement the query guard does not run
    QueryParameter,       // a statement with a parameter (? :name $1 @name)
    QueryOverLimit,       // a query over its time, row or size limit
    IdempotencyConflict,  // an idempotency key already used for another document
    TooLarge,             // a request over the server's size limits (body, head)
    Unavailable,          // the store cannot be reached or cannot write now
    ServerFault,          // the server failed; not the client's doing
};

struct RefusalInfo {
    Refusal code;
    std::string_view name;  // the Velquora-Error value: lower case, stable, never reused
    int httpStatus;
    bool retryable;  // the same request may succeed later, unchanged
};

// The row of a code. Every enumerator has one.
const RefusalInfo& refusalInfo(Refusal code);

// The code of a Velquora-Error value; nullopt for a name the table does not have.
std::optional<Refusal> refusalNamed(std::string_view name);

}  // namespace velquora::engine
