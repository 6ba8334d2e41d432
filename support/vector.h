// Growable array of pointer-sized elements with a stack of iterators, so that
// nested loops over one vector work and a loop survives insertion and removal.
//
// Loop protocol:
//   vec_iterBegin(v);
//   while (vec_iterEnd(v, vec_iterHasNext(v))) { T *e = (T *)vec_iterNext(v); ... }
// A loop left early calls vec_iterEnd(v, 0) first.
#ifndef WEX_COMMON_VECTOR_H
#define WEX_COMMON_VECTOR_H

#include <cstdint>

#include "support/memory.h"

struct vector;

// Comparator of vec_sort: receives the addresses of two element slots.
typedef int (*vec_cmp_fn)(const void *slot_a, const void *slot_b);

vector *vec_create(const char *file, int line);
vector *vec_createSized(uint32_t initial_capacity, const char *file, int line);
vector *vec_copy(const vector *v, const char *file, int line);   // null gives null
#define VEC_CREATE() vec_create(__FILE__, __LINE__)
#define VEC_CREATE_SIZED(n) vec_createSized((n), __FILE__, __LINE__)
#define VEC_COPY(v) vec_copy((v), __FILE__, __LINE__)

void vec_destroy(vector *v);                                   // null: nothing

uint32_t vec_append(vector *v, void *e);
uint32_t vec_addUnique(vector *v, void *e);
uint32_t vec_insert(vector *v, void *e, uint32_t index);
void vec_set(vector *v, void *e, uint32_t index);
void vec_move(vector *v, uint32_t from, uint32_t to);
int vec_remove(vector *v, void *e);
int vec_removeAt(vector *v, uint32_t index);
void *vec_pop(vector *v);
void *vec_last(const vector *v);
void vec_clear(vector *v);
void *vec_get(const vector *v, uint32_t index);
uint32_t vec_indexOf(const vector *v, const void *e);          // 0xFFFFFFFF when absent
uint32_t vec_size(const vector *v);                            // null gives 0
uint32_t vec_capacity(const vector *v);                        // slots of the array; 0 before the first growth
uint32_t vec_appendAll(vector *v, vector *n);
uint32_t vec_addUniqueAll(vector *v, vector *n);
void vec_sort(vector *v, vec_cmp_fn cmp);

void vec_iterBegin(vector *v);                                 // null: nothing
int vec_iterHasNext(vector *v);                                // null gives 0
void *vec_iterNext(vector *v);                                 // null gives 0
void *vec_iterCurrent(vector *v);                              // null gives 0
uint32_t vec_iterEnd(vector *v, uint32_t more);                // pops when more is 0
void *vec_first(vector *v);                                    // pushes an iterator

void vec_setTracking(uint8_t on);
void vec_dumpMasterList(void);

#endif
