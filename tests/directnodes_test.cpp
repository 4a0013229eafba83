// When a depth-first search gets the table of every possible set: decided by
// the machine's memory and the address limit, up to the variable count its
// representation serves, whatever machine runs the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/Memory.h"
#include "search/DirectNodes.h"

namespace {

using datastructures::noAddressLimit;

constexpr std::size_t GiB = std::size_t(1) << 30;
constexpr std::size_t MiB = std::size_t(1) << 20;

typedef depthfirst::DirectNodes<sizeof(DFSNode), false> Plain;
typedef depthfirst::DirectNodes<depthfirst::WIDE_NODE, true> WithLeaves;

struct Case {
    int n;
    bool leaves;
    std::size_t physical; // 0: the system does not say
    std::size_t addressLimit;
    bool direct;
};

} // namespace

// A table of 2^(n-1) places of 16 bytes (32 with leaves) is direct while it
// takes at most three quarters of the memory and half the address limit; up
// to 24 variables always, past 32 never.
TEST(DirectNodes, FitsWhereTheTableLeavesAQuarterOfTheMemory) {
    const std::vector<Case> cases = {
        // Up to 24 variables on any machine, as before the limit was sized.
        {1, true, 0, noAddressLimit, true},
        {24, true, 0, noAddressLimit, true},
        {24, true, 64 * MiB, 64 * MiB, true},
        // Unknown memory: nothing more.
        {25, false, 0, noAddressLimit, false},
        // 24 GiB: 8 GiB for 30 variables, 16 GiB for 30 with leaves, 16 GiB
        // for 31 without and 32 GiB for 31 with.
        {28, true, 24 * GiB, noAddressLimit, true},
        {30, false, 24 * GiB, noAddressLimit, true},
        {30, true, 24 * GiB, noAddressLimit, true},
        {31, false, 24 * GiB, noAddressLimit, true},
        {31, true, 24 * GiB, noAddressLimit, false},
        {32, false, 24 * GiB, noAddressLimit, false},
        // 512 MiB at 26 variables: direct in 683 MiB, not in 682.
        {26, false, 683 * MiB, noAddressLimit, true},
        {26, false, 682 * MiB, noAddressLimit, false},
        {26, true, 683 * MiB, noAddressLimit, false},
        // What the machine reports is not a round number: 23.5 GiB still
        // holds the 16 GiB table.
        {30, true, 25274527744, noAddressLimit, true},
        // The address limit counts the untouched addresses too.
        {28, false, 24 * GiB, 4 * GiB, true},
        {28, false, 24 * GiB, 4 * GiB - 1, false},
        {28, true, 24 * GiB, 4 * GiB, false},
        // Where the representation stops: 32 variables (2^31 places, leaves
        // below 32), however large the machine.
        {32, true, std::size_t(1) << 40, noAddressLimit, true},
        {33, false, std::size_t(1) << 40, noAddressLimit, false},
        {64, false, std::size_t(1) << 62, noAddressLimit, false},
    };
    for (const Case &c : cases) {
        const bool direct = c.leaves ? WithLeaves::fits(c.n, c.physical, c.addressLimit)
                                     : Plain::fits(c.n, c.physical, c.addressLimit);
        EXPECT_EQ(c.direct, direct) << c.n << " variables" << (c.leaves ? " with leaves" : "") << ", memory "
                                    << c.physical << ", address limit " << c.addressLimit;
    }
}
