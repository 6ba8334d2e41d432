// Test helpers: container contents as standard vectors.
#ifndef WEX_TESTS_SETS_COLLECT_H
#define WEX_TESTS_SETS_COLLECT_H

#include <cstdint>
#include <vector>

#include "support/vector.h"

// The elements of v as numbers; v is destroyed.
inline std::vector<uint64_t> to_std(vector *v)
{
    std::vector<uint64_t> r;
    for (uint32_t i = 0; i < vec_size(v); i++)
        r.push_back(reinterpret_cast<uint64_t>(vec_get(v, i)));
    vec_destroy(v);
    return r;
}

// The members of s in the order of one loop of the iteration protocol.
template <class S, class T>
std::vector<uint64_t> iterate(S *s, void (*begin)(S *), int (*has_next)(S *), T (*next)(S *),
                              uint32_t (*end)(S *, uint32_t))
{
    std::vector<uint64_t> r;
    begin(s);
    T m{};
    while (end(s, has_next(s) ? (m = next(s), 1) : 0))
        r.push_back(m);
    return r;
}

#endif
