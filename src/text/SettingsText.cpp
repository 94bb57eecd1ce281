#include "text/SettingsText.h"

#include <algorithm>
#include <charconv>

#include "text/Blanks.h"
#include "text/Error.h"

namespace dvk::text {

namespace {

bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

[[noreturn]] void failAt(const std::string& file, int line, std::string_view message)
{
    throw Error(ErrorKind::Usage, file + ":" + std::to_string(line) + ": " + std::string(message));
}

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
    while (!text.empty()) {
        ++lineNo;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (lineNo == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);

        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.find('\0') != std::string_view::npos) failAt(fileName_, lineNo, "a NUL byte in the line");
        if (line.front() == '[') failAt(fileName_, lineNo, "sections are not used in this file");

        const auto eq = line.find('=');
        if (eq == std::string_view::npos) failAt(fileName_, lineNo, "expected 'key = value'");
        const std::string_view key = trimBlanks(line.substr(0, eq));
        std::string_view value = trimBlanks(line.substr(eq + 1));
        if (key.empty()) failAt(fileName_, lineNo, "a setting without a key");
        if (!std::all_of(key.begin(), key.end(), isKeyChar)) {
            failAt(fileName_, lineNo,
                   "'" + std::string(key) + "' is not a key (lower case letters, digits, '-', '_', '.')");
        }
        if (!value.empty() && value.front() == '"') {
            if (value.size() < 2 || value.back() != '"')
                failAt(fileName_, lineNo, "a quoted value must end with '\"'");
            value = value.substr(1, value.size() - 2);
            if (value.find('"') != std::string_view::npos)
                failAt(fileName_, lineNo, "a quote inside a quoted value");
        }
        for (const Setting& earlier : settings_) {
            if (earlier.key == key) {
                failAt(fileName_, lineNo,
                       "'" + std::string(key) + "' is set twice (first on line " +
                           std::to_string(earlier.line) + ")");
            }
        }
        settings_.push_back(Setting{std::string(key), std::string(value), lineNo});
    }
    used_.assign(settings_.size(), false);
}

const Setting* SettingsText::find(std::string_view key)
{
    for (std::size_t i = 0; i < settings_.size(); ++i) {
        if (settings_[i].key == key) {
            used_[i] = true;
            return &settings_[i];
        }
    }
    return nullptr;
}

void SettingsText::rejectUnknown() const
{
    for (std::size_t i = 0; i < settings_.size(); ++i) {
        if (!used_[i]) fail(settings_[i], "unknown key '" + settings_[i].key + "'");
    }
}

void SettingsText::fail(const Setting& setting, std::string_view message) const
{
    failAt(fileName_, setting.line, message);
}

bool SettingsText::boolean(const Setting& setting) const
{
    const std::string v = lower(setting.value);
    if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return false;
    fail(setting, setting.key + ": expected yes or no, not '" + setting.value + "'");
}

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
