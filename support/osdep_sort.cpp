#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/memory.h"
#include "support/osdep.h"

namespace {

void swap_bytes(unsigned char *a, unsigned char *b, size_t size)
{
    for (size_t k = 0; k < size; k++) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

}  // namespace

// Iterative quicksort with a middle-element pivot copy. Callers' output order
// for equal elements depends on exactly this partition scheme, so it is kept
// rather than replaced by the standard library's sort.
void quick_sort(void *base, size_t count, size_t size, os_cmp_fn cmp)
{
    if (count < 2)
        return;
    unsigned char *a = static_cast<unsigned char *>(base);
    unsigned char small[800];
    unsigned char *pivot = size < sizeof small ? small : static_cast<unsigned char *>(mem_alloc(size + 1));

    // Pending ranges; the smaller part is always sorted next, so the larger
    // parts pushed never exceed log2(count) entries.
    struct range { intptr_t low, high; };
    range stack[64];
    int top = 0;
    intptr_t low = 0, high = static_cast<intptr_t>(count) - 1;
    for (;;) {
        if (low < high) {
            memcpy(pivot, a + static_cast<size_t>((low + high) / 2) * size, size);
            intptr_t i = low, j = high;
            while (i <= j) {
                // The bounds only matter for an inconsistent comparator, which
                // must not walk the scan off the array.
                while (i <= high && cmp(a + static_cast<size_t>(i) * size, pivot) < 0)
                    i++;
                while (j >= low && cmp(pivot, a + static_cast<size_t>(j) * size) < 0)
                    j--;
                if (i <= j) {
                    if (i != j)
                        swap_bytes(a + static_cast<size_t>(i) * size, a + static_cast<size_t>(j) * size, size);
                    i++;
                    j--;
                }
            }
            // Parts [low, j] and [i, high]: push the larger, go on with the smaller.
            if (j - low > high - i) {
                stack[top++] = {low, j};
                low = i;
            } else {
                stack[top++] = {i, high};
                high = j;
            }
            continue;
        }
        if (top == 0)
            break;
        --top;
        low = stack[top].low;
        high = stack[top].high;
    }
    if (pivot != small)
        free(pivot);
}
