/*
 * Makes a uniquely named folder under the system's temporary directory, and removes it with its
 * contents on destruction.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace dvk::testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dvktest-XXXXXX").string();
    // mkdtemp writes the final name into pattern itself.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace dvk::testsupport
