#pragma once
// A property that does not hold is a finding: say which, then abort so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dvk::fuzz {

[[noreturn]] inline void fail(std::string_view what)
{
    std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool holds, std::string_view what)
{
    if (!holds)
        fail(what);
}

}  // namespace dvk::fuzz
