#pragma once
// Files under tests/data, found in the source tree the test was built from.
#include <filesystem>

namespace dvk::testsupport {

inline std::filesystem::path testData(const std::filesystem::path& relative)
{
    return std::filesystem::path(DVK_SOURCE_DIR) / "tests" / "data" / relative;
}

}  // namespace dvk::testsupport
