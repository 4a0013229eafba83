#ifndef BNSL_FILEIO_WHOLEFILE_H
#define BNSL_FILEIO_WHOLEFILE_H

#include <istream>
#include <string>

#include "datastructures/LargeVector.h"

namespace fileio {

// The whole text of the file `fileName`, read once, through one descriptor:
// a regular file by up to `threads` threads side by side, anything else (a
// pipe, a FIFO, a shell's process substitution such as <(zcat f.gz), a
// device) as a stream to its end, so that a reader that takes several passes
// over a text takes them over what was read, never over the file again.
// `role` names the kind of file in the errors: "Could not open the <role>:
// '<fileName>'" when it cannot be opened, and "Could not read the <role>:
// '<fileName>'" when it cannot be read to its end (a directory, say).
datastructures::LargeVector<char> readWholeFile(const std::string &fileName, const std::string &role,
                                                int threads = 1);

// The rest of the stream's text, to its end, with the same read error.
datastructures::LargeVector<char> readWholeStream(std::istream &in, const std::string &fileName,
                                                  const std::string &role);

} // namespace fileio

#endif
