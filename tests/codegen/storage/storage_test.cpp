// The pointer-target graph's completion, storage choice, frames and
// parameters, and data placement, over small intermediate-code programs read
// and built in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/front/datalists.h"
#include "codegen/front/emitdata.h"
#include "codegen/front/exprread.h"
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/placement.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "device/chipinfo.h"
#include "support/alert.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/vector.h"
#include "tests/tools/run/run.h"

using wextest::TempDir;
using wextest::write_file;

namespace {

std::vector<std::string> lines;
void keep_line(const char *line) { lines.emplace_back(line); }

unsigned count_of(unsigned n)
{
    const std::string tag = "(" + std::to_string(n) + ")";
    unsigned c = 0;
    for (const std::string &l : lines)
        c += l.find(tag) != std::string::npos;
    return c;
}

bool said(const std::string &text)
{
    for (const std::string &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// A fresh pass on a loaded device (the device gives the RAM spaces).
void fresh_pass(const char *device = "16x100")
{
    settings_reset();
    static const std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini";
    cur_chip = chipinfo_get(ini.c_str(), device);
    ASSERT_NE(cur_chip, nullptr);
    spacesDescribeDevice(cur_chip, nullptr);
    alert_set_output_hook(keep_line);
    alert_set_error_limit(1000);
    lines.clear();
    lexReset();
    pointGraphCompleted = 0;
    symInit();
}

// Reads one intermediate-code file (its own source name, so messages
// reported once per position come again), then builds every statement of
// every function body, as the whole-program stage does.
void read_program(const std::string &body)
{
    static unsigned serial;
    TempDir d;
    std::string name = d.file("in.ir1");
    write_file(name, "Version 4.0\n\"1 p" + std::to_string(++serial) + ".c\n" + body);
    char *argv[] = {name.data()};
    lexReadInputs(1, argv);
    vector *all = hash_values(sym_table);
    for (uint32_t i = 0; i < vec_size(all); i++) {
        symbol *fn = static_cast<symbol *>(vec_get(all, i));
        if (!fn->s_func)
            continue;
        cur_function = fn;
        vector *stmts = funcStatements(fn->s_func);
        for (uint32_t k = 0; k < vec_size(stmts); k++)
            treeFree(seqToTree(static_cast<vector *>(vec_get(stmts, k))));
    }
    cur_function = nullptr;
}

void complete_graph()
{
    pointGraphSolve(nullptr);
    pointGraphCompleted = 1;
}

symbol *sym(const char *name)
{
    symbol *s = symLookup(name);
    EXPECT_NE(s, nullptr) << name;
    return s;
}

std::vector<std::string> targets_of(symbol *s)
{
    std::vector<std::string> out;
    if (!s->s_point)
        return out;
    vector *v = ptrset_toVector(s->s_point->p_targets);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        const ptrnode *t = static_cast<ptrnode *>(vec_get(v, i));
        out.push_back(t->p_sym ? t->p_sym->s_basename : "?");
    }
    vec_destroy(v);
    return out;
}

// The targets other than the null target (every uncleared pointer has it).
std::vector<std::string> real_targets(symbol *s)
{
    std::vector<std::string> out;
    for (const std::string &t : targets_of(s))
        if (t != "NULL")
            out.push_back(t);
    return out;
}

std::string space_name(const symbol *s) { return s->s_space ? s->s_space->v_name : "(none)"; }

// ---- pointer-target graph ---------------------------------------------------------------

TEST(PointGraph, CopiesAddressesAndFunctionTargets)
{
    fresh_pass();
    read_program("[v _a `l 1 E ]\n[v _p `*l 1 E ]\n[v _q `*l 1 E ]\n[v _r `*l 1 E ]\n"
                 "[v _f `(v 1 E0 ]\n{\n}\n[v _fp `*(v 1 E ]\n[v _dp `*uc 1 E ]\n"
                 "[v _main `(v 1 E0 ]\n{\n[e = _p &U _a ]\n[e = _q _p ]\n[e = _fp &U _f ]\n}\n");
    // A data pointer never takes a function, a pointer to a function does.
    pointAddArc(symPoint(sym("_dp")), 1, symPoint(sym("_f")), 0);
    // The same constraint is stored once.
    EXPECT_TRUE(pointAddCopyArc(symPoint(sym("_r")), symPoint(sym("_q")), 1));
    EXPECT_FALSE(pointAddCopyArc(symPoint(sym("_r")), symPoint(sym("_q")), 1));
    // Nothing flows into the null target.
    symbol *null_target = null_targetSym();
    pointAddArc(symPoint(null_target), 1, symPoint(sym("_a")), 0);

    complete_graph();
    // Cleared at start-up, q may also be null.
    EXPECT_EQ(targets_of(sym("_q")), (std::vector<std::string>{"NULL", "_a"}));
    EXPECT_EQ(real_targets(sym("_r")), std::vector<std::string>{"_a"});
    EXPECT_EQ(real_targets(sym("_fp")), std::vector<std::string>{"_f"});
    EXPECT_TRUE(real_targets(sym("_dp")).empty());
    EXPECT_TRUE(targets_of(null_target).empty());
    EXPECT_TRUE(sym("_a")->s_track & T_ADDR);
    EXPECT_EQ(sym("_q")->s_point->p_targetsize, 4u);
    EXPECT_EQ(sym("_q")->s_point->p_hastargets, 1u);

    // After completion an arc is applied at once, and address nodes exist.
    EXPECT_FALSE(pointAddCopyArc(symPoint(sym("_dp")), symPoint(sym("_q")), 1));
    EXPECT_EQ(real_targets(sym("_dp")), std::vector<std::string>{"_a"});
    ptrnode *addr = symAddrPoint(sym("_a"));
    EXPECT_NE(addr, sym("_a")->s_point);
    EXPECT_EQ(addr->p_contents, sym("_a")->s_point);
    EXPECT_EQ(pointAddrOf(sym("_a")->s_point), addr);
}

TEST(PointGraph, UnsizedExternArrayReachesEverything)
{
    fresh_pass();
    symbol *buf = symNewFake();
    buf->s_type = typeDerive(type_uchar, T_ARRAY);
    buf->s_flags |= SF_EXTERNONLY;
    pointGraphCompleted = 1;
    EXPECT_EQ(symAddrPoint(buf)->p_targetsize, 65535u);
}

TEST(PointGraph, PointersThatAPointerReachesShareTargets)
{
    fresh_pass();
    read_program("[v _a `i 1 E ]\n[v _b `i 1 E ]\n[v _p1 `*i 1 E ]\n[v _p2 `*i 1 E ]\n[v _pp `**i 1 E ]\n"
                 "[v _main `(v 1 E0 ]\n{\n[e = _p1 &U _a ]\n[e = _p2 &U _b ]\n[e = _pp &U _p1 ]\n"
                 "[e = _pp &U _p2 ]\n[e = *U _pp &U _b ]\n}\n");
    // *pp = &b reaches through pp's targets.
    complete_graph();
    EXPECT_EQ(real_targets(sym("_p1")), (std::vector<std::string>{"_b", "_a"}));
    EXPECT_EQ(real_targets(sym("_p2")), (std::vector<std::string>{"_b", "_a"}));
}

TEST(PointGraph, FunctionPointerTargetsShareParametersAndFrames)
{
    fresh_pass();
    read_program("[v _x `i 1 E ]\n"
                 "[v _f `(v 1 E0 ]\n{\n[v _fa `*i 1 P0 ]\n}\n"
                 "[v _g `(v 1 E0 ]\n{\n[v _ga `*i 1 P0 ]\n}\n"
                 "[v _fp `*(v 1 E ]\n"
                 "[v _main `(v 1 E0 ]\n{\n[e = _fp &U _f ]\n[e = _fp &U _g ]\n}\n");
    // The pointer's prototype takes one pointer parameter.
    symbol *fp = sym("_fp");
    ctype *ftn = typeUnqual(typeUnqual(fp->s_type)->t_sub);
    ftn->t_list = VEC_CREATE();
    vec_append(ftn->t_list, typeDerive(type_int, T_PTR));
    symBuildParamList(fp);
    ASSERT_EQ(vec_size(fp->s_paramlist), 1u);
    symbol *fp0 = static_cast<symbol *>(vec_get(fp->s_paramlist, 0));
    pointAddArc(symPoint(fp0), 1, symPoint(sym("_x")), 0);
    ptrset_add(point_nodes, reinterpret_cast<uintptr_t>(symPoint(fp)));
    // Both functions run on the main line.
    sym("_f")->s_levels = sym("_g")->s_levels = 1;

    complete_graph();
    EXPECT_EQ(real_targets(fp).size(), 2u);
    // What the pointer's parameter receives reaches both functions'
    // parameters, and the other way round.
    symbol *fa = static_cast<symbol *>(vec_get(sym("_f")->s_paramlist, 0));
    EXPECT_EQ(targets_of(fa), std::vector<std::string>{"_x"});
    symbol *ga = static_cast<symbol *>(vec_get(sym("_g")->s_paramlist, 0));
    EXPECT_EQ(targets_of(ga), std::vector<std::string>{"_x"});
    ASSERT_NE(sym("_f")->s_frame[0], nullptr);
    EXPECT_EQ(sym("_f")->s_frame[0], sym("_g")->s_frame[0]);
    EXPECT_EQ(sym("_f")->s_space, sym("_g")->s_space);
}

// A graph that keeps changing: the rounds stop at 99 and the program ends
// with status 1.
void endless_round() { pointAddArc(symPoint(symNewFake()), 1, symPoint(symNewFake()), 0); }

TEST(PointGraphDeathTest, EndlessCompletionEndsWithStatusOne)
{
    fresh_pass();
    alert_set_output_hook(nullptr);
    EXPECT_EXIT(pointGraphSolve(endless_round), testing::ExitedWithCode(1), "Looping around pointGraphComplete\\(\\)");
}

// 10^4 pointers in groups of 20 over 200 objects, 10^5 copy assignments
// inside the groups: completion must stay well below a second in a release
// build (the bound here allows for the sanitizers).
TEST(PointGraph, LargeGraphCompletesQuickly)
{
    fresh_pass();
    const unsigned pointers = 10000, objects = 200, assignments = 100000, group = 20;
    ctype *pint = typeDerive(type_int, T_PTR);
    std::vector<symbol *> p(pointers), o(objects);
    for (auto &s : o) {
        s = symNewFake();
        s->s_type = type_int;
    }
    for (unsigned i = 0; i < pointers; i++) {
        p[i] = symNewFake();
        p[i]->s_type = pint;
        pointAddArc(symPoint(p[i]), 1, symPoint(o[(i / group * 7 + i % 3) % objects]), 0);
    }
    unsigned seed = 12345;
    for (unsigned k = 0; k < assignments; k++) {
        seed = seed * 1103515245 + 12345;
        const unsigned base = (seed >> 8) % (pointers / group) * group;
        seed = seed * 1103515245 + 12345;
        const unsigned a = base + (seed >> 8) % group;
        seed = seed * 1103515245 + 12345;
        const unsigned b = base + (seed >> 8) % group;
        pointAddCopyArc(symPoint(p[a]), symPoint(p[b]), 1);
    }
    const auto start = std::chrono::steady_clock::now();
    pointGraphSolve(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("completion of %u pointers and %u assignments: %.3f s\n", pointers, assignments, seconds);
    EXPECT_LT(seconds, 10.0);
    // Every pointer of a connected group ends with the group's objects.
    EXPECT_GE(ptrset_size(p[0]->s_point->p_targets), 1u);
    EXPECT_LE(ptrset_size(p[0]->s_point->p_targets), 3u);
}

// ---- storage choice -------------------------------------------------------------------------

TEST(Storage, SpacesByStorageClassAndReentrancy)
{
    fresh_pass();
    read_program("[v _ext `i 1 E ]\n[v _decl `i 0 E ]\n[v _tab `Di 1 E ]\n"
                 "[v _rf `R(v 1 E0 ]\n{\n[v _r `i 1 A ]\n[v F1 `Di 1 S _k ]\n}\n"
                 "[v _nf `(v 1 E0 ]\n{\n[v _n `l 1 A ]\n}\n");
    EXPECT_EQ(space_name(sym("_tab")), "CODE");
    EXPECT_EQ(sym("_decl")->s_space, nullptr);
    EXPECT_EQ(sym("_rf")->s_track & TR_REENTRANT, uint64_t(TR_REENTRANT));
    // Autos are shadowed once their block ends: find them in the owner's list.
    auto auto_of = [](symbol *fn) { return static_cast<symbol *>(vec_get(fn->s_autolist, 0)); };
    EXPECT_EQ(space_name(auto_of(sym("_rf"))), "STACK");
    const std::string n = space_name(auto_of(sym("_nf")));
    EXPECT_TRUE(n.rfind("BANK", 0) == 0 || n == "COMMON") << n;
    const std::string e = space_name(sym("_ext"));
    EXPECT_TRUE(e.rfind("BANK", 0) == 0 || e == "COMMON") << e;
}

TEST(Storage, ObjectTooBigForAnyBankIsReported)
{
    fresh_pass();
    read_program("[v _huge `uc 4000 E ]\n");
    // Declared, it has no space yet; the placement passes report it.
    EXPECT_EQ(sym("_huge")->s_space, nullptr);
    EXPECT_EQ(count_of(1250), 0u);
    dataPlaceAll(nullptr, false);
    EXPECT_TRUE(said("(1250) could not find space (4000 bytes) for variable _huge")) << lines.size();
    EXPECT_EQ(sym("_huge")->s_space, nullptr);
    // Without report the answer is the no-room value.
    EXPECT_EQ(symChooseSpace(sym("_huge"), false), space_noroom);
}

TEST(Storage, ParametersFramesAndPrototypes)
{
    fresh_pass();
    read_program("[v _f `(i 0 E2`uc`i ]\n");
    symbol *f = sym("_f");
    ASSERT_EQ(vec_size(f->s_paramlist), 2u);
    symbol *p0 = static_cast<symbol *>(vec_get(f->s_paramlist, 0));
    symbol *p1 = static_cast<symbol *>(vec_get(f->s_paramlist, 1));
    // A one-byte first parameter arrives in W and lives as an auto bound to it.
    EXPECT_EQ(p0->s_reg, 1u);
    EXPECT_EQ(p0->s_storage, uint32_t(STG_AUTO));
    EXPECT_EQ(p0->s_track & TR_REGSTATE, uint64_t(TR_REGVAR | TR_INREG));
    // The next one is the first in memory.
    f->s_argfudge = 3;
    symLayoutParams(f);
    EXPECT_EQ(p1->s_reg, 0u);
    EXPECT_TRUE(p1->s_flags & SF_PARAMALIAS);
    EXPECT_EQ(p1->s_offset, uint16_t(f->s_frame[0]->s_offset + 3));
    EXPECT_EQ(p1->s_space, f->s_frame[0]->s_space);
    EXPECT_STREQ(f->s_frame[0]->s_basename, "?_f");
    EXPECT_STREQ(f->s_frame[1]->s_basename, "??_f");
    symbol *proto = symFuncProto(f);
    EXPECT_STREQ(proto->s_basename, "sp__f");
    EXPECT_EQ(proto->s_type, type_int);
    EXPECT_EQ(symFuncProto(f), proto);
    EXPECT_EQ(symRetval(f), f->s_frame[0]);
}

TEST(Storage, AbsoluteCallsShareAPlaceholderPerAddress)
{
    fresh_pass();
    ctype *fv = typeDerive(type_void, T_FTN);
    ctype *fi = typeDerive(type_int, T_FTN);
    symbol *a = symAbsFunction(0x100, fv);
    EXPECT_EQ(symAbsFunction(0x100, fv), a);
    EXPECT_TRUE(a->s_flags & SF_ABSFAKE);
    EXPECT_EQ(a->s_value, 0x100u);
    EXPECT_NE(symAbsFunction(0x200, fv), a);
    // A conflicting type at the same address is fatal 1098.
    alert_set_output_hook(nullptr);
    EXPECT_EXIT(symAbsFunction(0x100, fi), testing::ExitedWithCode(1),
                "conflicting declarations for variable \"Function @ absolute address 0x100\"");
}

TEST(Storage, SectionsGetTheirOwnSpaceAndRejectAnotherKind)
{
    fresh_pass();
    read_program("[x X1 mysec ]\n[v _u `i @X1 1 E ]\n[v _w `i @X1 1 E ]\n");
    dataLayoutAll();
    symbol *u = sym("_u"), *w = sym("_w");
    ASSERT_EQ(u->s_datalist, bss_list);
    varspace *s = symChooseSpace(u, true);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->v_name, "mysec");
    EXPECT_TRUE(s->v_flags & VS_SECTION);
    ASSERT_NE(s->v_bss, nullptr);
    EXPECT_STREQ(s->v_bss->p_flags, "space=1");
    // A second object of the same kind shares it; an object of another
    // kind (persistent here) is refused and gets an ordinary space.
    w->s_datalist = nv_list;
    varspace *other = symChooseSpace(w, true);
    EXPECT_EQ(count_of(1435), 1u);
    EXPECT_TRUE(said("variable \"_w\" is incompatible with other objects in section \"mysec\""));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, s);
    w->s_datalist = bss_list;
    EXPECT_EQ(symChooseSpace(w, true), s);
}

TEST(Storage, TemporariesAreAutosOfTheirFunction)
{
    fresh_pass();
    read_program("[v _f `(v 1 E0 ]\n{\n}\n");
    symbol *f = sym("_f");
    tnode *t = nodeId(f);
    t->t_type = type_long;
    symbol *tmp = symNewTemp(f, t, true);
    EXPECT_EQ(tmp->s_storage, uint32_t(STG_AUTO));
    EXPECT_EQ(tmp->s_type, type_long);
    EXPECT_EQ(std::string(tmp->s_basename), "_f$" + std::to_string(tmp->s_serial));
    EXPECT_EQ(vec_indexOf(f->s_temps, tmp), 0u);
    // Reused temporaries are the same symbols in the same order after the
    // counter is reset.
    symbol *r0 = symReuseTemp(f, t), *r1 = symReuseTemp(f, t);
    f->s_tempcount = 0;
    EXPECT_EQ(symReuseTemp(f, t), r0);
    EXPECT_EQ(symReuseTemp(f, t), r1);
    treeFree(t);
}

TEST(Storage, SerialOrderIsStrict)
{
    fresh_pass();
    symbol *a = symNewFake(), *b = symNewFake();
    EXPECT_EQ(symCompareSerial(a, a), 0);
    EXPECT_LT(symCompareSerial(a, b), 0);
    EXPECT_GT(symCompareSerial(b, a), 0);
    EXPECT_GT(symCompareSerial(nullptr, a), 0);
    EXPECT_EQ(symCompareSerial(nullptr, nullptr), 0);
}

// ---- data placement -----------------------------------------------------------------------

varspace *find_space(const char *name)
{
    varspace *s = varspaceFind(name);
    EXPECT_NE(s, nullptr) << name;
    return s;
}

TEST(Placement, AbsoluteObjectSplitsItsBank)
{
    fresh_pass();
    varspace *bank0 = find_space("BANK0");
    const uint32_t base = bank0->v_base, end = bank0->v_base + bank0->v_size;
    const uint32_t at = base + 0x10;
    read_program("[v _mid `ui 1 E@" + std::to_string(at) + " ]\n[v _plain `i 1 E ]\n");
    dataLayoutAll();
    varspaceCarveAbsolute();
    varspace *low = find_space("BANK0l"), *high = find_space("BANK0h");
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->v_base, base);
    EXPECT_EQ(low->v_size, 0x10u);
    EXPECT_EQ(high->v_base, at + 2);
    EXPECT_EQ(high->v_base + high->v_size, end);
    EXPECT_STREQ(low->v_bss->p_name, "bssBANK0l");
    EXPECT_STREQ(high->v_bss->p_name, "bssBANK0h");
    EXPECT_TRUE(low->v_flags & VS_CARVED);
    EXPECT_TRUE(high->v_flags & VS_CARVED);
    EXPECT_EQ(sym("_mid")->s_space, low);
    EXPECT_NE(vec_indexOf(cstack_spaces, high), 0xFFFFFFFFu);
    // The spaces are nested now: the default data space is their root.
    EXPECT_EQ(space_data->v_size, 0u);
}

