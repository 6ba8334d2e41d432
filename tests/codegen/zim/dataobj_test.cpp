// Data objects, the start-up block, linear placement and the final output of
// the baseline/mid-range target, in process on the suite's devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/hooks.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/dataobj.h"
#include "codegen/zim/final.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/startup.h"
#include "codegen/zim/targetstate.h"
#include "support/alert.h"
#include "support/vector.h"
#include "tests/codegen/tree/cgtree_harness.h"
#include "tests/codegen/zim/device_pass.h"
#include "tests/tools/run/run.h"

namespace {

// Checks the text written for data objects, start-up code, linear arrays and the end of the
// output, in two ways. The fixture's tests build symbols by hand, call one emitter inside out and
// compare the captured lines, while diagnostics arrive in this string through keep_line. The later
// tests write a small intermediate program to a temporary directory, run cgzim on it and search
// the resulting assembly. Within a fixture test the emitters keep state between calls, such as the
// psect already open, so expected texts depend on the order of the calls.
std::string messages;
// Installed by load as the alert output hook. It appends a newline to each line, so that several
// diagnostics stay apart in the one string the tests search.
void keep_line(const char *line) { messages += std::string(line) + "\n"; }

struct DataObjects : ::testing::Test {
    // Has to run before any emitter. Besides choosing the device it resets the data-object,
    // linear, final-output and start-up modules and empties the collected messages, so a test can
    // go through several devices without one affecting the next.
    void load(const char *device)
    {
        device_pass(device);
        dataobj_reset();
        linear_reset();
        final_reset();
        startup_reset();
        alert_set_output_hook(keep_line);
        // Far above the number of errors a test provokes, so tests that expect an error can go on
        // to check its text.
        alert_set_error_limit(1000);
        messages.clear();
    }
    // Output of a call, through the line buffer and directly.
    template <typename F> std::string out(F f)
    {
        testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // Defines an external symbol and sets its placement directly. A null space name leaves s_space
    // null for the caller to fill in, and the address is stored as given: for a bit object it is a
    // bit number, not a byte address.
    symbol *object(const char *name, const char *type, const char *space, uint64_t flags = 0, uint64_t address = 0)
    {
        symbol *s = cgtree::define(name, type, STG_EXTERN, flags);
        s->s_space = space ? varspaceFind(space) : nullptr;
        s->s_value = address;
        return s;
    }
};

TEST_F(DataObjects, StorageLinesByKindOfObject)
{
    load("16x100");
    // An absolute bit is reserved as its bit and as the byte holding it.
    symbol *flag = object("flag", "b", "BANK0", SF_ABSOLUTE, 83);
    // Bit 83 lies in byte 10, since 83 / 8 is 10 with 3 over; hence the second line reserves one
    // byte at address 10.
    EXPECT_EQ(out([&] { emit_dataSym(flag); }), "\tDABS\t1,83,0,_flag\n\tDABS\t1,10,1\t;_flag\n\n");
    EXPECT_TRUE(flag->s_flags & SF_WRITTEN);
    symbol *word = object("word", "i", "BANK1", SF_ABSOLUTE, 0xA0);
    EXPECT_EQ(out([&] { emit_dataSym(word); }), "\tDABS\t1,160,2,_word\n\n");
    // An absolute object outside data memory is only named.
    symbol *code = object("tab", "Duc", "CODE", SF_ABSOLUTE, 0x300);
    // A list with a single null entry is enough here to give the object an initialiser list; no
    // value is read from it by the checks below.
    code->s_initlist = VEC_CREATE();
    vec_append(code->s_initlist, nullptr);
    // Only the end is compared, as the psect directive comes first. 0x300 appears as decimal 768.
    EXPECT_TRUE(out([&] { emit_dataSym(code); }).ends_with("__pstringtext:\n_tab\tset\t768\n"));
    // An unreferenced special-function register takes no line.
    varspace sfrs{};
    sfrs.v_name = "SFR0";
    sfrs.v_space = 1;
    sfrs.v_flags = VS_NOPLACE | VS_ABS;
    symbol *sfr = object("port", "uc", nullptr, SF_ABSOLUTE, 5);
    sfr->s_space = &sfrs;
    // No text comes out, yet the symbol is marked as written, as the next check shows.
    EXPECT_EQ(out([&] { emit_dataSym(sfr); }), "");
    EXPECT_TRUE(sfr->s_flags & SF_WRITTEN);
    // Relocatable storage: bytes, a bit, an eeprom object.
    // The psect directive comes first, with its flags the first time.
    EXPECT_EQ(out([&] { emit_dataSym(object("buf", "uc", "BANK0")); }),
              "psect\tbssBANK0,class=BANK0,space=1,noexec\nglobal __pbssBANK0\n__pbssBANK0:\n_buf:\n       ds      1\n\n");
    // The psect for BANK0 is still open from the object before, so neither the directive nor its
    // label is repeated.
    EXPECT_EQ(out([&] { emit_dataSym(object("b1", "b", "BANK0")); }), "_b1:\n       ds      1\n\n");
    ASSERT_NE(vec_size(eeprom_spaces), 0u);
    symbol *ee = object("ee", "l", nullptr);
    ee->s_space = static_cast<varspace *>(vec_get(eeprom_spaces, 0));
    // An eeprom object gets explicit zero data bytes instead of a ds reservation, four of them for
    // a long.
    EXPECT_TRUE(out([&] { emit_dataSym(ee); }).ends_with("__pbssEEDATA:\n_ee:\n\tdb 0h\n\tdb 0h\n\tdb 0h\n\tdb 0h\n\n"));
}

TEST_F(DataObjects, ConstantsLargerThanAByteTableOnlyOnTheBaseline)
{
    for (const char *device : {"10x20", "16x100"}) {
        load(device);
        symbol *big = cgtree::define("big", "Duc", STG_EXTERN);
        // The array type is built by hand: 300 constant bytes, which is above the 255 entries that
        // the baseline's message names as its maximum.
        big->s_type = typeQualify(typeDerive(type_uchar, T_ARRAY), QUAL_CONST);
        typeSetDim(big->s_type, 300);
        // The label is written on both devices. The size error is reported besides it and does not
        // replace it.
        EXPECT_EQ(out([&] { emit_constLabel(big); }), "_big:\n");
        const bool said = messages.find("(1391) constant object size of 300 exceeds the maximum of 255 for this chip") !=
                          std::string::npos;
        EXPECT_EQ(said, std::string(device) == "10x20") << device;
    }
}

TEST_F(DataObjects, StringBytesGlobalsAndFloats)
{
    load("16x100");
    const unsigned char bytes[] = {'H', 0x80, 0};
    // Bytes are printed as signed numbers, so 0x80 becomes -128. Only the printable 'H' gets its
    // character as a remark.
    EXPECT_EQ(out([&] { emit_retlwString(bytes, 3); }), "\tretlw\t72\t;'H'\n\tretlw\t-128\n\tretlw\t0\n");
    EXPECT_EQ(out([&] { emit_floatConst(2, "1.5", 4, 0); }),
              "psect\tstrings,class=STRING,delta=2,noexec\nglobal __pstrings\n__pstrings:\ne2\n\tfcf\t1.5\n");
    symbol *ext = object("ext", "i", "BANK0", SF_ABSOLUTE | SF_EXTERNONLY, 0x20);
    // A use count is needed for any line to appear; the object named idle at the end has none and
    // yields nothing.
    ext->s_usecount = 1;
    EXPECT_EQ(out([&] { emit_globalSym(ext); }), "\tglobal\t_ext\n_ext\tset\t0x20\n");
    symbol *rom = object("rom", "Duc", "CODE", SF_ABSOLUTE, 0x300);
    rom->s_usecount = 1;
    rom->s_initlist = VEC_CREATE();
    vec_append(rom->s_initlist, nullptr);
    // An absolute object with an initialiser is not set to its address under its own name. The
    // address goes to a second symbol ending in _absaddr, and both are made global.
    EXPECT_EQ(out([&] { emit_globalSym(rom); }), "\tglobal\t_rom\n\tglobal\t_rom_absaddr\n_rom_absaddr\tset\t0x300\n");
    // Nothing for an object the program never uses.
    EXPECT_EQ(out([&] { emit_globalSym(object("idle", "i", "BANK0")); }), "");
}

// One device and stack model with what they change in the start-up block: the class of the cinit
// psect, and the instruction that comes before the jump to main.
struct CinitRow {
    const char *device;
    uint32_t stack_model;
    const char *start_class;
    const char *tail;
};

TEST_F(DataObjects, StartUpBlockPerFamily)
{
    const char *const sp = "\n;Initialize the stack pointer (FSR1)\n\tglobal ___sp\n\tmovlw low(___sp)\n\tmovwf fsr1l\n"
                           "\tmovlw high(___sp)\n\tmovwf fsr1h\n";
    const CinitRow rows[] = {
        {"10x20", STACK_COMPILED, "ENTRY", "clrf fsr\n"},
        {"12x50", STACK_COMPILED, "ENTRY", "movlb 0\n"},
        {"16x100", STACK_COMPILED, "CODE", "clrf status\n"},
        {"16x100", STACK_REENTRANT, "CODE", "clrf status\n"},
        {"16x200", STACK_COMPILED, "CODE", "movlb 0\n"},
        {"16x200", STACK_REENTRANT, "CODE", "movlb 0\n"},
        {"16x300", STACK_HYBRID, "CODE", "movlb 0\n"},
    };
    for (const CinitRow &r : rows) {
        load(r.device);
        data_stack_model = r.stack_model;
        std::string tail = r.tail;
        // Only the enhanced mid-range devices, 16x200 and 16x300, load FSR1 with the stack
        // pointer, and only when the model is not the compiled stack. The 16x100 row with the
        // reentrant model is there to show that this device gets no such code.
        if (std::string(r.device).rfind("16x", 0) == 0 && std::string(r.device) != "16x100" &&
            r.stack_model != STACK_COMPILED)
            tail += sp;
        const std::string cls = r.start_class;
        EXPECT_EQ(out([] { emit_cinitStart(); }), "psect cinit,class=" + cls +
                                                      ",delta=2\nglobal start_initialization\nstart_initialization:\n\n"
                                                      "global __initialization\n__initialization:\n")
            << r.device;
        // The end block opens the same psect a second time, this time with merge=1, and defines
        // the end labels before the tail and the jump.
        EXPECT_EQ(out([] { emit_cinitEnd(); }),
                  "psect cinit,class=" + cls +
                      ",delta=2,merge=1\nglobal end_of_initialization,__end_of__initialization\n\n"
                      ";End of C runtime variable initialization code\n\nend_of_initialization:\n__end_of__initialization:\n" +
                      tail + "ljmp _main\t;jump to C main() function\n")
            << r.device << " " << r.stack_model;
    }
}

TEST_F(DataObjects, PaddingIsStorageOrTableEntries)
{
    load("16x100");
    EXPECT_EQ(out([] { emit_padding(0); }), "");
    EXPECT_EQ(out([] { emit_padding(3); }), "\tds\t3\n");
    // In a string psect padding is table entries.
    psect_chooseKind(nullptr, PK_STRINGS);
    // Compared at the end only, because the psect directive may come before the three table
    // entries.
    EXPECT_TRUE(out([] { emit_padding(3); }).ends_with("\tretlw\t0\n\tretlw\t0\n\tretlw\t0\n"));
}

TEST_F(DataObjects, LinearPlacementSpreadsAnArrayOverBanks)
{
    load("16x200");
    symbol *arr = cgtree::define("arr", "uc", STG_EXTERN);
    arr->s_type = typeDerive(type_uchar, T_ARRAY);
    typeSetDim(arr->s_type, 200);
    // The flag requests linear placement. The object has no space or address yet;
    // linear_placeObjects gives it both, as the checks further down show.
    arr->s_flags |= SF_LINEARMEM;
    linear_addObject(arr);
    EXPECT_FALSE(linear_placementDone());
    const std::string text = out([] { linear_placeObjects(); });
    EXPECT_TRUE(linear_placementDone());
    // 80 bytes of general-purpose RAM per bank: two whole banks and the top
    // 40 bytes of the bank below them, the highest banks first.
    int lines = 0, whole = 0;
    unsigned last_bytes = 0;
    // Walks over each reservation line; the increment moves past the current match so that find
    // goes on to the next. As last_bytes is overwritten each time, it ends up with the size of the
    // last line, the partly used bank: 200 is 80 + 80 + 40.
    for (size_t at = 0; (at = text.find("DABS 1,", at)) != std::string::npos; at++) {
        unsigned base = 0, bytes = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "DABS 1,%u,%u", &base, &bytes), 2) << text;
        lines++;
        whole += bytes == 80;
        last_bytes = bytes;
    }
    EXPECT_EQ(lines, 3) << text;
    EXPECT_EQ(whole, 2) << text;
    EXPECT_EQ(last_bytes, 40u) << text;
    EXPECT_NE(text.find("\t;_arr\n"), std::string::npos);
    EXPECT_TRUE(arr->s_flags & SF_LINEARPLACED);
    EXPECT_TRUE(arr->s_flags & SF_ABSOLUTE);
    // The address given to the symbol is a linear one, from 0x2000 upwards, and not one of the
    // banked addresses in the DABS lines.
    EXPECT_GE(arr->s_value, 0x2000u);
    ASSERT_NE(arr->s_space, nullptr);
    EXPECT_TRUE(arr->s_space->v_flags & VS_BIGRAM);
    // Its members' information word marks the object as linear.
    EXPECT_EQ(vec_size(range_initList()), 0u);
}

