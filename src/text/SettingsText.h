#pragma once
// The settings files of the server and the client library share one simple format:
//
//   # a comment (also ';'), blank lines ignored
//   key = value
//   name = "  a value with blanks kept  "
//
// Keys are lower case letters, digits, '-', '_' and '.'; a key appears once. The value is
// the rest of the line without surrounding blanks; double quotes around it keep blanks and
// are removed (no escapes inside). There are no sections. Reading the file is the caller's:
// this room does no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dvk::text {

struct Setting {
    std::string key;
    std::string value;
    int line = 0;  // 1-based, for messages
};

// Every mistake of a file is kept, not only the first: whoever fixes the file sees them all
// at once. A line that is not a setting is left out of settings() and kept as a mistake.
class SettingsText {
public:
    SettingsText(std::string_view text, std::string fileName);

    const std::string& fileName() const { return fileName_; }
    const std::vector<Setting>& settings() const { return settings_; }

    // The setting with that key, or nullptr; marks it as known to the caller.
    const Setting* find(std::string_view key);
    // Keeps a mistake of the caller's about that setting ("FILE:LINE: message").
    void note(const Setting& setting, std::string_view message);
    // Every mistake so far, by line: lines that are not settings, the caller's notes, and
    // each setting no find() asked for (a typo must not pass silently).
    std::vector<std::string> mistakes() const;
    // Throws dvk::Error (Usage) holding every mistake, one a line, when there is any.
    void rejectUnknown() const;

    // "FILE:LINE: message" as a dvk::Error (Usage), at once.
    [[noreturn]] void fail(const Setting& setting, std::string_view message) const;

    // yes/no, true/false, on/off, 1/0 in any case.
    bool boolean(const Setting& setting) const;
    // A whole decimal number from 0 to max.
    std::uint64_t number(const Setting& setting, std::uint64_t max) const;

private:
    // Adds the line's setting; the mistake when it is not one.
    std::optional<std::string> readLine(std::string_view raw, int lineNo);

    struct Mistake {
        int line;
        std::string message;
    };

    std::string fileName_;
    std::vector<Setting> settings_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> its place in settings_
    std::vector<bool> used_;
    std::vector<Mistake> mistakes_;
};

}  // namespace dvk::text
