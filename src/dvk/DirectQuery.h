#pragma once
// A C++ entry of libdvk for the programs built with it (vlq, DVKDemo): not part of DVK.h. A
// query's reply of megabytes is handed over in the transport's own UTF-8, without the UTF-16
// copy the C functions make of it and the caller's conversion back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dvk::direct {

// DVKGetQueryData with the reply text (data packet or error text) in UTF-8, handed to `take` a
// piece at a time as the engine makes it (a piece may end inside a character): the caller
// never holds it whole, in UTF-8 or UTF-16. sql, user and password are Windows-1253 text as
// there; DVKLastErrorKind tells the kind of failure afterwards, as for the C function. nullopt
// when the reply came that way. Otherwise the call failed: what `take` got is no reply, and
// the error text that is comes back instead. Running out of memory is such an error, with the
// text DVKGetQueryData gives; whatever else `take` throws ends the call as a failure too.
__attribute__((visibility("default"))) std::optional<std::string> getQueryDataInPieces(
    int32_t connection, const char* sql, const char* user, const char* password,
    const std::function<void(std::string_view)>& take);

}  // namespace dvk::direct