TEST_F(DataObjects, LinearObjectTooLargeForTheBanks)
{
    load("16x200");
    symbol *huge = cgtree::define("huge", "uc", STG_EXTERN);
    huge->s_type = typeDerive(type_uchar, T_ARRAY);
    typeSetDim(huge->s_type, 4000);
    huge->s_flags |= SF_LINEARMEM;
    linear_addObject(huge);
    // When the object does not fit, no bank is reserved for part of it: the output stays empty,
    // the error names the size, and the placed flag stays clear.
    EXPECT_EQ(out([] { linear_placeObjects(); }), "");
    EXPECT_NE(messages.find("(1250) could not find space (4000 bytes) for variable _huge"), std::string::npos)
        << messages;
    EXPECT_FALSE(huge->s_flags & SF_LINEARPLACED);
}

// ---- final output ------------------------------------------------------------------------

struct TempRow {
    uint32_t size;
    const char *names;   // the temporaries defined, in order
};

// The definitions depend on what fits into the area. With 2 bytes only wtemp0 does. With 8 bytes
// the wtemp offsets go up by 2, the ttemp ones by 3, and ltemp0 and ltemp1 lie 4 apart, while
// ltemp3 starts at 2 and overlaps both.
TEST_F(DataObjects, TemporariesOfTheBtempArea)
{
    const TempRow rows[] = {
        {2, "wtemp0=0"},
        {4, "wtemp0=0 wtemp1=2 ttemp0=0 ltemp0=0"},
        {8, "wtemp0=0 wtemp1=2 wtemp2=4 wtemp3=6 ttemp0=0 ttemp1=3 ltemp0=0 ltemp1=4 ltemp3=2"},
    };
    for (const TempRow &r : rows) {
        load("16x100");
        btemp_size = r.size;
        btemp_address = 0x70;
        btemp_used = 1;
        const std::string text = out([] { emit_final(); });
        // The same address appears twice in different notation: 070h in the symbol definition and
        // 112 in the reservation.
        EXPECT_NE(text.find("\tglobal\tbtemp\n\tbtemp set 070h\n\n\tDABS\t1,112," + std::to_string(r.size) + "\t;btemp\n"),
                  std::string::npos)
            << text;
        std::string got;
        // Rebuilds the list in the row's notation. The name runs from the last tab before the
        // match up to the match, and the offset follows the 11 characters of the searched text up
        // to the end of the line.
        for (size_t at = 0; (at = text.find(" set btemp+", at)) != std::string::npos; at++) {
            const size_t name = text.rfind('\t', at) + 1;
            got += (got.empty() ? "" : " ") + text.substr(name, at - name) + "=" +
                   text.substr(at + 11, text.find('\n', at) - at - 11);
        }
        EXPECT_EQ(got, r.names) << r.size;
        EXPECT_TRUE(text.ends_with("\tend\n"));
    }
}

