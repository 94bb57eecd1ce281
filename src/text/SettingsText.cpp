/*
 * Parses "key = value" lines into settings and collects the mistakes, so that a user sees them
 * together and not one per run. The constructor reads the whole text, find() marks a key as used,
 * and note() adds a caller's own complaint. A key that was never looked up is reported as unknown,
 * so mistakes() and rejectUnknown() belong after the last find(). By contrast, fail(), boolean()
 * and number() throw at the first bad value.
 */
#include "text/SettingsText.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "text/Blanks.h"
#include "text/Error.h"

namespace dvk::text {

namespace {

// Upper case is refused rather than folded, so a key has one spelling and find() can compare
// exactly.
bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

[[noreturn]] void failAt(const std::string& file, int line, std::string_view message)
{
    throw Error(ErrorKind::Usage, file + ":" + std::to_string(line) + ": " + std::string(message));
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

SettingsText::SettingsText(std::string_view text, std::string fileName) : fileName_(std::move(fileName))
{
    int lineNo = 0;
    // Each pass cuts one line off the front. The last line needs no newline, and a final newline
    // adds no empty line.
    while (!text.empty()) {
        ++lineNo;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // A UTF-8 byte order mark can only open the text; left in place it would become part of
        // the first key and make it invalid.
        if (lineNo == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
        if (auto mistake = readLine(raw, lineNo)) mistakes_.push_back({lineNo, std::move(*mistake)});
    }
    // Runs parallel to settings_, so it is sized only once the settings are complete; find()
    // indexes both with the same number.
    used_.assign(settings_.size(), false);
}

// Returns the mistake, or nullopt both for a stored setting and for a line that is skipped.
std::optional<std::string> SettingsText::readLine(std::string_view raw, int lineNo)
{
    const std::string_view line = trimBlanks(raw);
    // A comment has to start its line: "a = b # c" gives the value "b # c".
    if (line.empty() || line.front() == '#' || line.front() == ';') return std::nullopt;
    if (line.find('\0') != std::string_view::npos) return "a NUL byte in the line";
    if (line.front() == '[') return "sections are not used in this file";

    // The first '=' divides the line, so a value may contain more of them: "a = b=c" gives "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return "expected 'key = value'";
    const std::string_view key = trimBlanks(line.substr(0, eq));
    std::string_view value = trimBlanks(line.substr(eq + 1));
    if (key.empty()) return "a setting without a key";
    if (!std::all_of(key.begin(), key.end(), isKeyChar))
        return "'" + std::string(key) + "' is not a key (lower case letters, digits, '-', '_', '.')";
    // Quotes keep blanks at the ends of a value. The size test catches a lone quote, which would
    // otherwise serve as both the opening and the closing one.
    if (!value.empty() && value.front() == '"') {
        if (value.size() < 2 || value.back() != '"') return "a quoted value must end with '\"'";
        value = value.substr(1, value.size() - 2);
        if (value.find('"') != std::string_view::npos) return "a quote inside a quoted value";
    }
    // By key, so a file of many keys costs its length, not its square.
    const auto [earlier, added] = index_.emplace(std::string(key), settings_.size());
    // emplace leaves an existing entry as it was, so the first setting stays in force and its line
    // can be named.
    if (!added)
        return "'" + std::string(key) + "' is set twice (first on line " +
               std::to_string(settings_[earlier->second].line) + ")";
    settings_.push_back(Setting{std::string(key), std::string(value), lineNo});
    return std::nullopt;
}

// Asking for a key is what makes it known, even if the caller then ignores the value. A key that
// isn't set gives nullptr.
const Setting* SettingsText::find(std::string_view key)
{
    const auto found = index_.find(std::string(key));
    if (found == index_.end()) return nullptr;
    used_[found->second] = true;
    return &settings_[found->second];
}

void SettingsText::note(const Setting& setting, std::string_view message)
{
    mistakes_.push_back({setting.line, std::string(message)});
}

std::vector<std::string> SettingsText::mistakes() const
{
    // Works on a copy, so repeated calls don't pile up the unknown keys.
    std::vector<Mistake> all = mistakes_;
    for (std::size_t i = 0; i < settings_.size(); ++i) {
        if (!used_[i]) all.push_back({settings_[i].line, "unknown key '" + settings_[i].key + "'"});
    }
    // The sort is stable, so mistakes on the same line stay in the order they were added.
    std::stable_sort(all.begin(), all.end(),
                     [](const Mistake& a, const Mistake& b) { return a.line < b.line; });
    std::vector<std::string> texts;
    texts.reserve(all.size());
    for (const Mistake& m : all) texts.push_back(fileName_ + ":" + std::to_string(m.line) + ": " + m.message);
    return texts;
}

// Throws one Usage error with a mistake on each line of its text, or returns quietly when there
// are none.
void SettingsText::rejectUnknown() const
{
    const std::vector<std::string> all = mistakes();
    if (all.empty()) return;
    std::string text;
    for (const std::string& mistake : all) text += (text.empty() ? "" : "\n") + mistake;
    throw Error(ErrorKind::Usage, text);
}

void SettingsText::fail(const Setting& setting, std::string_view message) const
{
    failAt(fileName_, setting.line, message);
}

// No return is needed at the end, because fail() always throws.
bool SettingsText::boolean(const Setting& setting) const
{
    const std::string v = lower(setting.value);
    if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return false;
    fail(setting, setting.key + ": expected yes or no, not '" + setting.value + "'");
}

// The upper limit is itself allowed. from_chars takes no sign or leading blank for an unsigned
// number, and the end test refuses "12x"; a number too big for 64 bits comes back as an error
// code.
std::uint64_t SettingsText::number(const Setting& setting, std::uint64_t max) const
{
    const std::string& v = setting.value;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n > max) {
        fail(setting, setting.key + ": expected a whole number from 0 to " + std::to_string(max) + ", not '" +
                          v + "'");
    }
    return n;
}

}  // namespace dvk::text
