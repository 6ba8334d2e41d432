/*
 * Draws random test programs from a seed and prints them as intermediate code, as C source and as
 * the bytes their globals must hold at the end. generate takes a program from Gen, trims it to the
 * device's budgets and runs it in Eval; an undefined operation found there is rewritten by repair
 * and the program runs again. IrWriter and CWriter print the same tree, so both must keep the
 * meaning Eval gives it, conversions included. Variables, functions and structures are named by
 * index into the Program's vectors, with main as the last function, so entries are appended and
 * not removed. Random draws happen in a fixed order: one more draw in a stream changes what
 * follows it for the same seed.
 */
#include "tests/tools/irgen/irgen.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace irgen {

namespace {
// The interrupt control register of a device with interrupts (the same
// address in every bank), the source the programs use, its enable and
// request bits: the external interrupt on the mid-range kinds, the timer on
// the enhanced baseline, whose enable bits live in a register of their own.
struct Intcon {
    int addr;
    // source is a mask inside enableReg, flag a mask inside INTCON. On 12x60 both are 0x04 but
    // belong to different registers, so one cannot stand for the other.
    uint8_t source, flag;
    const char *flagName;
    const char *enableReg;  // the register holding the source's enable bit
    int enableAddr;
};
const uint8_t INTCON_GIE = 0x80;
Intcon intcon_of(const std::string &device)
{
    // INTCON sits at 0x0A here and the enable register at 0x0B, the address INTCON itself has on
    // the other devices.
    if (device == "12x60")
        return {0x0A, 0x04, 0x04, "T0IF", "INTIE", 0x0B};
    return {0x0B, 0x10, 0x02, "INTF", "INTCON", 0x0B};
}
// The name is compared as a std::string, because comparing the two char pointers would compare
// addresses and not text.
bool separate_enable(const Intcon &c) { return std::string(c.enableReg) != "INTCON"; }
// The stores that turn the source on: its enable bit, then GIE.
std::vector<std::pair<std::string, uint8_t>> intcon_enable(const std::string &device)
{
    const Intcon c = intcon_of(device);
    // The writers print the stores in list order at the start of main, so GIE has to stay last:
    // with it set first, interrupts would be on before their source was chosen.
    if (separate_enable(c))
        return {{c.enableReg, c.source}, {"INTCON", INTCON_GIE}};
    // One register holds both bits, so a single store does it: 0x80 | 0x10 is 0x90, which main
    // stores as 144.
    return {{"INTCON", uint8_t(INTCON_GIE | c.source)}};
}
}  // namespace

// ---- Types ------------------------------------------------------------------

namespace {

// One row per Base: its spelling in the intermediate code, its spelling in C, its size in bytes
// and whether it is signed.
struct BaseRow {
    const char *ir;
    const char *c;
    int size;
    bool sign;
};

// Indexed directly by the Base value, so the rows must keep the order of the enumerators. A signed
// type has to stand just before its unsigned partner, since unsigned_of steps from one to the
// other by adding 1.
const BaseRow base_rows[NBASE] = {
    {"c", "signed char", 1, true},         {"uc", "unsigned char", 1, false},
    {"s", "short", 2, true},               {"us", "unsigned short", 2, false},
    {"i", "int", 2, true},                 {"ui", "unsigned int", 2, false},
    {"m", "short long", 3, true},          {"um", "unsigned short long", 3, false},
    {"l", "long", 4, true},                {"ul", "unsigned long", 4, false},
    {"o", "long long", 8, true},           {"uo", "unsigned long long", 8, false},
};

// Conversion rank: char < short = int < short long < long < long long.
int rank(Base b)
{
    switch (b) {
    case SC: case UC: return 0;
    case SS: case US: return 1;
    case SI: case UI: return 2;
    case SM: case UM: return 3;
    case SLL: case ULL: return 5;
    // SL and UL come here, between the three-byte types at 3 and the eight-byte ones at 5.
    default: return 4;
    }
}

Base unsigned_of(Base b) { return base_signed(b) ? Base(b + 1) : b; }

}  // namespace

int base_size(Base b) { return base_rows[b].size; }
bool base_signed(Base b) { return base_rows[b].sign; }
const char *base_ir(Base b) { return base_rows[b].ir; }
const char *base_c(Base b) { return base_rows[b].c; }

// UC, SC and SS become SI, US becomes UI, and UI and the wider types stay as they are. US needs
// its own case because a 16-bit int cannot hold 65535.
Base promote(Base b)
{
    // int holds every char and short value (short is as wide as int).
    return rank(b) <= 2 && b != UI && b != US ? SI : (b == US ? UI : b);
}

// The type both operands of an arithmetic operator or comparison are converted to, by C's usual
// rules. Eval and both writers rest on this one answer; for example SC with UC gives SI, and SI
// with UI gives UI.
Base common(Base a, Base b)
{
    a = promote(a);
    b = promote(b);
    if (a == b)
        return a;
    // With equal signedness the higher rank wins: SI with SL gives SL.
    if (base_signed(a) == base_signed(b))
        return rank(a) >= rank(b) ? a : b;
    Base u = base_signed(a) ? b : a, s = base_signed(a) ? a : b;
    // An unsigned type of at least the other's rank wins, so UL with SL gives UL and a negative SL
    // operand wraps.
    if (rank(u) >= rank(s))
        return u;
    // A wider signed type holds all values of the unsigned one: SL with UM has 4 bytes against 3,
    // so the result is SL.
    if (base_size(s) > base_size(u))
        return s;
    return unsigned_of(s);
}

// Brings v into the range of the type as a store into it would: the low bits are kept and extended
// by the type's sign. 300 to UC keeps 300 & 255 = 44; 200 to SC has bit 7 set and becomes -56.
// Values of types below eight bytes are kept in this normal form, which lets the evaluator compare
// them as plain int64_t.
int64_t convert(int64_t v, Base to)
{
    int bits = 8 * base_size(to);
    if (bits >= 64)
        return v;   // 64-bit values are kept as their bit pattern
    uint64_t m = (uint64_t(1) << bits) - 1;
    uint64_t u = uint64_t(v) & m;
    // Filling the bits above the type with ones gives the negative number: 200 | ~255 is -56.
    if (base_signed(to) && (u >> (bits - 1)))
        return int64_t(u | ~m);
    return int64_t(u);
}

namespace {

// The limits of a type; the unsigned 64-bit maximum as its bit pattern (-1).
int64_t type_min(Base b)
{
    // The general formula would shift a one into the sign bit of int64_t and then negate it, so
    // eight bytes are answered apart.
    if (base_size(b) == 8)
        return base_signed(b) ? INT64_MIN : 0;
    return base_signed(b) ? -(int64_t(1) << (8 * base_size(b) - 1)) : 0;
}
int64_t type_max(Base b)
{
    // The unsigned case would shift by 64 below, which C++ leaves undefined. For two bytes the
    // formulas give 32767 for SI and 65535 for UI.
    if (base_size(b) == 8)
        return base_signed(b) ? INT64_MAX : -1;
    return base_signed(b) ? (int64_t(1) << (8 * base_size(b) - 1)) - 1 : (int64_t(1) << (8 * base_size(b))) - 1;
}

// The value a bit-field holds after a store of v: its low bits, extended by
// the field's sign bit for a signed field.
int64_t field_value(int64_t v, int bits, bool sign)
{
    // Expects a width of at least 1. A signed field of 3 bits given 5 keeps 5, finds bit 2 set and
    // returns 5 - 8 = -3; an unsigned one returns 5.
    v &= (int64_t(1) << bits) - 1;
    if (sign && (v >> (bits - 1)) & 1)
        v -= int64_t(1) << bits;
    return v;
}

}  // namespace

// A dim of 0 marks a scalar, which still occupies one cell.
int Var::cells() const { return dim ? dim : 1; }

// Gives the limits the generator works within on one device: amounts of data, functions,
// statements, call depth, evaluation steps and code words. An unknown name throws before the code
// below looks at its single characters, so a new device needs its row here first, and then its
// page and program sizes.
Profile profile_for(const std::string &device)
{
    // A page holds 512 words on the baseline kinds and 2048 on the
    // mid-range ones; the estimate is rough (a function takes up to about
    // twice its count, and the functions must be packed into pages
    // beside the start-up code and the helpers), so the budgets keep below
    // the limits by that.
    Profile p;
    if (device == "10x20")
        p = {8, 1, 5, 1, 3000, false};
    else if (device == "12x50" || device == "12x60")
        p = {28, 2, 8, 2, 6000, true, true};
    else if (device == "16x100")
        p = {90, 3, 12, 3, 20000, true, true};
    else if (device == "16x200" || device == "16x300")
        p = {140, 4, 14, 4, 30000, true, true};
    else
        throw std::runtime_error("irgen: no profile for device \"" + device + "\"");
    p.callExprs = true;
    p.inPlaceLongLong = device == "10x20";
    // Page and program sizes in words. The name decides the page: devices starting with 16 have
    // pages of 2048, the others of 512.
    const long page = device[0] == '1' && device[1] == '6' ? 2048 : 512;
    const long rom = device == "10x20" ? 512 : device == "12x50" ? 1024 : device == "12x60" ? 2048
                   : device == "16x100" ? 4096 : 8192;
    // the baseline instructions do less each, so a count costs more words
    const long ratio = page == 512 ? 25 : 21;
    // Turns real words into units of the rough count. On 16x100 this is 2048 * 10 / 21 = 975 for a
    // function and 4096 * 10 / 25 = 1638 for the program; on 10x20 it is 204 and 176.
    p.funcWords = page * 10 / ratio;
    p.totalWords = rom * 10 / (ratio + 4);
    if (device == "12x50" || device == "12x60") {
        // counted with the banked baseline's weights (see code_cost), which
        // keep a function within 1.2 times its count: a page with a margin
        p.funcWords = 330;
        // Sixty percent of the program memory: 614 on 12x50 and 1228 on 12x60. isrInTotal then
        // makes generate subtract the interrupt function's count from this sum.
        p.totalWords = rom * 6 / 10;
        p.isrInTotal = true;
    }
    // Four banks of 16 bytes, less a margin for the temporaries the count
    // misses and for packing blocks into banks; and one bank of 16.
    if (device == "12x50" || device == "12x60")
        p.ramTotal = 46;
    else if (device == "10x20")
        p.ramTotal = 15;
    // On the 16x devices ramTotal keeps its default, and generate takes a ramTotal of 0 to mean
    // that data is not counted.
    return p;
}

// ---- Building blocks ----------------------------------------------------------

ExprP k(int64_t v, Base t)
{
    // The value is normalised when the node is made, so k(300, UC) holds 44. The writers print it
    // and nonzero_divisor tests it without converting again.
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Const;
    e->type = t;
    e->value = convert(v, t);
    return e;
}

// Reads a whole scalar variable. The caller gives the type, normally the variable's own, and the
// id stays unset until Gen::number reaches the node.
ExprP load(int var, Base t)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Load;
    e->type = t;
    e->lv.var = var;
    return e;
}

// True for a constant (below casts) whose value is 0.
bool constant_zero(const ExprP &e)
{
    if (e->kind == Expr::Const)
        return e->value == 0;
    // The test comes after the conversion, because narrowing can make a zero: 256 cast to UC is 0.
    if (e->kind == Expr::Cast && e->kids.size() == 1 && e->kids[0]->kind == Expr::Const)
        return convert(e->kids[0]->value, e->type) == 0;
    return e->kind == Expr::Cast && e->kids.size() == 1 && constant_zero(e->kids[0]);
}

// Makes a two-operand node and works out its kind and result type, so callers do not set either.
// Ids are left to Gen::number. A divisor that is a constant zero is replaced by 1 of the same
// type, which leaves the result type unchanged.
ExprP bin(Op op, ExprP a, ExprP b)
{
    // The compiler refuses a constant division by zero even where the
    // program never divides: such a divisor becomes 1.
    if ((op == DIV || op == MOD) && constant_zero(b))
        b = k(1, b->type);
    auto e = std::make_shared<Expr>();
    // Relies on the six comparisons standing side by side in Op, from LT to NE. Their result is an
    // int whatever the operands are.
    if (op >= LT && op <= NE) {
        e->kind = Expr::Rel;
        e->type = SI;
    } else if (op == LAND || op == LOR) {
        e->kind = Expr::Logic;
        e->type = SI;
    } else {
        e->kind = Expr::Binary;
        // A shift takes its type from the promoted left operand alone: UC shifted by a UL count is
        // an SI. Other operators take the common type of both sides.
        e->type = (op == SHL || op == SHR) ? promote(a->type) : common(a->type, b->type);
    }
    e->op = op;
    e->kids = {a, b};
    return e;
}

namespace {

// Counts the node and what hangs below it through kids; an index expression inside a Load is not
// counted.
int expr_nodes(const Expr &e)
{
    int n = 1;
    for (const ExprP &x : e.kids)
        n += expr_nodes(*x);
    return n;
}

}  // namespace

// The compiler folds what it can prove about a divisor and refuses a
// division by a constant 0 even in code that never runs, where the evaluator
// cannot see it. So a generated divisor is never 0 by construction: a
// constant other than 0, or a value with one bit forced on (which bit
// follows the value's shape, so that even divisors occur as well).
ExprP nonzero_divisor(ExprP b)
{
    // A constant is only checked, but a computed value gets a bit by OR. A single Load has one
    // node, so 1 << 1 = 2 is forced on; with eight nodes it is bit 0. The bit lies within the low
    // byte, so it survives even when a compound assignment converts the divisor to a one-byte
    // target.
    if (b->kind == Expr::Const)
        return b->value ? b : k(1, b->type);
    return bin(OR, b, k(int64_t(1) << (expr_nodes(*b) % 8), promote(b->type)));
}

ExprP cast(ExprP a, Base t)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Cast;
    e->type = t;
    e->kids = {a};
    return e;
}

// Callers pass a null e for POST_INC and POST_DEC, which take no right operand; Eval::exec and the
// writers handle those operators without looking at e.
StmtP assign(LVal lv, AsgOp op, ExprP e)
{
    auto s = std::make_shared<Stmt>();
    s->kind = Stmt::Assign;
    s->lv = lv;
    s->aop = op;
    s->e = e;
    return s;
}

// Returns the index by which the rest of the Program names the variable. Adding may move the
// vector's storage, so a Var reference taken earlier must not be used after this call. The flags
// left at their defaults describe a plain global; callers change them through the index.
int add_var(Program &p, const std::string &name, Base b, int dim)
{
    Var v;
    v.name = name;
    v.base = b;
    v.dim = dim;
    p.vars.push_back(v);
    return int(p.vars.size()) - 1;
}

// ---- Evaluator --------------------------------------------------------------------

namespace {

// What a data pointer holds: a variable and a cell within it. A var of -1 is the null pointer, the
// state an auto pointer gets on entry to its function.
struct Ptr {
    int var = -1;
    int cell = 0;
};

// Runs a Program on the host with the target's widths and throws Undefined, with the id of the
// node, where C gives no meaning. mem, set, ptrs and fptrs run parallel to p.vars. There is one
// slot per variable and none per activation, which works because Gen lets a function call only
// functions made before it, so no function is entered again while it runs.
class Eval {
public:
    Eval(const Program &p, long budget) : p(p), budget(budget)
    {
        mem.resize(p.vars.size());
        set.resize(p.vars.size());
        ptrs.resize(p.vars.size());
        fptrs.assign(p.vars.size(), -1);
        for (size_t i = 0; i < p.vars.size(); i++) {
            const Var &v = p.vars[i];
            // A global counts as written from the start, since static storage begins at zero; a
            // local has to be stored to before it is read. Initialisers shorter than the variable
            // leave the remaining cells at 0.
            mem[i].assign(size_t(cells(v)), 0);
            set[i].assign(size_t(cells(v)), v.global ? 1 : 0);
            for (size_t j = 0; j < v.init.size() && j < mem[i].size(); j++)
                mem[i][j] = v.init[j];   // the generator keeps them in range
        }
    }

    void run()
    {
        // main is the last function. The interrupt body follows once main is done, as many times
        // as the real program waits for.
        call(int(p.funcs.size()) - 1, {});
        run_interrupts();
    }

    // The value main's body returns (for constant expressions).
    int64_t returned_by_main()
    {
        // Runs the body directly, without the reset of autos and the check for a missing return
        // that call makes. The value comes back as Return left it, not converted to the function's
        // type.
        returning = false;
        block(p.funcs.back().body);
        return retval;
    }

    std::vector<std::vector<int64_t>> mem;

private:
    const Program &p;
    long budget;

    // Only the interrupt function's own globals change, so its runs may be
    // taken in one go after main.
    void run_interrupts()
    {
        for (int i = 0; i < p.isrRuns; i++)
            block(p.isrBody);
    }
    std::vector<std::vector<char>> set;   // cells written since their scope began
    std::vector<Ptr> ptrs;
    std::vector<int> fptrs;   // function pointers: the function, or -1
    // Set by a Return statement and looked at by block, For and Switch to leave the nested lists.
    // call clears it on entry and on exit, so it concerns the innermost running function only.
    bool returning = false;
    int64_t retval = 0;

    // A structure has one cell per member, bit-fields included; struct_bytes packs them into bytes
    // only when the result is collected.
    int cells(const Var &v) const
    {
        if (v.sdef >= 0)
            return int(p.structs[size_t(v.sdef)].fields.size());
        return v.cells();
    }

    // Charged once per statement and once per expression node. Running out is thrown as a plain
    // runtime_error, which generate answers with another program and not with a repair.
    void step()
    {
        if (--budget < 0)
            throw std::runtime_error("irgen: the program runs too long");
    }

