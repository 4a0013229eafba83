#ifndef BNSL_DATASTRUCTURES_PREFETCH_H
#define BNSL_DATASTRUCTURES_PREFETCH_H

namespace datastructures {

// Starts loading the cache line at p. (GCC 12 deletes loops and branches that
// do nothing but prefetch, __builtin_prefetch and its intrinsic alike; a
// volatile instruction stays.)
inline void prefetchLine(const void *p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
    __builtin_prefetch(p);
#endif
}

}  // namespace datastructures

#endif
