#pragma once
// How ANSI text from the channel is written to standard output.
#include <ostream>
#include <string_view>

namespace dvk::cli {

enum class OutputEncoding { Ansi, Utf8 };

// "ansi" or "utf8"; anything else raises dvk::Error(Usage).
OutputEncoding parseOutputEncoding(std::string_view name);
// ansi: the Windows-1253 bytes as they are; utf8: converted. Nothing is added.
void writeAnsiText(std::ostream& out, std::string_view ansi, OutputEncoding encoding);

}  // namespace dvk::cli