    // The cell an lvalue names and the type stored there.
    std::pair<int64_t *, Base> place(const LVal &lv, int *bits)
    {
        *bits = 0;
        // bits comes back as the width of a bit-field and as 0 for everything else. Calling place
        // evaluates the index expression and spends steps, so exec replaces an index that contains
        // a call before it comes here more than once.
        int var = lv.var, cell = 0;
        if (lv.deref) {
            const Ptr &q = ptrs.at(size_t(var));
            // The pointer variable is swapped for the object it points to, so the type below is
            // that of the target.
            if (q.var < 0)
                throw Undefined("null pointer", 0);
            var = q.var;
            cell = q.cell;
        } else if (lv.index) {
            cell = int(value(*lv.index));
            // The index may be any integer value; a negative one is caught here too, before it is
            // used as a size_t.
            if (cell < 0 || cell >= p.vars[size_t(var)].dim)
                throw Undefined("index out of range", lv.index->id);
        } else if (lv.field >= 0) {
            cell = lv.field;
        }
        const Var &v = p.vars[size_t(var)];
        Base b = v.base;
        // Set only after the index has been evaluated, because that evaluation may pass through
        // place itself and move last. read and store must use last before anything else calls
        // place.
        last = &set[size_t(var)][size_t(cell)];
        if (v.sdef >= 0 && !lv.deref) {
            const Field &f = p.structs[size_t(v.sdef)].fields[size_t(cell)];
            b = f.base;
            *bits = f.bits;
        }
        return {&mem[size_t(var)][size_t(cell)], b};
    }

    char *last = nullptr;   // the written-flag of the cell `place` found

    int64_t read(const LVal &lv, Base *type)
    {
        int bits;
        auto found = place(lv, &bits);
        // The id is 0 because a Load is not an operation that can be replaced by its operand.
        if (!*last)
            throw Undefined("read of an uninitialised object", 0);
        *type = found.second;
        return *found.first;
    }

    void store(const LVal &lv, int64_t v)
    {
        int bits;
        auto [cell, b] = place(lv, &bits);
        // A pointer that reaches both tables and data may point into a table at this moment. The
        // flag looked at is that of the object, not of the pointer.
        if (lv.deref && p.vars[size_t(ptrs[size_t(lv.var)].var)].isConst)
            throw Undefined("store into a constant", 0);
        // The value goes to the declared type first and is then cut to the field's width: 300 into
        // a 3-bit UC field becomes 44 and then 44 & 7 = 4.
        v = convert(v, b);
        if (bits)
            v = field_value(v, bits, base_signed(b));
        *cell = v;
        *last = 1;
    }

    // Arithmetic in type t on values already converted to it.
    int64_t arith(Op op, int64_t a, int64_t b, Base t, int id)
    {
        // Below eight bytes a result fits into 64 bits and can be worked out first and checked
        // against the type afterwards. Eight-byte operands have no such headroom and go to
        // arith64.
        if (base_size(t) == 8)
            return arith64(op, a, b, t, id);
        int bits = 8 * base_size(t);
        int64_t r = 0;
        switch (op) {
        case ADD: r = a + b; break;
        case SUB: r = a - b; break;
        case MUL:   // unsigned 32-bit products need the full 64 bits
            r = base_signed(t) ? a * b : int64_t(uint64_t(a) * uint64_t(b));
            break;
        case DIV:
        case MOD:
            if (b == 0)
                throw Undefined("division by zero", id);
            r = op == DIV ? a / b : a % b;
            // The one signed quotient that leaves the type is the minimum divided by -1: -32768 /
            // -1 gives 32768, one above the SI maximum.
            if (op == DIV && base_signed(t) && r > type_max(t))
                throw Undefined("signed overflow in division", id);
            break;
        case AND: r = a & b; break;
        case OR: r = a | b; break;
        case XOR: r = a ^ b; break;
        case SHL:
            // The count is compared with the width of the promoted left operand, so a char is
            // shifted by at most 15. It arrives unconverted, in its own type.
            if (b < 0 || b >= bits)
                throw Undefined("shift count out of range", id);
            if (base_signed(t)) {
                if (a < 0)
                    throw Undefined("left shift of a negative value", id);
                r = a << b;
            } else {
                r = int64_t(uint64_t(a) << b);
            }
            break;
        case SHR:
            if (b < 0 || b >= bits)
                throw Undefined("shift count out of range", id);
            r = a >> b;   // arithmetic for signed values
            break;
        default: throw std::logic_error("irgen: not an arithmetic operator");
        }
        // Catches sums, differences, products and left shifts that leave a signed type: 1 << 15 in
        // SI gives 32768 and is refused. Unsigned results pass and wrap in the conversion below.
        if (base_signed(t) && (r < type_min(t) || r > type_max(t)))
            throw Undefined("signed overflow", id);
        return convert(r, t);
    }

    // Arithmetic at 64 bits, where the host's own types overflow: signed
    // results are checked before they are formed, unsigned ones wrap.
    int64_t arith64(Op op, int64_t a, int64_t b, Base t, int id)
    {
        const uint64_t ua = uint64_t(a), ub = uint64_t(b);
        if ((op == SHL || op == SHR) && (b < 0 || b >= 64))
            throw Undefined("shift count out of range", id);
        if ((op == DIV || op == MOD) && b == 0)
            throw Undefined("division by zero", id);
        // The int64_t values are bit patterns here. Division, remainder and right shift must work
        // on the unsigned copies, as the pattern -1 stands for the largest value and not for a
        // negative one.
        if (!base_signed(t)) {
            switch (op) {
            case ADD: return int64_t(ua + ub);
            case SUB: return int64_t(ua - ub);
            case MUL: return int64_t(ua * ub);
            case DIV: return int64_t(ua / ub);
            case MOD: return int64_t(ua % ub);
            case AND: return int64_t(ua & ub);
            case OR: return int64_t(ua | ub);
            case XOR: return int64_t(ua ^ ub);
            case SHL: return int64_t(ua << b);
            case SHR: return int64_t(ua >> b);
            default: throw std::logic_error("irgen: not an arithmetic operator");
            }
        }
        int64_t r = 0;
        bool over = false;
        switch (op) {
        case ADD: over = __builtin_add_overflow(a, b, &r); break;
        case SUB: over = __builtin_sub_overflow(a, b, &r); break;
        case MUL: over = __builtin_mul_overflow(a, b, &r); break;
        case DIV:
        case MOD:
            // The host's own division would overflow on this pair, so it is refused before the
            // operator is applied, for the quotient and the remainder alike.
            if (a == INT64_MIN && b == -1)
                throw Undefined("signed overflow in division", id);
            r = op == DIV ? a / b : a % b;
            break;
        case AND: r = a & b; break;
        case OR: r = a | b; break;
        case XOR: r = a ^ b; break;
        case SHL:
            if (a < 0)
                throw Undefined("left shift of a negative value", id);
            // Compares before shifting, so the shift cannot overflow: with b = 63 the limit is
            // INT64_MAX >> 63 = 0, and even a = 1 is too large.
            over = a > (INT64_MAX >> b);
            r = over ? 0 : a << b;
            break;
        case SHR: r = a >> b; break;   // arithmetic
        default: throw std::logic_error("irgen: not an arithmetic operator");
        }
        if (over)
            throw Undefined("signed overflow", id);
        return r;
    }

    // Orders the operands as signed numbers. For ULL the caller first flips the top bits so that
    // this order becomes the unsigned one.
    bool compare(Op op, int64_t a, int64_t b)
    {
        switch (op) {
        case LT: return a < b;
        case LE: return a <= b;
        case GT: return a > b;
        case GE: return a >= b;
        case EQ: return a == b;
        default: return a != b;
        }
    }

    // Evaluates a node and returns its value converted to the node's type. Operands are evaluated
    // from left to right; where calls could make the order matter, the generator keeps their
    // effects apart.
    int64_t value(const Expr &e)
    {
        step();
        switch (e.kind) {
        case Expr::Const: return convert(e.value, e.type);
        case Expr::Load: {
            Base b;
            return convert(read(e.lv, &b), e.type);
        }
        case Expr::Cast: return convert(value(*e.kids[0]), e.type);
        case Expr::Unary: {
            int64_t a = convert(value(*e.kids[0]), e.type);
            if (e.op == NEG) {
                // The minimum has no positive counterpart: -(-32768) does not fit SI. The
                // subtraction below is done unsigned so that it wraps for the unsigned types.
                if (base_signed(e.type) && a == type_min(e.type))
                    throw Undefined("signed overflow in negation", e.id);
                return convert(int64_t(0 - uint64_t(a)), e.type);
            }
            return convert(~a, e.type);
        }
        case Expr::Binary: {
            int64_t a = convert(value(*e.kids[0]), e.type);
            int64_t b = value(*e.kids[1]);
            // Both operands of an ordinary operator take the node's type. A shift count keeps its
            // own value, so that 256 is refused and does not turn into a small count.
            if (e.op != SHL && e.op != SHR)
                b = convert(b, e.type);
            return arith(e.op, a, b, e.type, e.id);
        }
        case Expr::Rel: {
            Base t = common(e.kids[0]->type, e.kids[1]->type);
            int64_t a = convert(value(*e.kids[0]), t), b = convert(value(*e.kids[1]), t);
            // Flipping bit 63 maps 0 to INT64_MIN and the largest value, stored as -1, to
            // INT64_MAX, so the signed comparison puts 0 below it as unsigned order demands.
            if (t == ULL)   // kept as bit patterns: ordered as unsigned
                return compare(e.op, int64_t(uint64_t(a) ^ (uint64_t(1) << 63)),
                               int64_t(uint64_t(b) ^ (uint64_t(1) << 63))) ? 1 : 0;
            return compare(e.op, a, b) ? 1 : 0;
        }
        case Expr::Logic:
            if (e.op == NOT)
                return value(*e.kids[0]) == 0 ? 1 : 0;
            // The host's && and || stop early as C does: an undefined operation in a right operand
            // that is not reached is not reported, and its calls have no effect.
            if (e.op == LAND)
                return value(*e.kids[0]) != 0 && value(*e.kids[1]) != 0 ? 1 : 0;
            return value(*e.kids[0]) != 0 || value(*e.kids[1]) != 0 ? 1 : 0;
        case Expr::Cond:
            // Only the chosen branch is evaluated; its value is then converted to the common type
            // of both branches, which the node carries.
            return convert(value(*e.kids[0]) != 0 ? value(*e.kids[1]) : value(*e.kids[2]), e.type);
        case Expr::Call: {
            // The arguments are complete before the callee starts. They are passed by value and
            // converted to the parameter types inside call.
            std::vector<int64_t> args;
            for (const ExprP &a : e.kids)
                args.push_back(value(*a));
            int f = e.func;
            if (e.lv.var >= 0) {
                // The function the pointer holds now is called. e.func only names the expected
                // one, from which the writers take the parameter types.
                f = fptrs[size_t(e.lv.var)];
                if (f < 0)
                    throw Undefined("call through a null pointer", e.id);
            }
            return convert(call(f, args), e.type);
        }
        }
        return 0;
    }

    int64_t call(int f, const std::vector<int64_t> &args)
    {
        const Function &fn = p.funcs[size_t(f)];
        // Autos start each call unwritten and pointers null, so a value left from an earlier call
        // is never seen. Globals and static locals are not in autos and keep their contents.
        for (int v : fn.autos) {
            set[size_t(v)][0] = 0;
            ptrs[size_t(v)] = Ptr();
            fptrs[size_t(v)] = -1;
        }
        // Arguments are stored as if assigned, converted to the parameter's type. args.at throws
        // if a call carries fewer arguments than the function has parameters.
        for (size_t i = 0; i < fn.params.size(); i++) {
            mem[size_t(fn.params[i])][0] = convert(args.at(i), p.vars[size_t(fn.params[i])].base);
            set[size_t(fn.params[i])][0] = 1;
        }
        returning = false;
        retval = 0;
        block(fn.body);
        // returning tells a real Return from running off the end; a function with a result must
        // have met one.
        if (fn.hasRet && !returning)
            throw Undefined("no value returned", 0);
        // Cleared so that the caller's own statement list goes on after the call.
        returning = false;
        return fn.hasRet ? convert(retval, fn.ret) : 0;
    }

    void block(const std::vector<StmtP> &body)
    {
        for (const StmtP &s : body) {
            if (returning)
                return;
            exec(*s);
        }
    }

    // Looks through operands and index expressions for a call. An index without one has no side
    // effects, so evaluating it repeatedly is harmless.
    static bool calls_in(const Expr &e)
    {
        if (e.kind == Expr::Call)
            return true;
        for (const ExprP &x : e.kids)
            if (calls_in(*x))
                return true;
        return e.lv.index && calls_in(*e.lv.index);
    }

    void exec(const Stmt &s)
    {
        step();
        switch (s.kind) {
        case Stmt::Assign: {
            // An element number that calls a function is worked out once,
            // as the code does (the call's effects happen once).
            LVal lv = s.lv;
            if (lv.index && calls_in(*lv.index)) {
                // The number replaces the expression but keeps its id, so an out-of-range index is
                // still reported under the original node.
                ExprP once = k(value(*lv.index), lv.index->type);
                once->id = lv.index->id;
                lv.index = once;
            }
            int bits;
            // Only the type is wanted here. It is the declared base also for a bit-field, and the
            // arithmetic below starts from it.
            Base t = place(lv, &bits).second;
            if (s.aop == ASG) {
                // The right side is evaluated before store looks the target up. A missing
                // expression stores 0.
                store(lv, s.e ? value(*s.e) : 0);
                return;
            }
            Base ignored;
            // A compound assignment needs a target already written to, and its old value is taken
            // before the right side runs.
            int64_t old = read(lv, &ignored);
            if (s.aop == POST_INC || s.aop == POST_DEC) {
                // The step is made in the promoted type: an SC of 127 goes to 128 as an int, with
                // no overflow, and is stored as -128. An SI of 32767 overflows and is reported
                // under the statement's id.
                Base pt = promote(t);
                store(lv, arith(s.aop == POST_INC ? ADD : SUB, convert(old, pt), 1, pt, s.id));
                return;
            }
            // Indexed by AsgOp, so the order must follow that enumeration. Slot 0 belongs to plain
            // assignment, which has returned above, and is only a filler.
            static const Op ops[] = {ADD, ADD, SUB, MUL, DIV, MOD, AND, OR, XOR, SHL, SHR};
            Op op = ops[s.aop];
            int64_t r = value(*s.e);
            Base ct = promote(t);
            // The right side goes to the target's type first and is then promoted, since both
            // writers print it with that conversion. For a UC target, *= 300 multiplies by 44.
            // Shift counts are left alone, as the writers leave them.
            if (op != SHL && op != SHR)
                r = convert(convert(r, t), ct);
            store(lv, arith(op, convert(old, ct), r, ct, s.id));
            return;
        }
        case Stmt::CallStmt: {
            // The call is made whether or not a variable takes its result; an lv.var below 0 means
            // the value is thrown away.
            int64_t r = value(*s.e);
            if (s.lv.var >= 0)
                store(s.lv, r);
            return;
        }
        case Stmt::If:
            block(value(*s.e) != 0 ? s.then : s.els);
            return;
        case Stmt::For: {
            int bits;
            // The counter cell is stepped directly, without the checks of store. The generator
            // keeps counters out of the writable variables and its pointers only reach globals, so
            // the body cannot change it.
            int64_t *counter = place(s.lv, &bits).first;
            *last = 1;
            for (*counter = 0; *counter < s.count; ++*counter) {
                block(s.then);
                if (returning)
                    return;
            }
            return;
        }
        case Stmt::Switch: {
            int64_t sel = value(*s.e);
            size_t from = s.cases.size();
            // Cases are matched by value, wherever they stand in the list. The generator gives a
            // switch distinct values, so at most one matches.
            for (size_t i = 0; i < s.cases.size(); i++)
                if (s.cases[i].value == sel)
                    from = i;
            if (from == s.cases.size()) {
                block(s.els);
                return;
            }
            // Execution enters at the matching case and runs on through the following ones while
            // fallthrough is set.
            for (size_t i = from; i < s.cases.size(); i++) {
                block(s.cases[i].body);
                if (returning || !s.cases[i].fallthrough)
                    return;
            }
            block(s.els);   // the last case falls into the default
            return;
        }
        case Stmt::Return:
            // The value is worked out before returning is set, because a call inside it resets
            // both fields.
            retval = s.e ? value(*s.e) : 0;
            returning = true;
            return;
        case Stmt::Copy:
            // Cells and written flags are copied together. Both variables must be of one structure
            // type, as their vectors are swapped in whole.
            mem[size_t(s.lv.var)] = mem[size_t(s.target.var)];
            set[size_t(s.lv.var)] = set[size_t(s.target.var)];
            return;
        case Stmt::PointAt: {
            if (s.func >= 0) {
                fptrs[size_t(s.lv.var)] = s.func;
                return;
            }
            int var = s.target.var, cell = 0;
            // The place is fixed now, not when the pointer is used. It must already lie inside the
            // array; the generator points with constant indices below dim.
            if (s.target.index)
                cell = int(value(*s.target.index));
            else if (s.target.field >= 0)
                cell = s.target.field;
            ptrs[size_t(s.lv.var)] = {var, cell};
            return;
        }
        }
    }
};

// Bytes of a structure object in the target's layout: members in order, bit-fields
// packed from bit 0 of a byte while they fit, a whole member closing a partial byte.
std::vector<uint8_t> struct_bytes(const StructDef &sd, const std::vector<int64_t> &cells)
{
    // For fields of 3 and 6 bits followed by a two-byte member, the first byte takes the 3 bits,
    // the 6 do not fit in the remaining 5 and open a second byte, and the member follows in bytes
    // three and four. The size counts pass zero cells to learn only the length.
    std::vector<uint8_t> out;
    int bit = 0;
    for (size_t i = 0; i < sd.fields.size(); i++) {
        const Field &f = sd.fields[i];
        if (f.bits) {
            // bit is the next free bit of the last byte, and 0 means that no byte is open.
            if (bit == 0 || bit + f.bits > 8) {
                out.push_back(0);
                bit = 0;
            }
            // A negative signed field is masked to its width first, or its sign bits would
            // overwrite the neighbours: -3 in 3 bits gives 5.
            out.back() = uint8_t(out.back() | ((cells[i] & ((1 << f.bits) - 1)) << bit));
            bit += f.bits;
            if (bit >= 8)
                bit = 0;
            continue;
        }
        bit = 0;
        // The low byte comes first, as for the plain globals in evaluate.
        for (int b = 0; b < base_size(f.base); b++)
            out.push_back(uint8_t(uint64_t(cells[i]) >> (8 * b)));
    }
    return out;
}

}  // namespace

