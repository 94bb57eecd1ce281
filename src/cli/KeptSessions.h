#pragma once
// Session keys kept between runs of vlq (vlq login --keep), so a script's calls pay the
// server's slow password check once. One file per server (or local database) and user, owner
// only, in the folder the desktop session gives its user ($XDG_RUNTIME_DIR), which ends with it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/Environment.h"

namespace dvk::cli {

// How the server's one text for every refused login starts (the library may add where it
// was refused): a kept key that gets it has ended.
inline constexpr std::string_view kRefusedLogin = "Invalid user name or password";

class KeptSessions {
public:
    // Throws dvk::Error (Usage) when XDG_RUNTIME_DIR is unset or not an absolute path.
    explicit KeptSessions(const Environment& env);
    // nullopt when XDG_RUNTIME_DIR is unset: then no session is kept, and none is looked for.
    static std::optional<KeptSessions> find(const Environment& env);

    // The key kept for the user on target (the library's name for the server or database).
    // Throws dvk::Error (Usage) for a file that others could read or replace: it is not used.
    std::optional<std::string> key(std::string_view target, std::string_view user) const;
    // True when a key is kept for the user on any target.
    bool anyFor(std::string_view user) const;
    // Throws dvk::Error (Usage) when it cannot be written.
    void keep(std::string_view target, std::string_view user, std::string_view key) const;
    // False when none was kept.
    bool forget(std::string_view target, std::string_view user) const;

private:
    KeptSessions() = default;
    std::filesystem::path fileFor(std::string_view target, std::string_view user) const;

    std::filesystem::path folder_;
};

}  // namespace dvk::cli
