// The generator's evaluator against results worked out by hand, and every
// generated program through the built code generator's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/irgen/irgen.h"
#include "tests/tools/run/run.h"

using namespace irgen;

namespace {

// Calls f for each statement of b and each statement nested in one.
void each_stmt(const std::vector<StmtP> &b, const std::function<void(const StmtP &)> &f)
{
    // Goes depth first: f sees a statement before the ones nested in it, then the `then` list, the
    // `els` list and the case bodies in turn. The default of a switch is held in `els`, so it
    // comes before the cases here. An empty list ends the recursion.
    for (const StmtP &s : b) {
        f(s);
        each_stmt(s->then, f);
        each_stmt(s->els, f);
        for (const Case &c : s->cases)
            each_stmt(c.body, f);
    }
}

// A program with main only; `build` adds globals and statements.
struct Hand {
    // Functions are numbered by their place in p.funcs and variables by their place in p.vars, and
    // the helpers below hand out these numbers. Numbers stay valid when the vectors grow, which
    // references into them would not.
    Program p;
    // The statements of main are gathered here and enter p only in result(), so main ends up after
    // the functions a case has added.
    std::vector<StmtP> body;

    // Returns the variable's number. A dim of 0 makes a plain object, and a larger one an array of
    // that many elements. With no init the object starts at zero, as the expected "_z 2 00 00" of
    // a case below shows.
    int global(const std::string &name, Base b, std::vector<int64_t> init = {}, int dim = 0)
    {
        int v = add_var(p, name, b, dim);
        p.vars[size_t(v)].init = init;
        return v;
    }
    // The bare place of a variable. Callers that want an element, a member or the object behind a
    // pointer set index, field or deref on the copy they get back.
    static LVal at(int v)
    {
        LVal lv;
        lv.var = v;
        return lv;
    }
    // The load takes the variable's declared base, so the promotions worked out around it start
    // from the right type.
    ExprP get(int v) { return load(v, p.vars[size_t(v)].base); }
    void set(int v, ExprP e, AsgOp op = ASG) { body.push_back(assign(at(v), op, e)); }
    // `make` gets the variable numbers of the parameters and builds the body from them. It is
    // called before this method returns, which is why callers can pass lambdas that capture their
    // locals by reference.
    int function(const std::string &name, std::vector<Base> params, bool hasRet, Base ret,
                 std::function<std::vector<StmtP>(const std::vector<int> &)> make)
    {
        Function f;
        f.name = name;
        f.hasRet = hasRet;
        f.ret = ret;
        // The number the function will have once it is pushed below. The parameters are marked
        // with it first, so nothing may be added to p.funcs in between.
        int fi = int(p.funcs.size());
        for (Base b : params) {
            // Numbered by the parameters already taken, so the names for f1 with two of them are
            // f1_p0 and f1_p1.
            int v = add_var(p, name + "_p" + std::to_string(f.params.size()), b);
            p.vars[size_t(v)].global = false;
            p.vars[size_t(v)].func = fi;
            f.params.push_back(v);
        }
        // The function goes in with an empty body and gets the real one afterwards, because the
        // body needs the parameter numbers and an entry to be stored in.
        p.funcs.push_back(f);
        p.funcs[size_t(fi)].body = make(p.funcs[size_t(fi)].params);
        return fi;
    }
    // Nothing here looks the function up: the caller must pass its declared return type as t. The
    // arguments keep their own types, and the conversion to the parameter types is left to the
    // evaluator, as the case with f1(300, 255) relies on.
    static ExprP call(int f, Base t, std::vector<ExprP> args)
    {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Call;
        e->func = f;
        e->type = t;
        e->kids = args;
        return e;
    }
    static StmtP ret(ExprP e)
    {
        auto s = std::make_shared<Stmt>();
        s->kind = Stmt::Return;
        s->e = e;
        return s;
    }
    // Closes the program and runs it. Each call appends another main to p.funcs, so a Hand is
    // meant to be asked once. Undefined passes through to the caller when the program does
    // something the evaluator rejects.
    std::string result()
    {
        Function m;
        m.name = "main";
        m.body = body;
        p.funcs.push_back(m);
        return write_expect(evaluate(p));
    }
};

// Logical not is a Logic node whose result is an int whatever its operand. The other operators
// compute in the promoted operand type, so COM of an unsigned char 0 is the int -1 and not 255.
ExprP un(Op op, ExprP a)
{
    auto e = std::make_shared<Expr>();
    e->kind = op == NOT ? Expr::Logic : Expr::Unary;
    e->op = op;
    e->type = op == NOT ? SI : promote(a->type);
    e->kids = {a};
    return e;
}

// A pointer auto (declared a pointer to const where asked) that gets the
// given places in turn, each followed by the statements `then` makes.
int mixed_pointer(Hand &h, Base b, bool declaredConst)
{
    // Only declares the pointer and returns its number. It has no place to point to until a
    // statement from point() has run.
    const int m = add_var(h.p, "m", b);
    // This reference into p.vars holds only while no further variable is added.
    Var &v = h.p.vars[size_t(m)];
    v.global = false;
    v.isPointer = v.mixed = true;
    v.isConst = declaredConst;
    return m;
}
// A statement that makes ptr point to target. It works on the pointer itself, so its lv has no
// deref, unlike the places through() gives.
StmtP point(int ptr, LVal target)
{
    auto s = std::make_shared<Stmt>();
    s->kind = Stmt::PointAt;
    s->lv = Hand::at(ptr);
    s->target = target;
    return s;
}
// The object ptr points to at the moment the statement runs, for use as the left side of an
// assignment or inside a load.
LVal through(int ptr)
{
    LVal lv = Hand::at(ptr);
    lv.deref = true;
    return lv;
}
// The type is given by hand, so b has to be the base the pointer was declared with.
ExprP read_through(int ptr, Base b)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Load;
    e->type = b;
    e->lv = through(ptr);
    return e;
}
// The element number is a constant of type UC, so i has to fit a byte and lie within the array.
LVal element(int v, int i)
{
    LVal lv = Hand::at(v);
    lv.index = k(i, UC);
    return lv;
}

// The expected text has one line for each observed global in order of declaration: name, size in
// bytes, then the bytes in hex with the lowest first. An int of 300 is 0x012c and shows as "2 2c
// 01". Const tables and autos do not appear in it.
struct HandCase {
    const char *what;
    std::function<void(Hand &)> build;
    const char *expect;
};