// Runs the program and returns the final bytes of the globals a test can look up. It throws
// Undefined for an undefined operation and runtime_error when maxSteps is used up; generate relies
// on both.
std::vector<Global> evaluate(const Program &p, long maxSteps)
{
    Eval ev(p, maxSteps);
    ev.run();
    std::vector<Global> out;
    for (size_t i = 0; i < p.vars.size(); i++) {
        const Var &v = p.vars[i];
        // Left out are objects whose names are not visible outside or whose content is no result:
        // statics, pointers, const tables and variables belonging to a function.
        if (!v.global || v.isStatic || v.isPointer || v.isConst || v.func >= 0)
            continue;
        Global g;
        g.name = "_" + v.name;
        if (v.sdef >= 0) {
            g.bytes = struct_bytes(p.structs[size_t(v.sdef)], ev.mem[i]);
        } else {
            // A global of two bytes holding 300 gives 2c 01; an array follows cell by cell.
            for (int64_t c : ev.mem[i])
                for (int b = 0; b < base_size(v.base); b++)
                    g.bytes.push_back(uint8_t(uint64_t(c) >> (8 * b)));
        }
        g.size = int(g.bytes.size());
        out.push_back(g);
    }
    float_globals(p, out);
    return out;
}

// One line per global with its name, its size and the bytes in hex, such as _g0 2 2c 01 for a
// two-byte 300.
std::string write_expect(const std::vector<Global> &gs)
{
    std::string out;
    char b[8];
    for (const Global &g : gs) {
        out += g.name + " " + std::to_string(g.size);
        for (uint8_t x : g.bytes) {
            std::snprintf(b, sizeof b, " %02x", x);
            out += b;
        }
        out += "\n";
    }
    return out;
}

// ---- Intermediate code ----------------------------------------------------------

namespace {

// Prints the Program as records of intermediate code. Operators are written in prefix form, so no
// parentheses are needed, and conversions are written out wherever the types differ. label and
// line run on through the whole output, which keeps labels distinct between functions.
class IrWriter {
public:
    explicit IrWriter(const Program &p) : p(p) {}

    std::string run()
    {
        o << "Version 4.0\n\"1 gen.c\n";
        if (p.isrRuns) {
            // The registers are declared as volatile bytes at fixed addresses. The address is
            // printed in decimal, so 0x0B appears as 11.
            const Intcon c = intcon_of(p.device);
            o << "[t ~ __interrupt . k ]\n[t T1 __interrupt ]\n[v _INTCON `Vuc 1 E@" << c.addr << " ]\n";
            if (separate_enable(c))
                o << "[v _" << c.enableReg << " `Vuc 1 E@" << c.enableAddr << " ]\n";
        }
        for (size_t i = 0; i < p.structs.size(); i++) {
            const StructDef &sd = p.structs[i];
            // Structures are numbered from 1 here and in type_of, while sdef counts from 0.
            o << "[s S" << i + 1;
            for (const Field &f : sd.fields) {
                if (f.bits)
                    o << " :" << f.bits;
                o << " `" << base_ir(f.base) << " 1";
            }
            o << " ]\n[n S" << i + 1 << " s" << i + 1;
            for (const Field &f : sd.fields)
                o << " _" << f.name;
            o << " ]\n";
        }
        // Static locals have a func of their own and are declared inside that function instead.
        for (size_t i = 0; i < p.vars.size(); i++)
            if (p.vars[i].global && p.vars[i].func < 0)
                declare(int(i));
        o << float_ir_decls(p);
        for (size_t f = 0; f < p.funcs.size(); f++) {
            // The interrupt function comes just before main, after the other functions.
            if (f + 1 == p.funcs.size() && p.isrRuns)
                interrupt_function();
            // A dropped function is skipped but keeps its place in p.funcs, so the indices of the
            // others stay right.
            if (!p.funcs[f].dropped)
                function(int(f));
        }
        return o.str();
    }

private:
    const Program &p;
    std::ostringstream o;
    int label = 0;
    int line = 1;

    std::string name(int v) const
    {
        // A static object is called F and its index plus 1, which cannot clash with an object of
        // the same source name; its declaration carries the source name at the end.
        const Var &x = p.vars[size_t(v)];
        return x.isStatic ? "F" + std::to_string(v + 1) : "_" + x.name;
    }

    std::string type_of(const Var &v) const
    {
        // The qualifier stands after the star, so it describes the object pointed to: a const
        // pointer variable here is a pointer to const. The sink is volatile by its name alone.
        std::string q = v.isConst ? "D" : (v.name == "sink" || v.isVolatile ? "V" : "");
        if (v.fsig >= 0) {
            const Function &f = p.funcs[size_t(v.fsig)];
            return std::string("*(") + (f.hasRet ? base_ir(f.ret) : "v");
        }
        if (v.sdef >= 0)
            return q + "S" + std::to_string(v.sdef + 1);
        return (v.isPointer ? "*" : "") + q + base_ir(v.base);
    }

    static std::string count_of(const Var &v)
    {
        return v.dim ? "-> " + std::to_string(v.dim) + " `ux" : "1";
    }

    void declare(int i)
    {
        const Var &v = p.vars[size_t(i)];
        std::string storage = v.isStatic ? "S" : (v.global ? "E" : "A");
        o << "[v " << name(i) << " `" << type_of(v) << " " << count_of(v) << " " << storage;
        if (v.isStatic)
            o << " _" << v.name;
        o << " ]\n";
        // An initialiser of zeros only is not written, as static storage starts at zero anyway.
        bool any = false;
        for (int64_t x : v.init)
            any = any || x;
        if (!any)
            return;
        o << "[i " << name(i);
        if (v.dim || v.sdef >= 0) {
            o << " :U 0";
            for (size_t j = 0; j < v.init.size(); j++) {
                // A structure's values take the type of their member, those of an array the
                // element type.
                Base b = v.sdef >= 0 ? p.structs[size_t(v.sdef)].fields[j].base : v.base;
                o << " " << konst(v.init[j], b);
            }
            o << " ..";
        } else {
            o << " " << konst(v.init[0], v.base);
        }
        o << " ]\n";
    }

    static std::string konst(int64_t v, Base b)
    {
        // An SL constant is written as a bare number and the other types as a conversion of one.
        // Eight-byte unsigned values come out as signed decimals, so the largest one appears as -1
        // converted to its type.
        v = convert(v, b);
        if (b == SL)
            return std::to_string(v);
        return "-> " + std::to_string(v) + " `" + base_ir(b);
    }

    std::string lval(const LVal &lv)
    {
        const Var &v = p.vars[size_t(lv.var)];
        if (lv.deref)
            return "*U " + name(lv.var);
        if (lv.index) {
            // An element is reached by adding a byte offset to the array's address, so the index
            // is multiplied by the element size: element 3 of a four-byte array lies at offset 12.
            // For one-byte elements the product is left out.
            std::string idx = val(*lv.index, UI);
            int sz = base_size(v.base);
            std::string off = sz == 1 ? idx : "* " + idx + " -> " + std::to_string(sz) + " `ui";
            return "*U + &U " + name(lv.var) + " " + off;
        }
        if (lv.field >= 0)
            return ". " + name(lv.var) + " " + std::to_string(lv.field);
        return name(lv.var);
    }

    static const char *op_text(Op op)
    {
        // Indexed by Op, so the strings must keep the order of its enumerators.
        static const char *t[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<", "<=", ">", ">=",
                                  "==", "!=", "-U", "~", "!", "&&", "||"};
        return t[op];
    }

    // A truth value.
    std::string cond(const Expr &e)
    {
        // Gives a test and not a number: comparisons and logic operators are written directly, and
        // any other value as a comparison with a zero of its own type. own adds a conversion to
        // int where the result is needed as a value.
        if (e.kind == Expr::Rel) {
            Base t = common(e.kids[0]->type, e.kids[1]->type);
            return std::string(op_text(e.op)) + " " + val(*e.kids[0], t) + " " + val(*e.kids[1], t);
        }
        if (e.kind == Expr::Logic) {
            if (e.op == NOT)
                return "! " + cond(*e.kids[0]);
            return std::string(op_text(e.op)) + " " + cond(*e.kids[0]) + " " + cond(*e.kids[1]);
        }
        return "!= " + val(e, e.type) + " " + konst(0, e.type);
    }

    // The value of e converted to t.
    std::string val(const Expr &e, Base t)
    {
        // A constant is converted here and written directly in the wanted type, with no conversion
        // around it.
        if (e.kind == Expr::Const)
            return konst(e.value, t);
        std::string s = own(e);
        if (t != e.type)
            s = "-> " + s + " `" + base_ir(t);
        return s;
    }

    std::string own(const Expr &e)
    {
        switch (e.kind) {
        case Expr::Const: return konst(e.value, e.type);
        case Expr::Load: {
            std::string s = lval(e.lv);
            // A Load may carry another type than the object it reads. The evaluator converts in
            // that case, so the conversion is written out.
            int bits;
            Base stored = stored_type(e.lv, &bits);
            if (stored != e.type)
                s = "-> " + s + " `" + base_ir(e.type);
            return s;
        }
        case Expr::Cast: return val(*e.kids[0], e.type);
        case Expr::Unary: return std::string(op_text(e.op)) + " " + val(*e.kids[0], e.type);
        case Expr::Binary: {
            // Ordinary operands take the type of the node, but a shift count only its own
            // promotion, as in Eval::arith.
            Base rt = (e.op == SHL || e.op == SHR) ? promote(e.kids[1]->type) : e.type;
            return std::string(op_text(e.op)) + " " + val(*e.kids[0], e.type) + " " + val(*e.kids[1], rt);
        }
        case Expr::Rel:
        case Expr::Logic: return "-> " + cond(e) + " `i";
        case Expr::Cond:
            return "? " + cond(*e.kids[0]) + " : " + val(*e.kids[1], e.type) + " " + val(*e.kids[2], e.type);
        case Expr::Call: {
            const Function &fn = p.funcs[size_t(e.func)];
            std::string args = "..";
            // Arguments are joined from the left: one stands alone, two become a comma followed by
            // both, and a third wraps that pair in another comma. Two dots stand for an empty
            // list. Values take the parameter's type, as in Eval::call.
            for (size_t i = 0; i < e.kids.size(); i++) {
                std::string a = val(*e.kids[i], p.vars[size_t(fn.params[i])].base);
                args = i == 0 ? a : ", " + args + " " + a;
            }
            if (e.lv.var >= 0)
                return "( *U " + name(e.lv.var) + " " + args;
            return "( _" + fn.name + " " + args;
        }
        }
        return "";
    }

    // The static counterpart of Eval::place: the type and field width of a place without
    // evaluating its index. For a dereference the pointer's own base is the type of its target.
    Base stored_type(const LVal &lv, int *bits) const
    {
        *bits = 0;
        const Var &v = p.vars[size_t(lv.var)];
        if (v.sdef >= 0 && lv.field >= 0) {
            const Field &f = p.structs[size_t(v.sdef)].fields[size_t(lv.field)];
            *bits = f.bits;
            return f.base;
        }
        return v.base;
    }

    void stmt_line(const std::string &text)
    {
        // A statement gets a source line number of its own, which separates the statements in the
        // output.
        o << "\"" << ++line << "\n[e " << text << " ]\n";
    }

    // ret is the index of the function being written, from which Return takes the result type. The
    // interrupt body passes -1, so it must not contain a Return.
    void block(const std::vector<StmtP> &body, int ret)
    {
        for (const StmtP &s : body)
            statement(*s, ret);
    }

    void statement(const Stmt &s, int ret)
    {
        // Indexed by AsgOp, with the two step operators at the end.
        static const char *asg[] = {"=", "=+", "=-", "=*", "=/", "=%", "=&", "=|", "=^", "=<<", "=>>", "++", "--"};
        switch (s.kind) {
        case Stmt::Assign: {
            int bits;
            Base t = stored_type(s.lv, &bits);
            std::string rhs;
            // The step operators are written with an explicit 1 of the target's type. A shift
            // count keeps its own promoted type, and other right sides are converted to the
            // target, as exec does.
            if (s.aop == POST_INC || s.aop == POST_DEC)
                rhs = konst(1, t);
            else if (s.aop == ASG_SHL || s.aop == ASG_SHR)
                rhs = val(*s.e, promote(s.e->type));
            else
                rhs = val(*s.e, t);
            stmt_line(std::string(asg[s.aop]) + " " + stored(s.lv) + " " + rhs);
            return;
        }
        case Stmt::CallStmt: {
            if (s.lv.var < 0) {
                stmt_line(own(*s.e));
            } else {
                int bits;
                stmt_line("= " + lval(s.lv) + " " + val(*s.e, stored_type(s.lv, &bits)));
            }
            return;
        }
        case Stmt::If: {
            // Both labels are taken even if there is no else part; the second then stays unused.
            // With an else part the first branch jumps over it to lend.
            int lelse = ++label, lend = ++label;
            stmt_line("$ ! " + cond(*s.e) + " " + std::to_string(lelse));
            block(s.then, ret);
            if (!s.els.empty())
                stmt_line("$U " + std::to_string(lend));
            stmt_line(":U " + std::to_string(lelse));
            if (!s.els.empty()) {
                block(s.els, ret);
                stmt_line(":U " + std::to_string(lend));
            }
            return;
        }
        case Stmt::For: {
            // The test is written only at the bottom, so the body runs at least once. That equals
            // the loop in Eval and in the C text only while count is 1 or more; the generator
            // picks 1 to 4.
            int lbody = ++label;
            std::string c = lval(s.lv);
            stmt_line("= " + c + " " + konst(0, UC));
            stmt_line(":U " + std::to_string(lbody));
            block(s.then, ret);
            stmt_line("++ " + c + " " + konst(1, UC));
            stmt_line("$ < " + c + " " + konst(s.count, UC) + " " + std::to_string(lbody));
            return;
        }
        case Stmt::Switch: {
            std::vector<int> labels;
            for (size_t i = 0; i < s.cases.size(); i++)
                labels.push_back(++label);
            int ldef = ++label, lend = ++label;
            // The chain is built from the last case backwards so that it reads in case order.
            // Values 3 and 4 with labels 5 and 6 and default label 7 give: , $ 3 5 , $ 4 6 7.
            std::string chain = std::to_string(ldef);
            for (size_t i = s.cases.size(); i-- > 0;)
                chain = ", $ " + std::to_string(s.cases[i].value) + " " + std::to_string(labels[i]) + " " + chain;
            stmt_line("[\\ " + val(*s.e, s.e->type) + " " + chain);
            for (size_t i = 0; i < s.cases.size(); i++) {
                stmt_line(":U " + std::to_string(labels[i]));
                block(s.cases[i].body, ret);
                // Without this jump control runs into the label below, which is the next case or,
                // after the last one, the default.
                if (!s.cases[i].fallthrough)
                    stmt_line("$U " + std::to_string(lend));
            }
            stmt_line(":U " + std::to_string(ldef));
            block(s.els, ret);
            stmt_line(":U " + std::to_string(lend));
            return;
        }
        case Stmt::Return: {
            const Function &fn = p.funcs[size_t(ret)];
            // The result is recorded first, then control jumps to the one exit label at the end of
            // the function.
            if (s.e)
                stmt_line(") " + val(*s.e, fn.ret));
            stmt_line("$U " + std::to_string(retLabel));
            return;
        }
        case Stmt::Copy:
            stmt_line("= " + name(s.lv.var) + " " + name(s.target.var));
            return;
        case Stmt::PointAt:
            // A function's address, an address whose const must be cast away because the pointer
            // is not to const, and the plain address of a place are the three forms.
            if (s.func >= 0)
                stmt_line("= " + name(s.lv.var) + " &U _" + p.funcs[size_t(s.func)].name);
            else if (p.vars[size_t(s.target.var)].isConst && !p.vars[size_t(s.lv.var)].isConst)
                stmt_line("= " + name(s.lv.var) + " -> &U " + lval(s.target) + " `*" +
                          base_ir(p.vars[size_t(s.lv.var)].base));
            else
                stmt_line("= " + name(s.lv.var) + " &U " + lval(s.target));
            return;
        }
    }

