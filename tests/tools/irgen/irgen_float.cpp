// The floating-point part of generated programs: generation, evaluation and
// the intermediate-code and C texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <utility>

#include "tests/tools/irgen/irgen.h"
#include "tests/tools/rtlib/rtlib.h"

namespace irgen {

namespace {

const char *const arith_ops[] = {"+", "-", "*", "/"};
const char *const rel_ops[] = {"<", "<=", ">", ">=", "==", "!="};

// Values of the variables while the part runs: float bit patterns, or
// integer values.
// A pointer's value: the variable it points to and the element, or -1.
int64_t pointer_value(int var, int elem) { return int64_t(var) << 8 | elem; }

struct FloatState {
    const FloatPart &part;
    std::vector<int64_t> v;
    std::vector<std::vector<int64_t>> elems;   // arrays

    explicit FloatState(const FloatPart &fp) : part(fp) { grow(); }

    void grow()
    {
        for (size_t i = v.size(); i < part.vars.size(); i++) {
            const FloatVar &x = part.vars[i];
            v.push_back(x.isPointer ? -1 : x.isFloat ? int64_t(x.init) : convert(int64_t(x.init), x.base));
            elems.emplace_back(x.elems.begin(), x.elems.end());
        }
    }

    bool is_pointer(int var) const { return var >= 0 && part.vars[size_t(var)].isPointer; }

    // The float a pointer points to, `off` elements on (the generator keeps
    // it within its array, or at a scalar): its variable and element (-1 for
    // a scalar).
    std::pair<size_t, long> target(int ptr, int off) const
    {
        const int64_t at = v[size_t(ptr)];
        if (at < 0)
            throw std::logic_error("irgen: a float read through a null pointer");
        const size_t var = size_t(at >> 8);
        const long elem = long(at & 0xFF) + off;
        if (elems[var].empty() ? elem != 0 : elem < 0 || elem >= long(elems[var].size()))
            throw std::logic_error("irgen: a float pointer beyond its object");
        return {var, elems[var].empty() ? -1 : elem};
    }
    int64_t through(int ptr, int off) const
    {
        const auto [var, elem] = target(ptr, off);
        return elem < 0 ? v[var] : elems[var][size_t(elem)];
    }
    void store_through(int ptr, int off, int64_t x)
    {
        const auto [var, elem] = target(ptr, off);
        (elem < 0 ? v[var] : elems[var][size_t(elem)]) = x;
    }
    // Where a point-at or step would leave a pointer, in range: its array's
    // length, or -1.
    int length(int64_t at) const
    {
        if (at < 0)
            return -1;
        const FloatVar &x = part.vars[size_t(at >> 8)];
        return x.elems.empty() ? 1 : int(x.elems.size());
    }

    // The size of a variable's float type, of an operand (constants have the
    // float's format), and an operand's pattern converted to a size.
    int vsize(int var) const { return part.vars[size_t(var)].isDouble ? part.dsize : part.size; }
    int asize(const FloatArg &a) const { return a.var >= 0 ? vsize(a.var) : part.size; }
    uint32_t fbits(const FloatArg &a) const
    {
        if (is_pointer(a.var))
            return uint32_t(through(a.var, int(int32_t(a.k))));
        return a.var >= 0 ? uint32_t(v[size_t(a.var)]) : a.k;
    }
    // The float a statement's destination holds before it.
    uint32_t dst_bits(const FloatStmt &s) const
    {
        return uint32_t(is_pointer(s.dst) ? through(s.dst, s.off) : v[size_t(s.dst)]);
    }
    uint32_t fbits(const FloatArg &a, int size) const { return rtlib::float_convert(fbits(a), asize(a), size); }
    double fval(const FloatArg &a) const { return rtlib::float_value(fbits(a), asize(a)); }

    // Relations compare in the wider type, to which widening is exact.
    bool relation(int op, const FloatArg &a, const FloatArg &b) const
    {
        const double x = fval(a), y = fval(b);
        switch (op) {
        case 0: return x < y;
        case 1: return x <= y;
        case 2: return x > y;
        case 3: return x >= y;
        case 4: return x == y;
        default: return x != y;
        }
    }

    // The value a statement stores.
    int64_t result(const FloatStmt &s) const
    {
        // operations in the destination's type
        const int n = part.vars[size_t(s.dst)].isFloat ? vsize(s.dst) : part.size;
        switch (s.kind) {
        case FloatStmt::Copy: return fbits(s.a, n);
        case FloatStmt::Arith: return rtlib::float_arith(rtlib::FloatOp(s.op), fbits(s.a, n), fbits(s.b, n), n);
        case FloatStmt::Neg: return rtlib::float_neg(fbits(s.a, n), n);
        case FloatStmt::Compound:
            return rtlib::float_arith(rtlib::FloatOp(s.op), dst_bits(s), fbits(s.a, n), n);
        case FloatStmt::PointAt: return pointer_value(s.a.var, int(s.a.k));
        case FloatStmt::Step: return v[size_t(s.dst)] + s.op;
        case FloatStmt::FromInt: {
            const int64_t x = v[size_t(s.a.var)];
            return part.vars[size_t(s.a.var)].base == ULL ? rtlib::float_from_uint(uint64_t(x), n)
                                                          : rtlib::float_from_int(x, n);
        }
        case FloatStmt::ToInt: {
            const Base b = part.vars[size_t(s.dst)].base;
            if (base_size(b) == 8)
                return rtlib::float_to_llong(fbits(s.a), asize(s.a));
            return convert(int64_t(rtlib::float_to_long(fbits(s.a), asize(s.a))), b);
        }
        case FloatStmt::RelValue: return relation(s.op, s.a, s.b) ? 1 : 0;
        case FloatStmt::RelBranch: return relation(s.op, s.a, s.b) ? 1 : 2;
        case FloatStmt::Call: return call(fbits(s.a, part.size));
        }
        return 0;
    }

