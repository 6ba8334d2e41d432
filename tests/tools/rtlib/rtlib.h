// rtlib: a test-only stand-in for the floating-point run-time helpers (and
// the baseline's eight-byte integer products and quotients) that
// generated code calls (the real ones come with the outside family driver).
// The simulator runs them natively: each helper is a label whose code is a
// bare "return"; when execution reaches the label, the helper's computation
// is done on its parameter block "?NAME" in data memory. The same arithmetic
// serves the random program generator, so expected values carry exactly the
// rounding the helpers apply.
//
// Formats: "ft" is the 24-bit float (the top three bytes of a single: sign,
// 8-bit exponent, 15-bit fraction), "fl" the 32-bit single. Results are
// rounded to nearest, ties to even; a 24-bit result too small for a normal
// number becomes zero and one too large becomes infinity.
#ifndef WEX_TESTS_TOOLS_RTLIB_RTLIB_H
#define WEX_TESTS_TOOLS_RTLIB_RTLIB_H

#include <cstdint>
#include <string>
#include <vector>

namespace rtlib {

// Value of a float of `size` bytes (3 or 4) given by its bit pattern, and
// the pattern of the float nearest to a value.
double float_value(uint32_t bits, int size);
uint32_t float_bits(double v, int size);

// The operations, on bit patterns of `size` bytes.
enum FloatOp { ADD, SUB, MUL, DIV };
uint32_t float_arith(FloatOp op, uint32_t a, uint32_t b, int size);
uint32_t float_neg(uint32_t a, int size);
bool float_ge(uint32_t a, uint32_t b, int size);
bool float_eq(uint32_t a, uint32_t b, int size);
// Conversions: to a 32-bit integer (truncated toward zero; the low 32 bits,
// so one result serves signed and unsigned targets), and from an integer.
uint32_t float_to_long(uint32_t a, int size);
uint32_t float_from_int(int64_t v, int size);
uint32_t float_from_uint(uint64_t v, int size);
// To an eight-byte integer (truncated toward zero, saturated), as the
// generated code converts in line.
int64_t float_to_llong(uint32_t a, int size);
// Between the two sizes, as the generated code converts in line: widening
// appends a zero byte; narrowing rounds the dropped byte to nearest, ties to
// even.
uint32_t float_convert(uint32_t a, int from, int to);

// One helper: its name, the size of its parameter block, and the routine
// that reads its parameters from the block and leaves its result there (or,
// for a comparison, in W).
struct Helper {
    std::string name;
    uint32_t block;
    void (*run)(const Helper &h, uint8_t *block, uint8_t &w);
    int size;        // float size of the helper's family
    int op;          // which operation (internal)
    int intSize;     // conversions from an integer: its size and signedness
    bool intSigned;
};

// The helper of that name, or null. Code of an interrupt level calls its own
// copy, named with the level's prefix ("i1___ftadd").
const Helper *find_helper(const std::string &name);
std::string level_prefix(const std::string &name);

// Assembly that defines the named helpers for the simulator: a label with a
// "return" for each routine (on the baseline cores, in the first half of a
// page and ending in retlw, a comparison's answer kept in W). Their
// parameter blocks "?NAME" are the program's (the code generator's compiled
// stack holds them).
std::string helper_source(const std::vector<std::string> &names, bool baseline = false);

}  // namespace rtlib

#endif