    // A place stored to: through a pointer to const, with the const cast away.
    std::string stored(const LVal &lv)
    {
        const Var &v = p.vars[size_t(lv.var)];
        if (lv.deref && v.isConst)
            return "*U -> " + name(lv.var) + " `*" + base_ir(v.base);
        return lval(lv);
    }

    int retLabel = 0;

    void function(int f)
    {
        const Function &fn = p.funcs[size_t(f)];
        o << "[v _" << fn.name << " `(" << (fn.hasRet ? base_ir(fn.ret) : "v") << " 1 E" << fn.params.size();
        for (int v : fn.params)
            o << "`" << base_ir(p.vars[size_t(v)].base);
        o << " ]\n\"" << ++line << "\n{\n";
        for (size_t i = 0; i < fn.params.size(); i++) {
            const Var &v = p.vars[size_t(fn.params[i])];
            o << "[v _" << v.name << " `" << base_ir(v.base) << " 1 P" << i << " ]\n";
        }
        for (int v : fn.autos)
            declare(v);
        // Found by scanning the variables, as static locals are not listed in autos; func tells
        // which function they belong to.
        for (size_t i = 0; i < p.vars.size(); i++)
            if (p.vars[i].isStatic && p.vars[i].func == f)
                declare(int(i));
        const bool is_main = size_t(f) + 1 == p.funcs.size();
        // Interrupts are turned on before the first statement of main, so a run may fall anywhere
        // within its body.
        if (is_main && p.isrRuns)
            for (const auto &[reg, v] : intcon_enable(p.device))
                stmt_line("= _" + reg + " -> " + std::to_string(v) + " `uc");
        // Taken before the body is written, because Return statements inside it jump to this
        // label.
        retLabel = ++label;
        block(fn.body, f);
        // main returns only at its end
        if (f + 1 == int(p.funcs.size()))
            o << float_ir_stmts(p, label, line);
        stmt_line(":U " + std::to_string(retLabel));
        if (is_main && p.isrRuns) {
            // main spins until the runs have been counted, since the expected values assume
            // exactly isrRuns of them. The counter is volatile, so it is read again each time
            // round.
            const int wait = ++label;
            stmt_line(":U " + std::to_string(wait));
            stmt_line("$ != " + name(p.isrTicks) + " " + konst(p.isrRuns, UC) + " " + std::to_string(wait));
        }
        o << "}\n";
    }

    // Clears its request first; after its last run it turns its own
    // interrupt off.
    void interrupt_function()
    {
        o << "[v _isr `(v ~T1 1 E0 ]\n\"" << ++line << "\n{\n";
        // The request bit alone is cleared: with INTF, ~0x02 leaves the mask 253.
        stmt_line("=& _INTCON -> " + std::to_string(uint8_t(~intcon_of(p.device).flag)) + " `uc");
        retLabel = ++label;
        block(p.isrBody, -1);
        o << float_ir_stmts(p, label, line, true);
        // This follows the body because the body itself counts the run. On the last run the
        // source's enable bit is cleared, with mask 239 on 16x100, so the count cannot pass
        // isrRuns and main's wait ends.
        const int skip = ++label;
        stmt_line("$ != " + name(p.isrTicks) + " " + konst(p.isrRuns, UC) + " " + std::to_string(skip));
        stmt_line("=& _" + std::string(intcon_of(p.device).enableReg) + " -> " +
                  std::to_string(uint8_t(~intcon_of(p.device).source)) + " `uc");
        stmt_line(":U " + std::to_string(skip));
        stmt_line(":U " + std::to_string(retLabel));
        o << "}\n";
    }
};

}  // namespace

std::string write_ir(const Program &p) { return IrWriter(p).run(); }

// ---- C source -----------------------------------------------------------------------

namespace {

// Prints the same Program as C, in the same order as IrWriter. Operators are wrapped in
// parentheses throughout, so the text does not depend on precedence, and casts appear where the
// evaluator converts by a rule that C would not apply by itself.
class CWriter {
public:
    explicit CWriter(const Program &p) : p(p) {}

    std::string run()
    {
        o << "/* generated for " << p.device << " */\n";
        if (p.isrRuns)
            o << "/* run with zimrun --irq-every " << p.irqPeriod << ":" << intcon_of(p.device).flagName << " */\n";
        for (size_t i = 0; i < p.structs.size(); i++) {
            o << "struct s" << i + 1 << " {";
            for (const Field &f : p.structs[i].fields) {
                o << " " << base_c(f.base) << " " << f.name;
                if (f.bits)
                    o << " : " << f.bits;
                o << ";";
            }
            o << " };\n";
        }
        for (size_t i = 0; i < p.vars.size(); i++)
            if (p.vars[i].global && p.vars[i].func < 0)
                declare(p.vars[i], "");
        o << float_c_decls(p);
        for (const Function &fn : p.funcs) {
            // main is recognised by its address as the last element; the interrupt function goes
            // out just before it.
            if (&fn == &p.funcs.back() && p.isrRuns)
                interrupt_function();
            if (fn.dropped)
                continue;
            o << "\n" << (fn.hasRet ? base_c(fn.ret) : "void") << " " << fn.name << "(";
            for (size_t i = 0; i < fn.params.size(); i++) {
                const Var &v = p.vars[size_t(fn.params[i])];
                o << (i ? ", " : "") << base_c(v.base) << " " << v.name;
            }
            o << (fn.params.empty() ? "void" : "") << ")\n{\n";
            // The position within p.funcs, needed to find the static locals that belong to this
            // function.
            int f = int(&fn - p.funcs.data());
            for (size_t i = 0; i < p.vars.size(); i++)
                if (p.vars[i].func == f && p.vars[i].isStatic)
                    declare(p.vars[i], "    ");
            for (int v : fn.autos)
                declare(p.vars[size_t(v)], "    ");
            const bool is_main = &fn == &p.funcs.back() && p.isrRuns;
            if (is_main)
                for (const auto &[reg, v] : intcon_enable(p.device))
                    line(1, reg + " = " + std::to_string(v) + ";");
            block(fn.body, 1);
            if (&fn == &p.funcs.back())
                o << float_c_stmts(p);
            // The same wait as in the intermediate code, placed after the last statement of main.
            if (is_main)
                line(1, "while (" + p.vars[size_t(p.isrTicks)].name + " != " + std::to_string(p.isrRuns) + ");");
            o << "}\n";
        }
        return o.str();
    }

private:
    const Program &p;
    std::ostringstream o;

    void interrupt_function()
    {
        o << "\nvoid __interrupt isr(void)\n{\n";
        line(1, "INTCON &= " + std::to_string(uint8_t(~intcon_of(p.device).flag)) + ";");
        block(p.isrBody, 1);
        o << float_c_stmts(p, true);
        // The test is the opposite of the one in IrWriter, which jumps over the store; in both,
        // the source is turned off on the run that reaches isrRuns.
        line(1, "if (" + p.vars[size_t(p.isrTicks)].name + " == " + std::to_string(p.isrRuns) + ")");
        line(2, std::string(intcon_of(p.device).enableReg) + " &= " +
                    std::to_string(uint8_t(~intcon_of(p.device).source)) + ";");
        o << "}\n";
    }

    void declare(const Var &v, const std::string &ind)
    {
        o << ind << (v.isStatic ? "static " : "") << (v.isConst ? "const " : "")
          << (v.name == "sink" || v.isVolatile ? "volatile " : "");
        // A function pointer is spelled out with the result and parameter types of the function it
        // was made for.
        if (v.fsig >= 0) {
            const Function &f = p.funcs[size_t(v.fsig)];
            o << (f.hasRet ? base_c(f.ret) : "void") << " (*" << v.name << ")(";
            for (size_t i = 0; i < f.params.size(); i++)
                o << (i ? ", " : "") << base_c(p.vars[size_t(f.params[i])].base);
            o << (f.params.empty() ? "void" : "") << ");\n";
            return;
        }
        if (v.sdef >= 0)
            o << "struct s" << v.sdef + 1;
        else
            o << base_c(v.base);
        o << " " << (v.isPointer ? "*" : "") << v.name;
        if (v.dim)
            o << "[" << v.dim << "]";
        // As in the intermediate code, zeros only are not written out.
        bool any = false;
        for (int64_t x : v.init)
            any = any || x;
        if (any) {
            o << " = ";
            if (v.dim || v.sdef >= 0) {
                o << "{";
                for (size_t j = 0; j < v.init.size(); j++)
                    o << (j ? ", " : "") << v.init[j];
                o << "}";
            } else {
                o << v.init[0];
            }
        }
        o << ";\n";
    }

    std::string lval(const LVal &lv)
    {
        const Var &v = p.vars[size_t(lv.var)];
        if (lv.deref)
            return "*" + v.name;
        if (lv.index)
            return v.name + "[" + expr(*lv.index) + "]";
        if (lv.field >= 0)
            return v.name + "." + p.structs[size_t(v.sdef)].fields[size_t(lv.field)].name;
        return v.name;
    }

    static std::string lit(int64_t v, Base t)
    {
        // The suffixes make the literal wide enough before the cast: 70000 as UL becomes (unsigned
        // long)70000uL. A ULL held as -1 prints as (-1uLL), which unsigned negation turns back
        // into the largest value.
        std::string s = std::to_string(v);
        if (!base_signed(t))
            s += "u";
        if (base_size(t) >= 3)
            s += base_size(t) == 8 ? "LL" : "L";
        // The parentheses also keep a minus sign in front of the literal from joining with its own
        // into a decrement.
        if (v < 0)
            s = "(" + s + ")";
        return "(" + std::string(base_c(t)) + ")" + s;
    }

    std::string expr(const Expr &e)
    {
        // The same order as op_text in IrWriter; both must follow Op.
        static const char *t[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "<", "<=", ">", ">=",
                                  "==", "!=", "-", "~", "!", "&&", "||"};
        switch (e.kind) {
        case Expr::Const: return lit(e.value, e.type);
        case Expr::Load: return lval(e.lv);
        case Expr::Cast: return "(" + std::string(base_c(e.type)) + ")" + expr(*e.kids[0]);
        case Expr::Unary: return std::string("(") + t[e.op] + expr(*e.kids[0]) + ")";
        case Expr::Binary:
        case Expr::Rel:
            return "(" + expr(*e.kids[0]) + " " + t[e.op] + " " + expr(*e.kids[1]) + ")";
        case Expr::Logic:
            if (e.op == NOT)
                return "(!" + expr(*e.kids[0]) + ")";
            return "(" + expr(*e.kids[0]) + " " + t[e.op] + " " + expr(*e.kids[1]) + ")";
        case Expr::Cond:
            return "(" + expr(*e.kids[0]) + " ? " + expr(*e.kids[1]) + " : " + expr(*e.kids[2]) + ")";
        case Expr::Call: {
            std::string s = (e.lv.var >= 0 ? "(*" + p.vars[size_t(e.lv.var)].name + ")" : p.funcs[size_t(e.func)].name) + "(";
            for (size_t i = 0; i < e.kids.size(); i++)
                s += (i ? ", " : "") + expr(*e.kids[i]);
            return s + ")";
        }
        }
        return "";
    }

    void line(int ind, const std::string &s) { o << std::string(size_t(4 * ind), ' ') << s << "\n"; }

    void block(const std::vector<StmtP> &body, int ind)
    {
        for (const StmtP &s : body)
            statement(*s, ind);
    }

    void statement(const Stmt &s, int ind)
    {
        static const char *asg[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        switch (s.kind) {
        case Stmt::Assign:
            // The step operators have no expression, so they are taken before the branches that
            // read s.e.
            if (s.aop == POST_INC || s.aop == POST_DEC) {
                line(ind, stored(s.lv) + (s.aop == POST_INC ? "++;" : "--;"));
            } else if (s.aop == ASG || s.aop == ASG_SHL || s.aop == ASG_SHR) {
                line(ind, stored(s.lv) + " " + asg[s.aop] + " " + expr(*s.e) + ";");
            } else {
                int bits = 0;
                const Var &v = p.vars[size_t(s.lv.var)];
                // The cast to the target's type matches the conversion in Eval::exec. Without it a
                // UC target with *= 300 would multiply by 300 in the C text and by 44 in the
                // evaluator.
                Base b = v.sdef >= 0 && s.lv.field >= 0 ? p.structs[size_t(v.sdef)].fields[size_t(s.lv.field)].base
                                                          : v.base;
                (void)bits;
                line(ind, stored(s.lv) + " " + asg[s.aop] + " (" + base_c(b) + ")" + expr(*s.e) + ";");
            }
            return;
        case Stmt::CallStmt:
            line(ind, (s.lv.var >= 0 ? lval(s.lv) + " = " : "") + expr(*s.e) + ";");
            return;
        case Stmt::If:
            line(ind, "if (" + expr(*s.e) + ") {");
            block(s.then, ind + 1);
            if (!s.els.empty()) {
                line(ind, "} else {");
                block(s.els, ind + 1);
            }
            line(ind, "}");
            return;
        case Stmt::For: {
            std::string c = lval(s.lv);
            line(ind, "for (" + c + " = 0; " + c + " < " + std::to_string(s.count) + "; " + c + "++) {");
            block(s.then, ind + 1);
            line(ind, "}");
            return;
        }
        case Stmt::Switch:
            line(ind, "switch (" + expr(*s.e) + ") {");
            for (const Case &c : s.cases) {
                line(ind, "case " + std::to_string(c.value) + ":");
                block(c.body, ind + 1);
                if (!c.fallthrough)
                    line(ind + 1, "break;");
            }
            line(ind, "default:");
            block(s.els, ind + 1);
            // C wants a statement after a label, so an empty default gets a lone semicolon.
            if (s.els.empty())
                line(ind + 1, ";");
            line(ind, "}");
            return;
        case Stmt::Return:
            line(ind, s.e ? "return " + expr(*s.e) + ";" : "return;");
            return;
        case Stmt::Copy:
            line(ind, p.vars[size_t(s.lv.var)].name + " = " + p.vars[size_t(s.target.var)].name + ";");
            return;
        case Stmt::PointAt:
            // The same three forms as in IrWriter. A pointer that is not to const gets an explicit
            // cast when it is aimed at a const table.
            if (s.func >= 0)
                line(ind, p.vars[size_t(s.lv.var)].name + " = " + p.funcs[size_t(s.func)].name + ";");
            else if (p.vars[size_t(s.target.var)].isConst && !p.vars[size_t(s.lv.var)].isConst)
                line(ind, p.vars[size_t(s.lv.var)].name + " = (" + base_c(p.vars[size_t(s.lv.var)].base) + " *)&" +
                              lval(s.target) + ";");
            else
                line(ind, p.vars[size_t(s.lv.var)].name + " = &" + lval(s.target) + ";");
            return;
        }
    }

    std::string stored(const LVal &lv)
    {
        const Var &v = p.vars[size_t(lv.var)];
        if (lv.deref && v.isConst)
            return "*(" + std::string(base_c(v.base)) + " *)" + v.name;
        return lval(lv);
    }
};

}  // namespace

std::string write_c(const Program &p) { return CWriter(p).run(); }

// ---- Generator ---------------------------------------------------------------------

namespace {

// Builds one random program: globals first, then the functions with main last. A function's
// expressions draw on the variables listed in readable and writable, which function fills anew.
// The result may still contain undefined operations or exceed a budget; generate deals with both.
class Gen {
public:
    Gen(uint64_t seed, const std::string &device)
        : rng(seed), wrng(seed ^ 0x9E3779B97F4A7C15ull), crng(seed ^ 0xC2B2AE3D27D4EB4Full),
          mrng(seed ^ 0x165667B19E3779F9ull), prof(profile_for(device))
    {
        p.device = device;
    }

    // tame_wide runs over the finished bodies and draws from wrng only, so it does not shift what
    // rng gives to globals and functions.
    Program run()
    {
        globals();
        int nf = pick(0, prof.funcs);
        for (int f = 0; f < nf; f++)
            function(false);
        function(true);
        for (Function &f : p.funcs)
            tame_wide(f.body);
        return p;
    }

private:
    std::mt19937_64 rng;
    // The wide forms (long long, signed bit-fields, structure copies) draw
    // from their own stream, so that a program without them is the one the
    // seed gave before they existed.
    std::mt19937_64 wrng;
    // Statements with calls inside their expressions likewise: the rest of
    // the program is the one the seed gave without them.
    std::mt19937_64 crng;
    // Pointers that reach const tables as well as data likewise.
    std::mt19937_64 mrng;
    Profile prof;
    Program p;
    // Bytes of globals so far, counted roughly: a structure is entered as 8 whatever its members
    // are.
    int ram = 0;
    // Starts at 1, because an id of 0 means that a node has no number yet.
    int nextId = 1;
    std::vector<int> depth;   // per function: calls below it
    // Scope of the function being generated.
    int cur = -1;
    std::vector<int> readable, writable;
    std::vector<int> counters;   // loop counters in use
    std::vector<int> inPlace;    // eight-byte globals used in place only
    int pointer = -1;            // pointer auto, once it points somewhere
    int cpointer = -1;           // pointer to a const table element
    int fpointer = -1;           // function pointer auto
    // A pointer auto reaching const tables and data, the places it is given
    // (at the top level of the body only, so that where it points is known
    // all along) and whether it points into data now (only then is it
    // stored through).
    int mixed = -1;
    std::vector<LVal> mixedTargets;
    bool mixedData = false;
    // Depth of nested If, For and Switch statements; stmt stops opening new ones at 2.
    int nest = 0;
    // Calls placed in the current function; callee offers none once there are three.
    int callsHere = 0;
    // The globals each finished function reads and writes, itself or through
    // the functions it calls; the globals a pointer auto points to.
    struct Effects {
        std::set<int> reads, writes;
    };
    std::vector<Effects> effects;
    std::map<int, int> pointsTo;
    std::map<int, std::vector<int>> mixedTo;   // the data globals a mixed pointer reaches
    // While a statement with calls in its expression is made: the globals
    // its calls write (nothing else in it touches them, so the order of its
    // evaluation cannot change its value) and the calls still to place.
    std::set<int> banned;
    std::vector<std::pair<int, bool>> pending;   // function, called through the function pointer