    // The part's function, a float in and out, one rounding per step.
    uint32_t call(uint32_t x) const
    {
        for (const FloatStep &f : part.fn)
            x = rtlib::float_arith(rtlib::FloatOp(f.op), x, f.k, part.size);
        return x;
    }

    void run(const FloatStmt &s)
    {
        // the generator adds result variables as it goes
        grow();
        const int64_t r = result(s);
        if (is_pointer(s.dst) && s.kind != FloatStmt::PointAt && s.kind != FloatStmt::Step)
            store_through(s.dst, s.off, r);
        else
            v[size_t(s.dst)] = r;
    }
};

bool uses_b(const FloatStmt &s)
{
    return s.kind == FloatStmt::Arith || s.kind == FloatStmt::RelValue || s.kind == FloatStmt::RelBranch;
}

// A float is usable when it is a normal number of moderate size, so that no
// sequence of the part's operations leaves the range of the format.
bool moderate(double x) { return x == 0 || (std::fabs(x) < 1e12 && std::fabs(x) > 1e-12); }

// Whether a statement is defined in the state before it and leaves a usable
// float: no division by zero, a conversion to an integer only of a value the
// integer can hold, every step of the function usable.
bool defined(const FloatState &st, const FloatStmt &s)
{
    if (s.kind == FloatStmt::Arith && s.op == 3 && st.fval(s.b) == 0)
        return false;
    if (s.kind == FloatStmt::Compound && s.op == 3 && st.fval(s.a) == 0)
        return false;
    if (s.kind == FloatStmt::RelValue || s.kind == FloatStmt::RelBranch || s.kind == FloatStmt::PointAt ||
        s.kind == FloatStmt::Step)
        return true;
    if (s.kind == FloatStmt::ToInt) {
        const Base b = st.part.vars[size_t(s.dst)].base;
        const double x = std::trunc(st.fval(s.a));
        const int bits = 8 * base_size(b);
        const double lo = base_signed(b) ? -std::ldexp(1, bits - 1) : 0;
        return x >= lo && x < std::ldexp(1, base_signed(b) ? bits - 1 : bits);
    }
    if (s.kind == FloatStmt::Call) {
        uint32_t x = st.fbits(s.a, st.part.size);
        for (const FloatStep &f : st.part.fn) {
            x = rtlib::float_arith(rtlib::FloatOp(f.op), x, f.k, st.part.size);
            if (!moderate(rtlib::float_value(x, st.part.size)))
                return false;
        }
    }
    return moderate(rtlib::float_value(uint32_t(st.result(s)), st.vsize(s.dst)));
}

class FloatGen {
public:
    FloatGen(Program &p, uint64_t seed, int size, int dsize)
        : p(p), rng(seed * 0x9E3779B97F4A7C15ull + 0xF10A7), prng(seed * 0xBF58476D1CE4E5B9ull + 0x9E37),
          widest(profile_for(p.device).longlong ? ULL : UL),
          // the plain baseline's RAM holds a few floats beside a helper's block
          small(p.device == "10x20"),
          // beside a program's integer code on a baseline kind, whose
          // functions must each fit a page of 512 words and whose banks are
          // small, the float part keeps to fewer variables and statements
          // (an interrupt function that only counts its runs is none)
          beside(p.device.compare(0, 2, "12") == 0 &&
                 p.vars.size() > (p.isrTicks >= 0 && p.isrBody.size() == 1 ? 1u : 0u))
    {
        if (small)
            widest = US;
        if (beside)
            ram_before = ram_cost(p);
        fp().size = size;
        fp().dsize = dsize ? dsize : size;
    }