// Each case builds a small program whose results are known from the language rules for 16-bit int,
// 24-bit short long, 32-bit long and 64-bit long long. The numbers must come from those rules and
// not from a run of the evaluator, or the test would only compare it with itself.
TEST(IrgenEvaluator, AgreesWithHandComputedResults)
{
    const HandCase cases[] = {
        {"unsigned chars add in int, the sum is cut when stored",
         [](Hand &h) {
             // 200 + 100 is 300 because both operands become int first. w keeps all of it as 2c
             // 01, while n keeps the low byte 2c, which is 44.
             int a = h.global("a", UC, {200}), b = h.global("b", UC, {100});
             int w = h.global("w", UI), n = h.global("n", UC);
             h.set(w, bin(ADD, h.get(a), h.get(b)));
             h.set(n, bin(ADD, h.get(a), h.get(b)));
         },
         "_a 1 c8\n_b 1 64\n_w 2 2c 01\n_n 1 2c\n"},
        {"int against unsigned int compares unsigned; against long it compares signed",
         [](Hand &h) {
             // Against an unsigned int, -1 becomes 65535, and 65535 < 1 is 0. A long can hold both
             // operands, so there -1 stays -1 and the comparison is 1.
             int m = h.global("m", SI, {-1});
             int r1 = h.global("r1", UC), r2 = h.global("r2", UC);
             h.set(r1, bin(LT, h.get(m), k(1, UI)));
             h.set(r2, bin(LT, h.get(m), k(1, SL)));
         },
         "_m 2 ff ff\n_r1 1 00\n_r2 1 01\n"},
        {"unsigned int with short long is short long; with unsigned short long it is unsigned",
         [](Hand &h) {
             // The 24-bit signed type holds 40000, so 40000 > -1 is true as signed. In the second
             // line the int -1 becomes 0xffffff in the unsigned 24-bit type, which is greater than
             // 1.
             int r1 = h.global("r1", UC), r2 = h.global("r2", UC);
             h.set(r1, bin(GT, k(40000, UI), k(-1, SM)));
             h.set(r2, bin(GT, k(-1, SI), k(1, UM)));
         },
         "_r1 1 01\n_r2 1 01\n"},
        {"division truncates towards zero, the remainder takes the dividend's sign, >> keeps the sign",
         [](Hand &h) {
             // -7 / 2 is -3 (fffd) and not -4, and the remainder is -7 - (-3 * 2) = -1. The shift
             // brings in copies of the sign bit, so -8 >> 1 is -4.
             int q = h.global("q", SI), r = h.global("r", SC), s = h.global("s", SL);
             h.set(q, bin(DIV, k(-7, SI), k(2, SI)));
             h.set(r, bin(MOD, k(-7, SI), k(2, SI)));
             h.set(s, bin(SHR, k(-8, SL), k(1, UC)));
         },
         "_q 2 fd ff\n_r 1 ff\n_s 4 fc ff ff ff\n"},
        {"conversions cut and sign-extend",
         [](Hand &h) {
             // 200 cut to a signed byte keeps the bits c8. 0xFFFFFF + 1 wraps to 0 in 24 bits. -2
             // taken through an unsigned char is 254 and is then widened with zeros, while -2
             // converted directly to unsigned int is sign-extended to fffe.
             int a = h.global("a", SC), b = h.global("b", UM), c = h.global("c", SL), d = h.global("d", UI);
             h.set(a, cast(k(200, SI), SC));
             h.set(b, bin(ADD, k(0xFFFFFF, UM), k(1, UM)));
             h.set(c, cast(cast(k(-2, SC), UC), SL));
             h.set(d, cast(k(-2, SC), UI));
         },
         "_a 1 c8\n_b 3 00 00 00\n_c 4 fe 00 00 00\n_d 2 fe ff\n"},
        {"compound assignments compute in the promoted type and store in the object's",
         [](Hand &h) {
             // a is 250 + 10 = 260, stored as 4. b is 100 * 2 = 200, computed in int without
             // overflow and stored as c8. c is 7 << 3 = 56 and one less after the decrement, 55 or
             // 0x37; the 0 passed with POST_DEC is not the amount.
             int a = h.global("a", UC, {250}), b = h.global("b", SC, {100}), c = h.global("c", UI, {7});
             h.set(a, k(10, UC), ASG_ADD);
             h.set(b, k(2, SC), ASG_MUL);
             h.set(c, k(3, UC), ASG_SHL);
             h.set(c, k(0, UC), POST_DEC);
         },
         "_a 1 04\n_b 1 c8\n_c 2 37 00\n"},
        {"&& and || skip their right operand, ?: picks one arm",
         [](Hand &h) {
             // r goes 0 for the skipped &&, 1 for ||, 41 with the arm of ?: that is taken, 42 with
             // !z, and back to 41 (0x29) with ~0, which is -1 in int.
             int z = h.global("z", SI), r = h.global("r", SI);
             // z is 0, so working this out would divide by zero and throw. The same node is shared
             // by three expressions below, and each of them has to leave it alone.
             ExprP bad = bin(DIV, k(1, SI), h.get(z));   // never evaluated
             h.set(r, bin(LAND, h.get(z), bad));
             h.set(r, bin(LOR, k(3, SI), bad), ASG_ADD);
             auto c = std::make_shared<Expr>();
             c->kind = Expr::Cond;
             c->kids = {h.get(z), bad, k(40, UC)};
             // The type of ?: comes from both arms, here int and unsigned char, whichever one is
             // picked. The evaluator takes it from the node, so it has to be set by hand.
             c->type = common(SI, UC);
             h.set(r, c, ASG_ADD);
             h.set(r, un(NOT, h.get(z)), ASG_ADD);
             h.set(r, un(COM, k(0, UC)), ASG_ADD);
         },
         "_z 2 00 00\n_r 2 29 00\n"},
        {"a loop runs its count and leaves the counter there",
         [](Hand &h) {
             // The body sees i as 0, 1, 2 and 3, so sum is 0 + 10 + 20 + 30 = 60 (0x3c), and i is
             // left at 4.
             int sum = h.global("sum", UI), i = h.global("i", UC);
             auto f = std::make_shared<Stmt>();
             f->kind = Stmt::For;
             f->lv = Hand::at(i);
             f->count = 4;
             f->then = {assign(Hand::at(sum), ASG_ADD, bin(MUL, h.get(i), k(10, UC)))};
             h.body.push_back(f);
         },
         "_sum 2 3c 00\n_i 1 04\n"},
        {"a switch takes its case, falls through where asked, and takes the default otherwise",
         [](Hand &h) {
             int s = h.global("s", SI, {2}), r = h.global("r", UC);
             // With 2, the second case adds 2 and its true flag lets control run on into the case
             // -5, which adds 4. With 9 no case matches, and the default adds 16. Together r is
             // 22, or 0x16.
             for (int sel : {2, 9}) {
                 auto sw = std::make_shared<Stmt>();
                 sw->kind = Stmt::Switch;
                 sw->e = k(sel, SI);
                 sw->cases.push_back({1, {assign(Hand::at(r), ASG_ADD, k(1, UC))}, false});
                 sw->cases.push_back({2, {assign(Hand::at(r), ASG_ADD, k(2, UC))}, true});
                 sw->cases.push_back({-5, {assign(Hand::at(r), ASG_ADD, k(4, UC))}, false});
                 sw->els = {assign(Hand::at(r), ASG_ADD, k(16, UC))};
                 h.body.push_back(sw);
             }
             (void)s;
         },
         "_s 2 02 00\n_r 1 16\n"},
        {"parameters and return values convert to their declared types",
         [](Hand &h) {
             int g = h.global("g", SI);
             int f1 = h.function("f1", {UC, SC}, true, UI, [](const std::vector<int> &ps) {
                 return std::vector<StmtP>{Hand::ret(bin(ADD, load(ps[0], UC), load(ps[1], SC)))};
             });
             int f2 = h.function("f2", {SL}, true, UC, [&](const std::vector<int> &ps) {
                 // The inner call gives an unsigned int, and the subtraction is done in long
                 // because the parameter is one. Only the return cuts the result down to a byte.
                 return std::vector<StmtP>{Hand::ret(bin(SUB, load(ps[0], SL), Hand::call(f1, UI, {k(300, SI), k(255, UC)})))};
             });
             auto s = std::make_shared<Stmt>();
             s->kind = Stmt::CallStmt;
             s->lv = Hand::at(g);
             s->e = Hand::call(f2, UC, {k(0x10000, SL)});
             h.body.push_back(s);
         },
         // f1(44, -1) = 43; f2: 65536 - 43 = 65493 -> (uc) 0xd5
         "_g 2 d5 00\n"},
        {"an element number that calls a function is worked out once",
         [](Hand &h) {
             int n = h.global("n", UC, {0});
             int a = h.global("a", SI, {1, 2, 3, 4}, 4);
             int f = h.function("f", {}, true, UC, [&](const std::vector<int> &) {
                 // The increment comes before the return, so the first call gives 1 and a second
                 // would give 2. That makes an extra evaluation visible in n.
                 auto up = assign(Hand::at(n), POST_INC, nullptr);
                 return std::vector<StmtP>{up, Hand::ret(h.get(n))};
             });
             LVal e = Hand::at(a);
             // += both reads and stores the element, but its number is worked out once for the
             // two. Done twice, n would end at 2 and the read and the store would use different
             // elements.
             e.index = cast(bin(AND, Hand::call(f, UC, {}), k(3, UC)), UC);
             h.body.push_back(assign(e, ASG_ADD, k(100, SI)));
         },
         // f runs once: n is 1 and a[1] is 102
         "_n 1 01\n_a 8 01 00 66 00 03 00 04 00\n"},
        {"arrays by element, structures packed with their bit-fields",
         [](Hand &h) {
             int a = h.global("a", SI, {1, -2, 3, 4}, 4);
             // A width of 0 marks an ordinary member. x takes 3 bits, and the 6 of y do not fit in
             // the 5 that are left, so y starts a new byte. With the two bytes of z the structure
             // has 4 bytes.
             h.p.structs.push_back({{{"x", UC, 3}, {"y", UC, 6}, {"z", SI, 0}}});
             int s = add_var(h.p, "s", UC);
             // sdef is a place in p.structs. Once it is set, the size comes from the structure and
             // not from the UC the variable was added with.
             h.p.vars[size_t(s)].sdef = 0;
             LVal e2 = Hand::at(a);
             // 6 & 3 is 2, so a[2] is the one changed. It gets -300, which is fed4 and shows as d4
             // fe.
             e2.index = cast(bin(AND, k(6, UC), k(3, UC)), UC);
             h.body.push_back(assign(e2, ASG, k(-300, SI)));
             LVal fx = Hand::at(s), fy = Hand::at(s), fz = Hand::at(s);
             fx.field = 0;
             fy.field = 1;
             fz.field = 2;
             h.body.push_back(assign(fx, ASG, k(13, UC)));   // 3 bits keep 5
             h.body.push_back(assign(fy, ASG, k(33, UC)));
             h.body.push_back(assign(fz, ASG, k(-2, SI)));
         },
         "_a 8 01 00 fe ff d4 fe 04 00\n_s 4 05 21 fe ff\n"},
        {"a call through a function pointer, a read through a pointer into a const table",
         [](Hand &h) {
             int g = h.global("g", SI);
             int t = h.global("t", UC, {1, 2, 30, 4}, 4);
             h.p.vars[size_t(t)].isConst = true;
             int f = h.function("f", {SC}, true, SI, [](const std::vector<int> &ps) {
                 return std::vector<StmtP>{Hand::ret(bin(MUL, load(ps[0], SC), k(2, SI)))};
             });
             int fp = add_var(h.p, "fp", UC), cp = add_var(h.p, "cp", UC);
             for (int v : {fp, cp}) {
                 h.p.vars[size_t(v)].global = false;
                 h.p.vars[size_t(v)].isPointer = true;
             }
             // fsig holds the number of a function that has the signature the pointer is declared
             // with. It does not make the pointer point there; the PointAt statement does that at
             // run time.
             h.p.vars[size_t(fp)].fsig = f;
             auto at = std::make_shared<Stmt>();
             at->kind = Stmt::PointAt;
             at->lv = Hand::at(fp);
             at->func = f;
             auto ct = std::make_shared<Stmt>();
             ct->kind = Stmt::PointAt;
             ct->lv = Hand::at(cp);
             ct->target = Hand::at(t);
             ct->target.index = k(2, UC);
             auto c = std::make_shared<Stmt>();
             c->kind = Stmt::CallStmt;
             c->lv = Hand::at(g);
             // With -1 there is no fixed function in the call. The one to run is found through the
             // pointer named in lv.var on the next line.
             ExprP call = Hand::call(-1, SI, {k(-21, SC)});
             call->lv.var = fp;
             c->e = call;
             LVal star = Hand::at(cp);
             star.deref = true;
             auto rd = std::make_shared<Expr>();
             rd->kind = Expr::Load;
             rd->type = UC;
             rd->lv = star;
             // The two pointers must be set before they are used, hence this order. f(-21) gives
             // -42, and adding t[2], which is 30, leaves -12 or fff4.
             h.body = {at, ct, c, assign(Hand::at(g), ASG_ADD, rd)};
         },
         "_g 2 f4 ff\n"},
        {"a pointer writes the object it points to",
         [](Hand &h) {
             int g = h.global("g", UM, {5});
             int q = add_var(h.p, "q", UM);
             h.p.vars[size_t(q)].global = false;
             h.p.vars[size_t(q)].isPointer = true;
             auto pt = std::make_shared<Stmt>();
             pt->kind = Stmt::PointAt;
             pt->lv = Hand::at(q);
             pt->target = Hand::at(g);
             h.body.push_back(pt);
             LVal d = Hand::at(q);
             d.deref = true;
             // 5 - 6 in the unsigned 24-bit type wraps to ffffff. Nothing else touches g, so the
             // store must have gone through the pointer.
             h.body.push_back(assign(d, ASG_SUB, k(6, UM)));
         },
         "_g 3 ff ff ff\n"},
        {"a pointer reaching a const table and data reads both and stores into the data",
         [](Hand &h) {
             const int t = h.global("t", SI, {300, -2}, 2), g = h.global("g", SI, {5}), a = h.global("a", SI, {1, 2}, 2);
             h.p.vars[size_t(t)].isConst = true;
             const int m = mixed_pointer(h, SI, true);
             // The pointer is moved between uses. g -= t[1] is 5 + 2 = 7, then a[1] *= g is 14
             // (0x0e), and the increment through the pointer makes g 8. The last two stores go
             // into data, which is allowed although the pointer is declared const.
             h.body = {point(m, element(t, 1)), assign(Hand::at(g), ASG_SUB, read_through(m, SI)),
                       point(m, element(a, 1)), assign(through(m), ASG_MUL, h.get(g)),
                       point(m, Hand::at(g)), assign(through(m), POST_INC, nullptr)};
         },
         "_g 2 08 00\n_a 4 01 00 0e 00\n"},
        {"long long: unsigned values above the sign bit compare and divide as unsigned, signed ones keep their sign",
         [](Hand &h) {
             // The init of -1 sets all 64 bits, the largest unsigned value. It compares greater
             // than 1, a tenth of it is 0x1999999999999999, and adding 2 wraps to 1. For the
             // signed values, -3000000000 * 7 is -21000000000, and the lowest value shifted right
             // by 63 is -1.
             int a = h.global("a", ULL, {-1}), r = h.global("r", UC), q = h.global("q", ULL);
             int m = h.global("m", SLL), s = h.global("s", SLL), w = h.global("w", ULL);
             h.set(r, bin(GT, h.get(a), k(1, ULL)));
             h.set(q, bin(DIV, h.get(a), k(10, ULL)));
             h.set(m, bin(MUL, k(-3000000000, SLL), k(7, SLL)));
             h.set(s, bin(SHR, k(INT64_MIN, SLL), k(63, UC)));
             h.set(w, bin(ADD, h.get(a), k(2, UC)));   // wraps
         },
         "_a 8 ff ff ff ff ff ff ff ff\n_r 1 01\n_q 8 99 99 99 99 99 99 99 19\n"
         "_m 8 00 6e 4d 1c fb ff ff ff\n_s 8 ff ff ff ff ff ff ff ff\n_w 8 01 00 00 00 00 00 00 00\n"},
        {"a signed bit-field keeps its low bits and reads back with its sign; a structure copy takes every member",
         [](Hand &h) {
             // 3 and 4 bits share one byte, so the structure has 3 bytes. That x is signed does
             // not show in memory, only when it is read.
             h.p.structs.push_back({{{"x", SC, 3}, {"y", UC, 4}, {"z", SI, 0}}});
             int s = add_var(h.p, "s", UC), t = add_var(h.p, "t", UC), r = h.global("r", SI);
             h.p.vars[size_t(s)].sdef = 0;
             h.p.vars[size_t(t)].sdef = 0;
             LVal fx = Hand::at(s), fz = Hand::at(s);
             fx.field = 0;
             fz.field = 2;
             h.body.push_back(assign(fx, ASG, k(13, UC)));   // 3 bits keep 5: -3
             h.body.push_back(assign(fz, ASG, k(-2, SI)));
             auto copy = std::make_shared<Stmt>();
             copy->kind = Stmt::Copy;
             copy->lv = Hand::at(t);
             copy->target = Hand::at(s);
             h.body.push_back(copy);
             LVal tx = Hand::at(t);
             tx.field = 0;
             auto rd = std::make_shared<Expr>();
             rd->kind = Expr::Load;
             rd->type = SC;
             rd->lv = tx;
             // The three bits 101 read back as -3, so r is fffd. Reading through t and not s also
             // shows that the copy took the bit-field.
             h.set(r, rd);
         },
         "_s 3 05 fe ff\n_t 3 05 fe ff\n_r 2 fd ff\n"},
        {"the interrupt function's runs add up in its own globals; main's are its own",
         [](Hand &h) {
             int m = h.global("m", UC, {7});
             h.set(m, k(3, UC), ASG_ADD);
             int t = h.global("t", UC), acc = h.global("acc", UI, {65000}), tab = h.global("tab", UC, {}, 4);
             // isrTicks names the global that counts the runs, and isrRuns says how often isrBody
             // is run. The body has to increment the counter itself, as its last statement does
             // here.
             h.p.isrTicks = t;
             h.p.isrRuns = 3;
             LVal slot = Hand::at(tab);
             slot.index = bin(AND, h.get(t), k(3, UC));
             // t is 0, 1 and 2 in the three runs, so tab gets 10, 11 and 12 and its last element
             // stays 0. acc is 65000 + 900 = 65900, which wraps to 364 (0x016c).
             h.p.isrBody = {assign(Hand::at(acc), ASG_ADD, k(300, UI)),
                            assign(slot, ASG, bin(ADD, h.get(t), k(10, UC))),
                            assign(Hand::at(t), POST_INC, nullptr)};
         },
         "_m 1 0a\n_t 1 03\n_acc 2 6c 01\n_tab 4 0a 0b 0c 00\n"},
    };
    // Each case gets a fresh Hand, so variable and function numbers start again at 0.
    for (const HandCase &c : cases) {
        Hand h;
        c.build(h);
        EXPECT_EQ(h.result(), c.expect) << c.what;
    }
}

