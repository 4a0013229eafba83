// Generates the table of binary regrets C(n, 2), n = 0 .. 1000, that
// scoring/RegretTables.cpp holds:
//   C(n, 2) = sum over h = 0 .. n of binom(n, h) (h/n)^h ((n-h)/n)^(n-h),
//   C(0, 2) = 1.
// Each term is taken in extended precision through the log-gamma function and
// the sum is rounded once to the nearest float. The program also reports the
// entry whose exact value lies closest to a float rounding boundary, so that
// one can see that the rounding is never in doubt.
//
// Build and run: g++ -O2 -o gen tools/gen_r2_1000.cpp && ./gen > table.txt
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

static long double binaryRegret(int n) {
    if (n == 0) {
        return 1.0L;
    }
    const long double N = n;
    const long double lgN = lgammal(N + 1.0L);
    long double sum = 0.0L;
    for (int h = 0; h <= n; h++) {
        long double logTerm = lgN - lgammal(h + 1.0L) - lgammal(N - h + 1.0L);
        if (h > 0) {
            logTerm += h * logl(h / N);
        }
        if (h < n) {
            logTerm += (N - h) * logl((N - h) / N);
        }
        sum += expl(logTerm);
    }
    return sum;
}

int main() {
    double closest = 1.0;
    int closestAt = -1;
    for (int n = 0; n <= 1000; n++) {
        const long double exact = binaryRegret(n);
        const float rounded = static_cast<float>(exact);
        // Distance of the exact value to the midpoint between `rounded` and
        // its neighbour on the side of the exact value, in units of the float
        // spacing: 0.5 means "exactly on a float", 0 "on a boundary".
        const long double neighbour =
            exact >= rounded ? nextafterf(rounded, FLT_MAX) : nextafterf(rounded, 0.0f);
        const long double spacing = fabsl(neighbour - rounded);
        const double margin = static_cast<double>(0.5L - fabsl(exact - rounded) / spacing);
        if (margin < closest) {
            closest = margin;
            closestAt = n;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", rounded);
        const bool hasPoint = std::strchr(text, '.') != nullptr || std::strchr(text, 'e') != nullptr;
        std::printf("%s%sf,%s", text, hasPoint ? "" : ".0", (n % 6 == 5 || n == 1000) ? "\n" : " ");
    }
    std::fprintf(stderr, "closest to a rounding boundary: n = %d, margin %.3g of a float step\n",
                 closestAt, closest);
    return 0;
}