// A device and the number of page bits expected for it, used both by the in-process test and by
// the one that runs cgzim.
struct LatRow {
    const char *device;
    unsigned bits;
};

// The value is the number of bits needed to number the program pages. Mid-range pages have 2048
// words, so 8192 words are 4 pages and need 2 bits, and 4096 words need 1. Baseline pages have 512
// words: 2048 words need 2 bits, 1024 need 1, and a single page needs 0.
TEST_F(DataObjects, PageBitsByProgramMemorySize)
{
    // 16x200: 8192 words; 16x100: 4096; 12x60: 2048 (baseline); 12x50: 1024; 10x20: 512.
    const LatRow rows[] = {{"16x200", 2}, {"16x100", 1}, {"12x60", 2}, {"12x50", 1}, {"10x20", 0}};
    for (const LatRow &r : rows) {
        load(r.device);
        const std::string text = out([] { emit_final(); });
        EXPECT_NE(text.find("global\t___latbits\n___latbits\tequ\t" + std::to_string(r.bits) + "\n"), std::string::npos)
            << r.device << "\n"
            << text;
        // No function has had its address taken in this pass, so there must be no function pointer
        // table.
        EXPECT_EQ(text.find("fptable"), std::string::npos) << r.device;
    }
}

TEST_F(DataObjects, FunctionPointerTableOfOneFunction)
{
    load("16x100");
    symbol *fn = cgtree::sym("f");
    // Both steps are made by hand: the flag on the symbol, and the call that enters the function
    // for the table.
    fn->s_track |= T_ADDR;
    func_addrTaken(fn);
    const std::string text = out([] { emit_final(); });
    EXPECT_NE(text.find("\tglobal\tfptotal\nfptotal equ 1\n"), std::string::npos) << text;
    // The pointer value arrives in w and is kept in btemp+1 while w is used to load pclath, then
    // it is added to pc. Value 0 therefore lands on the goto that loops on itself, and the real
    // entries come after it.
    EXPECT_NE(text.find("\tglobal\tfptable,__fptable\n__fptable:\nfptable:\n"
                        "\tmovwf (btemp+1)&07Fh\n\tmovlw high(fptable)\n\tmovwf pclath\n\tmovf (btemp+1)&07Fh,w\n"
                        "\taddwf pc\n\tglobal\tfpbase\nfpbase:\n"
                        "\tgoto fpbase\t; Call via a null pointer and you will get stuck here.\n"
                        "\tfile \"\"\n\tline\t#\nfp__f:\n\tljmp\t_f\n"
                        "\tglobal __end_of__fptable\n\t__end_of__fptable:\n"),
              std::string::npos)
        << text;
    // The table set the btemp area in use.
    EXPECT_NE(text.find("\tglobal\tbtemp\n"), std::string::npos);
}