    void run()
    {
        const int nf = small ? (fp().dsize == 4 ? 1 : 2) : beside ? pick(2, 3) : pick(4, 6);
        const int ni = small ? 1 : beside ? pick(1, 2) : pick(3, 5);
        for (int i = 0; i < nf; i++) {
            const bool dbl = pick(0, 3) == 0;
            if (i && beside && !room_for(dbl ? fp().dsize : fp().size))
                break;
            // constants are exact in both formats
            floats.push_back(add(true, UC, rtlib::float_convert(constant(true), fp().size, dbl ? fp().dsize : fp().size)));
            fp().vars.back().isDouble = dbl;
        }
        for (int i = 0; i < ni; i++) {
            const Base b = Base(pick(0, widest));
            if ((i || beside) && !room_for(base_size(b)))
                break;
            ints.push_back(add(false, b, uint64_t(convert(int64_t(rng()), b))));
        }
        std::swap(rng, prng);
        pointer_vars();
        std::swap(rng, prng);
        FloatState st(fp());
        // (main on the enhanced baseline must fit a page of 512 words, with
        // the 4-byte forms too, beside the interrupt function where there is
        // one)
        const bool page = p.device.compare(0, 2, "12") == 0;
        const int n = small    ? pick(2, 4)
                      : beside ? pick(3, 6)
                      : page   ? pick(4, fp().dsize > fp().size ? 8 : 9)
                               : pick(6, 12);
        // (beside integer code, whose main keeps within its budget less
        // FLOAT_PART_WORDS, or alone, in a page of 512 words)
        if (page)
            words_left = beside ? 220 : 380;
        for (int i = 0; i < n; i++) {
            for (bool more = ptr >= 0; more;) {
                std::swap(rng, prng);
                more = (i == 0 && fp().stmts.empty()) || pick(0, 99) < 40;
                if (more) {
                    const FloatStmt s = pointer_statement(st);
                    more = !over_words(words(s));
                    if (more) {
                        st.run(s);
                        fp().stmts.push_back(s);
                        if (words_left >= 0)
                            words_left = std::max(0, words_left - words(s));   // (spent stays spent)
                        more = pick(0, 2) == 0;
                    }
                }
                std::swap(rng, prng);
            }
            FloatStmt s = statement(st);
            st.run(s);
            fp().stmts.push_back(s);
            if (words_left >= 0)
                words_left = std::max(0, words_left - words(s));   // (spent stays spent)
        }
        words_left = -1;
    }

    // The interrupt function's statements, on floats of its own, from a
    // random stream of their own (main's part stays as it was). They must be
    // defined in every one of the function's runs. The shared function is
    // left out on the baseline kinds: a call from the interrupt function into
    // it and on into a helper would overflow their hardware stack. Beside
    // integer code on an enhanced baseline kind there is no RAM for the part.
    void interrupt_part(uint64_t seed)
    {
        if (!p.isrRuns || beside)
            return;
        rng.seed(seed * 0xD1B54A32D192ED03ull + 0x15A);
        const bool with_fn = p.device.compare(0, 2, "16") == 0;
        std::vector<int> main_floats = floats, main_ints = ints;
        floats.clear();
        ints.clear();
        in_isr = true;
        for (int i = budget() >= 0 ? 1 : pick(1, 2); i > 0; i--)
            floats.push_back(add(true, UC, constant(true)));
        const Base b = Base(pick(0, widest));
        if (room_for(base_size(b)))
            ints.push_back(add(false, b, uint64_t(convert(int64_t(rng()), b))));
        const size_t nvars = fp().vars.size(), nints = ints.size();
        for (int tries = 0; tries < 20 && fp().isrStmts.empty(); tries++) {
            fp().vars.resize(nvars);
            ints.resize(nints);
            fp().fn.clear();
            // Two steps take one additive and one multiplicative operation:
            // the compiler may regroup (x + a) + b into x + (a + b) on the
            // 3-byte floats, which rounds differently.
            if (with_fn) {
                fp().fn.push_back({pick(0, 3), constant()});
                if (pick(0, 1))
                    fp().fn.push_back({(fp().fn[0].op < 2 ? 2 : 0) + pick(0, 1), constant()});
            }
            FloatState st(fp());
            std::vector<FloatStmt> body;
            const int n = pick(2, 4);
            const int call_at = with_fn ? pick(0, n - 1) : -1;
            words_left = p.device.compare(0, 2, "12") == 0 ? 300 : -1;
            for (int i = 0; i < n; i++) {
                FloatStmt s;
                if (i == call_at) {
                    s.kind = FloatStmt::Call;
                    s.dst = floats[size_t(pick(0, int(floats.size()) - 1))];
                    s.a.var = floats[size_t(pick(0, int(floats.size()) - 1))];
                } else {
                    s = statement(st);
                }
                st.run(s);
                body.push_back(s);
                if (words_left >= 0)
                    words_left = std::max(0, words_left - words(s));   // (spent stays spent)
            }
            words_left = -1;
            FloatState runs(fp());
            bool ok = true;
            for (int r = 0; r < p.isrRuns && ok; r++)
                for (const FloatStmt &s : body) {
                    ok = ok && defined(runs, s);
                    runs.run(s);
                }
            if (ok)
                fp().isrStmts = body;
        }
        if (fp().isrStmts.empty()) {
            fp().vars.resize(nvars - floats.size() - nints);
            fp().fn.clear();
        }
        floats = main_floats;
        ints = main_ints;
        in_isr = false;
        if (fp().fn.empty())
            return;
        // main calls the function too, at the end of its part
        FloatState st(fp());
        for (const FloatStmt &s : fp().stmts)
            st.run(s);
        std::vector<int> plain;
        for (int v : floats)
            if (!fp().vars[size_t(v)].isDouble)
                plain.push_back(v);
        for (int tries = 0; tries < 10 && !plain.empty(); tries++) {
            FloatStmt s;
            s.kind = FloatStmt::Call;
            s.dst = plain[size_t(pick(0, int(plain.size()) - 1))];
            s.a.var = plain[size_t(pick(0, int(plain.size()) - 1))];
            if (defined(st, s)) {
                fp().stmts.push_back(s);
                break;
            }
        }
    }

private:
    Program &p;
    std::mt19937_64 rng;
    // The pointer and its statements draw from a stream of their own, so a
    // part without them is the one the seed gave before they existed.
    std::mt19937_64 prng;
    int ptr = -1;                                 // the part's float pointer
    std::vector<std::pair<int, int>> targets;     // the variables and elements it gets
    std::vector<int> floats, ints;
    Base widest;   // the widest integer type the device's programs use
    bool small;    // a device with little RAM: few variables and statements
    bool beside;   // beside integer code on an enhanced baseline kind
    bool in_isr = false;   // making the interrupt function's statements
    long ram_before = 0;   // the data bytes of the program without the part
    int words_left = -1;   // program words left for the statements (-1: no limit)