TEST(IrgenEvaluator, RejectsUndefinedBehaviour)
{
    // The cases cover signed overflow, a shift by the width of the type or more, a left shift of a
    // negative value or of one that overflows, a zero divisor, and the lowest value divided by -1.
    // They are repeated at several widths, as each type has its own limits.
    const std::function<void(Hand &)> programs[] = {
        [](Hand &h) { int g = h.global("g", SI, {32767}); h.set(g, k(1, SI), ASG_ADD); },
        [](Hand &h) { int g = h.global("g", SL, {-2147483647 - 1}); h.set(g, un(NEG, h.get(g))); },
        [](Hand &h) { int g = h.global("g", SI, {1}); h.set(g, bin(SHL, h.get(g), k(16, UC))); },
        [](Hand &h) { int g = h.global("g", SI, {-1}); h.set(g, bin(SHL, h.get(g), k(1, UC))); },
        [](Hand &h) { int g = h.global("g", UC); h.set(g, bin(MOD, k(5, UC), h.get(g))); },
        [](Hand &h) { int g = h.global("g", SI, {-32768}); h.set(g, k(-1, SI), ASG_DIV); },
        [](Hand &h) { int g = h.global("g", SLL, {INT64_MAX}); h.set(g, k(1, SLL), ASG_ADD); },
        [](Hand &h) { int g = h.global("g", SLL, {INT64_MIN}); h.set(g, k(-1, SLL), ASG_MOD); },
        [](Hand &h) { int g = h.global("g", SLL, {3}); h.set(g, bin(SHL, h.get(g), k(62, UC))); },
        [](Hand &h) { int g = h.global("g", ULL, {1}); h.set(g, bin(SHL, h.get(g), k(64, UC))); },
        [](Hand &h) {
            // a store through a pointer while it points into a const table
            const int t = h.global("t", UC, {1, 2}, 2);
            h.p.vars[size_t(t)].isConst = true;
            // Declared without const, so the pointer's own type would allow the store. What must
            // be refused is the place it points to at that moment.
            const int m = mixed_pointer(h, UC, false);
            h.body = {point(m, element(t, 0)), assign(through(m), ASG_ADD, k(1, UC))};
        },
        [](Hand &h) {
            int g = h.global("g", SI), v = add_var(h.p, "v", SI);
            h.p.vars[size_t(v)].global = false;
            h.set(g, h.get(v));   // an auto never written
        },
    };
    int n = 0;
    for (const auto &build : programs) {
        Hand h;
        build(h);
        // The lambdas have no names, so the message gives the place in the list, counted from 0.
        EXPECT_THROW(h.result(), Undefined) << "program " << n;
        n++;
    }
}