TEST_F(DataObjects, FunctionPointerTableLevelWithoutAGroupMember)
{
    // One group serves only the main line, a newer one only interrupt level
    // 1; the newer comes first in the tables. The main line's table keeps an
    // unused entry in its place; level 1's drops the trailing one.
    load("16x100");
    symbol *f = cgtree::define("fm", "(v", STG_EXTERN);
    f->s_track |= T_ADDR;
    // The levels are a bit mask: 1 stands for the main line, and the 2 given to the other function
    // stands for interrupt level 1.
    f->s_levels = 1;
    symbol *g = cgtree::define("gi", "(v", STG_EXTERN);
    g->s_track |= T_ADDR;
    g->s_levels = 2;
    func_addrTaken(f);
    func_addrTaken(g);
    // Asks for the table of interrupt level 1 as well, with the same mask value as the function
    // that level 1 uses.
    final_addTableLevels(2);
    const std::string text = out([] { emit_final(); });
    // Both totals are 1, although the main line's table has two entries: the unused one is not
    // counted.
    EXPECT_NE(text.find("\tglobal\tfptotal\nfptotal equ 1\n\tglobal\ti1fptotal\ni1fptotal equ 1\n"), std::string::npos)
        << text;
    const size_t main_table = text.find("\tgoto fpbase\t;");
    const size_t level_table = text.find("\tgoto i1fpbase\t;");
    ASSERT_NE(main_table, std::string::npos) << text;
    ASSERT_NE(level_table, std::string::npos) << text;
    // Cuts the text where the level 1 table begins its entries, so a line found in main_part
    // cannot come from the other table.
    const std::string main_part = text.substr(main_table, level_table - main_table);
    // The unused entry is a jump to itself. It takes up one entry's room, so the function after it
    // sits in the second position.
    EXPECT_NE(main_part.find("fp_u0:\n\tljmp\tfp_u0\t; unused\n\tfile \"\"\n\tline\t#\nfp__fm:\n\tljmp\t_fm\n"),
              std::string::npos)
        << main_part;
    const std::string level_part = text.substr(level_table);
    // The end label has to follow the one entry directly, which shows that nothing was added
    // behind it.
    EXPECT_NE(level_part.find("fp__gi:\n\tljmp\t_gi\n\tglobal __end_of__i1fptable\n"), std::string::npos)
        << level_part;
    EXPECT_EQ(level_part.find("i1u"), std::string::npos) << level_part;
}

