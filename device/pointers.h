// Pointer classes: the kinds of pointer the code generators distinguish,
// numbered PTR_START..PTR_END, each with its size in bytes.
#ifndef WEX_C_COMMON_POINTERS_H
#define WEX_C_COMMON_POINTERS_H

#include <cstdint>

enum : uint32_t { PTR_NULL = 0, PTR_START = 1, PTR_END = 55 };

struct pointer_class {
    uint32_t ptr_id;
    uint32_t size;             // bytes
};
extern const pointer_class wex8_pointers[PTR_END];   // row i holds id i + 1

uint32_t ptr_getSize(uint32_t id);
uint32_t ptr_getClassBySize(uint32_t size);          // 1, 2 or 3; else PTR_NULL
uint32_t ptr_getBankClassZIM14(uint32_t bank);       // mid-range data banks 0-63
uint32_t ptr_getBankClassZIM12(uint32_t bank);       // baseline data banks 0-31

#endif
