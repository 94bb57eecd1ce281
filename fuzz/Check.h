#pragma once
// A property that does not hold is a finding: say which, then abort so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dvk::fuzz {

// Bytes as printable ASCII, others as \xNN, cut to a few hundred: for the finding's report.
inline std::string escaped(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes.substr(0, 400)) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return bytes.size() > 400 ? out + "..." : out;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {})
{
    std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "  with: %s\n", escaped(detail).c_str());
    std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view detail = {})
{
    if (!holds) fail(what, detail);
}

}  // namespace dvk::fuzz
