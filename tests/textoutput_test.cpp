// The search programs' fast formatting against the printf and stream forms it
// replaces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/FixedSet.h"
#include "search/program/TextOutput.h"

namespace {

std::string printfText(const char *format, float x) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<double>(x));
    return text;
}

std::string streamText(float x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

std::string fixedText(float x) {
    char text[128];
    return std::string(text, textout::putFixed(text, x));
}

std::string generalText(float x) {
    char text[128];
    return std::string(text, textout::putGeneral(text, x));
}

float fromBits(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void expectBothForms(float x) {
    ASSERT_EQ(fixedText(x), printfText("%f", x)) << "bits of " << x;
    ASSERT_EQ(generalText(x), streamText(x)) << "bits of " << x;
}

TEST(TextOutput, SpecialAndBoundaryFloats) {
    const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-7f, -1e-7f, 5e-7f, 4.9999997e-7f,
                           0.0000015f, 0.0000025f, 123456.0f, 999999.0f, 999999.5f, 1e6f, 1234567.0f,
                           0.0001f, 0.00009999999f, 0.000099999994f, 12.345678f, 3.5f, 2.5f,
                           16777216.0f, 16777217.0f, 4349.4375f, 4349.438477f, FLT_MAX, -FLT_MAX,
                           FLT_MIN, std::numeric_limits<float>::denorm_min(), 1e38f, 3e38f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float x : cases) {
        expectBothForms(x);
    }
    // Where the decimal or the binary exponent changes: each power of ten
    // and of two, with its neighbours.
    std::vector<float> edges;
    for (int e = -8; e <= 8; e++) {
        edges.push_back(static_cast<float>(std::pow(10.0, e)));
    }
    for (int e = -40; e <= 40; e++) {
        edges.push_back(std::ldexp(1.0f, e));
    }
    for (float edge : edges) {
        for (float x : {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, FLT_MAX)}) {
            expectBothForms(x);
            expectBothForms(-x);
        }
    }
}

TEST(TextOutput, RandomFloatsOfEveryRange) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 400000; i++) {
        expectBothForms(fromBits(static_cast<std::uint32_t>(rng())));
    }
    // Sums of local scores and parameter counts: integers and values with a
    // few decimals, where ties at the last printed digit are common.
    std::uniform_int_distribution<int> units(0, 100000000);
    for (int i = 0; i < 200000; i++) {
        const int u = units(rng);
        expectBothForms(static_cast<float>(u));
        expectBothForms(static_cast<float>(u) / 1024.0f);
        expectBothForms(static_cast<float>(u) / 1000.0f);
        expectBothForms(-static_cast<float>(u) / 100000000.0f);
    }
    // Halves from 1e5 to 1e6: a tie at the sixth digit, rounded to even.
    for (int u = 100000; u < 1000000; u += 7) {
        expectBothForms(static_cast<float>(u) + 0.5f);
        expectBothForms(-static_cast<float>(u) - 0.5f);
    }
}

TEST(TextOutput, EveryFloatOfABinadeAsPrintf) {
    // Every float from 2^16 to 2^17: the numbers around 1e5 (where the
    // sixth digit is the last before the point, and rounding may carry into
    // a seventh) all go through the inline form.
    for (std::uint32_t bits = 0x47800000u; bits < 0x48000000u; bits++) {
        const float x = fromBits(bits);
        char text[128];
        const std::string expected = printfText("%g", x);
        const std::string actual(text, textout::putGeneral(text, x));
        if (actual != expected) {
            ASSERT_EQ(actual, expected) << "bits of " << x;
        }
    }
}

TEST(TextOutput, IntegersAndSets) {
    const long long ints[] = {0, 1, -1, 9, 10, 255, 1000000, -2147483648LL, 9223372036854775807LL,
                              -9223372036854775807LL - 1};
    for (long long v : ints) {
        char text[64];
        EXPECT_EQ(std::string(text, textout::putInt(text, v)), std::to_string(v));
    }
    std::mt19937 rng(7);
    for (std::size_t n = 1; n <= 255; n++) {
        varset set(n);
        for (std::size_t i = 0; i < n; i++) {
            set[i] = (rng() & 1) != 0;
        }
        std::string expected;
        boost::to_string(set, expected);
        char text[300];
        ASSERT_EQ(std::string(text, textout::putSet(text, set)), expected) << n;
        if (n <= 256) {
            const datastructures::FixedSet<4> fixed = datastructures::FixedSet<4>::of(set);
            ASSERT_EQ(std::string(text, textout::putSet(text, fixed, n)), expected) << n;
        }
    }
}

} // namespace