TEST(Placement, ObjectCoveringABankRemovesIt)
{
    fresh_pass();
    varspace *common = find_space("COMMON");
    const uint32_t base = common->v_base, size = common->v_size;
    read_program("[v _all `uc " + std::to_string(size) + " E@" + std::to_string(base) + " ]\n");
    dataLayoutAll();
    varspaceCarveAbsolute();
    EXPECT_EQ(varspaceFind("COMMON"), nullptr);
    EXPECT_EQ(vec_indexOf(cstack_spaces, common), 0xFFFFFFFFu);
}

TEST(Placement, OverfullBankIsReportedOnTheSecondPassOnly)
{
    fresh_pass();
    // Objects that each fill most of a bank: more of them than there are banks.
    varspace *bank0 = find_space("BANK0");
    const unsigned big = bank0->v_size - 4;
    std::string text;
    for (int i = 0; i < 6; i++)
        text += "[v _big" + std::to_string(i) + " `uc " + std::to_string(big) + " E ]\n";
    text += "[v _last `uc 1 E ]\n";
    read_program(text);
    EXPECT_EQ(count_of(1250), 0u);
    vector *changed = VEC_CREATE();
    EXPECT_FALSE(dataPlace(changed, false, false, dataCmpByUse));
    EXPECT_EQ(count_of(1250), 0u);
    dataPlaceAll(changed, false);
    EXPECT_EQ(count_of(1250), 1u);
    // The reporting pass takes the larger objects first and places nothing
    // after the one that failed: the one-byte object is counted nowhere.
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < vec_size(space_list); i++)
        bytes += static_cast<varspace *>(vec_get(space_list, i))->v_used[1];
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(bytes % big, 0u);
}