    FloatPart &fp() { return p.floats; }
    const FloatPart &fp_const() const { return p.floats; }
    int pick(int lo, int hi) { return lo + int(rng() % uint64_t(hi - lo + 1)); }

    int add(bool isFloat, Base b, uint64_t init)
    {
        FloatVar v;
        v.name = (isFloat ? "fv" : "fi") + std::to_string(fp().vars.size());
        v.isFloat = isFloat;
        v.base = b;
        v.init = init;
        fp().vars.push_back(v);
        return int(fp().vars.size()) - 1;
    }

    // A constant exact in both formats: up to 8 significant bits. Operands
    // are never 0: the optimiser may drop "+ 0" where IEEE arithmetic would
    // turn a negative zero into a positive one.
    uint32_t constant(bool zero = false)
    {
        if (zero && pick(0, 9) == 0)
            return 0;
        return rtlib::float_bits(std::ldexp(double(pick(-255, 255) | 1), pick(-8, 8)), fp().size);
    }

    FloatArg operand()
    {
        FloatArg a;
        if (pick(0, 3) == 0)
            a.k = constant();
        else
            a.var = floats[size_t(pick(0, int(floats.size()) - 1))];
        return a;
    }

    // The bytes the part's variables may take where the device has little
    // RAM (-1: no limit): on the plain baseline its bank, 16 bytes beside the
    // common area that the scratch registers take, less the largest helper
    // block; on the enhanced baseline with an interrupt function its four
    // banks of 16 bytes, less a helper block for each level and room for the
    // interrupt function's frame (and for the temporary of a float converted
    // to eight bytes in line); beside integer code there, what the
    // integer code leaves of the data budget, less a helper block (a float
    // converted to eight bytes in line needs room for its temporary too).
    int budget() const
    {
        const int block = 2 * std::max(p.floats.size, p.floats.dsize);
        if (small)
            return 16 - block;
        if (beside)
            return std::max(0, int(profile_for(p.device).ramTotal - ram_before) - 8);
        if (p.device == "12x60" && p.isrRuns)
            return 64 - 2 * block - 8 - (widest == ULL ? 9 : 0);
        return -1;
    }

    // Program words a statement of the part costs on the enhanced baseline
    // (a helper call with its operands and result copied through the block;
    // a float converted to eight bytes is written in line).
    int words(const FloatStmt &s) const
    {
        // (a float reached through the pointer costs its address's setting up)
        const auto pointer = [&](int v) { return v >= 0 && fp_const().vars[size_t(v)].isPointer; };
        const bool via = pointer(s.dst) || pointer(s.a.var) || (uses_b(s) && pointer(s.b.var));
        switch (s.kind) {
        case FloatStmt::PointAt:
        case FloatStmt::Step: return 12;
        default: break;
        }
        return (via ? (std::max(fp_const().size, fp_const().dsize) == 4 ? 100 : 70) : 0) + plain_words(s);
    }
    int plain_words(const FloatStmt &s) const
    {
        const auto eight = [&](int v) { return v >= 0 && !fp_const().vars[size_t(v)].isFloat &&
                                                base_size(fp_const().vars[size_t(v)].base) == 8; };
        switch (s.kind) {
        case FloatStmt::Copy: return 8;
        case FloatStmt::Neg: return 20;
        case FloatStmt::FromInt: return eight(s.a.var) ? 60 : 40;
        case FloatStmt::ToInt: return to_int_words(eight(s.dst));
        default: return 40;
        }
    }
    static int to_int_words(bool eight) { return eight ? 130 : 45; }
    bool over_words(int n) const { return words_left >= 0 && n > words_left; }

    // Whether another variable of that many bytes keeps within the budget
    // (main's part leaves the interrupt function's float to it).
    bool room_for(int bytes) const
    {
        int most = budget();
        if (most < 0)
            return true;
        if (p.isrRuns && !in_isr)
            most -= p.floats.size;
        return used() + bytes <= most;
    }
    int used() const
    {
        int n = 0;
        for (const FloatVar &v : p.floats.vars)
            n += v.isPointer ? 2
                 : v.isFloat ? (v.isDouble ? p.floats.dsize : p.floats.size) * std::max(1, int(v.elems.size()))
                             : base_size(v.base);
        return n;
    }

