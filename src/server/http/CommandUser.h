#pragma once
// Who a command document says it comes from, for the request log: the engine does the real
// reading and checking.
#include <string>
#include <string_view>

namespace velquora::http {

// The USER of VLQCOMMAND/ACTDEF/AUTHDATA in UTF-8 (the document read as UTF-8 when valid,
// else as Windows-1253); empty when the document is not one or names nobody.
std::string commandUser(std::string_view document);

}  // namespace velquora::http
