/*
 * Looks up a process environment variable, telling an unset one (nullopt) from an empty one.
 */
#include <cstdlib>

#include "cli/Environment.h"

namespace dvk::cli {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace dvk::cli
