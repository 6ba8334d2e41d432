#include "tests/tools/rtlib/rtlib.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace rtlib {

namespace {

float single_of(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

uint32_t mask(int size) { return size == 4 ? 0xFFFFFFFFu : 0xFFFFFFu; }

}  // namespace

double float_value(uint32_t bits, int size)
{
    if (size == 4)
        return single_of(bits);
    bits &= 0xFFFFFF;
    // no denormals in the short format: a zero exponent is zero
    if (((bits >> 15) & 0xFF) == 0)
        return (bits & 0x800000) ? -0.0 : 0.0;
    return single_of(bits << 8);
}

uint32_t float_bits(double v, int size)
{
    if (size == 4)
        return bits_of(float(v));   // the host rounds to nearest, ties to even
    const uint32_t sign = std::signbit(v) ? 0x800000u : 0;
    if (std::isnan(v))
        return 0x7FFFFFu;
    if (std::isinf(v))
        return sign | 0x7F8000u;
    if (v == 0)
        return sign;
    int e;
    double m = std::frexp(std::fabs(v), &e);      // 0.5 <= m < 1
    double s = std::nearbyint(std::ldexp(m, 16)); // 16 significant bits
    int exponent = e - 1 + 127;
    if (s >= 65536) {
        s = 32768;
        exponent++;
    }
    if (exponent >= 255)
        return sign | 0x7F8000u;
    if (exponent <= 0)
        return sign;
    return sign | uint32_t(exponent) << 15 | (uint32_t(s) - 32768);
}

uint32_t float_arith(FloatOp op, uint32_t a, uint32_t b, int size)
{
    if (size == 4) {
        const float x = single_of(a), y = single_of(b);
        switch (op) {
        case ADD: return bits_of(x + y);
        case SUB: return bits_of(x - y);
        case MUL: return bits_of(x * y);
        case DIV: return bits_of(x / y);
        }
        return 0;
    }
    // Sums and products of two 16-bit significands are exact in a double;
    // a quotient is rounded twice, which cannot change the 16-bit result
    // because a 53-bit quotient never lies exactly halfway unless it is exact.
    const double x = float_value(a, 3), y = float_value(b, 3);
    switch (op) {
    case ADD: return float_bits(x + y, 3);
    case SUB: return float_bits(x - y, 3);
    case MUL: return float_bits(x * y, 3);
    case DIV: return float_bits(x / y, 3);
    }
    return 0;
}

uint32_t float_neg(uint32_t a, int size) { return (a ^ (size == 4 ? 0x80000000u : 0x800000u)) & mask(size); }

bool float_ge(uint32_t a, uint32_t b, int size) { return float_value(a, size) >= float_value(b, size); }

bool float_eq(uint32_t a, uint32_t b, int size) { return float_value(a, size) == float_value(b, size); }

uint32_t float_to_long(uint32_t a, int size)
{
    const double v = std::trunc(float_value(a, size));
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return 0xFFFFFFFFu;
    if (v <= -9.2e18)
        return 0;
    return uint32_t(uint64_t(int64_t(v)));
}

namespace {

// An integer's magnitude rounded to the significant bits of a format (to
// nearest, ties to even) in integer arithmetic: a 64-bit value would be
// rounded twice through a double.
double round_magnitude(uint64_t m, int size)
{
    const int bits = size == 4 ? 24 : 16;
    int len = 0;
    for (uint64_t x = m; x; x >>= 1)
        len++;
    if (len <= bits)
        return double(m);
    const int shift = len - bits;
    uint64_t q = m >> shift;
    const uint64_t rem = m & ((uint64_t(1) << shift) - 1), half = uint64_t(1) << (shift - 1);
    if (rem > half || (rem == half && (q & 1)))
        q++;
    return std::ldexp(double(q), shift);
}

}  // namespace

uint32_t float_from_int(int64_t v, int size)
{
    const uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    const double r = round_magnitude(m, size);
    return float_bits(v < 0 ? -r : r, size);
}

uint32_t float_from_uint(uint64_t v, int size) { return float_bits(round_magnitude(v, size), size); }

int64_t float_to_llong(uint32_t a, int size)
{
    const double v = std::trunc(float_value(a, size));
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return int64_t(v);
}

uint32_t float_convert(uint32_t a, int from, int to)
{
    if (from == to)
        return a & mask(to);
    if (to == 4)
        return (a & 0xFFFFFF) << 8;
    // the low byte, with the lowest kept bit as a sticky bit, rounds up from 81h
    uint32_t r = a >> 8;
    if (((a & 0xFF) | (r & 1)) + 0x7F > 0xFF)
        r++;
    return r & 0xFFFFFF;
}

namespace {

enum Kind { K_ARITH, K_NEG, K_GE, K_EQ, K_TOL, K_FROM, K_LLONG };

uint64_t get(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

void put(uint8_t *p, uint64_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void run_helper(const Helper &h, uint8_t *p, uint8_t &w)
{
    const int n = h.size;
    const uint32_t a = uint32_t(get(p, n)), b = uint32_t(get(p + n, n));
    switch (Kind(h.op >> 4)) {
    case K_ARITH: put(p, float_arith(FloatOp(h.op & 15), a, b, n), n); break;
    case K_NEG: put(p, float_neg(a, n), n); break;
    case K_GE: w = float_ge(a, b, n) ? 1 : 0; break;
    case K_EQ: w = float_eq(a, b, n) ? 1 : 0; break;
    case K_TOL: put(p, float_to_long(a, n), 4); break;
    case K_LLONG: {
        // eight-byte integers: the low 64 bits of the product; a quotient
        // truncated toward zero and the remainder with the dividend's sign
        // (a zero divisor, undefined in C, gives all ones and the dividend)
        const uint64_t x = get(p, 8), y = get(p + 8, 8);
        const int64_t sx = int64_t(x), sy = int64_t(y);
        uint64_t r = x;
        switch (h.op & 15) {
        case 0: r = x * y; break;
        case 1: r = y == 0 ? ~uint64_t(0) : x / y; break;
        case 2: r = y == 0 ? x : x % y; break;
        case 3: r = y == 0 ? ~uint64_t(0) : (sx == INT64_MIN && sy == -1) ? x : uint64_t(sx / sy); break;
        case 4: r = y == 0 ? x : (sx == INT64_MIN && sy == -1) ? 0 : uint64_t(sx % sy); break;
        }
        put(p, r, 8);
        break;
    }
    case K_FROM: {
        uint64_t v = get(p, h.intSize);
        // the 4-byte float's helpers take a flag byte after the integer
        const bool sgn = n == 4 ? p[h.intSize] != 0 : h.intSigned;
        if (sgn && h.intSize < 8 && (v >> (8 * h.intSize - 1)) & 1)
            v |= ~uint64_t(0) << (8 * h.intSize);
        put(p, sgn ? float_from_int(int64_t(v), n) : float_from_uint(v, n), n);
        break;
    }
    }
}

std::map<std::string, Helper> make_table()
{
    std::map<std::string, Helper> t;
    for (int n : {3, 4}) {
        const std::string f = n == 3 ? "ft" : "fl";
        auto add = [&](const std::string &name, uint32_t block, int op, int isz = 0, bool sgn = false) {
            t[name] = Helper{name, block, run_helper, n, op, isz, sgn};
        };
        const char *ops[] = {"add", "sub", "mul", "div"};
        for (int o = 0; o < 4; o++)
            add("___" + f + ops[o], uint32_t(2 * n), K_ARITH << 4 | o);
        add("___" + f + "neg", uint32_t(n), K_NEG << 4);
        add("___" + f + "ge", uint32_t(2 * n), K_GE << 4);
        if (n == 4)
            add("___fleq", 8, K_EQ << 4);
        add("___" + f + "tol", 4, K_TOL << 4);
        // from an integer: to the short format one helper per class and size
        // (l unsigned or a signed, then b, w, t or l); to the long one a
        // single helper for a long and a flag byte that says it is signed
        const char sizes[] = {'b', 'w', 't', 'l', 'o'};
        const int bytes[] = {1, 2, 3, 4, 8};
        if (n == 3) {
            for (int s = 0; s < 5; s++)
                for (bool sgn : {false, true})
                    add(std::string("___") + (sgn ? 'a' : 'l') + sizes[s] + "to" + f, uint32_t(std::max(bytes[s], n)),
                        K_FROM << 4, bytes[s], sgn);
        } else {
            add("___xxtofl", 5, K_FROM << 4, 4, false);
            add("___xotofl", 9, K_FROM << 4, 8, false);
        }
    }
    const char *ll[] = {"___omul", "___lodiv", "___lomod", "___aodiv", "___aomod"};
    for (int o = 0; o < 5; o++)
        t[ll[o]] = Helper{ll[o], 16, run_helper, 8, K_LLONG << 4 | o, 8, o >= 3};
    return t;
}

}  // namespace

std::string level_prefix(const std::string &name)
{
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (name.size() < 2 || name[0] != 'i' || !digit(name[1]))
        return "";
    size_t i = 1;
    while (i < name.size() && digit(name[i]))
        i++;
    return name.substr(0, i);
}

const Helper *find_helper(const std::string &name)
{
    static const std::map<std::string, Helper> table = make_table();
    auto it = table.find(name.substr(level_prefix(name).size()));
    return it == table.end() ? nullptr : &it->second;
}

std::string helper_source(const std::vector<std::string> &names, bool baseline)
{
    // The parameter blocks are the program's: the code generator places them
    // in its compiled stack like any function's. The baseline has no
    // "return" and calls only into the first half of a page: its helpers lie
    // there and end in retlw, a comparison giving back the answer it left in
    // W.
    std::string code = std::string("\tpsect\trtlib_text,global,class=") + (baseline ? "ENTRY" : "CODE") +
                       ",delta=2\n";
    for (const std::string &n : names) {
        const Helper *h = find_helper(n);
        if (!h)
            continue;
        code += "\tglobal\t" + n + "\n" + n + ":\n";
        const Kind k = Kind(h->op >> 4);
        if (!baseline)
            code += "\treturn\n";
        else if (k == K_GE || k == K_EQ)
            code += "\tiorlw\t0\n\tbtfss\tstatus,2\n\tretlw\t1\n\tretlw\t0\n";
        else
            code += "\tretlw\t0\n";
    }
    return code;
}

}  // namespace rtlib
