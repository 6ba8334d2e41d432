// irgen: random, well-defined test programs for the code generators, written
// as intermediate code (and as C for people), with the final value of every
// global computed by an evaluator that follows the target's C semantics.
//
// The programs use the integer core of the language: every integer width and
// signedness (long long where the device's profile has it, or one used in
// place only where a bank holds no more), arithmetic,
// casts, compound assignments, increments, loops, switch (dense and sparse),
// &&, ||, ?:, calls several levels deep with parameters and return values,
// arrays, structures with signed and unsigned bit-fields and copies of whole
// structures, file and local statics, const tables, pointers to RAM, into
// const tables and to both (stored through only while they point into RAM),
// calls inside expressions, calls through function pointers, and an interrupt function
// where the device has one. Nothing they do is undefined: the evaluator
// reports any signed overflow, oversized shift or division by zero, and the
// generator rewrites the offending operation until none is left. On request
// a program gets a floating-point part as well (add_floats), or consists of
// one alone (float_program).
#ifndef WEX_TESTS_TOOLS_IRGEN_IRGEN_H
#define WEX_TESTS_TOOLS_IRGEN_IRGEN_H

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace irgen {

// The integer types of the target, by their type letters in the code (long
// long, 64 bits, only where the profile enables it).
enum Base : uint8_t { SC, UC, SS, US, SI, UI, SM, UM, SL, UL, SLL, ULL, NBASE };

int base_size(Base b);          // bytes: 1, 2, 2, 3, 4 or 8
bool base_signed(Base b);
const char *base_ir(Base b);    // "c", "uc", "s", ...
const char *base_c(Base b);     // "signed char", "unsigned short long", ...
Base promote(Base b);           // integer promotion
Base common(Base a, Base b);    // usual arithmetic conversion
int64_t convert(int64_t v, Base to);   // modular, two's complement

struct Field {
    std::string name;
    Base base = UC;
    int bits = 0;   // 0: a whole member; 1..8: a bit-field (of `base`, signed or unsigned char)
};

struct StructDef {
    std::vector<Field> fields;
};

struct Var {
    std::string name;       // C name; the code's name is "_" + name
    Base base = UI;
    int dim = 0;            // 0: scalar, else array elements
    int sdef = -1;          // structure (index into Program::structs), or -1
    bool global = true;     // false: parameter or auto of `func`
    bool isConst = false;   // const table (global, initialised)
    bool isPointer = false; // pointer to `base` (auto only, never observed)
    // A pointer that reaches const tables as well as data (isConst: declared
    // a pointer to const, whose stores cast the const away).
    bool mixed = false;
    // An eight-byte value where a bank holds no eight-byte temporary beside
    // it: changed in place by constants, compared with constants and read
    // narrowed, never an operand otherwise.
    bool inPlace = false;
    bool isStatic = false;  // file static (func -1) or local static (func set)
    bool isVolatile = false;
    int fsig = -1;          // pointer to functions of this function's type
    int func = -1;
    std::vector<int64_t> init;   // initial values (globals), one per element
    int cells() const;      // scalar slots: elements, or fields of a struct
};

// An lvalue: a scalar, an array element or a structure member, or the object
// a pointer variable points to.
struct Expr;
using ExprP = std::shared_ptr<Expr>;

struct LVal {
    int var = -1;
    ExprP index;    // arrays: element number (kept in range by a mask)
    int field = -1; // structures
    bool deref = false;   // var is a pointer: the object it points to
};

enum Op {
    // binary arithmetic
    ADD, SUB, MUL, DIV, MOD, AND, OR, XOR, SHL, SHR,
    // relations (int result)
    LT, LE, GT, GE, EQ, NE,
    // unary
    NEG, COM, NOT,
    // others
    LAND, LOR
};

struct Expr {
    enum Kind { Const, Load, Unary, Binary, Rel, Logic, Cond, Cast, Call } kind = Const;
    Base type = SI;         // the C type of the value
    Op op = ADD;
    int64_t value = 0;      // Const
    LVal lv;                // Load
    int func = -1;          // Call (lv.var >= 0: through that function pointer)
    std::vector<ExprP> kids;
    int id = 0;             // for repairs
};

enum AsgOp { ASG, ASG_ADD, ASG_SUB, ASG_MUL, ASG_DIV, ASG_MOD, ASG_AND, ASG_OR, ASG_XOR, ASG_SHL, ASG_SHR, POST_INC, POST_DEC };

struct Stmt;
using StmtP = std::shared_ptr<Stmt>;

struct Case {
    int64_t value = 0;
    std::vector<StmtP> body;
    bool fallthrough = false;
};

struct Stmt {
    enum Kind { Assign, CallStmt, If, For, Switch, Return, PointAt, Copy } kind = Assign;
    LVal lv;                // Assign (target), For (loop variable), PointAt (pointer), Copy (structure)
    AsgOp aop = ASG;
    ExprP e;                // value, condition, selector or returned value
    std::vector<StmtP> then, els;   // If; For body in `then`
    int count = 0;          // For: iterations
    std::vector<Case> cases;        // Switch; default in `els`
    LVal target;            // PointAt: the object the pointer gets; Copy: the structure copied
    int func = -1;          // PointAt of a function pointer: the function
    int id = 0;
};

struct Function {
    std::string name;
    Base ret = SI;
    bool hasRet = false;
    std::vector<int> params;   // variable numbers
    std::vector<int> autos;
    std::vector<StmtP> body;
    bool dropped = false;   // taken out by the reducer (numbers stay)
};

// Floating point: a straight-line part at the end of main over globals of its
// own: floats (of the size the code generator's options give, 3 bytes by
// default), arrays of them, a pointer to them and integers of every width. Constants are exact in the float
// format and results are those of the stand-in run-time helpers (rtlib), so
// the expected values carry the helpers' rounding.
struct FloatVar {
    std::string name;
    bool isFloat = true;
    bool isDouble = false;   // a double (of FloatPart::dsize bytes)
    Base base = UC;          // integers
    uint64_t init = 0;       // a float's bit pattern, or an integer's value
    // An array of floats (or doubles): its elements' initial patterns.
    std::vector<uint32_t> elems;
    // A pointer to floats (or doubles), never observed.
    bool isPointer = false;
};
struct FloatArg {
    int var = -1;            // a variable of the part, or
    uint32_t k = 0;          // a constant's bit pattern; with a pointer
                             // variable: the element offset (signed) of
                             // the float read through it
};
struct FloatStmt {
    // Call: dst = the part's function of a (FloatPart::fn); PointAt: the
    // pointer dst gets element a.k of a.var (0 for a scalar); Step: the
    // pointer dst moves by op elements.
    enum Kind { Copy, Arith, Neg, Compound, FromInt, ToInt, RelValue, RelBranch, Call, PointAt, Step } kind = Copy;
    int dst = -1;            // a pointer variable: the float it points to, `off` elements on
    FloatArg a, b;
    int op = 0;              // + - * / for Arith and Compound; < <= > >= == != for the relations
    int off = 0;
};
// A step of the part's function: x = x op k (op + - * /, k a float pattern).
struct FloatStep {
    int op = 0;
    uint32_t k = 0;
};
struct FloatPart {
    int size = 3;
    int dsize = 3;           // doubles: as floats, or 4 bytes with 3-byte floats
    std::vector<FloatVar> vars;
    std::vector<FloatStmt> stmts;
    // In a program with an interrupt function: the statements that function
    // runs each time on floats of its own, and a function of one float
    // ("ffn", its steps in order; none when empty) that main and the
    // interrupt function both call, so that it runs at both levels.
    std::vector<FloatStmt> isrStmts;
    std::vector<FloatStep> fn;
};

struct Program {
    std::vector<StructDef> structs;
    std::vector<Var> vars;
    std::vector<Function> funcs;   // the last one is main
    std::string device;
    int sink = -1;                 // the variable the final reads go to
    // The interrupt function, on devices that have one (none while isrRuns
    // is 0). Main enables its interrupt first and waits at its end until
    // it has run isrRuns times; it then disables its own interrupt. It
    // touches only its own globals (isrTicks counts its runs), so where its
    // runs fall in main changes nothing but proves main's context kept.
    std::vector<StmtP> isrBody;
    int isrRuns = 0;
    int isrTicks = -1;
    int irqPeriod = 0;             // cycles between the simulator's requests
    FloatPart floats;              // empty unless add_floats gave one
};

// zimrun options that raise the program's interrupts (none without one).
std::vector<std::string> sim_args(const Program &p);
// Gives a finished program of a device with interrupts an interrupt
// function when the seed is even (generate does this for its programs).
void add_interrupt(Program &p, uint64_t seed);
// The same for a program of a floating-point part alone: an interrupt
// function that only counts its runs, for the part to add its statements to.
void add_counting_interrupt(Program &p, uint64_t seed);

// Device families and what fits into them.
struct Profile {
    int ramBytes;       // data budget for globals and autos
    int callDepth;      // calls below main
    int stmts;          // statements per function body, roughly
    int funcs;          // functions besides main
    int steps;          // evaluation budget
    bool wide;          // 24- and 32-bit types
    bool longlong = false;   // 64-bit long long (the driver's --ll=1)
    // Code budgets in program words (by code_cost): one function, which
    // must fit a code page, and the whole program, which must leave room
    // for the start-up code, the helpers and the initial values.
    long funcWords = 0;
    long totalWords = 0;
    // The interrupt function counts in totalWords (elsewhere the budget's
    // margin holds it).
    bool isrInTotal = false;
    // Data bytes a program may ask by ram_cost, with its interrupt function
    // (0: not counted, the device has room to spare).
    long ramTotal = 0;
    // Calls inside expressions (`x + f(y)`, `f(a) * g(b)`), beside calls
    // as statements of their own.
    bool callExprs = false;
    // Without long long otherwise: one eight-byte global in some programs,
    // used in place only (Var::inPlace).
    bool inPlaceLongLong = false;
};
Profile profile_for(const std::string &device);   // throws for an unknown device

// Final values of the observed globals: name (with "_") -> bytes, low first.
struct Global {
    std::string name;
    int size = 0;
    std::vector<uint8_t> bytes;
};

class Undefined : public std::runtime_error {
public:
    Undefined(const std::string &what, int node) : std::runtime_error(what), node(node) {}
    int node;   // id of the expression or statement at fault
};

// Runs main and returns the observed globals; throws Undefined on undefined
// behaviour and std::runtime_error when the step budget is spent.
std::vector<Global> evaluate(const Program &p, long maxSteps = 1000000);

// A random program for the device; the same seed gives the same program.
// `reserve` (in the units of code_cost) is kept free, in each function and
// in the whole program, for a floating-point part added afterwards to main
// (FLOAT_PART_WORDS); on the enhanced baseline, whose data bytes the
// profile counts, FLOAT_PART_BYTES of them are kept free for it too (at most
// a third of what the interrupt function leaves).
Program generate(uint64_t seed, const std::string &device, long reserve = 0);

std::string write_ir(const Program &p);
std::string write_c(const Program &p);
std::string write_expect(const std::vector<Global> &g);   // "_name size value" lines

// Gives the program a floating-point part with floats of `size` bytes (3 or
// 4) and doubles of `dsize` (0: the float's size); the same seed gives the
// same part. A program with an interrupt function gets float statements there
// too, and (on the mid-range kinds, whose hardware stack has room for it) a
// float function that main and the interrupt function both call.
void add_floats(Program &p, uint64_t seed, int size = 3, int dsize = 0);
// What a floating-point part may cost, in the units of code_cost (about
// half a program word): up to 12 statements, each a helper call with its
// operands and result copied through the helper's block, some 500 words.
constexpr long FLOAT_PART_WORDS = 250;
// The data bytes a floating-point part beside integer code takes on the
// enhanced baseline, at least: a helper's parameter block (beyond what the
// integer code's callees take) and a float.
constexpr long FLOAT_PART_BYTES = 12;
// A program whose main holds only a floating-point part (and, where the
// device has one, an interrupt function with a part of its own).
Program float_program(uint64_t seed, const std::string &device, int size = 3, int dsize = 0);
// What the writers and the evaluator add for the floating-point part.
std::string float_ir_decls(const Program &p);
std::string float_ir_stmts(const Program &p, int &label, int &line, bool isr = false);
std::string float_c_decls(const Program &p);
std::string float_c_stmts(const Program &p, bool isr = false);
void float_globals(const Program &p, std::vector<Global> &out);

// A rough count of the program words one function's body costs, and the
// interrupt function's; the count of the interrupt function that generate
// gives the seed's program (0 without one).
long code_cost(const Program &p, int func);
long isr_cost(const Program &p);
long interrupt_cost(uint64_t seed, const std::string &device);
// A rough count of the data bytes a program asks: its globals, the
// interrupt function's frame and the frames of the deepest call chain from
// main; and what the interrupt function that generate adds to the seed's
// program asks.
long ram_cost(const Program &p);
long interrupt_ram(uint64_t seed, const std::string &device);

// Smaller variants of a program for the reducer: every variant drops one
// statement, or one function that nothing calls any more; none when nothing
// is left to drop.
std::vector<Program> shrink_steps(const Program &p);

// Building blocks for hand-written programs (tests and the corpus).
ExprP k(int64_t v, Base t);
ExprP load(int var, Base t);
ExprP bin(Op op, ExprP a, ExprP b);   // typed by the usual conversions
ExprP cast(ExprP a, Base t);
// A divisor that cannot be 0, nor fold to 0 in the compiler.
ExprP nonzero_divisor(ExprP b);
StmtP assign(LVal lv, AsgOp op, ExprP e);
int add_var(Program &p, const std::string &name, Base b, int dim = 0);

}  // namespace irgen

#endif
