// Operating-system layer.
#ifndef WEX_COMMON_OSDEP_H
#define WEX_COMMON_OSDEP_H

#include <cstddef>

// In-place sort of count elements of size bytes each; cmp gets two element
// addresses (as qsort). Not stable: ties end in the order the algorithm
// leaves them, which callers' output depends on.
typedef int (*os_cmp_fn)(const void *a, const void *b);
void quick_sort(void *base, size_t count, size_t size, os_cmp_fn cmp);

#endif
