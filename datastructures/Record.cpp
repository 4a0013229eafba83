#include "datastructures/Record.h"

#include <boost/algorithm/string.hpp>

namespace datastructures {

Record::Record(std::string &line, const char &delimiter) {
    boost::algorithm::trim(line);
    const char d = delimiter;
    boost::algorithm::split(fields, line, [d](char c) { return c == d; },
                            boost::algorithm::token_compress_off);
}

} // namespace datastructures