TEST_F(DataObjects, EepromAccessesAreMarkedForTheRewriteRules)
{
    load("16x100");
    cgtree::define("ev", "Euc", STG_EXTERN);
    struct Row {
        const char *tree;
        // The result expected from tree_markEeprom. Only the address-of row expects false; there
        // the operand is marked as a read.
        bool rewritable;
        uint32_t node_flag;     // on the node itself
        uint32_t left_flag;     // on its left operand
    } rows[] = {
        {"&U ev", false, 0, NF_EEREAD},
        {"&U uc", true, 0, 0},
        {"= ev uc", true, 0, NF_EEPROM},
        {"=+ ev uc", true, 0, NF_EEPROM},
        {"=| ev uc", true, 0, NF_EEPROM},
        {"++ ev uc", true, 0, NF_EEPROM},
        {"= uc ev", true, 0, 0},
        {"== ev uc", true, 0, 0},
        {"= uc uc", true, 0, 0},
    };
    for (const Row &r : rows) {
        tnode *t = cgtree::parse(r.tree);
        ASSERT_NE(t, nullptr) << r.tree << " " << cgtree::last_error;
        EXPECT_EQ(tree_markEeprom(t), r.rewritable) << r.tree;
        EXPECT_EQ(t->t_flag & (NF_EEREAD | NF_EEPROM), r.node_flag) << r.tree;
        // Each tree in the table has a left operand, so this needs no null check. An eeprom object
        // is marked with NF_EEPROM only where it is assigned to or modified; as a source or in a
        // comparison it stays unmarked.
        EXPECT_EQ(t->t_left->t_flag & (NF_EEREAD | NF_EEPROM), r.left_flag) << r.tree;
    }
    // A node once marked as an eeprom read stays out of the rewrites.
    tnode *t = cgtree::parse("+ ev uc");
    t->t_flag |= NF_EEREAD;
    EXPECT_FALSE(tree_markEeprom(t));
}

