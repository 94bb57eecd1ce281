#pragma once
// Small files the programs read whole at start or reload (settings, certificates): only a
// regular file, opened without waiting (a FIFO put at the path would block the reader, and
// with it whatever waits behind it) and its size checked before a byte is read (a device such
// as /dev/zero never ends).
#include <cstddef>
#include <string>

namespace velquora::engine {

struct RegularFile {
    enum class Outcome { Read, Missing, NotRegular, TooLarge, Failed };
    Outcome outcome = Outcome::Failed;
    std::string bytes;   // when Read
    std::string reason;  // when Failed: the system's words
};

// The whole file when it is a regular file of at most `largest` bytes. Missing covers a
// path with no file (or a missing folder on the way).
RegularFile readRegularFile(const std::string& path, std::size_t largest);

}  // namespace velquora::engine
