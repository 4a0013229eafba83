#include "scoring/TableWalk.h"

namespace scoring {

DenseWalkSpace &denseWalkSpace() {
    thread_local DenseWalkSpace space;
    return space;
}

std::size_t denseCellLimit(int recordCount) {
    const std::size_t records = static_cast<std::size_t>(recordCount > 0 ? recordCount : 0);
    return std::min<std::size_t>(std::size_t(1) << 22, std::max<std::size_t>(std::size_t(1) << 16, 16 * records));
}

} // namespace scoring
