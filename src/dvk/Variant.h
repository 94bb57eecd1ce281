#pragma once
// A reply value as the program receives it: the C++ twin of DVKVariant plus the scalar
// kinds the variant conversion knows.
#include <cstdint>
#include <string>
#include <variant>

namespace dvk {

class Variant {
public:
    enum class Kind { Empty, Null, AnsiString, WideString, Int, Double, Bool };

    Variant() = default;  // empty
    static Variant null();
    static Variant ansi(std::string bytes);
    static Variant wide(std::u16string units);  // whole stored length; may hold NULs
    static Variant integer(int64_t v);
    static Variant real(double v);
    static Variant boolean(bool v);

    Kind kind() const;
    const std::string& ansiValue() const;     // Kind::AnsiString only
    const std::u16string& wideValue() const;  // Kind::WideString only
    int64_t intValue() const;
    double doubleValue() const;
    bool boolValue() const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, std::string, std::u16string, int64_t, double, bool> v_;
};

}  // namespace dvk
