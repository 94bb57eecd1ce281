// Locale-free packet values: the quick decimal path must give exactly what the general
// conversion gives, and the value syntaxes refuse look-alikes.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "clientdata/packet/PacketValues.h"

namespace dvk::clientdata::packet {
namespace {

// Checks the packet value parsers from two sides. parseDouble must agree bit for bit with
// std::from_chars, the reference used here, on fixed edge cases and on 400,000 texts made from
// random doubles. After that, malformed numbers, dates, times and base64 texts must each come back
// as an empty optional and not as a nearby value.
double generalConversion(const std::string& text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(PacketDoubles, EveryTextReadsBitForBitAsTheGeneralConversionDoes)
{
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937_64 random(20240314);
    std::uniform_real_distribution<double> magnitude(-12, 12);
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "0.1",
                                      "-0.5",
                                      "12.",
                                      ".5",
                                      "999999999999999",
                                      "0.000000000000001",
                                      "123456789012.345",
                                      "19.6850393700787",
                                      "2777815"};
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        // Drawing the exponent, not the value, spreads the sizes evenly from 1e-12 to 1e12; odd i
        // gives the negatives.
        double value = std::pow(10.0, magnitude(random)) * (i % 2 == 0 ? 1 : -1);
        std::snprintf(buffer, sizeof buffer, "%.*f", i % 16, value);  // plain decimals of every length
        texts.emplace_back(buffer);
        // to_chars writes no terminating zero, so end marks where the text stops. Tiny values come
        // out with an exponent, which parseDouble must read too.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest, often 17 digits
        texts.emplace_back(buffer, end);
    }
    for (const std::string& text : texts) {
        std::optional<double> parsed = parseDouble(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        double expected = generalConversion(text);
        // Comparing bytes tells -0 from 0, which == would call equal.
        ASSERT_EQ(std::memcmp(&*parsed, &expected, sizeof expected), 0) << text;
    }
}

TEST(PacketValueSyntax, LookAlikesAreRefused)
{
    for (const char* text : {"", "12,5", "1.2.3", "+", "-", ".", "inf", "nan", "1e999", "0x10", " 1", "1 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseDouble(text).has_value());
    }
    // 2023 is no leap year, 2024022 is a digit short, and 20241301 has month 13.
    for (const char* text : {"2023-02-28", "20230229", "2024022", "28/02/2023", "20241301"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseDate(text).has_value());
    }
    for (const char* text : {"24:00:00000", "10:60:00", "10:00:0000", "10.00.00000", "1:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseTime(text).has_value());
    }
    for (const char* text : {"A", "AA=A", "A===", "AA!="}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeBase64(text).has_value());
    }
}

}  // namespace
}  // namespace dvk::clientdata::packet