    // Both ends are included, and one number is drawn per call, so hi must not be below lo. The
    // variants below do the same on their own streams.
    int pick(int lo, int hi) { return lo + int(rng() % uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    int wpick(int lo, int hi) { return lo + int(wrng() % uint64_t(hi - lo + 1)); }
    bool wchance(int percent) { return wpick(1, 100) <= percent; }
    int mpick(int lo, int hi) { return lo + int(mrng() % uint64_t(hi - lo + 1)); }
    bool mchance(int percent) { return mpick(1, 100) <= percent; }

    Base any_base()
    {
        if (!prof.wide)
            return Base(pick(0, 5));
        // Chars and ints stand in the list twice, so they come up with 2 chances in 14 against 1
        // for the others. The eight-byte types are not here; wide_globals adds those.
        static const Base w[] = {SC, UC, SS, US, SI, UI, SM, UM, SL, UL, UC, SI, UI, SC};
        return w[pick(0, 13)];
    }

    int64_t any_value(Base b) { return convert(raw_value(b), b); }

    int64_t raw_value(Base b)
    {
        // Leans towards the edges of a type: zero, its limits and small negative numbers get four
        // draws in six. any_value then wraps the result into the type, so -3 as UC becomes 253.
        switch (pick(0, 5)) {
        case 0: return 0;
        case 1: return pick(1, 9);
        case 2: return type_max(b);
        case 3: return type_min(b);
        case 4: return -pick(1, 5);
        default: return int64_t(rng());
        }
    }

    // The name carries the index the variable will get, so it is unique as long as add_var follows
    // at once: the third variable with stem g is g2.
    std::string fresh(const char *stem) { return stem + std::to_string(p.vars.size()); }

    void globals()
    {
        int nscalar = pick(2, std::max(2, prof.ramBytes / 6));
        // The budget is tested before a global is added, so the last one may go a few bytes past
        // it.
        for (int i = 0; i < nscalar && ram < prof.ramBytes; i++) {
            Base b = any_base();
            int v = add_var(p, fresh("g"), b);
            if (chance(40))
                p.vars[size_t(v)].init = {any_value(b)};
            if (chance(15)) {
                p.vars[size_t(v)].isStatic = true;
            }
            ram += base_size(b);
        }
        if (prof.ramBytes >= 20 && chance(70)) {
            Base b = prof.wide && chance(30) ? any_base() : Base(pick(0, 5));
            // Sizes are powers of two, because place keeps a computed index in range by masking it
            // with dim - 1.
            int dim = chance(50) ? 4 : 2;
            if (ram + dim * base_size(b) <= prof.ramBytes) {
                int v = add_var(p, fresh("a"), b, dim);
                if (chance(50))
                    for (int j = 0; j < dim; j++)
                        p.vars[size_t(v)].init.push_back(any_value(b));
                ram += dim * base_size(b);
            }
        }
        if (prof.ramBytes >= 20 && chance(60)) {
            StructDef sd;
            int n = pick(2, 4);
            for (int j = 0; j < n; j++) {
                Field f;
                f.name = "m" + std::to_string(j);
                if (chance(40)) {
                    // A width of 1 to 7 always fits a one-byte base, which is what bit-fields get
                    // here.
                    f.bits = pick(1, 7);
                    f.base = wchance(40) ? SC : UC;
                } else {
                    f.base = Base(pick(0, prof.wide ? 9 : 5));
                }
                sd.fields.push_back(f);
            }
            p.structs.push_back(sd);
            int v = add_var(p, fresh("s"), UC);
            p.vars[size_t(v)].sdef = int(p.structs.size()) - 1;
            if (chance(50))
                for (const Field &f : sd.fields)
                    p.vars[size_t(v)].init.push_back(
                        f.bits ? field_value(pick(0, (1 << f.bits) - 1), f.bits, base_signed(f.base)) : any_value(f.base));
            ram += 8;
            // Called after the first structure is complete, since the twin reads its member list.
            struct_twin(v);
        }
        if (chance(50)) {
            Base b = Base(pick(0, prof.wide ? 9 : 5));
            int v = add_var(p, fresh("t"), b, 4);
            p.vars[size_t(v)].isConst = true;
            // Setting the low bit makes the elements odd, so none of them is 0.
            for (int j = 0; j < 4; j++)
                p.vars[size_t(v)].init.push_back(any_value(b) | 1);
        }
        wide_globals();
        // Added last. The name matters, as both writers make the object called sink volatile.
        // Profiles without the wide types get a UI instead of a UL.
        p.sink = add_var(p, "sink", UL);
        if (!prof.wide)
            p.vars[size_t(p.sink)].base = UI;
    }

    int local(const std::string &stem, Base b)
    {
        // A local keeps its slot in p.vars for good; global = false and func mark whose it is,
        // which FrameCount uses to size the frame.
        int v = add_var(p, fresh(stem.c_str()), b);
        p.vars[size_t(v)].global = false;
        p.vars[size_t(v)].func = cur;
        return v;
    }

    void function(bool isMain)
    {
        Function fn;
        // The index the function will have once it is pushed below. Locals made in the meantime
        // already carry it.
        cur = int(p.funcs.size());
        fn.name = isMain ? "main" : "f" + std::to_string(cur);
        readable.clear();
        writable.clear();
        counters.clear();
        pointer = -1;
        cpointer = -1;
        fpointer = -1;
        mixed = -1;
        mixedTargets.clear();
        nest = 0;
        callsHere = 0;
        inPlace.clear();
        // Collects what the function can name: the file-level globals, with const tables and the
        // sink readable but not writable. Objects marked inPlace go to a list of their own and are
        // left out of ordinary expressions.
        for (size_t i = 0; i < p.vars.size(); i++) {
            const Var &v = p.vars[i];
            if (v.inPlace) {
                inPlace.push_back(int(i));
                continue;
            }
            if (v.global && v.func < 0) {
                readable.push_back(int(i));
                if (!v.isConst && int(i) != p.sink)
                    writable.push_back(int(i));
            }
        }
        if (!isMain) {
            fn.hasRet = chance(70);
            fn.ret = any_base();
            int np = pick(0, prof.ramBytes < 20 ? 1 : 3);   // the smallest devices have 24 bytes of RAM
            for (int i = 0; i < np; i++) {
                int v = local("p", any_base());
                fn.params.push_back(v);
                readable.push_back(v);
                writable.push_back(v);
            }
        }
        // Pushed before the body exists so that the code below can reach the autos and hasRet
        // through p.funcs. The local fn is stale from here on.
        p.funcs.push_back(fn);
        depth.push_back(0);
        std::vector<StmtP> body;
        int na = pick(0, prof.ramBytes < 20 ? 1 : 2);
        for (int i = 0; i < na; i++) {
            int v = local("v", any_base());
            p.funcs[size_t(cur)].autos.push_back(v);
            // The initial value is made before the variable enters readable, so it cannot read
            // itself.
            body.push_back(assign(lv_of(v), ASG, expr(2)));
            readable.push_back(v);
            writable.push_back(v);
        }
        if (!isMain && chance(30)) {
            int v = add_var(p, fresh("st"), any_base());
            p.vars[size_t(v)].isStatic = true;
            p.vars[size_t(v)].func = cur;
            if (chance(50))
                p.vars[size_t(v)].init = {any_value(p.vars[size_t(v)].base)};
            readable.push_back(v);
            writable.push_back(v);
        }
        if (chance(25)) {
            // a pointer to one of the scalar globals of its type
            std::vector<int> targets;
            for (int v : writable)
                if (p.vars[size_t(v)].global && p.vars[size_t(v)].sdef < 0 && !p.vars[size_t(v)].dim)
                    targets.push_back(v);
            // The pointer has one target for the whole function, recorded in pointsTo so that
            // effects_of and place know what a dereference touches.
            if (!targets.empty()) {
                int t = targets[size_t(pick(0, int(targets.size()) - 1))];
                int v = local("q", p.vars[size_t(t)].base);
                p.vars[size_t(v)].isPointer = true;
                p.funcs[size_t(cur)].autos.push_back(v);
                auto s = std::make_shared<Stmt>();
                s->kind = Stmt::PointAt;
                s->lv.var = v;
                s->target = lv_of(t);
                body.push_back(s);
                pointer = v;
                pointsTo[v] = t;
            }
        }
        std::vector<int> tables;
        for (int v : readable)
            if (p.vars[size_t(v)].isConst)
                tables.push_back(v);
        if (!tables.empty() && chance(30)) {
            // a pointer into a const table, only read through
            int t = tables[size_t(pick(0, int(tables.size()) - 1))];
            int v = local("c", p.vars[size_t(t)].base);
            p.vars[size_t(v)].isPointer = true;
            p.vars[size_t(v)].isConst = true;
            p.funcs[size_t(cur)].autos.push_back(v);
            auto s = std::make_shared<Stmt>();
            s->kind = Stmt::PointAt;
            s->lv.var = v;
            s->target = lv_of(t);
            // A constant index within the table. The pointer is not set again, so reads through it
            // are in range.
            s->target.index = k(pick(0, p.vars[size_t(t)].dim - 1), UC);
            body.push_back(s);
            cpointer = v;
        }
        if (chance(30)) {
            int f = callee();
            if (f >= 0) {
                int v = local("fp", UC);
                p.vars[size_t(v)].isPointer = true;
                p.vars[size_t(v)].fsig = f;
                p.funcs[size_t(cur)].autos.push_back(v);
                auto s = std::make_shared<Stmt>();
                s->kind = Stmt::PointAt;
                s->lv.var = v;
                s->func = f;
                body.push_back(s);
                fpointer = v;
                // Counts as a call at once, even if no statement uses the pointer later, so the
                // depth limit holds either way.
                depth[size_t(cur)] = std::max(depth[size_t(cur)], depth[size_t(f)] + 1);
            }
        }
        mixed_pointer(body);
        // Between half the profile's number of statements and the whole of it, at the top level;
        // nested ones come on top.
        int n = pick(prof.stmts / 2, prof.stmts);
        for (int i = 0; i < n; i++) {
            if (mixed >= 0 && mchance(25))
                body.push_back(point_mixed());
            if (!inPlace.empty() && wchance(50))
                body.push_back(in_place());
            body.push_back(stmt());
        }
        // Done before the final return is appended, so a copy cannot land behind it.
        struct_copies(body);
        Function &f = p.funcs[size_t(cur)];
        if (f.hasRet) {
            auto r = std::make_shared<Stmt>();
            r->kind = Stmt::Return;
            r->e = expr(2);
            r->id = nextId++;
            body.push_back(r);
        }
        if (isMain)
            for (size_t i = 0; i < p.vars.size(); i++)
                sink_reads(int(i), body);
        p.funcs[size_t(cur)].body = body;
        // Pushed once per function in order, so the index matches p.funcs. It must come before the
        // next function is made, because calls there look up the effects of this one.
        effects.push_back(effects_of(body));
        // the pointer auto is declared first so it is set before use
        auto &autos = p.funcs[size_t(cur)].autos;
        std::stable_sort(autos.begin(), autos.end());
    }

    // main ends by reading every object into the sink, so that none of them is
    // a variable that is only written. Another function's static locals are
    // out of scope there: their names end with that function's body.
    void sink_reads(int v, std::vector<StmtP> &body)
    {
        // Skipped are locals, pointers, the sink itself and statics of other functions. Structures
        // are read member by member and arrays by constant index.
        const Var &x = p.vars[size_t(v)];
        if (!x.global || x.isPointer || v == p.sink || (x.func >= 0 && x.func != cur))
            return;
        Base sb = p.vars[size_t(p.sink)].base;
        int n = x.sdef >= 0 ? int(p.structs[size_t(x.sdef)].fields.size()) : x.cells();
        for (int c = 0; c < n; c++) {
            LVal lv;
            lv.var = v;
            Base b = x.base;
            if (x.sdef >= 0) {
                lv.field = c;
                b = p.structs[size_t(x.sdef)].fields[size_t(c)].base;
            } else if (x.dim) {
                lv.index = k(c, UC);
            }
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Load;
            e->type = b;
            e->lv = lv;
            body.push_back(assign(lv_of(p.sink), ASG_XOR, e));
        }
        (void)sb;
    }

    LVal lv_of(int v)
    {
        LVal lv;
        lv.var = v;
        return lv;
    }

    // A place to read or write, with its type.
    std::pair<LVal, Base> place(bool write)
    {
        const std::vector<int> &all = write ? writable : readable;
        // The filtered copy is made only while a call statement is being built; otherwise the full
        // list is used. It cannot be empty, as call_expr_stmt gives up when its calls write
        // everything writable, and what is writable is readable too.
        std::vector<int> kept;
        for (int v : banned.empty() ? std::vector<int>() : all)
            if (!banned.count(v))
                kept.push_back(v);
        const std::vector<int> &from = banned.empty() ? all : kept;
        // Stored through only while mixedData says that the pointer is at data. The whole set of
        // data targets is checked against banned, not just the present one.
        if (mixed >= 0 && (!write || mixedData) && mchance(write ? 30 : 15) &&
            std::none_of(mixedTo[mixed].begin(), mixedTo[mixed].end(), [&](int v) { return banned.count(v) > 0; })) {
            LVal lv;
            lv.var = mixed;
            lv.deref = true;
            return {lv, p.vars[size_t(mixed)].base};
        }
        if (pointer >= 0 && chance(15) && !banned.count(pointsTo[pointer])) {
            LVal lv;
            lv.var = pointer;
            lv.deref = true;
            return {lv, p.vars[size_t(pointer)].base};
        }
        // Needs no check against banned, since no call can change a const table.
        if (!write && cpointer >= 0 && chance(15)) {
            LVal lv;
            lv.var = cpointer;
            lv.deref = true;
            return {lv, p.vars[size_t(cpointer)].base};
        }
        // Only the innermost running counter is offered, and only for reading, so a loop's length
        // cannot be altered from within.
        if (!write && !counters.empty() && chance(15))
            return {lv_of(counters.back()), UC};
        int v = from[size_t(pick(0, int(from.size()) - 1))];
        const Var &x = p.vars[size_t(v)];
        LVal lv = lv_of(v);
        if (x.sdef >= 0) {
            lv.field = pick(0, int(p.structs[size_t(x.sdef)].fields.size()) - 1);
            return {lv, p.structs[size_t(x.sdef)].fields[size_t(lv.field)].base};
        }
        if (x.dim) {
            if (chance(30)) {
                lv.index = k(pick(0, x.dim - 1), UC);
            } else {
                // (unsigned char)(e) & (dim - 1): always in range
                lv.index = bin(AND, cast(expr(1), UC), k(x.dim - 1, UC));
                lv.index = cast(lv.index, UC);
            }
        }
        return {lv, x.base};
    }

    ExprP leaf()
    {
        // While a call statement is built, its calls can slip into any operand position, index
        // expressions included.
        if (!pending.empty() && chance(40))
            return call_leaf();
        if (chance(35)) {
            Base b = any_base();
            return k(any_value(b), b);
        }
        auto [lv, b] = place(false);
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Load;
        e->type = b;
        e->lv = lv;
        return e;
    }

    // d limits the depth: at 0 only a constant, a variable or a pending call is made. One draw in
    // four ends early, so shapes vary below the limit.
    ExprP expr(int d)
    {
        ExprP e;
        if (d <= 0 || chance(25)) {
            e = leaf();
        } else {
            // Twelve values: 0 to 4 arithmetic, 5 and 6 comparisons, 7 and and or, 8 one operand,
            // 9 conditional, 10 and 11 casts.
            int what = pick(0, 11);
            if (what <= 4) {
                Op op = Op(pick(ADD, SHR));
                ExprP a = expr(d - 1), b;
                if (op == SHL || op == SHR) {
                    // a count the evaluator can still reject; repairs drop it
                    b = chance(60) ? k(pick(0, 8 * base_size(promote(a->type)) - 1), UC) : expr(d - 1);
                } else {
                    b = expr(d - 1);
                }
                if (op == DIV || op == MOD)
                    b = nonzero_divisor(b);
                e = bin(op, a, b);
            } else if (what <= 6) {
                e = bin(Op(pick(LT, NE)), expr(d - 1), expr(d - 1));
            } else if (what == 7) {
                e = bin(chance(50) ? LAND : LOR, expr(d - 1), expr(d - 1));
            } else if (what == 8) {
                e = std::make_shared<Expr>();
                e->kind = chance(30) ? Expr::Logic : Expr::Unary;
                e->op = e->kind == Expr::Logic ? NOT : (chance(50) ? NEG : COM);
                e->kids = {expr(d - 1)};
                // The logical not gives an int; negation and complement take the promoted type of
                // their operand, as Eval and the writers expect.
                e->type = e->kind == Expr::Logic ? SI : promote(e->kids[0]->type);
            } else if (what == 9) {
                e = std::make_shared<Expr>();
                e->kind = Expr::Cond;
                e->kids = {expr(d - 1), expr(d - 1), expr(d - 1)};
                e->type = common(e->kids[1]->type, e->kids[2]->type);
            } else {
                e = cast(expr(d - 1), any_base());
            }
        }
        number(e);
        return e;
    }

    void number(const ExprP &e)
    {
        // Nodes already numbered keep their id, so calling this again on a larger tree only fills
        // the gaps. Unique ids let repair find the one node that failed.
        if (!e->id)
            e->id = nextId++;
        for (const ExprP &x : e->kids)
            number(x);
        if (e->lv.index)
            number(e->lv.index);
    }

    // A function this one may call without going deeper than the device allows.
    int callee()
    {
        // Only functions made earlier qualify, which rules out recursion. With a callDepth of 3, a
        // function may call one whose depth is at most 1, and main one whose depth is at most 2.
        std::vector<int> ok;
        for (int f = 0; f < cur; f++)
            if (depth[size_t(f)] + 1 < prof.callDepth + (p.funcs[size_t(cur)].name == "main" ? 1 : 0))
                ok.push_back(f);
        if (ok.empty() || callsHere >= 3)
            return -1;
        return ok[size_t(pick(0, int(ok.size()) - 1))];
    }

    // The globals a statement list reads and writes (an assignment's target
    // counts as read too: a repair may make it a compound assignment).
    Effects effects_of(const std::vector<StmtP> &body)
    {
        Effects fx;
        // The globals a place can mean. A pointer stands for its known targets; a pointer into a
        // const table gives an empty list, since nothing writes there. Locals do not count, as no
        // other function sees them.
        auto objects = [&](const LVal &lv) {
            if (lv.deref) {
                if (auto m = mixedTo.find(lv.var); m != mixedTo.end())
                    return m->second;
                auto it = pointsTo.find(lv.var);
                return it == pointsTo.end() ? std::vector<int>() : std::vector<int>{it->second};
            }
            return lv.var >= 0 && p.vars[size_t(lv.var)].global ? std::vector<int>{lv.var} : std::vector<int>();
        };
        std::function<void(const ExprP &)> in_expr = [&](const ExprP &e) {
            if (!e)
                return;
            if (e->kind == Expr::Load)
                for (int v : objects(e->lv))
                    fx.reads.insert(v);
            if (e->kind == Expr::Call) {
                // Already complete with everything that function reaches, because it was finished
                // before this one began.
                const Effects &c = effects[size_t(e->func)];
                fx.reads.insert(c.reads.begin(), c.reads.end());
                fx.writes.insert(c.writes.begin(), c.writes.end());
            }
            for (const ExprP &x : e->kids)
                in_expr(x);
            in_expr(e->lv.index);
        };
        std::function<void(const std::vector<StmtP> &)> walk = [&](const std::vector<StmtP> &b) {
            for (const StmtP &st : b) {
                in_expr(st->e);
                in_expr(st->lv.index);
                in_expr(st->target.index);
                if (st->kind == Stmt::Assign || st->kind == Stmt::CallStmt || st->kind == Stmt::Copy)
                    for (int v : objects(st->lv)) {
                        fx.writes.insert(v);
                        fx.reads.insert(v);
                    }
                if (st->kind == Stmt::Copy)
                    fx.reads.insert(st->target.var);
                walk(st->then);
                walk(st->els);
                for (const Case &c : st->cases)
                    walk(c.body);
            }
        };
        walk(body);
        return fx;
    }

    // Two calls of one expression run in either order: neither may write
    // what the other reads or writes.
    bool conflict(int f, int g) const
    {
        auto meet = [](const std::set<int> &a, const std::set<int> &b) {
            for (int v : a)
                if (b.count(v))
                    return true;
            return false;
        };
        // Two reads of one global are harmless, so only pairs with a write in them are tested.
        const Effects &x = effects[size_t(f)], &y = effects[size_t(g)];
        return meet(x.writes, y.reads) || meet(x.writes, y.writes) || meet(y.writes, x.reads);
    }

    // The next pending call, with arguments of their own (which may take the
    // call after it).
    ExprP call_leaf()
    {
        // Taken off the list before the arguments are made, so an argument can hold the other
        // pending call but not this one again.
        const auto [f, viaPointer] = pending.back();
        pending.pop_back();
        const Function &fn = p.funcs[size_t(f)];
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Call;
        e->func = f;
        if (viaPointer)
            e->lv.var = fpointer;
        e->type = fn.ret;
        for (size_t i = 0; i < fn.params.size(); i++)
            e->kids.push_back(expr(1));
        return e;
    }

    // x = y + f(a), x ^= f(a) * g(b), ...: an assignment whose value calls
    // one or two functions that return values. Its other operands and its
    // target keep clear of what the calls write, and two calls of what the
    // other touches, so any order of evaluation gives the one value.
    StmtP call_expr_stmt()
    {
        // (more often where main's few statements are all that call)
        if (!chance(prof.callDepth == 1 ? 35 : 12))
            return nullptr;
        std::vector<std::pair<int, bool>> calls;
        // Two tries at most, and a failed one is not repeated. A function may be paired with
        // itself if it writes no globals.
        for (int n = chance(40) ? 2 : 1; n > 0; n--) {
            const bool viaPointer = fpointer >= 0 && chance(30);
            const int f = viaPointer ? p.vars[size_t(fpointer)].fsig : callee();
            if (f < 0 || !p.funcs[size_t(f)].hasRet || (!calls.empty() && conflict(calls[0].first, f)))
                continue;
            calls.push_back({f, viaPointer});
        }
        if (calls.empty())
            return nullptr;
        std::set<int> written;
        for (const auto &c : calls)
            written.insert(effects[size_t(c.first)].writes.begin(), effects[size_t(c.first)].writes.end());
        // With nothing left to store to, place would choose from an empty list. Up to here no
        // member has been changed except by the draws, so returning null is free of traces.
        if (std::all_of(writable.begin(), writable.end(), [&](int v) { return written.count(v) > 0; }))
            return nullptr;
        banned = written;
        for (const auto &c : calls) {
            callsHere++;
            depth[size_t(cur)] = std::max(depth[size_t(cur)], depth[size_t(c.first)] + 1);
        }
        // Set before the target is made, so the target's index may contain a call too; Eval::exec
        // evaluates such an index once for that reason.
        pending = calls;
        auto s = std::make_shared<Stmt>();
        s->id = nextId++;
        s->kind = Stmt::Assign;
        s->lv = place(true).first;
        static const AsgOp aops[] = {ASG, ASG, ASG, ASG_ADD, ASG_SUB, ASG_XOR, ASG_OR, ASG_AND, ASG_MUL};
        s->aop = aops[pick(0, 8)];
        ExprP e = expr(2);
        // Calls that no leaf has taken are joined on here, so the chosen calls all end up in the
        // statement. The operators leave out division and shifts.
        while (!pending.empty()) {
            static const Op ops[] = {ADD, SUB, XOR, AND, OR, MUL, LT, NE};
            const Op op = ops[pick(0, 7)];
            ExprP c = call_leaf();
            e = chance(50) ? bin(op, e, c) : bin(op, c, e);
        }
        s->e = e;
        number(s->e);
        // Must be cleared again, or later statements would go on avoiding these globals.
        banned.clear();
        return s;
    }

    StmtP stmt()
    {
        if (prof.callExprs) {
            // The helpers below draw from rng, so the streams trade places around the call. The
            // second swap has to happen on both outcomes, or the remaining program would use the
            // wrong stream.
            std::swap(rng, crng);
            StmtP s = call_expr_stmt();
            std::swap(rng, crng);
            if (s)
                return s;
        }
        // 9 and 10 try a call, 11 an If, 12 a For, 13 a Switch and 14 a Return. Whatever cannot be
        // done at this point falls through to the assignment at the end.
        int what = pick(0, 15);
        auto s = std::make_shared<Stmt>();
        s->id = nextId++;
        if (what >= 9 && what <= 10) {
            bool viaPointer = fpointer >= 0 && chance(50);
            int f = viaPointer ? p.vars[size_t(fpointer)].fsig : callee();
            if (f >= 0) {
                callsHere++;
                depth[size_t(cur)] = std::max(depth[size_t(cur)], depth[size_t(f)] + 1);
                const Function &fn = p.funcs[size_t(f)];
                auto e = std::make_shared<Expr>();
                e->kind = Expr::Call;
                e->func = f;
                if (viaPointer)
                    e->lv.var = fpointer;
                // A function without a result still needs a type in the node; Eval returns 0 for
                // it, and no variable takes the value.
                e->type = fn.hasRet ? fn.ret : UC;
                for (size_t i = 0; i < fn.params.size(); i++)
                    e->kids.push_back(expr(2));
                number(e);
                s->kind = Stmt::CallStmt;
                s->e = e;
                if (fn.hasRet && chance(80)) {
                    // a plain scalar takes the value
                    std::vector<int> scalars;
                    for (int v : writable)
                        if (!p.vars[size_t(v)].dim && p.vars[size_t(v)].sdef < 0)
                            scalars.push_back(v);
                    if (!scalars.empty())
                        s->lv = lv_of(scalars[size_t(pick(0, int(scalars.size()) - 1))]);
                }
                return s;
            }
        }
        if (nest < 2 && what == 11) {
            s->kind = Stmt::If;
            s->e = expr(2);
            nest++;
            for (int i = pick(1, 3); i > 0; i--)
                s->then.push_back(stmt());
            if (chance(50))
                for (int i = pick(1, 2); i > 0; i--)
                    s->els.push_back(stmt());
            nest--;
            return s;
        }
        if (nest < 2 && what == 12) {
            s->kind = Stmt::For;
            // The counter becomes readable but not writable, so loops end after count passes.
            int c = local("i", UC);
            p.funcs[size_t(cur)].autos.push_back(c);
            s->lv = lv_of(c);
            s->count = pick(1, 4);
            nest++;
            counters.push_back(c);
            for (int i = pick(1, 3); i > 0; i--)
                s->then.push_back(stmt());
            counters.pop_back();
            readable.push_back(c);   // it stays readable after the loop
            nest--;
            return s;
        }
        if (nest < 2 && what == 13) {
            s->kind = Stmt::Switch;
            ExprP sel = expr(1);
            if (base_size(sel->type) == 8)
                sel = cast(sel, SL);   // selectors stay within long
            bool dense = chance(50);
            int n = pick(2, 5);
            if (dense) {
                // Masking leaves 0 to 7, and the cases run from first, at most 3, to at most 3 + 5
                // - 1 = 7, so each can be met.
                sel = bin(AND, sel, k(7, UC));
                int first = pick(0, 3);
                for (int i = 0; i < n; i++)
                    s->cases.push_back({first + i, {}, false});
            } else {
                std::set<int64_t> seen;
                Base pt = promote(sel->type);
                // Runs until n different values exist, since a switch may not repeat one.
                // Converting them to the promoted selector type first makes values equal after
                // conversion count as one.
                while (int(seen.size()) < n) {
                    int64_t v = chance(50) ? pick(-3, 40) : convert(int64_t(rng()), pt);
                    seen.insert(convert(v, pt));
                }
                for (int64_t v : seen)
                    s->cases.push_back({v, {}, false});
                std::shuffle(s->cases.begin(), s->cases.end(), rng);
            }
            // The selector is compared with the case values in its promoted type, so that type is
            // fixed in the tree for Eval and both writers.
            sel = cast(sel, promote(sel->type));
            number(sel);
            s->e = sel;
            nest++;
            for (Case &c : s->cases) {
                for (int i = pick(0, 2); i > 0; i--)
                    c.body.push_back(stmt());
                c.fallthrough = chance(20);
            }
            for (int i = pick(0, 1); i > 0; i--)
                s->els.push_back(stmt());
            nest--;
            return s;
        }
        // Only inside a nested statement: at the top level it would cut off the rest of the body.
        if (what == 14 && p.funcs[size_t(cur)].hasRet && nest > 0) {
            s->kind = Stmt::Return;
            s->e = expr(2);
            return s;
        }
        // assignments
        auto [lv, b] = place(true);
        s->kind = Stmt::Assign;
        s->lv = lv;
        // 7 of 21 draws give a plain assignment, 2 a step by one, and the other 12 a compound one.
        int a = pick(0, 20);
        if (a <= 6)
            s->aop = ASG;
        else if (a <= 8)
            s->aop = chance(50) ? POST_INC : POST_DEC;
        else
            s->aop = AsgOp(pick(ASG_ADD, ASG_SHR));
        if (s->aop == ASG_SHL || s->aop == ASG_SHR) {
            // Counts stay below the width of the target itself: 0 to 7 for a char, though its
            // promoted type would allow more.
            s->e = k(pick(0, 8 * base_size(b) - 1), UC);
        } else if (s->aop != POST_INC && s->aop != POST_DEC) {
            s->e = expr(prof.wide ? 3 : 2);
            if (s->aop == ASG_DIV || s->aop == ASG_MOD)
                s->e = nonzero_divisor(s->e);
        }
        if (s->e)
            number(s->e);
        (void)b;
        return s;
    }

    // ---- Pointers reaching both memories ----

    // A pointer auto that points now into a const table, now at data of
    // the table's type (scalar globals, elements of global arrays), in some
    // functions: read through wherever it points, stored through while it
    // points into data. Declared a pointer to const or not; either way one
    // conversion casts a const away.
    void mixed_pointer(std::vector<StmtP> &body)
    {
        if (!mchance(35))
            return;
        std::vector<int> tables, data;
        // Needs a const array and writable data of exactly its element type; without either the
        // function gets no such pointer. The chance is drawn first, so that part of the stream
        // does not depend on the variables.
        for (int v : readable)
            if (p.vars[size_t(v)].isConst && !p.vars[size_t(v)].isPointer && p.vars[size_t(v)].dim)
                tables.push_back(v);
        if (tables.empty())
            return;
        const int t = tables[size_t(mpick(0, int(tables.size()) - 1))];
        const Base b = p.vars[size_t(t)].base;
        for (int v : writable) {
            const Var &x = p.vars[size_t(v)];
            if (x.global && x.sdef < 0 && x.base == b && !x.isVolatile)
                data.push_back(v);
        }
        if (data.empty())
            return;
        mixed = local("m", b);
        Var &m = p.vars[size_t(mixed)];
        m.isPointer = true;
        m.mixed = true;
        m.isConst = mchance(50);
        p.funcs[size_t(cur)].autos.push_back(mixed);
        // The table places must be added before the data places, because point_mixed separates the
        // two groups by counting the tables. Each loop adds at least one.
        for (int i = mpick(1, 2); i > 0; i--) {
            LVal lv = lv_of(t);
            lv.index = k(mpick(0, p.vars[size_t(t)].dim - 1), UC);
            mixedTargets.push_back(lv);
        }
        std::vector<int> &to = mixedTo[mixed];
        for (int i = mpick(1, 2); i > 0; i--) {
            const int v = data[size_t(mpick(0, int(data.size()) - 1))];
            LVal lv = lv_of(v);
            if (p.vars[size_t(v)].dim)
                lv.index = k(mpick(0, p.vars[size_t(v)].dim - 1), UC);
            mixedTargets.push_back(lv);
            if (std::find(to.begin(), to.end(), v) == to.end())
                to.push_back(v);
        }
        // The first statement to concern the pointer aims it, so it is not null when place begins
        // to offer it.
        body.push_back(point_mixed());
    }

    StmtP point_mixed()
    {
        auto s = std::make_shared<Stmt>();
        s->kind = Stmt::PointAt;
        s->id = nextId++;
        s->lv.var = mixed;
        // (the tables come first among the places, the data after them)
        const int tables = int(std::count_if(mixedTargets.begin(), mixedTargets.end(), [&](const LVal &lv) {
            return p.vars[size_t(lv.var)].isConst;
        }));
        s->target = mchance(60) ? mixedTargets[size_t(mpick(tables, int(mixedTargets.size()) - 1))]
                                : mixedTargets[size_t(mpick(0, tables - 1))];
        // Follows the statement being made. It stays true to the running program because these
        // statements stand only at the top level, where making order is running order.
        mixedData = !p.vars[size_t(s->target.var)].isConst;
        return s;
    }

    // ---- Wide forms ----

    // A statement of an eight-byte global used in place: a compound
    // assignment of a constant, a narrowed copy into a scalar of up to two
    // bytes, or a branch on a comparison with a constant.
    StmtP in_place()
    {
        // Such a global is never an operand of an ordinary expression, which would need eight-byte
        // temporaries. What is drawn but not possible, such as a copy with no narrow scalar at
        // hand, becomes a compound assignment.
        const int w = inPlace[size_t(wpick(0, int(inPlace.size()) - 1))];
        const Base b = p.vars[size_t(w)].base;
        std::vector<int> narrow;
        for (int v : writable)
            if (!p.vars[size_t(v)].dim && p.vars[size_t(v)].sdef < 0 && base_size(p.vars[size_t(v)].base) <= 2)
                narrow.push_back(v);
        const int what = wpick(0, 3);
        StmtP s;
        if (what == 2 && !narrow.empty()) {
            const int v = narrow[size_t(wpick(0, int(narrow.size()) - 1))];
            s = assign(lv_of(v), ASG, cast(load(w, b), p.vars[size_t(v)].base));
        } else if (what == 3 && nest == 0) {
            s = std::make_shared<Stmt>();
            s->kind = Stmt::If;
            s->e = bin(Op(wpick(LT, NE)), load(w, b), k(wide_value(b), b));
            nest++;
            s->then.push_back(stmt());
            nest--;
        } else {
            static const AsgOp ops[] = {ASG_ADD, ASG_SUB, ASG_XOR, ASG_AND, ASG_OR, ASG_SHL, ASG_SHR, POST_INC, POST_DEC};
            const AsgOp op = ops[wpick(0, 8)];
            // Shift counts cover the full 64-bit width, 0 to 63; steps have no right side; the
            // rest take a constant of the global's own type.
            ExprP e = op == ASG_SHL || op == ASG_SHR ? k(wpick(0, 63), UC)
                      : op == POST_INC || op == POST_DEC ? nullptr : k(wide_value(b), b);
            s = assign(lv_of(w), op, e);
        }
        s->id = nextId++;
        if (s->e)
            number(s->e);
        return s;
    }

    int64_t wide_value(Base b)
    {
        switch (wpick(0, 4)) {
        case 0: return 0;
        case 1: return wpick(1, 9);
        case 2: return type_max(b);
        case 3: return type_min(b);
        default: return convert(int64_t(wrng()), b);
        }
    }

    // One or two long long globals, in some programs of the profiles that
    // have the type.
    void wide_globals()
    {
        // At most one such global, and not counted in ram. var_bytes charges it in the data count
        // instead.
        if (prof.inPlaceLongLong && wchance(40)) {
            int v = add_var(p, fresh("w"), wchance(50) ? SLL : ULL);
            p.vars[size_t(v)].inPlace = true;
            if (wchance(60))
                p.vars[size_t(v)].init = {wide_value(p.vars[size_t(v)].base)};
            return;
        }
        if (!prof.longlong || !wchance(35))
            return;
        for (int i = wpick(1, 2); i > 0 && ram + 8 <= prof.ramBytes; i--) {
            Base b = wchance(50) ? SLL : ULL;
            int v = add_var(p, fresh("w"), b);
            if (wchance(60))
                p.vars[size_t(v)].init = {wide_value(b)};
            ram += 8;
        }
    }

    // A second structure of the same type, for whole-structure copies.
    void struct_twin(int v)
    {
        // The reference stays good across add_var, which grows p.vars and not p.structs.
        const StructDef &sd = p.structs[size_t(p.vars[size_t(v)].sdef)];
        if (!wchance(60))
            return;
        int t = add_var(p, fresh("s"), UC);
        // Sharing the definition index makes the two the same type, which a whole-structure copy
        // requires.
        p.vars[size_t(t)].sdef = p.vars[size_t(v)].sdef;
        if (wchance(50))
            for (const Field &f : sd.fields)
                p.vars[size_t(t)].init.push_back(
                    f.bits ? field_value(wpick(0, (1 << f.bits) - 1), f.bits, base_signed(f.base)) : wide_value(f.base));
        ram += 8;
    }

    // Whole-structure assignments between writable structures of one type,
    // at the top level of the body.
    void struct_copies(std::vector<StmtP> &body)
    {
        // A pair is listed in both directions, target first.
        std::vector<std::pair<int, int>> pairs;
        for (int a : writable)
            for (int b : writable)
                if (a != b && p.vars[size_t(a)].sdef >= 0 && p.vars[size_t(a)].sdef == p.vars[size_t(b)].sdef)
                    pairs.push_back({a, b});
        if (pairs.empty() || !wchance(70))
            return;
        for (int i = wpick(1, 2); i > 0; i--) {
            auto [to, from] = pairs[size_t(wpick(0, int(pairs.size()) - 1))];
            auto s = std::make_shared<Stmt>();
            s->kind = Stmt::Copy;
            s->id = nextId++;
            s->lv = lv_of(to);
            s->target = lv_of(from);
            // Any position will do, the very front and end included, because file-level structures
            // hold values from the start.
            body.insert(body.begin() + wpick(0, int(body.size())), s);
        }
    }

    // Products and quotients of eight bytes are long in code: most become
    // an exclusive or, so that a program still fits the device.
    void tame_wide(const ExprP &e)
    {
        if (!e)
            return;
        // Operands first, so an inner product is dealt with even if the outer one stays.
        for (const ExprP &x : e->kids)
            tame_wide(x);
        tame_wide(e->lv.index);
        // The node keeps its type and operands, so nothing around it changes, and an exclusive or
        // is defined for any pair of values.
        if (e->kind == Expr::Binary && base_size(e->type) == 8 && (e->op == MUL || e->op == DIV || e->op == MOD) &&
            wchance(75))
            e->op = XOR;
    }

    void tame_wide(std::vector<StmtP> &body)
    {
        for (StmtP &s : body) {
            tame_wide(s->e);
            tame_wide(s->lv.index);
            // Compound assignments to an eight-byte variable carry the operator in the statement
            // and not in an expression, hence the separate test.
            if (s->kind == Stmt::Assign && (s->aop == ASG_MUL || s->aop == ASG_DIV || s->aop == ASG_MOD) &&
                !s->lv.deref && s->lv.field < 0 && base_size(p.vars[size_t(s->lv.var)].base) == 8 &&
                wchance(75))
                s->aop = ASG_XOR;
            tame_wide(s->then);
            tame_wide(s->els);
            for (Case &c : s->cases)
                tame_wide(c.body);
        }
    }
};

// Rewrites the operation with the given id into one that is defined;
// false when no node has the id.
bool repair(Program &p, int id)
{
    std::function<bool(ExprP &)> fixExpr = [&](ExprP &e) -> bool {
        if (!e)
            return false;
        if (e->id == id) {
            if (e->kind == Expr::Binary || e->kind == Expr::Unary) {
                // The operation gives way to its left operand, cast to the same type, so the
                // surrounding tree still fits. A shift of a by too large a count becomes just a in
                // the promoted type.
                ExprP c = cast(e->kids[0], e->type);
                c->id = e->id;
                e = c;
                return true;
            }
            // The node was found but is not an operation with an operand to fall back on, such as
            // an index. If nothing else matches, generate turns to another program.
            return false;
        }
        for (ExprP &x : e->kids)
            if (fixExpr(x))
                return true;
        return fixExpr(e->lv.index);
    };
    std::function<bool(std::vector<StmtP> &)> fixBlock = [&](std::vector<StmtP> &body) -> bool {
        for (StmtP &s : body) {
            if (s->id == id && s->kind == Stmt::Assign) {
                // xor never overflows and takes any right operand
                if (s->aop == POST_INC || s->aop == POST_DEC || s->aop == ASG_SHL || s->aop == ASG_SHR)
                    s->e = k(1, UC);
                // For a step or a shift the right side is replaced by 1 first, since a step has
                // none and the shift count may be the fault. Other right sides are kept.
                s->aop = ASG_XOR;
                return true;
            }
            if (fixExpr(s->e) || fixExpr(s->lv.index) || fixExpr(s->target.index) || fixBlock(s->then) ||
                fixBlock(s->els))
                return true;
            for (Case &c : s->cases)
                if (fixBlock(c.body))
                    return true;
        }
        return false;
    };
    for (Function &f : p.funcs)
        if (fixBlock(f.body))
            return true;
    return false;
}

}  // namespace

// ---- Interrupt function -----------------------------------------------------------

namespace {

// The devices for which an interrupt function may be added; intcon_of answers for any name, so
// callers ask here first.
bool has_interrupt(const std::string &device)
{
    return device == "12x60" || device == "16x100" || device == "16x200" || device == "16x300";
}

// The interrupt function works on globals of its own only, in unsigned
// arithmetic of at least int width, so it can have no undefined behaviour
// and its result does not depend on where it interrupts main. Its runs
// count themselves in a volatile byte; one statement indexes an array by
// that count, so that the code needs the pointer register as well.
class IsrGen {
public:
    // The seed is used as given. add_interrupt and interrupt_program pass the same value, so the
    // cost known beforehand belongs to the very function added later.
    IsrGen(Program &p, uint64_t seed) : p(p), rng(seed) {}