TEST_F(DataObjects, RunTimeFeatureFlags)
{
    load("16x100");
    EXPECT_EQ(out([] { emit_runtimeFlags(); }), "any_resetbits___ 0\nany_eeprom_write___ 0\nany_eeprom_read___ 0\n");
    runtime_noteSym(cgtree::define("__resetbits", "uc", STG_EXTERN));
    // The external-only flag decides the result: eeprom_read has it and is reported as 1, while
    // eeprom_write below is defined without it and stays 0.
    symbol *rd = cgtree::define("eeprom_read", "(uc", STG_EXTERN, SF_EXTERNONLY);
    runtime_noteSym(rd);
    runtime_noteSym(cgtree::define("eeprom_write", "(v", STG_EXTERN));
    pragma_stackcall("STACKCALL=off");
    EXPECT_EQ(out([] { emit_runtimeFlags(); }),
              "any_resetbits___ 1\nany_eeprom_write___ 0\nany_eeprom_read___ 1\nany_stackcall___ 0\n");
}

// ---- through cgzim ------------------------------------------------------------------------

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";
// The smallest program the tests feed to cgzim: a main without parameters or autos.
const std::string MAIN = "[v _main `(v 1 E0 ]\n{\n[e :U 1 ]\n}\n";

// Repeats the page-bit check through the real program. One input serves all devices, and the
// output file is overwritten in each round and read before the next.
TEST(CgzimFinalOutput, PageBitsAndTheEndOfTheOutput)
{
    wextest::TempDir d;
    wextest::write_file(d.file("p.ir1"), "Version 4.0\n" + MAIN);
    const LatRow rows[] = {{"16x200", 2}, {"12x60", 2}, {"12x50", 1}};
    for (const LatRow &r : rows) {
        auto run = wextest::run({CGZIM, std::string("-PZIM") + r.device, "-A" + d.file("p.as"), d.file("p.ir1")});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string as = wextest::read_file(d.file("p.as"));
        EXPECT_NE(as.find("global\t___latbits\n___latbits\tequ\t" + std::to_string(r.bits) + "\n"), std::string::npos)
            << r.device << "\n"
            << as;
        EXPECT_TRUE(as.ends_with("\tend\n")) << as;
    }
}

