#ifndef BNSL_FILEIO_FIXEDTEXT_H
#define BNSL_FILEIO_FIXEDTEXT_H

#include <string>

namespace fileio {

// Appends `value` as printf's "%f" writes it (fixed notation, six decimals,
// rounded to the nearest, ties to even; "-0.000000" for a negative value that
// rounds to zero), without printf's per-call cost. The value must be finite.
void appendFixed6(std::string &out, double value);

} // namespace fileio

#endif