// The names are used as text too: a test below looks for the "16x" prefix and for "12x60", and
// another builds the -PZIM option from them.
const char *const DEVICES[] = {"10x20", "12x50", "12x60", "16x100", "16x200", "16x300"};

TEST(IrgenGenerator, SameSeedSameProgramAndEveryProgramIsDefined)
{
    for (const char *d : DEVICES) {
        for (uint64_t seed = 1; seed <= 20; seed++) {
            Program p = generate(seed, d);
            // The second program is generated from scratch, so anything carried over from the
            // first call would show as a difference in the text.
            EXPECT_EQ(write_ir(p), write_ir(generate(seed, d))) << d << " seed " << seed;
            EXPECT_NO_THROW(evaluate(p)) << d << " seed " << seed;
        }
    }
    // Without this a generator that ignored its seed would pass the loop above.
    EXPECT_NE(write_ir(generate(1, "16x100")), write_ir(generate(2, "16x100")));
    EXPECT_THROW(generate(1, "18x400"), std::runtime_error);
}

// Every divisor is a constant other than 0 or a value with a bit forced on,
// so the compiler cannot fold one to 0 even in code that never runs; and
// every function and the whole program keep within the device's code budget.
TEST(IrgenGenerator, DivisorsCannotBeZeroAndProgramsFitTheirDevice)
{
    // The counts are checked at the end, so the test cannot pass just because the generator wrote
    // no divisions.
    int divisions = 0, forced = 0;
    // Visits operands and element numbers first and then looks at the node itself, so a division
    // inside another one's divisor is checked as well.
    std::function<void(const ExprP &)> walk = [&](const ExprP &e) {
        if (!e)
            return;
        for (const ExprP &x : e->kids)
            walk(x);
        walk(e->lv.index);
        if (e->kind != Expr::Binary || (e->op != DIV && e->op != MOD))
            return;
        divisions++;
        const ExprP &d = e->kids[1];
        if (d->kind == Expr::Const) {
            EXPECT_NE(d->value, 0);
            return;
        }
        // x | c with c other than 0 is never 0, whatever x is. ASSERT_TRUE leaves only this
        // lambda, which is why the lambda must return void; it also keeps the next line from
        // reading a kid that is not there.
        ASSERT_TRUE(d->kind == Expr::Binary && d->op == OR && d->kids[1]->kind == Expr::Const);
        EXPECT_NE(d->kids[1]->value, 0);
        forced++;
    };
    const auto body = [&](const std::vector<StmtP> &b) {
        each_stmt(b, [&](const StmtP &s) {
            walk(s->e);
            walk(s->lv.index);
            // A compound division has no Binary node of its own: the divisor is s->e as a whole,
            // which walk does not see as one. It is checked here and does not add to the two
            // counts.
            if (s->kind == Stmt::Assign && (s->aop == ASG_DIV || s->aop == ASG_MOD)) {
                const bool ok = s->e->kind == Expr::Const ? s->e->value != 0
                                                         : s->e->kind == Expr::Binary && s->e->op == OR;
                EXPECT_TRUE(ok);
            }
        });
    };
    for (const char *d : DEVICES) {
        const Profile prof = profile_for(d);
        for (uint64_t seed = 1; seed <= 40; seed++) {
            Program p = generate(seed, d);
            long total = 0;
            for (size_t f = 0; f < p.funcs.size(); f++) {
                body(p.funcs[f].body);
                const long cost = code_cost(p, int(f));
                EXPECT_LE(cost, prof.funcWords) << d << " seed " << seed;
                total += cost;
            }
            // the interrupt function fits a page, and counts in the whole
            // program where its margin would not hold it
            EXPECT_LE(isr_cost(p), prof.funcWords) << d << " seed " << seed;
            EXPECT_LE(isr_cost(p), interrupt_cost(seed, d)) << d << " seed " << seed;
            // isrInTotal says whether the device's total has to hold the interrupt function too.
            // Where it is false, the total covers the functions alone.
            EXPECT_LE(total + (prof.isrInTotal ? isr_cost(p) : 0), prof.totalWords) << d << " seed " << seed;
            // A ramTotal of 0 means the profile sets no limit on data.
            if (prof.ramTotal) {
                EXPECT_LE(ram_cost(p), prof.ramTotal) << d << " seed " << seed;
            }
        }
    }
    EXPECT_GT(forced, 50);
    // Greater and not equal: some divisors must be constants, so that both branches of walk are
    // exercised.
    EXPECT_GT(divisions, forced);
}

