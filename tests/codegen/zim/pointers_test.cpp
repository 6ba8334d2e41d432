// Pointer sizes, pointer classes, dummy targets and the __rom/__ram check,
// on pointer records whose targets are set by hand as the completed graph
// would leave them.
#include <gtest/gtest.h>

#include <string>

#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/ptrflags.h"
#include "codegen/zim/pointers.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "device/pointers.h"
#include "support/ptrset.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"

namespace {

// A fresh pass on the device, with its pointer-target flag sets.
void flags_pass(const char *device)
{
    // The device is set up first, and the flag sets are then rebuilt so that none remain from an
    // earlier test's device.
    device_pass(device);
    ptrflags_reset();
    ptrflags_init();
}

// A variable of the type in the named space.
symbol *var_in(const char *name, const char *type, const char *space)
{
    // An unknown space name is reported with the name, but the test goes on with a null space.
    symbol *s = cgtree::define(name, type, STG_EXTERN);
    s->s_space = varspaceFind(space);
    EXPECT_NE(s->s_space, nullptr) << space;
    return s;
}

// A pointer whose targets are the given symbols.
ptrnode *pointer_to(const char *name, std::initializer_list<symbol *> targets, const char *type = "*uc")
{
    // The set holds integers, so each target goes in as the address of its pointer record, not of
    // its symbol. An empty list leaves the pointer without targets.
    symbol *p = cgtree::define(name, type, STG_EXTERN);
    p->s_space = varspaceFind("BANK0");
    ptrnode *n = symPoint(p);
    for (symbol *t : targets)
        ptrset_add(n->p_targets, reinterpret_cast<uintptr_t>(symPoint(t)));
    return n;
}

class MidRangePointers : public ::testing::Test {
protected:
    void SetUp() override { flags_pass("16x100"); }
    void TearDown() override
    {
        // Tests below set these globals by hand; left over, they would change the sizes that later
        // tests see.
        pointGraphCompleted = 0;
        const_size = 0;
    }
};

// The flag names cover a pair of banks, so bank 2 reads "BANK2/3", while the pointer class is
// asked for by the bank itself. PF_RAMTARGET is looked up on the target's record, not on the
// pointer's.
TEST_F(MidRangePointers, OneBankTargetIsOneByteOfThatBanksClass)
{
    ptrnode *p = pointer_to("p2", {var_in("v2", "uc", "BANK2")});
    EXPECT_EQ(pointSize(p), 1u);
    EXPECT_STREQ(ptr_flagNames(p), "BANK2/3");
    EXPECT_EQ(pointPtrId(p), ptr_getBankClassZIM14(2));
    EXPECT_TRUE(ptr_hasAltFlag(symPoint(cgtree::sym("v2")), PF_RAMTARGET));
}

// One byte is enough for bank 0 together with common memory. The other mixtures here need two
// bytes, and those whose class is checked share class 39.
TEST_F(MidRangePointers, BankAndCommonTargets)
{
    symbol *b0 = var_in("b0", "uc", "BANK0"), *b1 = var_in("b1", "uc", "BANK1");
    symbol *b2 = var_in("b2", "uc", "BANK2"), *cm = var_in("cm", "uc", "COMMON");
    EXPECT_EQ(pointSize(pointer_to("pa", {b0, cm})), 1u);    // common and bank 0: one byte
    ptrnode *pb = pointer_to("pb", {b0, b1});
    EXPECT_EQ(pointSize(pb), 2u);                            // two banks, though one flag names their pair
    EXPECT_STREQ(ptr_flagNames(pb), "BANK0/1");
    EXPECT_EQ(pointPtrId(pb), 39u);
    EXPECT_EQ(pointSize(pointer_to("pe", {b1, cm})), 2u);    // common with a bank other than 0
    EXPECT_EQ(pointSize(pointer_to("pc", {b0, b2})), 2u);
    ptrnode *pd = pointer_to("pd", {b2, cm});
    EXPECT_EQ(pointSize(pd), 2u);                            // common counts as one more bank
    EXPECT_STREQ(ptr_flagNames(pd), "COMMON,BANK2/3");
    EXPECT_EQ(pointPtrId(pd), 39u);
}

TEST_F(MidRangePointers, ConstantTargets)
{
    symbol *tab = var_in("tab", "Duc", "CODE");
    // The inner assignment wraps the element type in an array type and stores it back in the
    // symbol; the outer call then sets the dimension of that new type to 4.
    typeSetDim(tab->s_type = typeDerive(tab->s_type, T_ARRAY), 4);
    // Set by hand to the size of the four-byte array, since no data is really emitted in this
    // test.
    const_size = 4;    // the string table holds the constants
    ptrnode *p = pointer_to("pk", {tab});
    EXPECT_EQ(pointSize(p), 1u);
    EXPECT_EQ(pointPtrId(p), 24u);
    EXPECT_STREQ(ptr_flagNames(p), "CODEM");
    // An absolute constant with initial values leaves the string table.
    symbol *abs = var_in("abst", "Duc", "CODE");
    // The three settings together make it an absolute constant with a value: the flag, the address
    // 0x100 and the initial value. Added to the target set, it moves the pointer from class 24 and
    // one byte to class 25 and two bytes.
    abs->s_flags |= SF_ABSOLUTE;
    abs->s_value = 0x100;
    abs->s_inittree = nodeConst(1);
    ptrnode *q = pointer_to("pq", {tab, abs});
    EXPECT_EQ(pointSize(q), 2u);
    EXPECT_EQ(pointPtrId(q), 25u);
    EXPECT_STREQ(ptr_flagNames(q), "CODEM,ABSCONST");
    // Constants and RAM together.
    ptrnode *r = pointer_to("pr", {tab, var_in("rv", "uc", "BANK1")});
    EXPECT_EQ(pointSize(r), 2u);
    EXPECT_EQ(pointPtrId(r), 26u);
}

// Until the graph is complete, more targets may still turn up, so a pointer without targets
// provisionally takes two bytes; afterwards it shrinks to one. A null record follows the same
// rule.
TEST_F(MidRangePointers, NoTargetsIsTheNullPointer)
{
    ptrnode *p = pointer_to("pn", {});
    EXPECT_EQ(pointSize(p), 2u);
    EXPECT_STREQ(ptr_flagNames(p), "NULL");
    pointGraphCompleted = 1;
    EXPECT_EQ(pointSize(p), 1u);
    EXPECT_EQ(pointSize(nullptr), 1u);
    pointGraphCompleted = 0;
    EXPECT_EQ(pointSize(nullptr), 2u);
    ptrnode *n = pointer_to("pnn", {null_targetSym()});
    // The comma operator makes pointSize run before the names are read, the same order as in the
    // other checks. A pointer whose sole target is the null dummy reads like one with no targets.
    EXPECT_STREQ((pointSize(n), ptr_flagNames(n)), "NULL");
}

TEST_F(MidRangePointers, FunctionsStackVariablesAndLargeTargets)
{
    ptrnode *pf = pointer_to("pf", {cgtree::sym("f")}, "*(i");
    EXPECT_EQ(pointSize(pf), 1u);
    EXPECT_TRUE(ptr_hasFlag(pf, PF_FUNC));
    EXPECT_EQ(pointPtrId(pf), 27u);
    // A local of g placed in the stack space. Its pointer takes two bytes and is marked STACKVAR
    // instead of a bank.
    symbol *gl = cgtree::define("gl", "i", STG_AUTO);
    gl->s_owner = cgtree::sym("g");
    gl->s_space = space_stack;
    ptrnode *ps = pointer_to("ps", {gl});
    EXPECT_EQ(pointSize(ps), 2u);
    EXPECT_STREQ(ptr_flagNames(ps), "STACKVAR");
    symbol *big = var_in("big", "uc", "BANK0");
    // One byte can tell apart 256 positions, so an array of 300 bytes forces a two-byte pointer
    // even though it lies in bank 0.
    typeSetDim(big->s_type = typeDerive(big->s_type, T_ARRAY), 300);
    EXPECT_EQ(pointSize(pointer_to("pbig", {big})), 2u);
}

// The mixture is accepted with a provisional size while the graph is incomplete, and ends the
// program with code 1 once it is complete. EXPECT_EXIT runs the call in a child process, so the
// test itself survives, and it matches the message on the child's standard error.
TEST_F(MidRangePointers, EepromMixedWithDataIsFatalOnceComplete)
{
    symbol *ee = var_in("ee", "uc", "EEDATA");
    ptrnode *p = pointer_to("pe", {ee});
    EXPECT_EQ(pointSize(p), 1u);
    EXPECT_EQ(pointPtrId(p), 28u);
    ptrnode *mixed = pointer_to("pm", {ee, var_in("x0", "uc", "BANK0")});
    EXPECT_EQ(pointSize(mixed), 1u);    // provisional: no complaint yet
    pointGraphCompleted = 1;
    EXPECT_EXIT(pointSize(mixed), ::testing::ExitedWithCode(1),
                "a pointer to eeprom cannot also point to other data types");
}

// With a last argument of 1, the third is taken as a constant address: 0 gives NULL, 0xFFFF gives
// DEFAULT and 0x20 a symbol with that value. With 0, the dummy stands for ROM or RAM as a whole.
TEST_F(MidRangePointers, DummyTargets)
{
    symbol *null_dummy = dummy_targetSym(nullptr, nullptr, 0, 1);
    EXPECT_STREQ(null_dummy->s_basename, "NULL");
    EXPECT_EQ(null_dummy->s_space, space_null);
    EXPECT_EQ(null_targetSym(), null_dummy);
    symbol *rom = dummy_targetSym(typeFromString("Duc"), typeFromString("i"), 0x40, 0);
    EXPECT_STREQ(rom->s_basename, "ROM");
    EXPECT_EQ(rom->s_space, space_code);
    EXPECT_TRUE(ptr_isOnlyFlag(symPoint(rom), PF_CODEM));
    // 4 banks of 128 bytes: a multiple of 256, so one full RAM dummy.
    symbol *ram = dummy_targetSym(typeFromString("uc"), typeFromString("uc"), 0, 0);
    EXPECT_STREQ(ram->s_basename, "RAM");
    EXPECT_EQ(typeSize(ram->s_type), 512u);
    EXPECT_EQ(ram->s_space, space_abs);
    // A different second type still finds the same symbol here, so the RAM dummy is shared rather
    // than made anew.
    EXPECT_EQ(dummy_targetSym(typeFromString("uc"), typeFromString("i"), 0, 0), ram);
    symbol *deflt = dummy_targetSym(typeFromString("uc"), typeFromString("ui"), 0xFFFF, 1);
    EXPECT_STREQ(deflt->s_basename, "DEFAULT");
    EXPECT_STREQ(ptr_flagNames(symPoint(deflt)), "ALLBANKS,CODEM");
    symbol *at20 = dummy_targetSym(typeFromString("uc"), typeFromString("ui"), 0x20, 1);
    EXPECT_EQ(at20->s_value, 0x20u);
    // Dummies at a constant address are kept per address: asking again for 0x20 returns the same
    // symbol, while 0x21 gets another.
    EXPECT_EQ(dummy_targetSym(typeFromString("uc"), typeFromString("ui"), 0x20, 1), at20);
    EXPECT_NE(dummy_targetSym(typeFromString("uc"), typeFromString("ui"), 0x21, 1), at20);
    // A pointer to the all-ones constant may point anywhere.
    EXPECT_EQ(pointSize(pointer_to("pdef", {deflt})), 2u);
}

TEST(BaselinePointers, SmallRamDummyAndTheBankOfAnAddress)
{
    flags_pass("12x50");    // 4 banks of 32 bytes: 128 bytes, not a multiple of 256
    symbol *small = dummy_targetSym(typeFromString("uc"), typeFromString("uc"), 0, 0);
    // Here the second type does count: with uc the dummy covers 64 bytes, half of the 128, and
    // with i it covers the full 128.
    EXPECT_EQ(typeSize(small->s_type), 64u);
    EXPECT_EQ(typeSize(dummy_targetSym(typeFromString("uc"), typeFromString("i"), 0, 0)->s_type), 128u);
    symbol *at = dummy_targetSym(typeFromString("uc"), typeFromString("uc"), 0x30, 1);
    EXPECT_EQ(typeSize(at->s_type), 64u);
    // The bank of an absolute address follows the chip's 32-byte banks.
    symbol *v = cgtree::define("v50", "uc", STG_EXTERN, SF_ABSOLUTE);
    // 0x50 is 80, and 80 / 32 gives bank 2 with offset 16, which agrees with the space set next.
    // Counted in banks of 128 bytes, it would fall into bank 0.
    v->s_value = 0x50;
    v->s_space = varspaceFind("BANK2");
    ptrnode *p = symPoint(cgtree::define("pv", "*uc", STG_EXTERN));
    ptrset_add(p->p_targets, reinterpret_cast<uintptr_t>(symPoint(v)));
    EXPECT_EQ(pointSize(p), 1u);    // the baseline's data pointers are one byte
    EXPECT_STREQ(ptr_flagNames(p), "BANK2/3");
    EXPECT_EQ(pointPtrId(p), ptr_getBankClassZIM12(2));
}

// The same pointer to f takes one byte and class 27 on the 16x100; on this device it takes two
// bytes and class 37.
TEST(EnhancedMidRangePointers, FunctionAndVoidPointersAreTwoBytes)
{
    flags_pass("16x200");
    ptrnode *pf = symPoint(cgtree::define("pf", "*(i", STG_EXTERN));
    ptrset_add(pf->p_targets, reinterpret_cast<uintptr_t>(symPoint(cgtree::sym("f"))));
    EXPECT_EQ(pointSize(pf), 2u);
    EXPECT_EQ(pointPtrId(pf), 37u);
    EXPECT_EQ(ptr_defaultSize(), 2u);
}

// The pointer is sized before each check, and again after a target is added, so that the check
// works on an up-to-date record.
TEST(RomRamCheck, TargetsOutsideTheNamedSpaceAreReported)
{
    flags_pass("16x100");
    symbol *tab = cgtree::define("ctab", "Duc", STG_EXTERN);
    tab->s_space = space_code;
    symbol *ram = cgtree::define("rvar", "uc", STG_EXTERN);
    ram->s_space = varspaceFind("BANK1");
    symbol *pr = cgtree::define("pram", "*Muc", STG_EXTERN);    // pointer to __ram
    ptrnode *p = symPoint(pr);
    ptrset_add(p->p_targets, reinterpret_cast<uintptr_t>(symPoint(tab)));
    ptrset_add(p->p_targets, reinterpret_cast<uintptr_t>(symPoint(ram)));
    pointSize(p);
    check_romRam(p);
    EXPECT_TRUE(cgtree::raised.empty());    // not before the graph is complete
    pointGraphCompleted = 1;
    check_romRam(p);
    // Both targets are in the set, but just the constant lies outside __ram, so a single message
    // is expected.
    EXPECT_EQ(cgtree::raised, std::vector<unsigned>{1513});
    cgtree::raised.clear();
    symbol *pm = cgtree::define("prom", "*Buc", STG_EXTERN);    // pointer to __rom
    ptrnode *q = symPoint(pm);
    ptrset_add(q->p_targets, reinterpret_cast<uintptr_t>(symPoint(tab)));
    pointSize(q);
    // The graph counts as complete from here on, so silence now comes from the targets and not
    // from the check being held back.
    check_romRam(q);
    EXPECT_TRUE(cgtree::raised.empty());    // program memory only: as named
    ptrset_add(q->p_targets, reinterpret_cast<uintptr_t>(symPoint(ram)));
    pointSize(q);
    check_romRam(q);
    EXPECT_EQ(cgtree::raised, std::vector<unsigned>{1513});
    // This test does not use the fixture whose TearDown resets the flag, so it does so itself.
    pointGraphCompleted = 0;
}

}  // namespace
