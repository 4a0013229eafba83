// The score text of the pss file: appendFixed6 must give exactly the bytes
// printf's "%f" gives, the format the files were always written in.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileio/FixedText.h"

namespace {

std::string printed(double value) {
    std::vector<char> buffer(400);
    const int length = std::snprintf(buffer.data(), buffer.size(), "%f", value);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string appended(double value) {
    std::string text = "x";
    fileio::appendFixed6(text, value);
    return text.substr(1);
}

// Compares every value and reports the first few that differ.
void expectSameAsPrintf(const std::vector<double> &values) {
    int shown = 0;
    for (double value : values) {
        const std::string expected = printed(value);
        const std::string actual = appended(value);
        if (expected != actual && shown++ < 5) {
            ADD_FAILURE() << "value " << std::hexfloat << value << ": printf gives '" << expected
                          << "', appendFixed6 '" << actual << "'";
        }
    }
}

float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

TEST(FixedText, EdgeValuesAsPrintf) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    std::vector<double> values = {0.0, -0.0, tiny, -tiny, 1e-7, -1e-7, 4.9999999e-7, 5e-7, -5e-7,
                                  5.0000001e-7, 0.5, 1.0, -1.0, 999999.9999995, 1e15, -1e15,
                                  static_cast<double>(FLT_MAX), static_cast<double>(-FLT_MAX),
                                  static_cast<double>(FLT_MIN), DBL_MAX, -DBL_MAX, DBL_MIN};
    // Values exactly halfway between two six-decimal texts: odd multiples of
    // 2^-7 (= 0.0078125) end in a 5 at the seventh decimal, and printf rounds
    // those to the even neighbour.
    for (int k = -1000; k <= 1000; k++) {
        values.push_back(std::ldexp(2.0 * k + 1.0, -7));
        values.push_back(std::ldexp(2.0 * k + 1.0, -7) + 1e6);
        values.push_back(-std::ldexp(2.0 * k + 1.0, -7) - 123456.0);
    }
    // And their float neighbours just above and below.
    const std::size_t halfway = values.size();
    for (std::size_t i = 0; i < halfway; i++) {
        const float f = static_cast<float>(values[i]);
        values.push_back(std::nextafter(f, std::numeric_limits<float>::infinity()));
        values.push_back(std::nextafter(f, -std::numeric_limits<float>::infinity()));
    }
    expectSameAsPrintf(values);
}

TEST(FixedText, ManyFloatsAsPrintf) {
    std::mt19937 random(20261213);
    std::vector<double> values;
    // Any finite float (the scores are floats), and scores of the size the pss
    // files hold.
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> score(-2e6f, 1.0f);
    while (values.size() < 400000) {
        const float f = floatOfBits(bits(random));
        if (std::isfinite(f)) {
            values.push_back(f);
        }
        values.push_back(score(random));
    }
    // The floats around the points where the sixth decimal changes, near zero
    // and among typical scores.
    for (int k = -3000; k <= 3000; k++) {
        for (double base : {0.0, -1234.0, 98765.0}) {
            float f = static_cast<float>(base + (k + 0.5) * 1e-6);
            for (int step = 0; step < 8; step++) {
                f = std::nextafter(f, -std::numeric_limits<float>::infinity());
            }
            for (int step = 0; step < 16; step++) {
                values.push_back(f);
                f = std::nextafter(f, std::numeric_limits<float>::infinity());
            }
        }
    }
    expectSameAsPrintf(values);
}