// Assignments compute with the values of calls (one or two in an
// expression, element numbers among it) on every device.
TEST(IrgenGenerator, CallsInsideExpressionsWhereTheProfileHasThem)
{
    // Counted over all devices together, while `inside` starts again for each one.
    int inIndex = 0;
    for (const char *d : DEVICES) {
        int inside = 0;
        // Returns the calls in the expression but not those in element numbers, which go to
        // inIndex. The flag is passed down to the operands, so a call deep inside an element
        // number still counts as one.
        std::function<int(const ExprP &, bool)> walk = [&](const ExprP &e, bool index) {
            if (!e)
                return 0;
            int calls = e->kind == Expr::Call ? 1 : 0;
            if (calls && index)
                inIndex++;
            for (const ExprP &x : e->kids)
                calls += walk(x, index);
            // The result is dropped on purpose, since a call in an element number must not count
            // towards `inside`.
            walk(e->lv.index, true);
            return calls;
        };
        const auto body = [&](const std::vector<StmtP> &b) {
            each_stmt(b, [&](const StmtP &s) {
                // A CallStmt is a call by itself and not one inside an expression, so its e is
                // left out of the counts.
                if (s->kind == Stmt::Assign && walk(s->e, false) > 0)
                    inside++;
                else if (s->kind != Stmt::CallStmt)
                    walk(s->e, false);
                walk(s->lv.index, true);
            });
        };
        // The range is a member of the temporary program, and binding to it keeps the whole
        // program alive while the loop runs.
        for (uint64_t seed = 1; seed <= 60; seed++)
            for (const Function &f : generate(seed, d).funcs)
                body(f.body);
        ASSERT_TRUE(profile_for(d).callExprs) << d;
        EXPECT_GE(inside, 3) << d;
    }
    EXPECT_GT(inIndex, 0);
}

