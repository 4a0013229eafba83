// The trace lines of the layered search (search/LayeredTrace.h): the texts
// it reuses are those printf and boost's to_string give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "search/LayeredTrace.h"

namespace {

TEST(LayeredTrace, ReusedNumberAndSetTextsAreThePrintedOnes) {
    std::mt19937 random(11);
    std::string expected;
    testing::internal::CaptureStdout();
    {
        layered::LayeredTrace trace(70);
        // Far more numbers than the texts kept, each drawn from a small pool
        // so that most repeat, some after their slot went to another number.
        float pool[1000];
        for (float &x : pool) {
            std::uint32_t bits = random();
            std::memcpy(&x, &bits, sizeof x);
            if (x != x || x > 1e12f || x < -1e12f) {
                x = static_cast<float>(random() % 100000) / 64;
            }
        }
        for (int k = 0; k < 5000; k++) {
            const float x = pool[random() % 1000];
            trace.makeRoom(layered::successorRoom);
            trace.putNumber(trace.fixedText(x));
            trace.putChar('\n');
            char text[64];
            std::snprintf(text, sizeof text, "%f\n", static_cast<double>(x));
            expected += text;
        }
        // The successors of a set of two words, from the set's text.
        datastructures::FixedSet<2> S;
        for (std::size_t v = 0; v < 70; v += 1 + random() % 4) {
            S.set(v);
        }
        trace.setSet(S);
        for (std::size_t v = 0; v < 70; v++) {
            if (!S.test(v)) {
                trace.putSuccessorSet(static_cast<std::uint8_t>(v));
                trace.putChar('\n');
                boost::dynamic_bitset<> successor = S.toVarset(70);
                successor.set(v);
                std::string text;
                boost::to_string(successor, text);
                expected += text + "\n";
            }
        }
        trace.write();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

} // namespace
