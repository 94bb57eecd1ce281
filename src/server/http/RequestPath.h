#pragma once
// The path of a request target as the routes compare it.
#include <string>
#include <string_view>

namespace velquora::http {

// The target without its query string, %XX escapes decoded (a '%' without two hex digits
// after it stays as it is). The result may hold any bytes.
std::string requestPath(std::string_view target);

}  // namespace velquora::http