    int result_int(Base b)
    {
        const int v = add(false, b, 0);
        ints.push_back(v);
        return v;
    }

    // A pointer to floats or doubles in some parts, and an array of its type
    // where there is room: it gets the array's elements and the scalars of
    // its type.
    void pointer_vars()
    {
        if (pick(0, 99) >= 45)
            return;
        const bool dbl = pick(0, 3) == 0;
        const int esize = dbl ? fp().dsize : fp().size;
        for (int v : floats)
            if (fp().vars[size_t(v)].isDouble == dbl)
                targets.push_back({v, 0});
        // (on the enhanced baseline the helpers' blocks and temporaries share
        // its small banks with the part's variables)
        const int most = p.device.compare(0, 2, "12") == 0 ? 36 : 1000;
        if (!small && pick(0, 2) && room_for(2 + 2 * esize)) {
            const int n = pick(2, 4);
            if (room_for(2 + n * esize) && used() + 2 + n * esize <= most) {
                const int a = add(true, UC, 0);
                FloatVar &arr = fp().vars[size_t(a)];
                arr.name = "fa" + std::to_string(a);
                arr.isDouble = dbl;
                for (int i = 0; i < n; i++) {
                    const uint32_t k = rtlib::float_convert(constant(true), fp().size, esize);
                    fp().vars[size_t(a)].elems.push_back(k);
                    targets.push_back({a, i});
                }
            }
        }
        if (targets.empty() || !room_for(2)) {
            targets.clear();
            return;
        }
        ptr = add(true, UC, 0);
        fp().vars[size_t(ptr)].name = "fp" + std::to_string(ptr);
        fp().vars[size_t(ptr)].isPointer = true;
        fp().vars[size_t(ptr)].isDouble = dbl;
    }

    // The float `off` elements from where the pointer points, as an operand.
    FloatArg through(int off) const
    {
        FloatArg a;
        a.var = ptr;
        a.k = uint32_t(int32_t(off));
        return a;
    }

    // A statement of the pointer: it gets another place or moves within its
    // array, or a float is read, stored or changed through it (at an offset
    // within the array); defined, or else the pointer gets another place.
    FloatStmt pointer_statement(const FloatState &st)
    {
        const int64_t at = st.v[size_t(ptr)];
        for (int tries = 0; at >= 0 && tries < 20; tries++) {
            const int len = st.length(at), idx = int(at & 0xFF);
            FloatStmt s;
            s.a = operand();
            s.b = operand();
            const int off = pick(-idx, len - 1 - idx);
            const int which = pick(0, 7);
            switch (which) {
            case 0:
                if (len == 1 || off == 0)
                    continue;
                s.kind = FloatStmt::Step;
                s.dst = ptr;
                s.op = off;
                return s;
            case 1:
                s.kind = FloatStmt::Copy;
                s.dst = ptr;
                s.off = off;
                if (pick(0, 1))
                    s.a.k = constant(true), s.a.var = -1;
                break;
            case 2:
                s.kind = FloatStmt::Arith;
                s.op = pick(0, 3);
                s.dst = ptr;
                s.off = off;
                if (pick(0, 1))
                    (pick(0, 1) ? s.a : s.b) = through(pick(-idx, len - 1 - idx));
                break;
            case 3:
            case 4:
                s.kind = FloatStmt::Compound;
                s.op = pick(0, 3);
                s.dst = ptr;
                s.off = off;
                break;
            case 5:
                s.kind = FloatStmt::Arith;
                s.op = pick(0, 3);
                s.dst = floats[size_t(pick(0, int(floats.size()) - 1))];
                (pick(0, 1) ? s.a : s.b) = through(off);
                break;
            case 6:
                s.kind = pick(0, 1) ? FloatStmt::Neg : FloatStmt::Copy;
                s.dst = pick(0, 1) ? ptr : floats[size_t(pick(0, int(floats.size()) - 1))];
                s.off = s.dst == ptr ? off : 0;
                s.a = through(s.dst == ptr ? pick(-idx, len - 1 - idx) : off);
                if (s.kind == FloatStmt::Copy && s.dst == ptr && s.a.k == uint32_t(s.off))
                    continue;   // a float copied onto itself
                break;
            default:
                if (ints.empty())
                    continue;
                s.kind = FloatStmt::FromInt;
                s.dst = ptr;
                s.off = off;
                s.a.var = ints[size_t(pick(0, int(ints.size()) - 1))];
                break;
            }
            if (!uses_b(s))
                s.b = FloatArg();
            // the compiler folds constant operations with its own rounding
            if (s.kind == FloatStmt::Arith && s.a.var < 0 && s.b.var < 0)
                continue;
            if (defined(st, s))
                return s;
        }
        FloatStmt s;
        s.kind = FloatStmt::PointAt;
        s.dst = ptr;
        const auto [var, elem] = targets[size_t(pick(0, int(targets.size()) - 1))];
        s.a.var = var;
        s.a.k = uint32_t(elem);
        return s;
    }

    FloatStmt statement(const FloatState &st)
    {
        FloatStmt s = pick_statement(st);
        if (!uses_b(s))
            s.b = FloatArg();
        return s;
    }