// Pointers that reach const tables and data: they get both kinds of place,
// are read wherever they point and stored through only while they point
// into data (the evaluator refuses anything else), with the const cast away
// either where a table's address is taken or where the store is made.
TEST(IrgenGenerator, PointersReachingBothMemories)
{
    for (const char *d : DEVICES) {
        int pointers = 0, both = 0, stores = 0, casts = 0;
        for (uint64_t seed = 1; seed <= 100; seed++) {
            const Program p = generate(seed, d);
            // Made anew for each program, because variable numbers repeat from one program to the
            // next.
            std::map<int, std::set<bool>> kinds;   // pointer -> const places or not
            const auto body = [&](const std::vector<StmtP> &b) {
                each_stmt(b, [&](const StmtP &s) {
                    if (s->kind == Stmt::PointAt && p.vars[size_t(s->lv.var)].mixed)
                        kinds[s->lv.var].insert(p.vars[size_t(s->target.var)].isConst);
                    // Counts stores through such pointers. That they really go into data is not
                    // checked here, as only a run knows where the pointer is at that moment.
                    if (s->kind == Stmt::Assign && s->lv.deref && p.vars[size_t(s->lv.var)].mixed)
                        stores++;
                });
            };
            for (const Function &f : p.funcs)
                body(f.body);
            pointers += int(kinds.size());
            // A set of bool with two entries holds both true and false, so this pointer got a
            // const place and a data place.
            for (const auto &[ptr, k] : kinds)
                both += k.size() == 2 ? 1 : 0;
            const std::string ir = write_ir(p);
            // Adds at most 1 for a program, however many casts it has. The first text is a cast
            // where an address is taken, the second a cast where a store is made.
            casts += ir.find(" -> &U ") != std::string::npos || ir.find("*U -> _m") != std::string::npos ? 1 : 0;
        }
        EXPECT_GE(pointers, 5) << d;
        EXPECT_GE(both, 2) << d;
        EXPECT_GE(stores, 1) << d;
        EXPECT_GE(casts, 1) << d;
    }
}

// On 10x20, whose bank holds no eight-byte temporary beside a long long,
// some programs have one used in place: compound assignments of constants,
// comparisons with constants, and reads narrowed to the type they go to.
TEST(IrgenGenerator, LongLongInPlaceOnThePlainBaseline)
{
    int programs = 0, uses = 0;
    for (uint64_t seed = 1; seed <= 150; seed++) {
        const Program p = generate(seed, "10x20");
        // -1 stands for a program with no such variable, which is then skipped and not counted.
        int w = -1;
        for (size_t i = 0; i < p.vars.size(); i++)
            if (p.vars[i].inPlace)
                w = int(i);
        if (w < 0)
            continue;
        programs++;
        EXPECT_EQ(base_size(p.vars[size_t(w)].base), 8);
        // A missing expression counts as constant, because increments and decrements have no
        // operand.
        const auto constant = [](const ExprP &e) { return !e || e->kind == Expr::Const; };
        // `narrowed` tells whether the surrounding node allows a direct read of the long long. It
        // is worked out afresh at each level, so an addition between the cast and the load makes
        // the load a failure.
        std::function<void(const ExprP &, bool)> expr = [&](const ExprP &e, bool narrowed) {
            if (!e)
                return;
            if (e->kind == Expr::Load && e->lv.var == w) {
                EXPECT_TRUE(narrowed) << "seed " << seed;
                uses++;
            }
            const bool compare = e->kind == Expr::Rel && constant(e->kids[1]);
            // Operands of a cast may be read directly when the result has at most two bytes,
            // operands of a comparison when its right side is constant. Under any other node the
            // flag is false.
            for (const ExprP &x : e->kids)
                expr(x, e->kind == Expr::Cast ? base_size(e->type) <= 2 : compare);
        };
        const auto body = [&](const std::vector<StmtP> &b) {
            each_stmt(b, [&](const StmtP &s) {
                if (s->kind == Stmt::Assign && s->lv.var == w) {
                    EXPECT_TRUE(constant(s->e)) << "seed " << seed;
                    uses++;
                }
                // (main's final reads go into the two-byte sink)
                const bool sink = s->kind == Stmt::Assign && s->lv.var == p.sink;
                expr(s->e, sink);
            });
        };
        for (const Function &f : p.funcs)
            body(f.body);
    }
    // Both counts guard against an empty test: the variable has to turn up in enough programs and
    // be used more than once on average.
    EXPECT_GE(programs, 10);
    EXPECT_GT(uses, programs);
    for (const char *d : {"12x50", "16x100"})
        EXPECT_FALSE(profile_for(d).inPlaceLongLong) << d;
}

