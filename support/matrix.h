// Sparse array of a fixed number of dimensions whose indices are any 64-bit
// values (numbers, pointers, interned strings); one 64-bit value per index
// tuple, a stored 0 reading as absent.
#ifndef WEX_COMMON_MATRIX_H
#define WEX_COMMON_MATRIX_H

#include <cstdint>
#include <type_traits>

struct vector;
struct matrix;

matrix *matrix_create(uint32_t dimensions);
void matrix_clear(matrix *m);
void matrix_destroy(matrix *m);
vector *matrix_values(matrix *m);

// Array forms: n must equal the matrix's dimension count.
uint64_t matrix_getv(matrix *m, uint32_t n, const uint64_t *indices);
uint64_t matrix_setv(matrix *m, uint64_t value, uint32_t n, const uint64_t *indices);

// Index values are widened to 64 bits one by one, so ints and pointers can be
// mixed freely without the hazards of C varargs.
template <class T> inline uint64_t matrix_index(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else
        return static_cast<uint64_t>(v);
}

// matrix_get(m, i, j, ...): the value at the tuple, or 0.
template <class... I> inline uint64_t matrix_get(matrix *m, I... idx)
{
    const uint64_t k[] = {matrix_index(idx)...};
    return matrix_getv(m, sizeof...(I), k);
}

// matrix_set(m, value, i, j, ...): the value replaced, 0 when the tuple is new.
template <class V, class... I> inline uint64_t matrix_set(matrix *m, V value, I... idx)
{
    const uint64_t k[] = {matrix_index(idx)...};
    return matrix_setv(m, matrix_index(value), sizeof...(I), k);
}

#endif