    FloatStmt pick_statement(const FloatState &st)
    {
        for (int tries = 0; tries < 20; tries++) {
            FloatStmt s;
            s.dst = floats[size_t(pick(0, int(floats.size()) - 1))];
            s.a = operand();
            s.b = operand();
            // the compiler folds constant operations with its own rounding
            if (s.a.var < 0 && s.b.var < 0)
                s.b.var = floats[size_t(pick(0, int(floats.size()) - 1))];
            const int which = pick(0, 9);
            switch (which) {
            case 0:
                s.kind = FloatStmt::Copy;
                if (s.a.var == s.dst)   // the optimiser drops it, and the variable with it
                    s.a.var = -1;
                if (s.a.var < 0)
                    s.a.k = constant(true);
                break;
            case 1:
            case 2:
            case 3: s.kind = FloatStmt::Arith; s.op = pick(0, 3); break;
            case 4: s.kind = FloatStmt::Neg; break;
            case 5: s.kind = FloatStmt::Compound; s.op = pick(0, 3); break;
            case 6:
                if (ints.empty())
                    continue;
                s.kind = FloatStmt::FromInt;
                s.a.var = ints[size_t(pick(0, int(ints.size()) - 1))];
                break;
            case 7: {
                s.kind = FloatStmt::ToInt;
                const Base b = Base(pick(0, widest));
                const double x = std::trunc(st.fval(s.a));
                const int bits = 8 * base_size(b);
                const double lo = base_signed(b) ? -std::ldexp(1, bits - 1) : 0;
                const double above = std::ldexp(1, base_signed(b) ? bits - 1 : bits);
                if (x < lo || x >= above)
                    continue;   // out of the target's range: not defined in C
                if (!room_for(base_size(b) + (beside && base_size(b) == 8 ? 9 : 0)) ||
                    over_words(to_int_words(base_size(b) == 8)))
                    continue;
                s.dst = result_int(b);
                return s;
            }
            case 8:
            default:
                s.kind = which == 8 ? FloatStmt::RelValue : FloatStmt::RelBranch;
                if (!room_for(1) || over_words(words(s)))
                    continue;
                s.op = pick(0, 5);
                s.dst = result_int(UC);
                return s;
            }
            if (over_words(words(s)))
                continue;
            const uint32_t r = uint32_t(st.result(s));
            if (s.kind == FloatStmt::Arith && s.op == 3 && st.fval(s.b) == 0)
                continue;
            if (s.kind == FloatStmt::Compound && s.op == 3 && st.fval(s.a) == 0)
                continue;
            if (moderate(rtlib::float_value(r, st.vsize(s.dst))))
                return s;
        }
        FloatStmt s;
        s.dst = floats[0];
        s.a.k = constant(true);
        s.a.var = -1;
        return s;
    }
};

std::string number(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

const char *ir_type(const FloatVar &v) { return v.isDouble ? "d" : "f"; }
int var_size(const Program &p, const FloatVar &v) { return v.isDouble ? p.floats.dsize : p.floats.size; }

bool is_double(const Program &p, const FloatArg &a) { return a.var >= 0 && p.floats.vars[size_t(a.var)].isDouble; }

// The float `off` elements from where a pointer points, and a variable
// (through it where it is the pointer).
std::string ir_through(const Program &p, int ptr, int off)
{
    const FloatVar &v = p.floats.vars[size_t(ptr)];
    if (!off)
        return "*U _" + v.name;
    return std::string("*U ") + (off > 0 ? "+" : "-") + " _" + v.name + " -> " +
           std::to_string(std::abs(off) * var_size(p, v)) + " `ux";
}
std::string ir_place(const Program &p, int var, int off)
{
    const FloatVar &v = p.floats.vars[size_t(var)];
    return v.isPointer ? ir_through(p, var, off) : "_" + v.name;
}
std::string c_place(const Program &p, int var, int off)
{
    const FloatVar &v = p.floats.vars[size_t(var)];
    if (!v.isPointer)
        return v.name;
    return off ? v.name + "[" + std::to_string(off) + "]" : "*" + v.name;
}

// An operand as a value of the type t ("f" or "d"): the code converts
// explicitly where the types differ, as the front end would.
std::string ir_arg(const Program &p, const FloatArg &a, const std::string &t)
{
    if (a.var < 0)
        return "-> ." + number(rtlib::float_value(a.k, p.floats.size)) + " `" + t;
    const FloatVar &v = p.floats.vars[size_t(a.var)];
    const std::string place = ir_place(p, a.var, int(int32_t(a.k)));
    if (!v.isFloat || ir_type(v) == t)
        return place;
    return "-> " + place + " `" + t;
}

std::string c_arg(const Program &p, const FloatArg &a, bool dbl)
{
    if (a.var >= 0)
        return c_place(p, a.var, int(int32_t(a.k)));
    return std::string(dbl ? "(double)" : "(float)") + number(rtlib::float_value(a.k, p.floats.size));
}

// A pointer's target as an address, in the code and in C.
std::string ir_address(const Program &p, const FloatArg &a)
{
    const FloatVar &v = p.floats.vars[size_t(a.var)];
    if (v.elems.empty())
        return "&U _" + v.name;
    return "&U *U + &U _" + v.name + " -> " + std::to_string(a.k * uint32_t(var_size(p, v))) + " `ui";
}
std::string c_address(const Program &p, const FloatArg &a)
{
    const FloatVar &v = p.floats.vars[size_t(a.var)];
    return "&" + v.name + (v.elems.empty() ? "" : "[" + std::to_string(a.k) + "]");
}

}  // namespace

void add_floats(Program &p, uint64_t seed, int size, int dsize)
{
    p.floats = FloatPart();
    FloatGen g(p, seed, size, dsize);
    g.run();
    g.interrupt_part(seed);
}

Program float_program(uint64_t seed, const std::string &device, int size, int dsize)
{
    Program p;
    p.device = device;
    Function main;
    main.name = "main";
    main.hasRet = false;
    p.funcs.push_back(main);
    add_counting_interrupt(p, seed);
    add_floats(p, seed, size, dsize);
    return p;
}

std::string float_ir_decls(const Program &p)
{
    std::string o;
    if (!p.floats.fn.empty()) {
        std::string e = "_ffx";
        for (const FloatStep &f : p.floats.fn)
            e = std::string(arith_ops[f.op]) + " " + e + " -> ." + number(rtlib::float_value(f.k, p.floats.size)) +
                " `f";
        // declared reentrant on the enhanced mid-range, whose hybrid model
        // then keeps one copy on the software stack for both levels (the
        // compiled model ignores the word and gives each level a copy)
        const bool emid = p.device == "16x200" || p.device == "16x300";
        o += std::string("[v _ffn `") + (emid ? "R" : "") + "(f 1 E1`f ]\n{\n[v _ffx `f 1 P0 ]\n[e ) " + e +
             " ]\n}\n";
    }
    for (const FloatVar &v : p.floats.vars) {
        if (v.isPointer) {
            o += "[v _" + v.name + " `*" + ir_type(v) + " 1 E ]\n";
            continue;
        }
        if (!v.elems.empty()) {
            o += "[v _" + v.name + " `" + ir_type(v) + " -> " + std::to_string(v.elems.size()) + " `ux E ]\n[i _" +
                 v.name + " :U 0";
            for (uint32_t x : v.elems)
                o += " -> ." + number(rtlib::float_value(x, var_size(p, v))) + " `" + ir_type(v);
            o += " .. ]\n";
            continue;
        }
        o += "[v _" + v.name + " `" + (v.isFloat ? ir_type(v) : base_ir(v.base)) + " 1 E ]\n";
        if (!v.init)
            continue;
        if (v.isFloat)
            o += "[i _" + v.name + " -> ." + number(rtlib::float_value(uint32_t(v.init), var_size(p, v))) + " `" +
                 ir_type(v) + " ]\n";
        else
            o += "[i _" + v.name + " -> " + std::to_string(convert(int64_t(v.init), v.base)) + " `" +
                 base_ir(v.base) + " ]\n";
    }
    return o;
}

std::string float_ir_stmts(const Program &p, int &label, int &line, bool isr)
{
    std::string o;
    auto stmt = [&](const std::string &text) { o += "\"" + std::to_string(++line) + "\n[e " + text + " ]\n"; };
    for (const FloatStmt &s : isr ? p.floats.isrStmts : p.floats.stmts) {
        const FloatVar &d = p.floats.vars[size_t(s.dst)];
        // operations in the destination's type; relations in the common one
        const bool rel = s.kind == FloatStmt::RelValue || s.kind == FloatStmt::RelBranch;
        const std::string t = rel ? (is_double(p, s.a) || is_double(p, s.b) ? "d" : "f")
                              : s.kind == FloatStmt::ToInt ? (is_double(p, s.a) ? "d" : "f")
                                                           : ir_type(d);
        const std::string dst = ir_place(p, s.dst, s.off), a = ir_arg(p, s.a, t), b = ir_arg(p, s.b, t);
        switch (s.kind) {
        case FloatStmt::PointAt: stmt("= _" + d.name + " " + ir_address(p, s.a)); break;
        case FloatStmt::Step:
            if (s.op == 1 || s.op == -1)
                stmt(std::string(s.op > 0 ? "++" : "--") + " _" + d.name + " -> " + std::to_string(var_size(p, d)) + " `ui");
            else
                stmt(std::string(s.op > 0 ? "=+" : "=-") + " _" + d.name + " -> " +
                     std::to_string(std::abs(s.op) * var_size(p, d)) + " `ui");
            break;
        case FloatStmt::Copy: stmt("= " + dst + " " + a); break;
        case FloatStmt::Arith: stmt("= " + dst + " " + arith_ops[s.op] + " " + a + " " + b); break;
        case FloatStmt::Neg: stmt("= " + dst + " -U " + a); break;
        case FloatStmt::Compound: stmt(std::string("=") + arith_ops[s.op] + " " + dst + " " + a); break;
        case FloatStmt::Call: stmt("= " + dst + " ( _ffn " + a); break;
        case FloatStmt::FromInt: stmt("= " + dst + " -> " + a + " `" + t); break;
        case FloatStmt::ToInt: stmt("= " + dst + " -> " + a + " `" + base_ir(d.base)); break;
        case FloatStmt::RelValue:
            stmt("= " + dst + " -> " + rel_ops[s.op] + " " + a + " " + b + " `uc");
            break;
        case FloatStmt::RelBranch: {
            const int lelse = ++label, lend = ++label;
            stmt("$ ! " + std::string(rel_ops[s.op]) + " " + a + " " + b + " " + std::to_string(lelse));
            stmt("= " + dst + " -> 1 `uc");
            stmt("$U " + std::to_string(lend));
            stmt(":U " + std::to_string(lelse));
            stmt("= " + dst + " -> 2 `uc");
            stmt(":U " + std::to_string(lend));
            break;
        }
        }
    }
    return o;
}

std::string float_c_decls(const Program &p)
{
    std::string o;
    if (!p.floats.fn.empty()) {
        std::string e = "ffx";
        for (const FloatStep &f : p.floats.fn)
            e = "(" + e + " " + arith_ops[f.op] + " (float)" + number(rtlib::float_value(f.k, p.floats.size)) + ")";
        o += std::string(p.device == "16x200" || p.device == "16x300" ? "reentrant " : "") +
             "float ffn(float ffx) { return " + e + "; }\n";
    }
    for (const FloatVar &v : p.floats.vars) {
        o += std::string(v.isFloat ? (v.isDouble ? "double" : "float") : base_c(v.base)) + " " +
             (v.isPointer ? "*" : "") + v.name;
        if (!v.elems.empty()) {
            o += "[" + std::to_string(v.elems.size()) + "] = {";
            for (size_t i = 0; i < v.elems.size(); i++)
                o += (i ? ", " : "") + number(rtlib::float_value(v.elems[i], var_size(p, v)));
            o += "}";
        } else if (v.init)
            o += " = " + (v.isFloat ? number(rtlib::float_value(uint32_t(v.init), var_size(p, v)))
                                    : std::to_string(convert(int64_t(v.init), v.base)));
        o += ";\n";
    }
    return o;
}

std::string float_c_stmts(const Program &p, bool isr)
{
    std::string o;
    for (const FloatStmt &s : isr ? p.floats.isrStmts : p.floats.stmts) {
        const FloatVar &d = p.floats.vars[size_t(s.dst)];
        const std::string a = c_arg(p, s.a, d.isDouble), b = c_arg(p, s.b, d.isDouble);
        const std::string dn = c_place(p, s.dst, s.off);
        std::string text;
        switch (s.kind) {
        case FloatStmt::Copy: text = dn + " = " + a + ";"; break;
        case FloatStmt::Arith: text = dn + " = " + a + " " + arith_ops[s.op] + " " + b + ";"; break;
        case FloatStmt::Neg: text = dn + " = -" + a + ";"; break;
        case FloatStmt::Compound: text = dn + " " + arith_ops[s.op] + "= " + a + ";"; break;
        case FloatStmt::Call: text = dn + " = ffn(" + a + ");"; break;
        case FloatStmt::FromInt: text = dn + " = (" + (d.isDouble ? "double" : "float") + ")" + a + ";"; break;
        case FloatStmt::ToInt: text = dn + " = (" + base_c(d.base) + ")" + a + ";"; break;
        case FloatStmt::RelValue: text = dn + " = " + a + " " + rel_ops[s.op] + " " + b + ";"; break;
        case FloatStmt::RelBranch:
            text = "if (" + a + " " + rel_ops[s.op] + " " + b + ") " + dn + " = 1; else " + dn + " = 2;";
            break;
        case FloatStmt::PointAt: text = d.name + " = " + c_address(p, s.a) + ";"; break;
        case FloatStmt::Step: text = d.name + " += " + std::to_string(s.op) + ";"; break;
        }
        o += "    " + text + "\n";
    }
    return o;
}

void float_globals(const Program &p, std::vector<Global> &out)
{
    FloatState st(p.floats);
    for (const FloatStmt &s : p.floats.stmts)
        st.run(s);
    // the interrupt function's floats are its own, so its runs may be taken
    // in one go after main
    for (int r = 0; r < p.isrRuns; r++)
        for (const FloatStmt &s : p.floats.isrStmts)
            st.run(s);
    // a variable no statement names is dropped by the compiler
    std::vector<bool> named(p.floats.vars.size());
    for (const auto *list : {&p.floats.stmts, &p.floats.isrStmts})
        for (const FloatStmt &s : *list)
            for (int v : {s.dst, s.a.var, uses_b(s) ? s.b.var : -1})
                if (v >= 0)
                    named[size_t(v)] = true;
    for (size_t i = 0; i < p.floats.vars.size(); i++) {
        const FloatVar &v = p.floats.vars[i];
        if (!named[i] || v.isPointer)
            continue;
        Global g;
        g.name = "_" + v.name;
        const int size = v.isFloat ? var_size(p, v) : base_size(v.base);
        for (int64_t x : v.elems.empty() ? std::vector<int64_t>{st.v[i]} : st.elems[i])
            for (int b = 0; b < size; b++)
                g.bytes.push_back(uint8_t(uint64_t(x) >> (8 * b)));
        g.size = int(g.bytes.size());
        out.push_back(g);
    }
}

}  // namespace irgen