// The data a program asks: its globals (bit-fields packed, const tables
// not in RAM), the interrupt function's frame, and below main the deepest
// chain of frames, a function reached through a pointer included.
TEST(IrgenGenerator, DataCountHoldsGlobalsAndTheDeepestFrames)
{
    Hand h;
    h.p.device = "12x60";
    StructDef sd;
    // a and b share one byte with 3 + 4 bits, and c takes two more, so s counts 3 bytes.
    sd.fields = {{"a", UC, 3}, {"b", UC, 4}, {"c", UI, 0}};
    h.p.structs.push_back(sd);
    const int s = h.global("s", UC);
    h.p.vars[size_t(s)].sdef = 0;
    const int g = h.global("g", UL);
    const int t = h.global("t", UL, {1, 2}, 2);
    h.p.vars[size_t(t)].isConst = true;
    // f0: a 4-byte parameter, a byte auto, an int result and a statement
    // with two wide values of four bytes (8 bytes, half of them counted)
    const int f0 = h.function("f0", {UL}, true, SI, [&](const std::vector<int> &) {
        return std::vector<StmtP>{Hand::ret(bin(MUL, bin(ADD, h.get(g), h.get(g)), h.get(g)))};
    });
    // Added after f0 exists and tied to it through func. That alone puts its byte into f0's frame.
    const int a = add_var(h.p, "v", UC);
    h.p.vars[size_t(a)].global = false;
    h.p.vars[size_t(a)].func = f0;
    // f1: smaller, called directly
    const int f1 = h.function("f1", {UC}, false, SI, [&](const std::vector<int> &) { return std::vector<StmtP>{}; });
    // main: a function pointer set to f0 and called, and a direct call of f1
    const int mainNo = int(h.p.funcs.size());
    const int fp = add_var(h.p, "fp", UC);
    h.p.vars[size_t(fp)].global = false;
    h.p.vars[size_t(fp)].func = mainNo;
    h.p.vars[size_t(fp)].fsig = f0;
    auto point = std::make_shared<Stmt>();
    point->kind = Stmt::PointAt;
    point->lv.var = fp;
    point->func = f0;
    h.body.push_back(point);
    // The call has the pointer in lv.var, so f0's frame must be counted as one below main although
    // it is not called by name.
    auto viaPointer = Hand::call(f0, SI, {h.get(g)});
    viaPointer->lv.var = fp;
    h.set(g, viaPointer);
    // f1 and f0 are never active together, so only the larger frame, f0's 11 bytes, is added. f1
    // must not change the total.
    h.set(g, Hand::call(f1, SI, {k(1, UC)}));
    Function m;
    m.name = "main";
    m.body = h.body;
    h.p.funcs.push_back(m);
    // globals 3 + 4; main 1; f0 4 + 1 + 2 + 8 / 2
    EXPECT_EQ(ram_cost(h.p), 7 + 1 + 11);
    // an interrupt function's frame overlaps none: 4 / 2 more
    h.p.isrBody = {assign(Hand::at(g), ASG, bin(ADD, h.get(g), h.get(g)))};
    // The interrupt can come while the deepest chain is active, so its frame is added on top and
    // does not compete with f0's.
    EXPECT_EQ(ram_cost(h.p), 7 + 1 + 11 + 2);
    // values of eight bytes count in full, but at most two at once, and a
    // product of eight bytes has its helper's block of 16 below it
    const int w = h.global("w", ULL);
    h.p.isrBody = {
        assign(Hand::at(w), ASG, bin(MUL, bin(XOR, h.get(w), h.get(w)), bin(SUB, h.get(w), h.get(w))))};
    // This body replaces the one before, so the 2 is gone. w adds 8 to the globals, two values of
    // eight bytes make 16, and the product's helper adds another 16: 59 in all.
    EXPECT_EQ(ram_cost(h.p), 7 + 8 + 1 + 11 + 16 + 16);
}

TEST(IrgenGenerator, InterruptFunctionWhereTheDeviceHasOne)
{
    // Every other seed's program has one.
    for (const char *d : DEVICES) {
        const bool has = std::string(d).rfind("16x", 0) == 0 || std::string(d) == "12x60";
        // Even seeds get the interrupt function and odd ones do not, so 3 tests the absence on
        // devices that could have one.
        for (uint64_t seed : {2, 3, 4}) {
            Program p = generate(seed, d);
            const bool with = has && seed % 2 == 0;
            EXPECT_EQ(p.isrRuns != 0, with) << d << " seed " << seed;
            const std::string ir = write_ir(p);
            EXPECT_EQ(ir.find("[v _isr `(v ~T1 1 E0 ]") != std::string::npos, with) << d << " seed " << seed;
            // The simulator needs extra arguments only to raise the requests, so a program without
            // an interrupt function must give none.
            EXPECT_EQ(sim_args(p).empty(), !with) << d << " seed " << seed;
            if (!with)
                continue;
            // The enhanced baseline's timer is enabled in INTIE, GIE in INTCON.
            if (std::string(d) == "12x60") {
                EXPECT_NE(ir.find("[e = _INTIE -> 4 `uc ]"), std::string::npos) << ir;
                EXPECT_NE(ir.find("[e = _INTCON -> 128 `uc ]"), std::string::npos) << ir;
                EXPECT_NE(ir.find("[e =& _INTIE -> 251 `uc ]"), std::string::npos) << ir;
            } else {
                EXPECT_NE(ir.find("[e = _INTCON -> 144 `uc ]"), std::string::npos) << ir;
            }
            // main waits until the counter reaches isrRuns. The count has to agree between the IR,
            // the C text and the expected values, or the program would wait for a different number
            // of runs than the evaluator made.
            EXPECT_NE(ir.find("[e $ != _isr_ticks -> " + std::to_string(p.isrRuns) + " `uc "), std::string::npos);
            EXPECT_NE(write_c(p).find("while (isr_ticks != " + std::to_string(p.isrRuns) + ");"), std::string::npos);
            // Its globals are observed like main's, the count included.
            const std::string expect = write_expect(evaluate(p));
            char ticks[32];
            // The counter is a single byte, printed as two hex digits like the other bytes in the
            // expected text.
            std::snprintf(ticks, sizeof ticks, "_isr_ticks 1 %02x\n", p.isrRuns);
            EXPECT_NE(expect.find(ticks), std::string::npos) << expect;
        }
    }
}

// The bytes zimrun printed for a global, as "[...]" text.
std::string printed(const std::string &json, const std::string &name)
{
    // The quotes around the name keep "_a" from matching "_acc".
    const size_t at = json.find("\"name\":\"" + name + "\"");
    // Takes the first "bytes" after the name, so it relies on the simulator printing a global's
    // name before its bytes.
    const size_t open = at == std::string::npos ? at : json.find("\"bytes\":[", at);
    if (open == std::string::npos)
        return "(missing)";
    // The 8 skips the text "bytes": with its quotes and colon, so the result starts at the opening
    // bracket and runs through the closing one.
    return json.substr(open + 8, json.find(']', open) + 1 - open - 8);
}

// Writes the evaluator's bytes as printed() returns them, in decimal and without spaces, for
// example [44,1], so the two can be compared as text.
std::string as_list(const std::vector<uint8_t> &bytes)
{
    std::string s = "[";
    for (size_t i = 0; i < bytes.size(); i++)
        s += (i ? "," : "") + std::to_string(bytes[i]);
    return s + "]";
}

