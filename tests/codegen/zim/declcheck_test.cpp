// Placement rules and declaration checks: small intermediate-code programs
// through cgzim, and the space and enumeration rules in process.
#include <gtest/gtest.h>

#include <string>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/zim/declcheck.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"
#include "tests/tools/run/run.h"

using wextest::run;
using wextest::TempDir;
using wextest::write_file;

namespace {

// These tests check where the code generator lets objects live and which declarations it warns
// about or refuses. The first two tests write small intermediate-code programs to a temporary
// directory, run cgzim on them, and judge the exit status and standard error. The remaining tests
// call the enumeration and space rules directly, on types and symbols they build themselves. Those
// share the global pass state, so each begins by starting a pass, and settings changed partway
// through a test affect the expectations after them.
const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
// Every program needs its main function.
const std::string MAIN = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";

struct Row {
    const char *why;
    const char *device;
    const char *ir;           // after the version line
    const char *message;      // expected on standard error
    // Exit status of cgzim: 0 where the message is only a warning and code generation goes on, 1
    // where it is an error.
    int status;
};

TEST(CgzimDeclarations, ChecksOfVariablesAndEnumerations)
{
    const Row rows[] = {
        {"signed enumeration beyond two bytes", "16x100", "\"2 t.c\n[c E1 -1 40000 .. ]\n",
         "t.c: 2: (700) truncation of enumerated value", 0},
        {"object on the compiler's temporary area", "16x100", "\"2 t.c\n[v _hot `uc 1 E@126 ]\n",
         "(1396) \"hot\" positioned in the common memory region (0x7E - 0x7F) reserved by the compiler", 0},
        {"object outside data memory", "16x100", "\"2 t.c\n[v _far `uc 1 E@4096 ]\n",
         "(1262) object \"far\" lies outside available data space", 0},
        {"constant outside program memory", "16x100", "\"2 t.c\n[v _tab `Duc 1 E@1000000 ]\n",
         "(1262) object \"tab\" lies outside available code space", 0},
        {"bit auto", "16x100", "\"2 t.c\n[v _f `(v 1 E0 ]\n{\n\"3\n[v _b `b 1 A ]\n}\n",
         "t.c: 3: (698) bit variables must be global or static", 1},
        {"eeprom auto", "16x100", "\"2 t.c\n[v _f `(v 1 E0 ]\n{\n\"4\n[v _e `Euc 1 A ]\n}\n",
         "t.c: 4: (1406) auto eeprom variables are not supported", 1},
        {"eeprom bit", "16x100", "\"2 t.c\n[v _eb `Eb 1 E ]\n", "(1407) bit eeprom variables are not supported", 1},
        {"absolute local", "16x100",
         "\"2 t.c\n[t ~ __address__ i ]\n[t T1 __address__ 48 ]\n[v _f `(v 1 E0 ]\n{\n\"5\n[v _l `uc ~T1 1 A ]\n}\n",
         "t.c: 5: (1457) local variable \"l\" cannot be made absolute", 1},
        {"__ram pointer given a constant", "16x100",
         "\"2 t.c\n[v _tab `Duc 2 E ]\n[i _tab :U 1 -> 1 `uc -> 2 `uc .. ]\n[v _p `*Muc 1 E ]\n"
         "[v _main `(v 1 E0 ]\n{\n[e = _p -> &U _tab `*Muc ]\n[e :U 1 ]\n}\n",
         "t.c: 2: (1513) target \"tab\" of pointer \"p\" not in the memory space specified by __ram", 1},
    };
    for (const Row &row : rows) {
        TempDir d;
        // A row that needs statements in main brings its own _main; appending MAIN as well would
        // define it twice.
        const bool has_main = std::string(row.ir).find("_main") != std::string::npos;
        write_file(d.file("t.ir1"), std::string("Version 4.0\n") + row.ir + (has_main ? "" : MAIN));
        auto r = run({CGZIM, std::string("-PZIM") + row.device, "-A" + d.file("out.as"), d.file("t.ir1")});
        EXPECT_EQ(r.status, row.status) << row.why << "\n" << r.err;
        // A substring match, because some expected texts begin at the message number and leave out
        // any position before it.
        EXPECT_NE(r.err.find(row.message), std::string::npos) << row.why << "\n" << r.err;
    }
}

TEST(CgzimDeclarations, AbsoluteObjectsInsideTheirSpaceAreQuiet)
{
    TempDir d;
    // The addresses sit just inside the limits: 125 is 0x7D, the last byte below the reserved 0x7E
    // - 0x7F, while the failing row above uses 126. The enumeration -1 .. 200 needs two signed
    // bytes and fits them.
    write_file(d.file("t.ir1"), "Version 4.0\n\"2 t.c\n[v _ok `uc 1 E@32 ]\n[v _top `uc 1 E@125 ]\n"
                                "[v _tab `Duc 1 E@256 ]\n[c E1 -1 200 .. ]\n[v _ee `Euc 1 E ]\n" + MAIN);
    auto r = run({CGZIM, "-PZIM16x100", "-A" + d.file("out.as"), d.file("t.ir1")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Status 0 alone would let warnings through, so standard error must be empty too.
    EXPECT_EQ(r.err, "");
}

// ---- in process ----------------------------------------------------------------------

TEST(EnumerationRange, SignednessAndSize)
{
    cgtree::fresh_pass();
    // A negative low bound makes the type signed, and the size is the smallest that holds both
    // bounds: 200 exceeds 127, so -1 .. 200 takes two bytes. Size stops at two, so 32768 signed or
    // 70000 unsigned keeps size 2 and raises 700.
    struct E {
        int64_t lo, hi;
        uint8_t arith;
        uint32_t size;
        bool warns;
    } rows[] = {{-1, 200, ARITH_SIGNED, 2, false},     {-128, 127, ARITH_SIGNED, 1, false},
                {-129, 0, ARITH_SIGNED, 2, false},     {-32768, 32767, ARITH_SIGNED, 2, false},
                {-1, 32768, ARITH_SIGNED, 2, true},    {0, 255, ARITH_UNSIGNED, 1, false},
                {0, 256, ARITH_UNSIGNED, 2, false},    {0, 65535, ARITH_UNSIGNED, 2, false},
                {0, 70000, ARITH_UNSIGNED, 2, true}};
    for (const E &r : rows) {
        // Messages accumulate in this shared list, so it is emptied for each row; otherwise one
        // row's 700 would count against the next.
        cgtree::raised.clear();
        ctype *t = typeNew(T_ENUM);
        enum_setRange(t, r.lo, r.hi);
        EXPECT_EQ(t->t_arith, r.arith) << r.lo << ".." << r.hi;
        EXPECT_EQ(t->t_size, r.size) << r.lo << ".." << r.hi;
        EXPECT_EQ(cgtree::raised == std::vector<unsigned>{700}, r.warns) << r.lo << ".." << r.hi;
    }
}

TEST(SpaceAcceptance, QualifierPoliciesAndEeprom)
{
    device_pass("16x100");
    varspace *common = varspaceFind("COMMON"), *bank1 = varspaceFind("BANK1"), *ee = varspaceFind("EEDATA");
    // Stops the test if a lookup fails, since the expectations below would otherwise be asked
    // about a null space.
    ASSERT_TRUE(common && bank1 && ee);
    symbol *plain = cgtree::define("pl", "uc", STG_EXTERN);
    symbol *minv = cgtree::define("mv", "Auc", STG_EXTERN);
    symbol *eev = cgtree::define("ev", "Euc", STG_EXTERN);
    addrqual_policy = 4;    // require
    EXPECT_TRUE(space_acceptsVar(common, plain));
    EXPECT_FALSE(space_acceptsVar(common, minv));
    EXPECT_TRUE(space_acceptsVar(bank1, minv));
    EXPECT_FALSE(space_acceptsVar(ee, plain));
    EXPECT_TRUE(space_acceptsVar(ee, eev));
    EXPECT_FALSE(space_acceptsVar(bank1, eev));
    // The same plain symbol that common memory accepted above is now refused there, so this must
    // follow the earlier expectations.
    minvqm_mode = 2;    // minvqm=all keeps everything out of common memory
    EXPECT_FALSE(space_acceptsVar(common, plain));
    EXPECT_TRUE(space_acceptsVar(bank1, plain));
    minvqm_mode = 0;
    // A null space accepts nothing, even a plain symbol that fits elsewhere.
    EXPECT_FALSE(space_acceptsSym(nullptr, plain));
    // An object larger than every data space goes nowhere but linear memory.
    symbol *big = cgtree::define("bigv", "uc", STG_EXTERN);
    // The symbol's type is replaced by an array of it and the length is set on that new type,
    // giving 200 one-byte elements.
    typeSetDim(big->s_type = typeDerive(big->s_type, T_ARRAY), 200);
    EXPECT_FALSE(space_acceptsVar(bank1, big));
    // Refusing a space is a plain false answer; none of the queries may raise a message.
    EXPECT_TRUE(cgtree::raised.empty());
}

TEST(SpaceAcceptance, LinearMemoryOnTheEnhancedMidRange)
{
    device_pass("16x200");
    symbol *big = cgtree::define("bigv", "uc", STG_EXTERN);
    typeSetDim(big->s_type = typeDerive(big->s_type, T_ARRAY), 200);
    EXPECT_TRUE(var_bigAbsOk(big));
    varspace *bigram = varspaceFind("BIGRAM");
    ASSERT_NE(bigram, nullptr);
    EXPECT_TRUE(space_acceptsVar(bigram, big));
    EXPECT_FALSE(space_acceptsVar(varspaceFind("BANK1"), big));
    // An absolute object at a linear address that runs past its bank's
    // general-purpose bytes must stay linear; one inside them need not.
    symbol *a = cgtree::define("lin", "uc", STG_EXTERN, SF_ABSOLUTE);
    // With the length fixed at 20, only the start address differs between the two expectations:
    // the last byte is 19 past the start, so 0x60 ends at 0x73 and 0x20 at 0x33.
    typeSetDim(a->s_type = typeDerive(a->s_type, T_ARRAY), 20);
    a->s_value = 0x2040;    // bank 1 offset 0x20+0x40: 0x60 .. 0x73
    EXPECT_TRUE(var_bigAbsOk(a));
    a->s_value = 0x2000;    // bank 0 offset 0x20: 0x20 .. 0x33
    EXPECT_FALSE(var_bigAbsOk(a));
    // The answer depends on the current device as well as the symbol: the array that qualified on
    // 16x200 no longer does on 16x100.
    device_pass("16x100");
    EXPECT_FALSE(var_bigAbsOk(big));
}

}  // namespace