    void run()
    {
        const bool wide = profile_for(p.device).wide;
        p.isrTicks = add_var(p, "isr_ticks", UC);
        p.vars[size_t(p.isrTicks)].isVolatile = true;
        // Four cells, to match the mask of 3 put on the run counter below.
        const int arr = add_var(p, "isr_tab", UC, 4);
        for (int i = 0; i < 4; i++)
            p.vars[size_t(arr)].init.push_back(chance(50) ? pick(0, 255) : 0);
        static const Base narrow[] = {UC, UI}, all[] = {UC, UI, UM, UL};
        for (int i = pick(1, 3); i > 0; i--) {
            const Base b = wide ? all[pick(0, 3)] : narrow[pick(0, 1)];
            const int v = add_var(p, "isr_v" + std::to_string(p.vars.size()), b);
            if (chance(50))
                p.vars[size_t(v)].init = {convert(int64_t(rng()), b)};
            vars.push_back(v);
        }
        // The random statements stand at the front of isrBody, in positions 0 to random - 1. The
        // trimming at the end counts on that and so leaves the fixed statements alone.
        size_t random = size_t(pick(1, 4));
        for (size_t i = random; i > 0; i--)
            p.isrBody.push_back(statement());
        LVal slot;
        slot.var = arr;
        slot.index = bin(AND, load(p.isrTicks, UC), k(3, UC));
        p.isrBody.push_back(assign(slot, ASG, operand(2)));
        LVal ticks;
        ticks.var = p.isrTicks;
        // Counted after the table store, so the first run writes cell 0. The writers test the
        // count after the whole body.
        p.isrBody.push_back(assign(ticks, POST_INC, nullptr));
        // Like main, it reads every object it writes into a sink of its own,
        // so that none of them is a variable that is only written.
        LVal sink;
        sink.var = add_var(p, "isr_sink", UI);
        p.vars[size_t(sink.var)].isVolatile = true;
        for (int v : vars)
            p.isrBody.push_back(assign(sink, ASG_XOR, load(v, p.vars[size_t(v)].base)));
        for (int i = 0; i < 4; i++) {
            LVal cell;
            cell.var = arr;
            cell.index = k(i, UC);
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Load;
            e->type = UC;
            e->lv = cell;
            p.isrBody.push_back(assign(sink, ASG_XOR, e));
        }
        p.isrRuns = pick(2, 6);
        p.irqPeriod = pick(60, 400);
        // Its code must fit a page as any function's: the costliest of the
        // random statements go.
        const long most = profile_for(p.device).funcWords;
        // Stops when the count fits or no random statement is left.
        while (random > 0 && isr_cost(p) > most) {
            size_t worst = 0;
            long cost = -1;
            for (size_t i = 0; i < random; i++) {
                // A statement is priced alone, in a Program holding just the device, the variables
                // and that statement.
                Program one;
                one.device = p.device;
                one.vars = p.vars;
                one.isrBody = {p.isrBody[i]};
                if (const long c = isr_cost(one); c > cost)
                    cost = c, worst = i;
            }
            p.isrBody.erase(p.isrBody.begin() + long(worst));
            random--;
        }
    }

private:
    Program &p;
    std::mt19937_64 rng;
    std::vector<int> vars;