TEST(Placement, BitObjectsShareABytePlacementOrderAndTheInitialisedList)
{
    fresh_pass();
    read_program("[v _b1 `b 1 E ]\n[v _b2 `b 1 E ]\n[v _vol `Vi 1 E ]\n[v _cnt `i 1 E ]\n[v _near `Ni 1 E ]\n");
    dataLayoutAll();
    // A bit object fits where the byte holding the last bit has room.
    varspace *bits = static_cast<varspace *>(vec_get(bit_spaces, 0));
    ASSERT_NE(bits, nullptr);
    const uint32_t size = bits->v_size;
    bits->v_used[0] = size;    // full in whole bytes
    bits->v_used[2] = 3;       // ... yet three bits of a byte used
    EXPECT_TRUE(spaceCanHold(bits, sym("_b1")));
    bits->v_used[2] = 8;
    EXPECT_FALSE(spaceCanHold(bits, sym("_b1")));
    bits->v_used[0] = bits->v_used[2] = 0;
    // The initialised list needs a space with a data psect.
    symbol *cnt = sym("_cnt");
    varspace fake{};
    fake.v_name = "nodata";
    fake.v_unitbits = 8;
    fake.v_size = 100;
    EXPECT_TRUE(spaceCanHold(&fake, cnt));
    cnt->s_datalist = idata_list;
    EXPECT_FALSE(spaceCanHold(&fake, cnt));
    cnt->s_datalist = bss_list;
    // Under the require policy an address-qualified object outranks all.
    addrqual_policy = 4;
    symbol *vol = sym("_vol");
    EXPECT_GT(dataPriority(vol, true), dataPriority(cnt, true));
    symbol *bank1 = symNewFake();
    bank1->s_type = typeQualify(type_int, QUAL_BANK1);
    bank1->s_datalist = bss_list;
    EXPECT_EQ(dataPriority(bank1, true), int64_t(2 + 0x3FFFFFFF));
    EXPECT_GT(dataPriority(bank1, true), dataPriority(vol, true));
    symbol *cmp[] = {cnt, bank1};
    EXPECT_GT(dataCmpBySize(&cmp[0], &cmp[1]), 0);
}

