// Lowering of sizeof, address and indirection pairs, member access, pointer
// differences, calls with their argument statements, and the variadic
// intrinsics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/fold.h"
#include "codegen/front/lower.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "tests/codegen/build/stage_rows.h"

using cgbuild::read;
using cgbuild::stage;
using cgbuild::typed;

namespace {

void fresh() { cgbuild::fresh_loud(); }

std::string lower(const std::string &text)
{
    cgbuild::lines.clear();
    cur_line++;
    return stage("lower", text);
}

// A structure type "S<n>" with the given members: name, type, byte offset,
// and a bit width and position for a bit-field (width 0: none).
struct member_spec {
    const char *name, *type;
    uint16_t offset;
    uint32_t width, bit;
};
ctype *make_struct(const char *tag, const std::vector<member_spec> &members)
{
    ctype *st = typeFromString(tag);
    uint32_t i = 0;
    for (const member_spec &ms : members) {
        symbol *m = symNew();
        m->s_realname = m->s_lexname = m->s_basename = sc_intern(ms.name);
        m->s_ismemb = 1;
        m->s_type = typeFromString(ms.type);
        m->s_offset = ms.offset;
        m->s_idx = i++;
        m->s_struct = st;
        if (ms.width) {
            m->s_isbitfield = 1;
            m->s_bitwidth = ms.width;
            m->s_bitoffset = ms.bit;
        }
        vec_append(st->t_list, m);
    }
    typeLayout(st);
    // Offsets as given (a packed layout may let a field straddle bytes).
    for (uint32_t k = 0; k < members.size(); k++) {
        symbol *m = static_cast<symbol *>(vec_get(st->t_list, k));
        m->s_offset = members[k].offset;
        m->s_bitoffset = members[k].bit;
    }
    return st;
}

// A function of the given type string with parameters of the given types,
// passed in memory unless a register is given.
symbol *make_function(const char *name, const char *type, const std::vector<const char *> &params,
                      bool reentrant = false)
{
    symbol *fn = cgtree::define(name, type, STG_EXTERN);
    fn->s_paramlist = VEC_CREATE();
    int i = 0;
    for (const char *pt : params) {
        std::string pname = std::string(name) + "_p" + std::to_string(++i);
        symbol *p = cgtree::define(pname.c_str(), pt, STG_PARAM, SF_PARAM);
        p->s_owner = fn;
        vec_append(fn->s_paramlist, p);
    }
    if (reentrant)
        fn->s_track |= TR_REENTRANT;
    return fn;
}

TEST(CgLower, SizeofAndAddressPairs)
{
    fresh();
    EXPECT_EQ(lower("# _a"), "2`l");
    EXPECT_EQ(lower("# _lg"), "4`l");
    // a pointer's size is known once the pointer graph is
    EXPECT_EQ(lower("# _p"), "#`l p`*i");
    cgtree::define("vd", "v", STG_EXTERN);
    EXPECT_EQ(lower("# *U -> _p `*v"), "1`l");
    EXPECT_EQ(lower("*U &U _a"), "a`i");
    EXPECT_EQ(lower("&U *U _p"), "p`*i");
    // an expression's address read back through another type is a
    // conversion of the expression
    EXPECT_EQ(lower("*U -> &U _a `*ui"), "a`ui");
}

TEST(CgLower, MembersBecomeAddressArithmetic)
{
    fresh();
    ctype *st = make_struct("S1", {{"x", "i", 0, 0, 0}, {"y", "uc", 2, 0, 0}});
    const std::string tag = st->t_name;
    cgtree::define("s", "S1", STG_EXTERN);
    EXPECT_EQ(lower(". _s 1"), "*U`uc +`*uc &U`*uc s`" + tag + " 2`ux");
    EXPECT_EQ(lower(". _s 0"), "*U`i +`*i &U`*i s`" + tag + " 0`ux");

    // A 3-bit field at bit 6 of a byte is read through two bytes; one that
    // fits stays a byte.
    ctype *bt = make_struct("S2", {{"f", "uc", 1, 3, 6}, {"g", "uc", 1, 2, 0}});
    const std::string btag = bt->t_name;
    cgtree::define("bs", "S2", STG_EXTERN);
    EXPECT_EQ(lower(". _bs 0"), "BITFIELD`uc *U`ui +`*uc &U`*uc bs`" + btag + " 1`ux");
    EXPECT_EQ(lower(". _bs 1"), "BITFIELD`uc *U`uc +`*uc &U`*uc bs`" + btag + " 1`ux");
}

TEST(CgLower, PointerMinusWideInteger)
{
    fresh();
    EXPECT_EQ(lower("- _p _lg"), "-`*i p`*i lg`i");
    EXPECT_EQ(lower("- _p _a"), "-`*i p`*i a`i");
}

TEST(CgLower, CallArgumentsInMemoryAndRegisters)
{
    fresh();
    symbol *f2 = make_function("f2", "(i", {"i", "uc"});
    // f2(a, uc): one statement per argument, last argument first, each a
    // store into the parameter.
    EXPECT_EQ(lower("( _f2 , (. _a (. _uc"),
              "(`i f2`(i CALLARGS'2`v ..`v "
              "=`uc *U`uc +`*uc &U`*uc f2_p2`uc 0`ux uc`uc "
              "=`i *U`i +`*i &U`*i f2_p1`i 0`ux a`i");
    EXPECT_EQ(funcArgOffset(f2), 3u);

    // A parameter that arrives in a register is loaded into it.
    symbol *fw = make_function("fw", "(i", {"uc"});
    static_cast<symbol *>(vec_get(fw->s_paramlist, 0))->s_reg = 1;
    EXPECT_EQ(lower("( _fw (. _uc"), "(`i fw`(i CALLARGS'1`v ..`v =`uc R1`uc uc`uc");

    // Arguments beyond the parameters go to the parameter area (the
    // function's "?" block) at the running offset.
    EXPECT_EQ(lower("( _fw , (. _uc (. _a"),
              "(`i fw`(i CALLARGS'2`v ..`v =`i *U`i +`*i &U`*i ?_fw`i 1`ux a`i =`uc R1`uc uc`uc")
        << "second argument at offset 1";
}

TEST(CgLower, ReentrantCalleesArePushed)
{
    fresh();
    make_function("fr", "(i", {"i", "i"}, true);
    EXPECT_EQ(lower("( _fr , (. _a (. 5"), "(`i fr`(i CALLARGS'2`v ..`v Push`i 5`l Push`i a`i");
}

TEST(CgLower, ArgumentEffectsGoBeforeTheCall)
{
    fresh();
    make_function("f2", "(i", {"i", "i"});
    make_function("h", "(i", {});
    // f2(a, (h(), 3)): h() runs before the call.
    EXPECT_EQ(lower("( _f2 , (. _a (. ; ( _h .. 3"),
              ";`i (`i h`(i CALLARGS`v ..`v "
              "(`i f2`(i CALLARGS'2`v ..`v =`i *U`i +`*i &U`*i f2_p2`i 0`ux 3`l "
              "=`i *U`i +`*i &U`*i f2_p1`i 0`ux a`i");
}

TEST(CgLower, ArgumentCountAgainstThePrototype)
{
    fresh();
    make_function("np", "(i", {});
    lower("( _np (. _a");
    EXPECT_EQ(cgbuild::shown(), std::vector<unsigned>{1464});
    EXPECT_TRUE(cgbuild::said("\"np\""));
    lower("( _np ..");
    EXPECT_TRUE(cgbuild::shown().empty());
}

TEST(CgLower, CallAssignMark)
{
    fresh();
    tnode *t = read(":= _a ( _f ..");
    t = treeWalk(WALK_POST, nullptr, t, markCallAssignVisitor, 0, 0, 0);
    EXPECT_TRUE(t->t_right->t_flag & NF_CALLASSIGN);
    treeFree(t);
}

TEST(CgLower, VariadicIntrinsics)
{
    fresh();
    symbol *vs = cgtree::define("__va_start", "(*uc", STG_EXTERN);
    vs->s_track |= TR_EXCLUDED;
    symbol *va = cgtree::define("__va_arg", "(*uc", STG_EXTERN);
    va->s_track |= TR_EXCLUDED;
    cgtree::define("ap", "*uc", STG_EXTERN);
    symbol *fn = cgtree::sym("f");
    cur_function = fn;
    fn->s_parsize = 4;
    // va_start: the address of the parameter area past the named parameters
    std::string s = lower("( ___va_start ..");
    EXPECT_EQ(s.substr(0, 7), "+`*i &U") << s;
    EXPECT_EQ(s.substr(s.size() - 4), " 4`l") << s;
    EXPECT_TRUE(fn->s_vastart);
    // va_arg: the pointer steps by the argument's size, its old value read
    EXPECT_EQ(lower("( ___va_arg , (. _ap `l"), "++`*uc ap`*uc 4`x");
    EXPECT_EQ(lower("( ___va_arg , (. _ap `*uc"), "++`*uc ap`*uc 2`x");
    // a reentrant function's arguments lie below the stack pointer
    fn->s_track |= TR_REENTRANT;
    EXPECT_EQ(lower("( ___va_arg , (. _ap `i"), "=-`*uc ap`*uc 2`x");
    cur_function = nullptr;
}

TEST(CgLower, LogicalValuesBecomeJumps)
{
    fresh();
    vector *out = VEC_CREATE();
    auto dump = [&]() {
        std::string s;
        for (uint32_t i = 0; i < vec_size(out); i++) {
            tnode *t = static_cast<tnode *>(vec_get(out, i));
            s += typed(t) + "\n";
            treeFree(t);
        }
        vec_clear(out);
        return s;
    };
    // x = a && b, x not named in the operands: one label.
    tnode *x = read("_c");
    tnode *e = read("&& _a _b");
    const uint32_t l0 = labelNew(), l1 = labelNew(), step = l1 - l0;
    const uint32_t first = l1 + step;
    tnode *r = logicalValueLower(ASSIGN, x, e, out);
    EXPECT_EQ(r, x);
    treeFree(x);
    const std::string m = std::to_string(first);
    EXPECT_EQ(dump(), "=`i c`i 0`i\n$`b !`b a`i " + m + "`l\n$`b !`b b`i " + m + "`l\n=`i c`i 1`i\n:U`l " + m +
                          "`l\n");
    // x = a || x: x is named, so the two-label form.
    x = read("_c");
    e = read("|| _a _c");
    const uint32_t m2 = labelNew() + step, n2 = m2 + step;
    logicalValueLower(ASSIGN, x, e, out);
    treeFree(x);
    const std::string M = std::to_string(m2), N = std::to_string(n2);
    EXPECT_EQ(dump(), "$`i a`i " + M + "`l\n$`i c`i " + M + "`l\n=`i c`i 0`i\n$U`l " + N + "`l\n:U`l " + M +
                          "`l\n=`i c`i 1`i\n:U`l " + N + "`l\n");
    vec_destroy(out);
}

}    // namespace
