#pragma once
// Text from the shell (UTF-8) turned into the ANSI code page the documents are written in.
#include <string_view>

#include "text/CodePage.h"

namespace dvk::cli {

enum class Secret { No, Yes };

// Invalid UTF-8, or a character Windows-1253 lacks, raises dvk::Error(Usage) naming what:
// sending a '?' in its place would be a silent change. A secret's character is not shown.
text::AnsiString argumentToAnsi(std::string_view utf8, std::string_view what, Secret secret = Secret::No);

}  // namespace dvk::cli