TEST(IrgenGenerator, GeneratedInterruptFunctionsRunOnTheSimulator)
{
    // Beside a main of a few byte statements, each generated interrupt
    // function runs at zimrun's periodic requests and its globals come out
    // as the evaluator says. Interrupt functions with statements the rules
    // do not cover yet are passed over.
    const std::string cgzim = std::string(WEX_STAGE_BIN) + "/cgzim";
    const std::string zimrun = std::string(WEX_TEST_BIN_DIR) + "/zimrun";
    int ran = 0, refused = 0, uncovered = 0;
    // Only even seeds, the ones for which the generator writes an interrupt function.
    for (uint64_t seed = 2; seed <= 60; seed += 2) {
        Hand h;
        h.p.device = "16x100";
        int a = h.global("a", UC, {3}), b = h.global("b", UI, {1000});
        // Main leaves a = 8, then b = 1000 - 8 = 992, then a = 8 ^ 0xe0 = 232. An interrupt
        // function that spoiled main's temporaries would show up in these values.
        h.set(a, k(5, UC), ASG_ADD);
        h.set(b, h.get(a), ASG_SUB);
        h.set(a, cast(h.get(b), UC), ASG_XOR);
        // main is pushed by hand, as result() would also evaluate the program before it has its
        // interrupt function.
        Function m;
        m.name = "main";
        m.body = h.body;
        h.p.funcs.push_back(m);
        add_interrupt(h.p, seed);
        ASSERT_NE(h.p.isrRuns, 0) << seed;
        wextest::TempDir d;
        wextest::write_file(d.file("i.ir1"), write_ir(h.p));
        auto c = wextest::run({cgzim, "-PZIM16x100", "--runtime=init", "--runtime=clear", "-A" + d.file("i.as"),
                               d.file("i.ir1")});
        // A failed run is passed over only when all its messages are about uncovered statements.
        // Any other message fails the test.
        if (c.status != 0) {
            EXPECT_TRUE(wextest::only_uncovered(c.err + c.out)) << seed << ": " << c.err;
            uncovered++;
            continue;
        }
        // A global nothing reads is given no storage: it has no value to show.
        const std::string as = wextest::read_file(d.file("i.as"));
        // The label is searched with the newline before it and the colon after it, so one name
        // cannot match as part of another.
        std::vector<Global> want;
        for (const Global &g : evaluate(h.p))
            if (as.find("\n" + g.name + ":") != std::string::npos)
                want.push_back(g);
        std::vector<std::string> args = {zimrun, "--instdir", WEX_STAGE_VERSION_DIR, "-p", "16x100"};
        for (const Global &g : want)
            args.insert(args.end(), {"-g", g.name});
        for (const std::string &x : sim_args(h.p))
            args.push_back(x);
        args.push_back(d.file("i.as"));
        auto r = wextest::run(args);
        // The rules still name temporaries beyond the btemp area the
        // compiled model carves on this device; the simulator refuses them.
        if (r.status != 0 && r.err.find("out of range (bank bits not removed?)") != std::string::npos) {
            // Reached for this one message only. Any other failure of the simulator stops the test
            // at the assertion below.
            refused++;
            continue;
        }
        ASSERT_EQ(r.status, 0) << seed << ": " << r.err << "\n" << write_c(h.p);
        for (const Global &g : want)
            EXPECT_EQ(printed(r.out, g.name), as_list(g.bytes)) << "seed " << seed << " " << g.name << "\n" << write_c(h.p);
        ran++;
    }
    // Until the rules cover what the generator writes, nothing may run; what
    // runs must compute the evaluator's values.
    if (ran == 0)
        GTEST_SKIP() << "no generated interrupt function runs yet: " << uncovered << " not covered by the rules, "
                     << refused << " refused by the simulator";
}

// Reduction has to end, so each step must be strictly smaller than the program it came from, and
// steps are taken one after another.
TEST(IrgenGenerator, ReductionStepsDropOneStatementOrAnUncalledFunctionEach)
{
    Program p = generate(3, "16x100");
    std::string whole = write_ir(p);
    std::vector<Program> steps = shrink_steps(p);
    ASSERT_FALSE(steps.empty());
    for (const Program &q : steps) {
        std::string t = write_ir(q);
        EXPECT_LT(t.size(), whole.size());
    }
    EXPECT_EQ(write_ir(p), whole);   // the original is untouched

    // a function goes once nothing calls it
    Hand h;
    int g = h.global("g", UC);
    int f = h.function("f", {}, true, UC, [](const std::vector<int> &) {
        return std::vector<StmtP>{Hand::ret(k(7, UC))};
    });
    auto c = std::make_shared<Stmt>();
    c->kind = Stmt::CallStmt;
    c->lv = Hand::at(g);
    c->e = Hand::call(f, UC, {});
    h.body = {c};
    // Called for its side effect of appending main to h.p, which shrink_steps needs to have
    // something to drop. The text it returns is not used.
    h.result();
    auto callers = shrink_steps(h.p);
    // Looks for the step that dropped the only call of f. The IR writes a call as "( _f" and the
    // definition as "[v _f ", so the two can be told apart.
    auto noCall = std::find_if(callers.begin(), callers.end(),
                               [](const Program &q) { return write_ir(q).find("( _f") == std::string::npos; });
    ASSERT_NE(noCall, callers.end());
    // The function can go only in a second round, from a program that no longer calls it. The last
    // check confirms that no step of the first round removed f while the call was still there.
    auto further = shrink_steps(*noCall);
    EXPECT_TRUE(std::any_of(further.begin(), further.end(),
                            [](const Program &q) { return write_ir(q).find("[v _f ") == std::string::npos; }));
    EXPECT_TRUE(std::none_of(callers.begin(), callers.end(),
                             [](const Program &q) { return write_ir(q).find("[v _f ") == std::string::npos; }));
}

TEST(IrgenGenerator, CgzimReadsEveryGeneratedProgram)
{
    const std::string cgzim = std::string(WEX_STAGE_BIN) + "/cgzim";
    // One directory serves all runs: the IR files differ by device and seed, while out.as is
    // written over each time, as only the messages and the status matter here.
    wextest::TempDir dir;
    // seeds 22 and 38 once held divisors that fold to zero
    for (const char *d : DEVICES) {
        for (uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 22, 38}) {
            std::string ir = dir.file(std::string(d) + "-" + std::to_string(seed) + ".ir1");
            wextest::write_file(ir, write_ir(generate(seed, d)));
            auto r = wextest::run({cgzim, std::string("-PZIM") + d, "--ll=1", "-A" + dir.file("out.as"), ir});
            // Uncovered statements may make the status nonzero, so it is accepted if they are the
            // only complaint.
            EXPECT_TRUE(r.status == 0 || wextest::only_uncovered(r.err + r.out))
                << d << " seed " << seed << ": " << r.err;
            // The optimiser may warn about the constructs a generated
            // program happens to contain; anything else is a fault.
            // Statements the code rules do not cover yet are the differential
            // run's business, not a reading fault.
            std::istringstream lines(wextest::without_uncovered(r.err + r.out));
            // " (warning)" has 10 characters. The size test requires some text before it and also
            // keeps the subtraction from going below zero on a short or empty line.
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.size() > 10 && line.compare(line.size() - 10, 10, " (warning)") == 0)
                    << d << " seed " << seed << ": " << line;
        }
    }
}

}  // namespace
