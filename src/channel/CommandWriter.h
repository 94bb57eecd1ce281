#pragma once
// Lays out a command document: one element per line, 1 + 2 * depth spaces before it,
// CR LF between lines and none after the last.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dvk::channel {

class CommandWriter {
public:
    using Attribute = std::pair<std::string_view, std::string_view>;  // name, raw value

    void open(std::string_view element);
    void close();
    // An element without content; values are escaped here, names written as given.
    void empty(std::string_view element, std::initializer_list<Attribute> attributes);
    // The finished document; every opened element must have been closed.
    std::string finish();

private:
    void startLine();

    std::string text_;
    std::vector<std::string> open_;
};

}  // namespace dvk::channel
