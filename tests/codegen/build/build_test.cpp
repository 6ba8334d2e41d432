// The tree builder: typing rules, dropped stores, constant objects, the
// conversions, the constant range and the small rewrites.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "tests/codegen/build/cgbuild_harness.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

using cgbuild::read;
using cgbuild::typed;

// Initial values and data lists of the objects these tests give one (the
// declaration records and the data layout set them in the real pass).
namespace {
void set_init(symbol *sym, tnode *value) { sym->s_inittree = value; }
void set_list(symbol *sym, int list) { sym->s_datalist = list == DATALIST_BSS ? bss_list : idata_list; }
}    // namespace

namespace {

void fresh()
{
    cgbuild::fresh();
    const_replace_on = 0;
}

std::string built(const char *text) { return cgbuild::typed_freed(read(text)); }

TEST(CgBuild, StoresToNeverReadVariablesAreDroppedKeepingEffects)
{
    fresh();
    symbol *nr = cgtree::define("nr", "i", STG_EXTERN);
    nr->s_track |= TR_NEVERREAD;
    cgtree::define("arr", "i", STG_EXTERN)->s_track |= TR_NEVERREAD;
    cgtree::sym("vs")->s_track |= TR_NEVERREAD;

    globopt_level = 9;
    EXPECT_EQ(built("= _nr + _a 1"), "+`i a`i 1`l");
    // (a compound assignment's value has the target's type)
    EXPECT_EQ(built("=+ _nr 1"), "1`i");
    // arr[i++] = 5: the increment still happens; the stored value is the
    // statement's value.
    EXPECT_EQ(built("= *U + &U _arr ++ _b 1 5"), ";`l ++`i b`i 1`l 5`l");
    // a[f()] = 5 keeps the call.
    EXPECT_EQ(built("= *U + &U _arr ( _f .. 5"), ";`l (`i f`(i ..`v 5`l");
    // A volatile object is always stored to.
    EXPECT_EQ(built("= _vs 1"), "=`Vuc vs`Vuc 1`l");

    // Without global optimisation, under the compiled stack model, the
    // store stays unless the variable is reentrant.
    globopt_level = 1;
    data_stack_model = STACK_COMPILED;
    EXPECT_EQ(built("= _nr 5"), "=`i nr`i 5`l");
    nr->s_track |= TR_REENTRANT;
    EXPECT_EQ(built("= _nr 5"), "5`l");
    nr->s_track &= ~uint64_t(TR_REENTRANT);
    data_stack_model = STACK_REENTRANT;
    EXPECT_EQ(built("= _nr 5"), "5`l");
}

TEST(CgBuild, ConstantObjectsReadAsTheirValues)
{
    fresh();
    symbol *k = cgtree::define("k", "Di", STG_EXTERN);
    set_init(k, constOfType(7, type_int));
    symbol *kv = cgtree::define("kv", "VDi", STG_EXTERN);
    set_init(kv, constOfType(9, type_int));
    symbol *kc = cgtree::define("kc", "Duc", STG_EXTERN);
    set_init(kc, nodeConst(300));    // held wider than the object

    globopt_level = 0;
    EXPECT_EQ(built("+ _k 1"), "+`Di k`Di 1`l");
    globopt_level = 9;
    EXPECT_EQ(built("+ _k 1"), "+`Di 7`Di 1`l");
    EXPECT_TRUE(k->s_flags & 0x200000);
    // The value reads as the object would hold it.
    EXPECT_EQ(built("+ _kc 1"), "+`Duc 44`Duc 1`l");
    // A const volatile object may change under the program: it is read.
    EXPECT_EQ(built("+ _kv 1"), "+`VDi kv`VDi 1`l");
    // A store's own target and an address taken are never replaced.
    EXPECT_EQ(built("&U _k"), "&U`*Di k`Di");
    EXPECT_EQ(built("=+ _a _k"), "=+`i a`i 7`Di");
    minvqm_mode = 2;
    EXPECT_EQ(built("+ _k 1"), "+`Di k`Di 1`l");
}

TEST(CgBuild, NeverStoredGlobalsReadAsTheirStartValues)
{
    fresh();
    globopt_level = 9;
    symbol *z = cgtree::define("z", "i", STG_EXTERN);
    set_list(z, DATALIST_BSS);
    z->s_usecount = 2;
    symbol *iv = cgtree::define("iv", "i", STG_EXTERN);
    set_list(iv, DATALIST_IDATA);
    set_init(iv, constOfType(4, type_int));
    symbol *hw = cgtree::define("hw", "Vi", STG_EXTERN);
    set_list(hw, DATALIST_BSS);

    // Only while the whole-program stage asks for it.
    EXPECT_EQ(built("+ _z 1"), "+`i z`i 1`l");
    const_replace_on = 1;
    tnode *t = read("+ _z 1");
    EXPECT_EQ(typed(t), "+`i 0`i 1`l");
    EXPECT_TRUE(t->t_left->t_flag & NF_ZEROSUBST);
    EXPECT_EQ(z->s_usecount, 1u);
    treeFree(t);
    EXPECT_EQ(built("+ _iv 1"), "+`i 4`i 1`l");
    // A volatile object is read however it started.
    EXPECT_EQ(built("+ _hw 1"), "+`Vi hw`Vi 1`l");
    // Stored somewhere: its start value says nothing.
    z->s_flags |= SF_STORED;
    EXPECT_EQ(built("+ _z 1"), "+`i z`i 1`l");
}

TEST(CgBuild, ConstantsConvertToTheirTargets)
{
    fresh();
    // The overflow warning is of level -1: shown only when asked for.
    int level = alert_set_warnlevel(-1);
    struct Row {
        int64_t value;
        const char *type;
        int64_t result;
        bool warns;
    } rows[] = {
        {300, "uc", 44, true},     {-1, "uc", 255, false},     {-1, "c", -1, false},   {3, "b", 1, false},
        {70000, "x", 4464, false}, {70000, "ux", 4464, true},  {128, "c", -128, true}, {-129, "c", 127, true},
        {65535, "ui", 65535, false}, {-65536, "ui", 0, false}, {5, "o", 5, false},
    };
    for (const Row &r : rows) {
        cgbuild::lines.clear();
        cur_line++;    // the message is reported once per position
        tnode *target = typeNode(typeFromString(r.type));
        tnode *c = nodeConst(r.value);
        convConst(target, c);
        EXPECT_EQ(c->t_val, r.result) << r.value << " to " << r.type;
        EXPECT_EQ(c->t_type, target->t_type);
        EXPECT_EQ(cgbuild::said("(751) arithmetic overflow in constant expression"), r.warns)
            << r.value << " to " << r.type;
        treeFree(target);
        treeFree(c);
    }
    // A constant produced by negation does not warn.
    cgbuild::lines.clear();
    tnode *target = typeNode(type_uchar);
    tnode *c = nodeConst(300);
    c->t_flag |= NF_NEGCONST;
    convConst(target, c);
    EXPECT_EQ(c->t_val, 44);
    EXPECT_TRUE(cgbuild::lines.empty());
    treeFree(target);
    treeFree(c);
    alert_set_warnlevel(level);
}

TEST(CgBuild, TreeConvDropsOnlyConversionsThatCannotChangeTheValue)
{
    fresh();
    auto conv = [](const char *text, const char *type) {
        tnode *tn = typeNode(typeFromString(type));
        std::string s = cgbuild::typed_freed(treeConv(read(text), tn));
        treeFree(tn);
        return s;
    };
    // Widening within a class is redundant before another widening.
    EXPECT_EQ(conv("-> _sc `i", "l"), "->`l sc`c TYPE`l");
    // A truncation is part of the value when the target is wider again.
    EXPECT_EQ(conv("-> _a `c", "l"), "->`l ->`c a`i TYPE`c TYPE`l");
    // ... and not when the target is no wider than it.
    EXPECT_EQ(conv("-> _lg `i", "c"), "->`c lg`l TYPE`c");
    // Same size and class: the tree takes the type.
    EXPECT_EQ(conv("_a", "s"), "a`s");
    EXPECT_EQ(conv("-5", "c"), "-5`c");
    EXPECT_EQ(conv("-5", "d"), "->`d -5`l TYPE`d");
}

TEST(CgBuild, ConstantRanges)
{
    fresh();
    struct Row {
        int64_t value;
        const char *type;
        bool in;
    } rows[] = {{-128, "c", true},  {128, "c", false}, {127, "c", true},  {-1, "ui", false},
                {65535, "ui", true}, {65536, "ui", false}, {-1, "l", true}, {-1, "ul", false}, {1, "b", true}, {2, "b", false}};
    for (const Row &r : rows) {
        tnode *n = typeNode(typeFromString(r.type));
        EXPECT_EQ(constInRange(CONST, r.value, n), r.in) << r.value << " in " << r.type;
        treeFree(n);
    }
    tnode *n = typeNode(type_int);
    EXPECT_FALSE(constInRange(ID, 1, n));
    treeFree(n);
}

TEST(CgBuild, PowerOfTwoReductions)
{
    fresh();
    auto reduce = [](const char *text) {
        return cgbuild::typed_freed(pow2Reduce(read(text)));
    };
    EXPECT_EQ(reduce("/ _u 8"), ">>`ui u`ui 3`c");
    EXPECT_EQ(reduce("/ _a 8"), "/`i a`i 8`l");
    EXPECT_EQ(reduce("/ -> _a `x 4"), ">>`x ->`x a`i TYPE`x 2`c");
    EXPECT_EQ(reduce("% _u 8"), "&`ui u`ui 7`l");
    EXPECT_EQ(reduce("=% _u 8"), "=&`ui u`ui 7`l");
    // -1 % 8 is -1, not 7: a signed remainder is not a mask.
    EXPECT_EQ(reduce("% _a 8"), "%`i a`i 8`l");
    EXPECT_EQ(reduce("* _a 16"), "<<`i a`i 4`c");
    EXPECT_EQ(reduce("=/ _a 2"), "=/`i a`i 2`l");
    EXPECT_EQ(reduce("=/ _u 2"), "=>>`ui u`ui 1`c");

    tnode *t = treeMulConst(read("_a"), -1);
    EXPECT_EQ(typed(t), "-U`i a`i");
    treeFree(t);
    t = treeMulConst(read("_a"), 4);
    EXPECT_EQ(typed(t), "<<`i a`i 2`c");
    treeFree(t);
    t = treeMulConst(read("_a"), 1);
    EXPECT_EQ(typed(t), "a`i");
    treeFree(t);
}

TEST(CgBuild, NegationsFoldIntoTheirOperands)
{
    fresh();
    struct Row {
        const char *text;
        const char *folded;
    } rows[] = {
        {"! < _a _b", ">=`b a`i b`i"},
        {"! == _a _b", "!=`b a`i b`i"},
        {"! ! < _a _b", "<`b a`i b`i"},
        {"! && < _a _b < _b _c", "||`b !`b <`b a`i b`i !`b <`b b`i c`i"},
        {"! ; _a < _b _c", ";`b a`i !`b <`b b`i c`i"},
        {"! _a", "!`b a`i"},
    };
    for (const Row &r : rows) {
        tnode *t = foldNot(read(r.text));
        EXPECT_EQ(typed(t), r.folded) << r.text;
        treeFree(t);
    }
}

TEST(CgBuild, MembersAndSwitches)
{
    fresh();
    // struct { int x; unsigned char y; } at offsets 0 and 2
    ctype *st = typeFromString("S1");
    const char *names[] = {"x", "y"};
    const char *types[] = {"i", "uc"};
    for (int i = 0; i < 2; i++) {
        symbol *m = symNew();
        m->s_realname = m->s_lexname = m->s_basename = sc_intern(names[i]);
        m->s_ismemb = 1;
        m->s_type = typeFromString(types[i]);
        m->s_offset = uint16_t(2 * i);
        m->s_idx = uint32_t(i);
        vec_append(st->t_list, m);
    }
    typeLayout(st);
    symbol *s = cgtree::define("s", "VS1", STG_EXTERN);
    (void)s;
    // The member takes the structure's qualifiers.
    const std::string tag = st->t_name;
    EXPECT_EQ(built(". _s 1"), ".`Vuc s`V" + tag + " 1`l");
    // A member of a type operand is the member's offset.
    EXPECT_EQ(built(". `S1 1"), "2`" + tag);
    // An index past the members is bad intermediate code, not a crash.
    EXPECT_EQ(built(". _s 5"), "s`V" + tag);
    EXPECT_TRUE(cgbuild::said("(714) bad intermediate code"));

    // A switch over a bit switches over one byte.
    cgtree::define("bt", "b", STG_EXTERN);
    EXPECT_EQ(built("[\\ _bt 3"), "[\\`a ->`a bt`b TYPE`a 3`l");
}

TEST(CgBuild, CallsAndTheirMessages)
{
    fresh();
    // A call to a constant address calls that address's placeholder.
    tnode *t = read("( *U -> 256 `*(i ..");
    ASSERT_EQ(t->t_op, CALL);
    EXPECT_EQ(t->t_left->t_op, STAR);
    EXPECT_EQ(typed(t), "(`i *U`(i ->`*(i 256`l TYPE`*(i ..`v");
    treeFree(t);
    t = buildtree(CALL, buildtree(STAR, constOfType(0x20, typeFromString("*(i")), nullptr), read(".."));
    EXPECT_EQ(t->t_left->t_op, ID);
    ASSERT_NE(t->t_funptr, nullptr);
    EXPECT_EQ(t->t_funptr->s_value, 0x20u);
    treeFree(t);
    EXPECT_EQ(int_getIndirCalls(), 1);

    // A call through the null pointer, once the pointer graph is complete.
    pointGraphCompleted = 1;
    EXPECT_EQ(built("( *U -> 0 `*(i .."), "0`uc");
    EXPECT_TRUE(cgbuild::said("(1471) indirect function call via a NULL pointer ignored"));
    pointGraphCompleted = 0;

    // An incomplete prototype.
    tnode *f = read("_f");
    f->t_flag |= NF_NOPROTO;
    t = buildtree(CALL, f, read(".."));
    EXPECT_TRUE(t->t_flag & NF_NOPROTO);
    EXPECT_TRUE(cgbuild::said("(1518) direct function call made with an incomplete prototype (f) (warning)"));
    treeFree(t);
}

TEST(CgBuild, DeprecatedAndVoidPointerWarnings)
{
    fresh();
    symbol *dep = cgtree::define("dep", "i", STG_EXTERN);
    dep->s_attrs = HASH_CREATE(7, hash_string, hash_strcmp);
    HASH_INSERT(dep->s_attrs, const_cast<char *>(sc_intern("__deprecated__")), dep);
    dep->s_filename = sc_intern("old.h");
    dep->s_line = 3;
    EXPECT_EQ(built("+ _dep 1"), "+`i dep`i 1`l");
    EXPECT_TRUE(cgbuild::said("(1385) variable \"dep\" is deprecated (declared at old.h:3) (warning)"));

    cgtree::define("vp", "*v", STG_EXTERN);
    tnode *t = read("+ _vp 1");
    checkVoidPtrArith(t);
    EXPECT_TRUE(cgbuild::said("(1496) arithmetic on pointer to void yields Undefined Behavior (warning)"));
    treeFree(t);
}

}    // namespace
