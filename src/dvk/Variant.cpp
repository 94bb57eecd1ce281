/*
 * Builds each value by assigning one alternative to an empty variant, whose index then serves as
 * the kind; the readers fetch by type and never convert.
 */
#include "dvk/Variant.h"

#include <utility>

namespace dvk {

Variant Variant::null()
{
    Variant v;
    v.v_ = NullTag{};
    return v;
}

Variant Variant::ansi(std::string bytes)
{
    Variant v;
    v.v_ = std::move(bytes);
    return v;
}

Variant Variant::wide(std::u16string units)
{
    Variant v;
    v.v_ = std::move(units);
    return v;
}

Variant Variant::integer(int64_t value)
{
    Variant v;
    v.v_ = value;
    return v;
}

Variant Variant::real(double value)
{
    Variant v;
    v.v_ = value;
    return v;
}

Variant Variant::boolean(bool value)
{
    Variant v;
    v.v_ = value;
    return v;
}

// A wide string sits at index 3, which is Kind::WideString; reordering either list alone would
// mislabel values.
Variant::Kind Variant::kind() const
{
    // The alternatives are declared in the order of Kind.
    return static_cast<Kind>(v_.index());
}

// Throws std::bad_variant_access on any other kind, Empty and Null included.
const std::string& Variant::ansiValue() const
{
    return std::get<std::string>(v_);
}
const std::u16string& Variant::wideValue() const
{
    return std::get<std::u16string>(v_);
}
int64_t Variant::intValue() const
{
    return std::get<int64_t>(v_);
}
double Variant::doubleValue() const
{
    return std::get<double>(v_);
}
// An Int holding 1 does not read as true here: it throws.
bool Variant::boolValue() const
{
    return std::get<bool>(v_);
}

}  // namespace dvk
