#pragma once
// Writing the result editor's bytes to a file, exactly as given.
#include <QString>
#include <string_view>

namespace dvk::app {

inline constexpr const char* kReplyFileName = "tmpxml.xml";

// Where the reply file goes: beside the executable when its folder is writable (a build
// tree), else the user's cache folder, created when missing (an installed program).
QString replyFilePath(const QString& programFolder);

// Creates or truncates path and writes bytes: no byte-order mark, no conversion. Raises
// "Cannot create file <path>" or "Stream write error"; the file is closed on return.
void writeFileBytes(const QString& path, std::string_view bytes);

}  // namespace dvk::app
