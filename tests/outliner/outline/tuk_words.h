// Encoders of the few TUK instructions the outliner's fixtures are made of.
#ifndef PA_TESTS_OUTLINE_TUK_WORDS_H
#define PA_TESTS_OUTLINE_TUK_WORDS_H

#include <cstdint>

namespace tukwords {

constexpr uint16_t RET = 0x9508, CALL = 0x940E;

// LDI Rd,K for r16..r31.
constexpr uint16_t ldi(int r, int k) { return uint16_t(0xE000 | ((k & 0xF0) << 4) | ((r - 16) << 4) | (k & 0xF)); }
// ADD Rd,Rr.
constexpr uint16_t add(int d, int r) { return uint16_t(0x0C00 | ((r & 0x10) << 5) | (d << 4) | (r & 0xF)); }

}  // namespace tukwords

#endif