    int pick(int lo, int hi) { return lo + int(rng() % uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // An unsigned value of at least int width from the function's globals
    // and constants.
    ExprP operand(int depth)
    {
        if (depth == 0 || chance(30)) {
            if (chance(40))
                return k(pick(0, 65535), UI);
            const int v = chance(20) ? p.isrTicks : vars[size_t(pick(0, int(vars.size()) - 1))];
            const Base b = p.vars[size_t(v)].base;
            // Bytes are widened to UI and the wider types are unsigned already, so arithmetic on
            // operands wraps and cannot overflow.
            return b == UL || b == UM ? load(v, b) : cast(load(v, b), UI);
        }
        static const Op ops[] = {ADD, SUB, AND, OR, XOR, MUL, SHL, SHR};
        const Op op = ops[pick(0, 7)];
        if (op == SHL || op == SHR) {
            ExprP a = operand(depth - 1);
            // The count stays below the width of the shifted value, 0 to 15 for UI, so the shift
            // is defined.
            return bin(op, a, k(pick(0, 8 * base_size(a->type) - 1), UC));
        }
        return bin(op, operand(depth - 1), operand(depth - 1));
    }

    StmtP statement()
    {
        if (chance(25)) {
            // A branch inside the interrupt function: its tests change STATUS too.
            static const Op rels[] = {LT, LE, GT, GE, EQ, NE};
            auto s = std::make_shared<Stmt>();
            s->kind = Stmt::If;
            s->e = bin(rels[pick(0, 5)], operand(1), k(pick(0, 300), UI));
            s->then.push_back(assignment());
            if (chance(50))
                s->els.push_back(assignment());
            return s;
        }
        return assignment();
    }

    StmtP assignment()
    {
        LVal lv;
        lv.var = vars[size_t(pick(0, int(vars.size()) - 1))];
        const Base b = p.vars[size_t(lv.var)].base;
        // A compound assignment works in the promoted type of its target:
        // a product of two bytes there could overflow int.
        static const AsgOp wideOps[] = {ASG, ASG_ADD, ASG_SUB, ASG_MUL, ASG_AND, ASG_OR, ASG_XOR, POST_INC, POST_DEC};
        AsgOp op = wideOps[pick(0, 8)];
        // 255 * 255 is 65025, above the int maximum of 32767, while a sum or difference of two
        // bytes fits.
        if (op == ASG_MUL && b == UC)
            op = ASG_XOR;
        if (op == POST_INC || op == POST_DEC)
            return assign(lv, op, nullptr);
        return assign(lv, op, operand(2));
    }
};

}  // namespace

// The interrupt function comes from a random stream of its own, so that the
// rest of the program is the same with or without it.
void add_interrupt(Program &p, uint64_t seed)
{
    // Odd seeds stay without an interrupt function. interrupt_program repeats this test, and the
    // two must agree for the reserved room to be right.
    if (!has_interrupt(p.device) || seed % 2)
        return;
    // Works on a copy, so p is unchanged if the evaluation below throws.
    Program q = p;
    IsrGen(q, seed * 6151 + 17).run();
    try {
        evaluate(q, profile_for(q.device).steps);
    } catch (const std::exception &) {
        return;    // not worth a repair: the program goes without
    }
    p = q;
}

// The interrupt function a seed's program gets (none on odd seeds or
// devices without an interrupt): false when there is none.
static bool interrupt_program(uint64_t seed, const std::string &device, Program &q)
{
    // Builds the interrupt function in a Program with no functions of its own, enough to measure
    // its code and data.
    if (!has_interrupt(device) || seed % 2)
        return false;
    q.device = device;
    IsrGen(q, seed * 6151 + 17).run();
    return true;
}

long interrupt_cost(uint64_t seed, const std::string &device)
{
    Program q;
    return interrupt_program(seed, device, q) ? isr_cost(q) : 0;
}

// The smallest interrupt function: it does nothing but count its runs. Runs lie between 2 and 6
// and the period between 60 and 400, the ranges IsrGen uses.
void add_counting_interrupt(Program &p, uint64_t seed)
{
    if (!has_interrupt(p.device) || seed % 2)
        return;
    std::mt19937_64 rng(seed * 6151 + 17);
    p.isrTicks = add_var(p, "isr_ticks", UC);
    p.vars[size_t(p.isrTicks)].isVolatile = true;
    LVal ticks;
    ticks.var = p.isrTicks;
    p.isrBody = {assign(ticks, POST_INC, nullptr)};
    p.isrRuns = 2 + int(rng() % 5);
    p.irqPeriod = 60 + int(rng() % 341);
}

std::vector<std::string> sim_args(const Program &p)
{
    // For a period of 120 and the external interrupt this gives --irq-every 120:INTF. A program
    // without an interrupt function needs no arguments.
    if (!p.isrRuns)
        return {};
    return {"--irq-every", std::to_string(p.irqPeriod) + ":" + intcon_of(p.device).flagName};
}

// ---- Size ---------------------------------------------------------------------------

namespace {

// What a piece of code costs on top of the common count on the enhanced
// baseline's banked cores, where each byte of a store or of a comparison
// goes through W between banks, a bit-field is shifted by a loop, and a
// product or quotient loops over copies in the frame (measured on compiled
// programs: a function's words are within 1.2 times its count).
struct Weights {
    long bitfield = 0;    // per access to a bit-field
    long storeByte = 0;   // per byte stored by an assignment
    long mulByte = 0;     // per byte of a product, quotient or remainder
    long relByte = 0;     // per byte of the operands of a comparison or test
};

Weights weights_for(const std::string &device)
{
    Weights w;
    // For other devices the weights stay 0 and drop out of the sums.
    if (device == "12x50" || device == "12x60")
        w = {16, 3, 20, 6};
    return w;
}

bool is_bitfield(const Program &p, const LVal &lv)
{
    // Members are named directly; a dereference does not reach a bit-field, as pointers are aimed
    // at scalars and array elements.
    if (lv.var < 0 || lv.field < 0 || lv.deref)
        return false;
    const Var &v = p.vars[size_t(lv.var)];
    return v.sdef >= 0 && p.structs[size_t(v.sdef)].fields[size_t(lv.field)].bits > 0;
}

// Bytes of an assignment's target.
int target_bytes(const Program &p, const Stmt &s)
{
    const Var &v = p.vars[size_t(s.lv.var)];
    if (v.sdef >= 0 && s.lv.field >= 0)
        return base_size(p.structs[size_t(v.sdef)].fields[size_t(s.lv.field)].base);
    return base_size(v.base);
}

// A rough count of the program words an expression costs: a few words per
// byte of each value computed, many more for products and quotients of long
// long, which are written in line.
long expr_cost(const Program &p, const Expr &e, const Weights &w)
{
    // On 16x100 a product of two UI globals counts 4 for each load and 6 * 2 = 12 for itself, 20
    // in all. On 12x50 the weight adds 20 * 2, which makes 60.
    long c = 0;
    for (const ExprP &x : e.kids)
        c += expr_cost(p, *x, w);
    if (e.lv.index)
        c += expr_cost(p, *e.lv.index, w) + 4;
    const int bytes = base_size(e.type);
    long own = 2 * bytes;
    if (e.kind == Expr::Load && e.lv.deref)
        own += p.vars[size_t(e.lv.var)].mixed ? 10 : 4;
    if (e.kind == Expr::Load && is_bitfield(p, e.lv))
        own += w.bitfield;
    // Replaces the basic price of two words per byte and does not add to it.
    if (e.kind == Expr::Binary && (e.op == MUL || e.op == DIV || e.op == MOD))
        own = (bytes == 8 ? 120 : 6 * bytes) + w.mulByte * bytes;
    if (e.kind == Expr::Binary && (e.op == SHL || e.op == SHR))
        own = 4 * bytes;
    // The operand's width counts here, as the node's own type is only the int result of the test.
    if (e.kind == Expr::Rel || e.kind == Expr::Logic || e.kind == Expr::Cond)
        own += w.relByte * base_size(e.kids[0]->type);
    if (e.kind == Expr::Call)
        own = 4 + 2 * long(e.kids.size());
    return c + own;
}

long stmt_cost(const Program &p, const Stmt &s, const Weights &w)
{
    // A UI global set to a constant counts 3 + 4 + 2 * 2 = 11, and 17 where storing a byte weighs
    // 3 more. Statements nested in it are counted in full, both branches of an If included.
    long c = 3;
    if (s.e)
        c += expr_cost(p, *s.e, w);
    if (s.lv.index)
        c += expr_cost(p, *s.lv.index, w) + 4;
    if (s.kind == Stmt::Assign && s.lv.var >= 0) {
        const int bytes = target_bytes(p, s);
        c += (2 + w.storeByte) * bytes;
        if (s.lv.deref && p.vars[size_t(s.lv.var)].mixed)
            c += 10;
        if (is_bitfield(p, s.lv))
            c += w.bitfield;
        if ((s.aop == ASG_MUL || s.aop == ASG_DIV || s.aop == ASG_MOD))
            c += (bytes == 8 ? 120 : 6 * bytes) + w.mulByte * bytes;
    }
    if (s.kind == Stmt::Copy) {
        const Var &v = p.vars[size_t(s.lv.var)];
        const StructDef &sd = p.structs[size_t(v.sdef)];
        c += 4 * long(v.cells()) + w.storeByte * long(struct_bytes(sd, std::vector<int64_t>(sd.fields.size())).size());
    }
    if (s.kind == Stmt::Switch)
        c += 4 * long(s.cases.size());
    for (const StmtP &x : s.then)
        c += stmt_cost(p, *x, w);
    for (const StmtP &x : s.els)
        c += stmt_cost(p, *x, w);
    for (const Case &k : s.cases)
        for (const StmtP &x : k.body)
            c += stmt_cost(p, *x, w);
    return c;
}

long body_cost(const Program &p, const std::vector<StmtP> &body)
{
    const Weights w = weights_for(p.device);
    long c = 0;
    for (const StmtP &s : body)
        c += stmt_cost(p, *s, w);
    return c;
}

}  // namespace

long code_cost(const Program &p, int func)
{
    return body_cost(p, p.funcs[size_t(func)].body);
}

long isr_cost(const Program &p)
{
    return body_cost(p, p.isrBody);
}

namespace {

// ---- Data size ------------------------------------------------------------------------

// Bytes of a variable (pointers take one: the devices whose data is counted
// are the baseline ones).
int var_bytes(const Program &p, const Var &v)
{
    // A pointer that reaches tables and data takes two bytes. This test comes before the size of
    // the base, which describes the object pointed to.
    if (v.isPointer || v.fsig >= 0)
        return v.mixed ? 2 : 1;
    // (an eight-byte value beside a few others fills most of a bank of 16:
    // the temporaries the count misses have less room left than elsewhere)
    if (v.inPlace)
        return 9;
    if (v.sdef >= 0) {
        const StructDef &sd = p.structs[size_t(v.sdef)];
        return int(struct_bytes(sd, std::vector<int64_t>(sd.fields.size())).size()) * v.cells();
    }
    return base_size(v.base) * v.cells();
}

// The wider intermediate values of a statement, which the code keeps in
// temporaries: half the bytes of those of two to four bytes (many share
// places), and those of eight bytes in full, but never more than two of
// them at once (a result takes the place of an operand computed before it).
// A product, quotient or remainder of eight bytes calls a run-time helper
// whose parameter block (both operands) lies below the caller, as a called
// function's frame does.
struct WideValues {
    long narrow = 0, eight = 0;
    bool helper = false;