// ---- data output ---------------------------------------------------------------------------

TEST(DataOutput, ListsInTheirOrderWithStartUpCode)
{
    fresh_pass("16x100");
    read_program("[v _i `i 1 E ]\n[i _i -> 7 `i ]\n[v _k `Di 1 E ]\n[i _k -> 3 `i ]\n"
                                     "[v _z `i 1 E ]\n[v _p `Si 1 E ]\n[v F1 `uc -> 0 `ux S ]\n");
    dataPlaceAll(nullptr, false);
    runtime_flags = 0x2 | 0x4;
    testing::internal::CaptureStdout();
    emitDataAndConfig();
    const std::string text = testing::internal::GetCapturedStdout();
    auto at = [&](const std::string &c) {
        const size_t p = text.find(c);
        EXPECT_NE(p, std::string::npos) << c << " in\n" << text;
        return p;
    };
    // The initialiser image, the constant, persistent storage at once, and
    // the cleared and initialised storage inside the start-up block.
    EXPECT_LT(at(";initializer for _i\n"), at("_k:\n"));
    EXPECT_LT(at("_k:\n"), at("_p:\n       ds      2\n\n"));
    EXPECT_LT(at("_p:\n"), at("start_initialization:\n"));
    EXPECT_LT(at("start_initialization:\n"), at("_z:\n       ds      2\n\n"));
    EXPECT_LT(at("_z:\n"), at("_i:\n       ds      2\n\n"));
    EXPECT_LT(at("_i:\n"), at("end_of_initialization:\n"));
    EXPECT_NE(text.find("\tglobal __end_of_k\n__end_of_k:\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("clrf status\nljmp _main\t;jump to C main() function\n")) << text;
    // No output name: the file line names the empty name.
    EXPECT_NE(text.find("\tfile\t\"\"\n\tline\t#\n"), std::string::npos) << text;
    EXPECT_TRUE(said("(744) static object"));
    // Floating constants are kept once each and written with their index.
    tnode *f = nodeAlloc();
    f->t_op = FCONST;
    f->t_fval = 1.5;
    f->t_type = type_float;
    EXPECT_EQ(fconstIndex(f), 1u);
    EXPECT_EQ(fconstIndex(f), 1u);
    testing::internal::CaptureStdout();
    fconstFlush();
    EXPECT_TRUE(testing::internal::GetCapturedStdout().ends_with("\ne1\n\tfcf\t1.5000000000000000\n"));
    treeFree(f);
}

TEST(DataOutput, StringsAndFloatingConstantsInTheStringsPsect)
{
    fresh_pass("16x100");
    read_program("[a 1 72 105 0 ]\n[v _z `uc 1 E ]\n");
    dataPlaceAll(nullptr, false);
    runtime_flags = 0x4;
    tnode *f = nodeAlloc();
    f->t_op = FCONST;
    f->t_fval = 0.25;
    f->t_type = type_float;
    fconstIndex(f);
    testing::internal::CaptureStdout();
    emitDataAndConfig();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lines.empty()) << lines[0];
    // The string table heads the strings psect; each string is its label and
    // one table entry per byte; the floating constants follow.
    const size_t head = text.find("psect\tstrings,class=STRING,delta=2,noexec\nglobal __pstrings\n__pstrings:\nstringtab:\n");
    const size_t str = text.find("STR_1:\n\tretlw\t72\t;'H'\n\tretlw\t105\t;'i'\n\tretlw\t0\npsect\tstrings\n");
    const size_t fl = text.find("\tfcf\t0.25000000000000000\n");
    ASSERT_NE(head, std::string::npos) << text;
    ASSERT_NE(str, std::string::npos) << text;
    ASSERT_NE(fl, std::string::npos) << text;
    EXPECT_LT(head, str);
    EXPECT_LT(str, fl);
    // Cleared storage in the start-up block, with its clearing code.
    EXPECT_NE(text.find("__pbssCOMMON:\n_z:\n       ds      1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tclrf\t((__pbssCOMMON)+0)&07Fh\n"), std::string::npos) << text;
    treeFree(f);
}

TEST(DataOutput, SizeZeroObjectsShareOneBin)
{
    fresh_pass();
    std::vector<symbol *> made;
    vector *items = VEC_CREATE();
    for (int i = 0; i < 3; i++) {
        symbol *s = symNewFake();
        s->s_type = typeDerive(type_uchar, T_ARRAY);
        made.push_back(s);
        vec_append(items, s);
    }
    vector *bins = binPackAligned(items);
    ASSERT_EQ(vec_size(bins), 1u);
    const data_bin *b = static_cast<const data_bin *>(vec_get(bins, 0));
    EXPECT_EQ(b->used, 0u);
    // In layout order: the latest declaration first.
    ASSERT_EQ(vec_size(b->items), 3u);
    EXPECT_EQ(vec_get(b->items, 0), made[2]);
    EXPECT_EQ(vec_get(b->items, 2), made[0]);
}

}    // namespace