TEST(CgzimFinalOutput, RunTimeLinesOfTheSummary)
{
    wextest::TempDir d;
    wextest::write_file(d.file("p.ir1"), "Version 4.0\n\"1 s.c\n[v ___resetbits `uc 1 E ]\n[p z stackcall=on ]\n"
                           "[v _main `(v 1 E0 ]\n{\n[e = ___resetbits -> 1 `uc ]\n[e :U 1 ]\n}\n");
    auto r = wextest::run({CGZIM, "-PZIM16x100", "-F", "-A" + d.file("f.as"), d.file("p.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string summary = wextest::read_file(d.file("f.as"));
    EXPECT_TRUE(summary.ends_with("any_resetbits___ 1\nany_eeprom_write___ 0\nany_eeprom_read___ 0\nany_stackcall___ 1\n"))
        << summary;
}

TEST(CgzimDataOutput, InitialisedDataStringsAndConfiguration)
{
    wextest::TempDir d;
    // The values are chosen to show byte order and notation: 513 is 0x0201 and comes out as 01h
    // then 02h, 250 comes out as 0FAh, and the string bytes 72 105 0 become STR_1.
    wextest::write_file(d.file("q.ir1"), "Version 4.0\n\"1 q.c\n"
                                         "[v _cnt `i 1 E ]\n[i _cnt -> 513 `i ]\n"
                                         "[v _tab `Duc 3 E ]\n[i _tab :U 1 -> 1 `uc -> 2 `uc -> 250 `uc .. ]\n"
                                         "[a 1 72 105 0 ]\n[p x FOSC = XT ]\n[v _z `uc 1 E ]\n"
                                         "[v _main `(v 1 E0 ]\n{\n[e = _z -> + _cnt _tab `uc ]\n[e :U 1 ]\n}\n");
    const std::string cfg = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/cfgdata/16x100.cfgdata";
    // Both runtime options and the configuration data file are passed explicitly; the copy loop
    // and the configuration block are among the fragments checked below.
    auto r = wextest::run({CGZIM, "-PZIM16x100", "--runtime=init", "--runtime=clear", "--cfgdata=" + cfg,
                           "-A" + d.file("q.as"), d.file("q.ir1")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string as = wextest::read_file(d.file("q.as"));
    // Each fragment in this order: the initialiser image of the initialised
    // int, the constant table, the string, the configuration block, the
    // start-up block with the int's storage and its copy loop.
    const char *const fragments[] = {
        "psect\tidataCOMMON,class=CODE,space=0,delta=2,noexec\n",
        "\n;initializer for _cnt\n\tretlw\t01h\n\tretlw\t02h\n",
        "psect\tstrings,class=STRING,delta=2,noexec\n",
        "_tab:\n\tretlw\t01h\n\tretlw\t02h\n\tretlw\t0FAh\n\tglobal __end_of_tab\n__end_of_tab:\n",
        "STR_1:\n\tretlw\t72\t;'H'\n\tretlw\t105\t;'i'\n\tretlw\t0\n",
        "; #config settings\nglobal __cfg_FOSC$XT\n__cfg_FOSC$XT equ 0x0\n",
        "psect cinit,class=CODE,delta=2\nglobal start_initialization\n",
        "__pdataCOMMON:\n",
        "_cnt:\n       ds      2\n",
        "\tfcall\t__pidataCOMMON+0\t\t;fetch initializer\n\tmovwf\t__pdataCOMMON+0&07fh\t\t\n",
        "end_of_initialization:\n__end_of__initialization:\nclrf status\nljmp _main\t;jump to C main() function\n",
        "\tend\n",
    };
    size_t at = 0;
    // Each search starts just after the beginning of the previous match, so a fragment that exists
    // but comes too early fails as well.
    for (const char *f : fragments) {
        const size_t next = as.find(f, at);
        ASSERT_NE(next, std::string::npos) << f << "\nafter " << at << " in\n" << as;
        at = next + 1;
    }
}

// Runs cgzim on one initialised object that main takes the address of, and
// answers the lines that follow its initialiser comment.
std::string initialiser_of(const std::string &decl, const std::string &init, const std::string &device,
                           const std::string &mode = "")
{
    wextest::TempDir d;
    // The program also declares a pointer and stores the address of the object in it, so that the
    // object is used.
    wextest::write_file(d.file("v.ir1"), "Version 4.0\n\"1 v.c\n[v _v `" + decl + " 1 E ]\n[i _v " + init +
                                             " ]\n[v _p `*" + decl +
                                             " 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _p &U _v ]\n[e :U 1 ]\n}\n");
    std::vector<std::string> args = {CGZIM, "-PZIM" + device, "-A" + d.file("v.as"), d.file("v.ir1")};
    // An optional mode goes directly after the program name, ahead of the device option. An empty
    // one is left out, as it would otherwise be passed as an empty argument.
    if (!mode.empty())
        args.insert(args.begin() + 1, mode);
    auto r = wextest::run(args);
    // EXPECT rather than ASSERT, since googletest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.status, 0) << decl << " " << init << "\n" << r.err;
    const std::string as = wextest::read_file(d.file("v.as"));
    const size_t at = as.find(";initializer for _v\n");
    // Without the comment the whole assembly is returned; the caller's comparison then fails and
    // prints it.
    if (at == std::string::npos)
        return as;
    // The value's lines (after its label, where it has one) follow its
    // comment; the next object starts after them.
    size_t from = as.find('\n', at + 1) + 1, end = from;
    // The label is stepped over but stays in the result, so callers that expect one have to
    // include it.
    if (as.compare(end, 4, "_v:\n") == 0)
        end += 4;
    // Takes whole lines as long as they are data lines and stops at the first other one, which may
    // belong to the next object.
    while (as.compare(end, 7, "\tretlw\t") == 0 || as.compare(end, 4, "\tdb\t") == 0)
        end = as.find('\n', end) + 1;
    return as.substr(from, end - from);
}

TEST(CgzimDataOutput, FloatInitialValuesInTheTargetFormat)
{
    struct Row {
        const char *type;
        const char *init;
        const char *mode;
        // For example, 0.1 is 0x3DCCCCCD in 32 bits. The 24-bit format drops the low byte CD,
        // which rounds the rest up to 0x3DCCCD, written as cd cc 3d. With -MIEEE_FLT all four
        // bytes appear, starting with cd cc cc. Negation only sets the sign bit, turning the last
        // byte from 3d into bd.
        const char *bytes;
    };
    // Least significant byte first; the 24-bit format is the top of the
    // 32-bit one, rounded.
    const Row rows[] = {
        {"f", ".1.5", "", "\tretlw\t0x0\n\tretlw\t0xc0\n\tretlw\t0x3f\n"},
        {"f", ".0.1", "", "\tretlw\t0xcd\n\tretlw\t0xcc\n\tretlw\t0x3d\n"},
        {"f", ".-2.75", "", "\tretlw\t0x0\n\tretlw\t0x30\n\tretlw\t0xc0\n"},
        {"d", "-U .0.1", "", "\tretlw\t0xcd\n\tretlw\t0xcc\n\tretlw\t0xbd\n"},
        {"f", "-> 3 `f", "", "\tretlw\t0x0\n\tretlw\t0x40\n\tretlw\t0x40\n"},
        {"f", ".1.5", "-MIEEE_FLT", "\tretlw\t0x0\n\tretlw\t0x0\n\tretlw\t0xc0\n\tretlw\t0x3f\n"},
        {"f", ".0.1", "-MIEEE_FLT", "\tretlw\t0xcd\n\tretlw\t0xcc\n\tretlw\t0xcc\n\tretlw\t0x3d\n"},
        {"f", "-U .2.75", "-MIEEE_FLT", "\tretlw\t0x0\n\tretlw\t0x0\n\tretlw\t0x30\n\tretlw\t0xc0\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(initialiser_of(row.type, row.init, "16x100", row.mode), row.bytes)
            << row.type << " " << row.init << " " << row.mode;
}

TEST(CgzimDataOutput, EepromInitialValuesAreDataBytes)
{
    struct Row {
        const char *type;
        const char *init;
        const char *bytes;
    };
    const Row rows[] = {
        {"Euc", "-> 5 `uc", "\tdb\t05h\n"},
        {"Ei", "-> 513 `i", "\tdb\t01h\n\tdb\t02h\n"},
        {"Ef", ".1.5", "\tdb\t0x0\n\tdb\t0xc0\n\tdb\t0x3f\n"},
    };
    // Unlike the float rows above, the expected text starts with the object's label. The values
    // come as db lines in the same low-byte-first order, and 1.5 has the same three bytes as in
    // program memory.
    for (const Row &row : rows)
        EXPECT_EQ(initialiser_of(row.type, row.init, "16x100"), "_v:\n" + std::string(row.bytes)) << row.type;
}

TEST(CgzimDataOutput, ConstantTablesOverAByteTableOnlyOnTheBaseline)
{
    // A table of 300 constant bytes that main reads from: the baseline's
    // table reads reach 255 entries only.
    std::string ir = "Version 4.0\n\"1 c.c\n[v _big `Duc 300 E ]\n[i _big :U 1";
    // The remainder keeps each value within a byte: entry 250 is 250 and entry 251 starts again at
    // 0.
    for (int i = 0; i < 300; i++)
        ir += " -> " + std::to_string(i % 251) + " `uc";
    ir += " .. ]\n[v _z `uc 1 E ]\n[v _main `(v 1 E0 ]\n{\n[e = _z *U + &U _big -> 5 `ui ]\n[e :U 1 ]\n}\n";
    for (const char *device : {"10x20", "12x60", "16x100"}) {
        wextest::TempDir d;
        wextest::write_file(d.file("c.ir1"), ir);
        auto r = wextest::run({CGZIM, std::string("-PZIM") + device, "-A" + d.file("c.as"), d.file("c.ir1")});
        // The second character tells the families apart for the devices used here: 10x20 and 12x60
        // are baseline, 16x100 is not.
        const bool baseline = device[1] != '6';
        const bool said =
            r.err.find("(1391) constant object size of 300 exceeds the maximum of 255 for this chip") != std::string::npos;
        EXPECT_EQ(said, baseline) << device << "\n" << r.err;
        if (!baseline) {
            EXPECT_EQ(r.status, 0) << r.err;
            // Checks only the label and the first two entries, 0 and 1, as evidence that the table
            // was written.
            EXPECT_NE(wextest::read_file(d.file("c.as")).find("_big:\n\tretlw\t0\n\tretlw\t01h\n"), std::string::npos);
        } else {
            // On the baseline the oversized table is an error and not a warning, so the run itself
            // has to fail.
            EXPECT_EQ(r.status, 1) << device;
        }
    }
}

TEST(CgzimDataOutput, StartUpEndPerFamily)
{
    wextest::TempDir d;
    wextest::write_file(d.file("p.ir1"), "Version 4.0\n" + MAIN);
    struct Row {
        const char *device;
        const char *stack;
        // Starts with the end label, so the device's instruction must come directly after it with
        // nothing in between.
        const char *tail;
    };
    const Row rows[] = {
        {"10x20", "compiled", "__end_of__initialization:\nclrf fsr\nljmp _main"},
        {"12x50", "compiled", "__end_of__initialization:\nmovlb 0\nljmp _main"},
        {"16x100", "compiled", "__end_of__initialization:\nclrf status\nljmp _main"},
        {"16x200", "compiled", "__end_of__initialization:\nmovlb 0\nljmp _main"},
        {"16x200", "reentrant",
         "__end_of__initialization:\nmovlb 0\n\n;Initialize the stack pointer (FSR1)\n\tglobal ___sp\n"
         "\tmovlw low(___sp)\n\tmovwf fsr1l\n\tmovlw high(___sp)\n\tmovwf fsr1h\nljmp _main"},
    };
    for (const Row &row : rows) {
        auto r = wextest::run({CGZIM, std::string("-PZIM") + row.device, std::string("--stack=") + row.stack,
                               "-A" + d.file("p.as"), d.file("p.ir1")});
        ASSERT_EQ(r.status, 0) << row.device << " " << r.err;
        const std::string as = wextest::read_file(d.file("p.as"));
        EXPECT_NE(as.find(row.tail), std::string::npos) << row.device << " " << row.stack << "\n" << as;
        const bool baseline = row.device[1] != '6';
        // The text ends right after delta=2, so it matches the directive that opens the start-up
        // block and not the closing one, which goes on with merge=1.
        EXPECT_NE(as.find(baseline ? "psect cinit,class=ENTRY,delta=2\n" : "psect cinit,class=CODE,delta=2\n"),
                  std::string::npos)
            << row.device;
    }
}

}    // namespace
