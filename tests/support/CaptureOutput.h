#ifndef BNSL_TESTS_SUPPORT_CAPTUREOUTPUT_H
#define BNSL_TESTS_SUPPORT_CAPTUREOUTPUT_H

// Captures what a piece of library code prints on standard output. The code
// mixes printf and iostreams, so both are flushed around the capture.

#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// Runs `body` and returns its standard output. When `body` throws, the
// capture is ended, the output so far is stored in `*partial` (when given)
// and the exception is passed on.
template <class Body>
std::string captureStdout(Body body, std::string *partial = nullptr) {
    std::cout.flush();
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        std::cout.flush();
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (partial != nullptr) {
            *partial = out;
        }
        throw;
    }
    std::cout.flush();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace testsupport

#endif
