// Suffix and LCP arrays over a string of integer symbols, built in linear
// time so that the whole program's code can be searched as one string.
#ifndef PA_SUFFIXARRAY_H
#define PA_SUFFIXARRAY_H

#include <cstdint>
#include <vector>

namespace pa {

// Suffix array of `s` by induced sorting. The last symbol of `s` must be 0
// and occur nowhere else; every symbol must be below `alphabetSize`.
std::vector<uint32_t> buildSuffixArray(const std::vector<uint32_t> &s, uint32_t alphabetSize);

// lcp[k] is the length of the common prefix of the suffixes sa[k] and
// sa[k + 1]; the last entry is 0.
std::vector<uint32_t> buildLcpArray(const std::vector<uint32_t> &s, const std::vector<uint32_t> &sa);

}  // namespace pa

#endif