    void add(const Expr &e)
    {
        for (const ExprP &x : e.kids)
            add(*x);
        if (e.lv.index)
            add(*e.lv.index);
        // Loads and constants are not counted, only values the code has to work out.
        const bool computed = e.kind == Expr::Binary || e.kind == Expr::Unary || e.kind == Expr::Cast || e.kind == Expr::Cond;
        const int bytes = base_size(e.type);
        if (computed && bytes == 8)
            eight += 8;
        else if (computed && bytes > 1)
            narrow += bytes;
        if (e.kind == Expr::Binary && bytes == 8 && (e.op == MUL || e.op == DIV || e.op == MOD))
            helper = true;
    }
    void add(const Program &p, const Stmt &s)
    {
        for (const ExprP &e : {s.e, s.lv.index})
            if (e)
                add(*e);
        // A compound assignment does its product or quotient without a node in the expression, so
        // add(e) would miss it.
        if (s.kind == Stmt::Assign && s.lv.var >= 0 && (s.aop == ASG_MUL || s.aop == ASG_DIV || s.aop == ASG_MOD) &&
            target_bytes(p, s) == 8)
            helper = true;
    }
    // Three two-byte results and three eight-byte ones give 6 / 2 + min(24, 16) = 19.
    long temps() const { return narrow / 2 + std::min(eight, 16L); }
};

// The run-time helpers' parameter blocks of eight-byte products, quotients
// and remainders: operands of eight bytes each.
constexpr long llong_helper_block = 16;

// A function's frame: its parameters, autos and result, and the
// temporaries of its largest statement; the functions it calls (directly or
// through the pointers it sets) and the run-time helpers, below it.
struct FrameCount {
    const Program &p;
    // The longest chain from each function, worked out once; -1 means not yet known.
    std::vector<long> memo;
    std::vector<std::set<int>> callees;
    std::vector<long> temps;
    std::vector<bool> helpers;

    explicit FrameCount(const Program &p)
        : p(p), memo(p.funcs.size(), -1), callees(p.funcs.size()), temps(p.funcs.size()), helpers(p.funcs.size())
    {
        // Filled from all functions before the callees are gathered, because a call through a
        // pointer is resolved by looking up what the pointer is ever given.
        std::map<int, std::set<int>> targets;   // pointer variable -> functions it gets
        std::function<void(const std::vector<StmtP> &)> points = [&](const std::vector<StmtP> &b) {
            for (const StmtP &s : b) {
                if (s->kind == Stmt::PointAt && s->func >= 0)
                    targets[s->lv.var].insert(s->func);
                points(s->then);
                points(s->els);
                for (const Case &c : s->cases)
                    points(c.body);
            }
        };
        for (const Function &f : p.funcs)
            points(f.body);
        for (size_t f = 0; f < p.funcs.size(); f++) {
            std::function<void(const Expr &)> calls = [&](const Expr &e) {
                for (const ExprP &x : e.kids)
                    calls(*x);
                if (e.lv.index)
                    calls(*e.lv.index);
                if (e.kind != Expr::Call)
                    return;
                if (e.lv.var < 0)
                    callees[f].insert(e.func);
                else
                    callees[f].insert(targets[e.lv.var].begin(), targets[e.lv.var].end());
            };
            std::function<void(const std::vector<StmtP> &)> walk = [&](const std::vector<StmtP> &b) {
                for (const StmtP &s : b) {
                    WideValues w;
                    for (const ExprP &e : {s->e, s->lv.index})
                        if (e)
                            calls(*e);
                    w.add(p, *s);
                    // The largest statement decides and not the sum, as temporaries are free again
                    // once a statement is done.
                    temps[f] = std::max(temps[f], w.temps());
                    if (w.helper)
                        helpers[f] = true;
                    walk(s->then);
                    walk(s->els);
                    for (const Case &c : s->cases)
                        walk(c.body);
                }
            };
            walk(p.funcs[f].body);
        }
    }

    long chain(int f)
    {
        if (memo[size_t(f)] >= 0)
            return memo[size_t(f)];
        // Stands in while the function is being worked out, so a call back to it finds 0 and the
        // recursion ends.
        memo[size_t(f)] = 0;   // (a cycle counts once)
        const Function &fn = p.funcs[size_t(f)];
        long own = temps[size_t(f)] + (fn.hasRet ? base_size(fn.ret) : 0);
        // Parameters and autos of this function. Its statics are globals by their flag and are
        // counted in globals_bytes.
        for (const Var &v : p.vars)
            if (!v.global && v.func == f)
                own += var_bytes(p, v);
        long below = helpers[size_t(f)] ? llong_helper_block : 0;
        // Frames of functions called one after the other share their place, so only the deepest
        // counts: with 6 bytes of its own and callees of 4 and 9, a function needs 15.
        for (int g : callees[size_t(f)])
            below = std::max(below, chain(g));
        return memo[size_t(f)] = own + below;
    }
};

// The interrupt function's frame, counted as a function's is: it overlaps
// no other.
long isr_frame(const Program &p)
{
    // Follows If branches only, since IsrGen makes no loops, switches or calls.
    long most = 0;
    bool helper = false;
    std::function<void(const std::vector<StmtP> &)> walk = [&](const std::vector<StmtP> &b) {
        for (const StmtP &s : b) {
            WideValues w;
            w.add(p, *s);
            most = std::max(most, w.temps());
            helper = helper || w.helper;
            walk(s->then);
            walk(s->els);
        }
    };
    walk(p.isrBody);
    return most + (helper ? llong_helper_block : 0);
}

long globals_bytes(const Program &p)
{
    long n = 0;
    for (const Var &v : p.vars)
        if (v.global && !v.isConst)
            n += var_bytes(p, v);
    return n;
}

}  // namespace

long ram_cost(const Program &p)
{
    const long fixed = globals_bytes(p) + isr_frame(p);
    // A Program made by interrupt_program has no functions, so there is no call chain to follow.
    // The chain of main covers whatever it calls.
    return p.funcs.empty() ? fixed : fixed + FrameCount(p).chain(int(p.funcs.size()) - 1);
}

long interrupt_ram(uint64_t seed, const std::string &device)
{
    Program q;
    return interrupt_program(seed, device, q) ? ram_cost(q) : 0;
}

namespace {

// Drops the costliest statements (a function's final return stays) until
// every function and the whole program fit the profile's code budgets.
void fit_code(Program &p, const Profile &prof)
{
    // Removes the most expensive top-level statement with all that is nested in it, and the first
    // of equals. False means that nothing but the final return is left.
    auto drop_costliest = [&](int f) {
        std::vector<StmtP> &body = p.funcs[size_t(f)].body;
        long worst = -1;
        size_t at = body.size();
        for (size_t i = 0; i < body.size(); i++) {
            if (body[i]->kind == Stmt::Return && i + 1 == body.size())
                continue;
            const long c = body_cost(p, {body[i]});
            if (c > worst)
                worst = c, at = i;
        }
        if (at == body.size())
            return false;
        body.erase(body.begin() + long(at));
        return true;
    };
    // Functions are fitted to the page one by one before the sum is looked at. Both loops also
    // stop when there is nothing left to drop, so a budget that cannot be met does not hang them.
    for (size_t f = 0; f < p.funcs.size(); f++)
        while (code_cost(p, int(f)) > prof.funcWords && drop_costliest(int(f))) {
        }
    for (;;) {
        long total = 0, most = -1;
        int big = -1;
        for (size_t f = 0; f < p.funcs.size(); f++) {
            const long c = code_cost(p, int(f));
            total += c;
            if (c > most)
                most = c, big = int(f);
        }
        // Takes from the largest function each time round. If even that one has nothing to give,
        // the total stays above the budget.
        if (total <= prof.totalWords || !drop_costliest(big))
            return;
    }
}

}  // namespace

Program generate(uint64_t seed, const std::string &device, long reserve)
{
    Profile prof = profile_for(device);
    // (at most half the budget: a tiny device keeps some integer code)
    prof.funcWords -= std::min(reserve, prof.funcWords / 2);
    // With a reserve of 200 on 16x100 the function budget falls from 975 to 775 words; a reserve
    // of 2000 takes only half, 487, and leaves 488.
    prof.totalWords -= std::min(reserve, prof.totalWords / 2);
    // (data too on the enhanced baseline, but at most a third of what the
    // interrupt function leaves)
    if (reserve > 0 && prof.ramTotal && device.compare(0, 2, "12") == 0)
        prof.ramTotal -= std::min(FLOAT_PART_BYTES, (prof.ramTotal - interrupt_ram(seed, device)) / 3);
    // The interrupt function comes from a stream of its own, so its cost is
    // known before the program: the program leaves room for it.
    if (prof.isrInTotal)
        prof.totalWords -= interrupt_cost(seed, device);
    for (uint64_t attempt = 0;; attempt++) {
        // Attempts stay far below 7919, so neighbouring seeds do not run into each other's
        // sequences, and the same seed and device always lead to the same program.
        Program p = Gen(seed * 7919 + attempt, device).run();
        // Comes before the evaluation, because dropping statements changes the values and can
        // leave a variable or pointer unset.
        fit_code(p, prof);
        bool ok = false;
        // a program asking more data than the device has is another program
        const bool fits = !prof.ramTotal || ram_cost(p) + interrupt_ram(seed, device) <= prof.ramTotal;
        // Each repair can change what the rest of the program computes, so it is evaluated again
        // from the start. Only a run without an exception makes the program acceptable.
        for (int round = 0; fits && round < 500; round++) {
            try {
                evaluate(p, prof.steps);
                ok = true;
                break;
            } catch (const Undefined &u) {
                if (!repair(p, u.node))
                    break;
            } catch (const std::runtime_error &) {
                break;   // too long: try another program
            }
        }
        if (ok) {
            // Added to the finished program, which has already left room for its code and data.
            add_interrupt(p, seed);
            return p;
        }
        // The seed is given up when attempt 201 has failed.
        if (attempt > 200)
            throw std::runtime_error("irgen: no program for seed " + std::to_string(seed));
    }
}

// ---- Reduction ----------------------------------------------------------------------

std::vector<Program> shrink_steps(const Program &p)
{
    // Returns programs one step smaller than p, for a caller to try in turn; none is checked here
    // for being defined. Larger pieces tend to come early, as a statement is listed before those
    // nested in it.
    std::vector<Program> out;
    // Statement lists are visited in a fixed order; variant n drops the n-th
    // statement found (with everything nested in it).
    std::function<void(Program &, int &, std::vector<StmtP> &, bool &)> drop =
        [&](Program &q, int &n, std::vector<StmtP> &body, bool &done) {
            for (size_t i = 0; i < body.size() && !done; i++) {
                // n counts down through the visit. For a list holding A with B and C inside it,
                // then D, the targets 0 to 3 remove A with its contents, B, C and D; target 4
                // finds nothing and ends the loop.
                if (n-- == 0) {
                    body.erase(body.begin() + long(i));
                    done = true;
                    return;
                }
                // Copying a Program copies only the pointers to its statements. The statement is
                // cloned before going into its lists, or removing something there would change p
                // and the other variants as well. Expressions stay shared, as they are not
                // altered.
                auto s = std::make_shared<Stmt>(*body[i]);
                body[i] = s;
                drop(q, n, s->then, done);
                drop(q, n, s->els, done);
                for (Case &c : s->cases)
                    drop(q, n, c.body, done);
            }
        };
    for (int target = 0;; target++) {
        Program q = p;
        int n = target;
        bool done = false;
        for (Function &f : q.funcs) {
            // a function whose value is used keeps its final return
            drop(q, n, f.body, done);
            if (done)
                break;
        }
        if (!done)
            break;
        out.push_back(q);
    }
    // functions that no call and no function pointer names any more
    std::set<int> used;
    std::function<void(const ExprP &)> callsIn = [&](const ExprP &e) {
        if (!e)
            return;
        if (e->kind == Expr::Call)
            used.insert(e->func);
        for (const ExprP &x : e->kids)
            callsIn(x);
        callsIn(e->lv.index);
    };
    std::function<void(const std::vector<StmtP> &)> walk = [&](const std::vector<StmtP> &body) {
        for (const StmtP &s : body) {
            callsIn(s->e);
            callsIn(s->lv.index);
            if (s->kind == Stmt::PointAt && s->func >= 0)
                used.insert(s->func);
            walk(s->then);
            walk(s->els);
            for (const Case &c : s->cases)
                walk(c.body);
        }
    };
    // Bodies of dropped functions are not searched, so what only they called becomes free to go in
    // a later round.
    for (const Function &f : p.funcs)
        if (!f.dropped)
            walk(f.body);
    // Stops before the last function, since nothing calls main and it must stay.
    for (size_t f = 0; f + 1 < p.funcs.size(); f++) {
        if (p.funcs[f].dropped || used.count(int(f)))
            continue;
        Program q = p;
        // Marked and not erased, because calls, function pointers and static locals refer to
        // functions by index.
        q.funcs[f].dropped = true;
        out.push_back(q);
    }
    return out;
}

}  // namespace irgen
