// Number texts as a user types them, and the text form of any double read back:
// formatFloat -> parseFloat must give a number with the same text form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Check.h"
#include "text/ValueText.h"

namespace {

using dvk::fuzz::check;
using dvk::text::FormatSettings;

// The largest double's 15-digit form rounds up past it, so that one text does not read back.
bool isBeyondLargest(const std::string& text, const FormatSettings& fs)
{
    std::string largest = std::string("1") + fs.decimalSeparator + "79769313486232E308";
    return text == largest || text == "-" + largest;
}

void checkReadsBack(double value, const FormatSettings& fs)
{
    const std::string shown = dvk::text::formatFloat(value, fs);
    const auto back = dvk::text::parseFloat(shown, fs);
    if (!std::isfinite(value)) {
        check(!back, "NAN and INF are not read as numbers");
        return;
    }
    if (!back) {
        check(isBeyondLargest(shown, fs), "a double's own text form is refused");
        return;
    }
    check(dvk::text::formatFloat(*back, fs) == shown, "a double's text form reads back to the same text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const FormatSettings fs = (data[0] & 1) ? FormatSettings::greek() : FormatSettings::invariant();
    const std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);

    if (const auto value = dvk::text::parseFloat(typed, fs)) {
        check(std::isfinite(*value), "a parsed number is finite");
        checkReadsBack(*value, fs);
    }
    if (typed.size() >= sizeof(double)) {
        double bits;
        std::memcpy(&bits, typed.data(), sizeof bits);
        checkReadsBack(bits, fs);
    }
    return 0;
}
