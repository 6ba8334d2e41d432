// Types, symbols, labels, memory spaces and psects of the baseline/mid-range
// code generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "support/dag.h"
#include "support/hash.h"
#include "device/lists.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/wholeprog.h"
#include "support/ptrset.h"
#include "codegen/front/switchplan.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/zim/setup.h"
#include "support/vector.h"

namespace {

// Message numbers in the order they were raised. Tests compare the whole list, so an extra,
// missing or reordered message fails them.
std::vector<unsigned> raised;
void note_msg(unsigned n) { raised.push_back(n); }

// A fresh pass: settings, tables, basic types, and the spaces of the given
// memory description.
void fresh_pass(memspace *desc = nullptr)
{
    // settings_reset comes first and the description is assigned after it but before symInit,
    // because symInit builds the spaces from it. Anything a test needs in place earlier, such as
    // cur_chip, must be set before calling this.
    settings_reset();
    device_memspaces = desc;
    cur_file = sc_intern("main.c");
    cur_line = 1;
    alert_set_pre_hook(note_msg);
    // The list is emptied before symInit, not after it, so a message raised while the tables are
    // built also shows up in a later raised.empty() check.
    raised.clear();
    symInit();
}

// A width of 0 means an ordinary member unless bitfield is true. Only that flag can produce a
// zero-width bit-field, since the width alone cannot tell the two apart.
symbol *member(const char *cname, ctype *t, uint32_t bitwidth = 0, bool bitfield = false)
{
    symbol *m = symNew();
    m->s_realname = sc_intern(cname);
    m->s_lexname = m->s_basename = m->s_realname;
    m->s_ismemb = 1;
    m->s_type = t;
    if (bitwidth || bitfield) {
        m->s_isbitfield = 1;
        m->s_bitwidth = bitwidth;
    }
    return m;
}

ctype *make_struct(std::vector<symbol *> members, bool is_union = false)
{
    // The struct comes back without a layout: offsets and t_size are valid only after the caller
    // runs typeLayout. Members appended later by hand do not get the s_idx and s_struct that the
    // loop sets.
    ctype *st = typeNew(T_STRUCT);
    if (is_union)
        st->t_flags |= TF_UNION;
    for (uint32_t i = 0; i < members.size(); i++) {
        // The index must match the position in t_list, because symStructMembers selects a member
        // by that number.
        members[i]->s_idx = i;
        members[i]->s_struct = st;
        vec_append(st->t_list, members[i]);
    }
    return st;
}

TEST(CgzimTypes, TypeStringsGiveKindsQualifiersAndSizes)
{
    fresh_pass();
    // Each prefix letter wraps what follows it, so qualifiers belong to the outermost record only.
    // In "VDi", V gives 0x2 and D gives 0x400000, together 0x400002. In "D*Vc" only the const of
    // the pointer counts, since the volatile sits on the pointed-to char.
    struct Row {
        const char *text;
        uint32_t kind;       // of the outer record
        uint64_t qual;
        uint32_t size;
    } rows[] = {
        {"i", T_BASIC, 0, 2},        {"uc", T_BASIC, 0, 1},      {"m", T_BASIC, 0, 3},
        {"b", T_BASIC, 0, 0},        {"v", T_BASIC, 0, 1},       {"VDi", T_QUALIFIED, 0x400002, 2},
        {"*i", T_PTR, 0, 2},         {"(i", T_FTN, 0, 2},        {"*(i", T_PTR, 0, 1},
        {"D*Vc", T_QUALIFIED, 0x400000, 2}, {"PXl", T_QUALIFIED, 0x30000, 4},
    };
    for (const Row &r : rows) {
        ctype *t = typeFromString(r.text);
        ASSERT_NE(t, nullptr) << r.text;
        EXPECT_EQ(t->t_item, r.kind) << r.text;
        EXPECT_EQ(typeQualMask(t), r.qual) << r.text;
        EXPECT_EQ(typeSize(t), r.size) << r.text;
    }
    // Pointer to function: flagged and sized by the target's default.
    ctype *fp = typeFromString("*(i");
    EXPECT_TRUE(fp->t_flags & TF_FTNPTR);
    // The target of the pointer is taken through typeUnqual, so the check does not depend on
    // whether a qualifier record sits between the pointer and the function.
    EXPECT_EQ(typeUnqual(typeFromString("*(i")->t_sub)->t_item, T_FTN);
    EXPECT_TRUE(raised.empty());
    // A very long type text is parsed without deep recursion.
    std::string deep(200000, '*');
    deep += "c";
    ctype *d = typeFromString(deep.c_str());
    uint32_t n = 0;
    // Walks the chain with a loop for the same reason the parser must: 200000 levels would exhaust
    // the stack if each took a call. What remains at the end must be the shared type_char record
    // itself.
    for (; d->t_item == T_PTR; d = d->t_sub)
        n++;
    EXPECT_EQ(n, 200000u);
    EXPECT_EQ(d, type_char);
}

TEST(CgzimTypes, StructTagsFromTypeStrings)
{
    fresh_pass();
    ctype *s7 = typeFromString("S7");
    ASSERT_EQ(s7->t_item, T_STRUCT);
    // The symbol table is searched by the tag text from the input, while the names stored in the
    // struct and the symbol are built from the serial number. The two spellings need not agree:
    // "S7" finds a symbol whose basename is "S" plus its serial.
    symbol *tag = symLookup("S7");
    EXPECT_EQ(tag->s_class, SDECL);
    // A tag known only from a reference has no members yet.
    EXPECT_EQ(vec_size(s7->t_list), 0u);
    std::string expect = "S" + std::to_string(tag->s_serial);
    EXPECT_EQ(s7->t_name, expect);
    EXPECT_EQ(tag->s_basename, expect);
    // The same tag again, and qualified const: the very same struct below.
    EXPECT_EQ(typeFromString("S7"), s7);
    ctype *cs = typeFromString("CS7");
    EXPECT_EQ(cs->t_item, T_QUALIFIED);
    EXPECT_EQ(cs->t_qual, 0x400000u);
    EXPECT_EQ(cs->t_sub, s7);
}

TEST(CgzimTypes, BadTypeNamesAreReportedAndParsingGoesOn)
{
    fresh_pass();
    // The name exists in the symbol table but stands for no type. That case raises message 714 and
    // yields type_void so parsing can continue, unlike an unknown type letter, which ends the
    // program.
    symFindOrAdd("_notatype");
    ctype *t = typeFromString("_notatype");
    EXPECT_EQ(t, type_void);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], 714u);
}

TEST(CgzimTypesDeath, UnknownTypeStringIsFatal)
{
    // The statement runs in a child process, so the pass has to be set up inside it. The exit code
    // must be 1 and the error output must contain 1097.
    EXPECT_EXIT({ fresh_pass(); typeFromString("?x"); }, testing::ExitedWithCode(1), "1097");
}

TEST(CgzimTypes, LongLongWithoutSupportFallsBackOncePerPosition)
{
    fresh_pass();
    // Bit 1 of the setting allows the 64-bit types and bit 2 records that one was used. With 0,
    // "o" and "uo" fall back to the long types of the same signedness.
    longlong_flags = 0;
    // The warning counter runs on across tests, so only the difference is meaningful.
    const unsigned before = alert_warning_count();
    EXPECT_EQ(typeFromString("o"), type_long);
    EXPECT_EQ(typeFromString("uo"), type_ulong);
    // Two fallbacks happen, but cur_file and cur_line do not change between them, so the second
    // warning is suppressed.
    EXPECT_EQ(alert_warning_count() - before, 1u);
    longlong_flags = 1;
    EXPECT_EQ(typeFromString("o"), type_ll);
    // Parsing "o" while it is allowed also turns on the used bit, which typeCommonIntegral looks
    // at later.
    EXPECT_TRUE(longlong_flags & 2);
}

TEST(CgzimTypes, QualifierDumpNamesEachWordOnce)
{
    fresh_pass();
    symbol *s = symNew();
    s->s_type = typeFromString("V*Dc");
    // Capturing has to start before the dump, which writes straight to standard error.
    testing::internal::CaptureStderr();
    symQualDump(s);
    // const appears in two rows with the same mask: written once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "volatile <ptr> const");
}

TEST(CgzimTypes, SizesOfDerivedTypes)
{
    fresh_pass();
    // Arrays are derived from the inside out: four longs make 16 bytes, and three of those make
    // 48. The dimension is set after deriving, and the size follows from it on demand.
    ctype *inner = typeDerive(type_long, T_ARRAY);
    typeSetDim(inner, 4);
    ctype *outer = typeDerive(inner, T_ARRAY);
    typeSetDim(outer, 3);
    EXPECT_EQ(typeSize(outer), 48u);
    EXPECT_EQ(typeSize(typeFromString("(i")), 2u);
    // An array over a qualified element is wrapped instead.
    ctype *qa = typeDerive(typeFromString("Dc"), T_ARRAY);
    // The qualifier moves from the element to the array as a whole, leaving a plain array of the
    // plain type_char underneath.
    EXPECT_EQ(qa->t_item, T_QUALIFIED);
    EXPECT_EQ(qa->t_sub->t_item, T_ARRAY);
    EXPECT_EQ(qa->t_sub->t_sub, type_char);
    // Qualifying with bits already present gives the same record back.
    ctype *cv = typeQualify(type_int, 0x400002);
    // These compare records, not just contents. 0x2 is already part of 0x400002, so no new record
    // may be made, and removing both bits must lead back to type_int itself.
    EXPECT_EQ(typeQualify(cv, 0x2), cv);
    EXPECT_EQ(typeUnqualify(cv, 0x400002), type_int);
    EXPECT_EQ(typeUnqualify(cv, 0x2)->t_qual, 0x400000u);
}

TEST(CgzimTypes, StructLayoutWithBitFields)
{
    fresh_pass();
    // Fields share a byte while they fit. In "a:3 b:6 c" five bits are left after a, so b opens
    // byte 1 and c lands in byte 2, size 3. In "a:3 b:5" the byte fills exactly and b starts at
    // bit 3. A zero-width field closes the open byte, moving c to offset 1, but moves nothing when
    // no byte is open.
    struct Row {
        const char *what;
        std::vector<std::pair<const char *, uint32_t>> fields;   // name, width (0: char member)
        std::vector<std::pair<uint32_t, uint32_t>> places;       // offset, bit offset
        uint32_t size;
    } rows[] = {
        {"a:3 b:6 c", {{"a", 3}, {"b", 6}, {"c", 0}}, {{0, 0}, {1, 0}, {2, 0}}, 3},
        {"a:3 b:5", {{"a", 3}, {"b", 5}}, {{0, 0}, {0, 3}}, 1},
        {"a:3 zero-width c", {{"a", 3}, {"z", 0}, {"c", 0}}, {{0, 0}, {1, 0}, {1, 0}}, 2},
        {"zero-width first", {{"z", 0}, {"c", 0}}, {{0, 0}, {0, 0}}, 1},
        {"a:1", {{"a", 1}}, {{0, 0}}, 1},
    };
    for (const Row &r : rows) {
        std::vector<symbol *> ms;
        // The first letter of the name steers the kind of member: "c" makes an ordinary char, any
        // other letter a bit-field, and "z" one of width 0. A new row has to keep to these
        // letters.
        for (auto &[name, w] : r.fields)
            ms.push_back(member(name, w || name[0] == 'z' ? type_uchar : type_char, w, name[0] != 'c'));
        ctype *st = make_struct(ms);
        typeLayout(st);
        EXPECT_EQ(st->t_size, r.size) << r.what;
        for (size_t i = 0; i < ms.size(); i++) {
            EXPECT_EQ(ms[i]->s_offset, r.places[i].first) << r.what << " member " << i;
            // The table's bit offset for an ordinary member is a filler and is not compared.
            if (ms[i]->s_isbitfield) {
                EXPECT_EQ(ms[i]->s_bitoffset, r.places[i].second) << r.what << " member " << i;
            }
            EXPECT_TRUE(ms[i]->s_flags & SF_MEMBER);
        }
    }
    // Must stay ahead of the over-wide field below, which raises a message on purpose.
    EXPECT_TRUE(raised.empty());
    // A union is as large as its largest member, every offset 0.
    symbol *u1 = member("x", type_long), *u2 = member("y", type_char);
    ctype *un = make_struct({u1, u2}, true);
    typeLayout(un);
    EXPECT_EQ(un->t_size, 4u);
    EXPECT_EQ(u2->s_offset, 0u);
    // Too wide a field is reported and layout goes on.
    ctype *wide = make_struct({member("w", type_uchar, 9), member("c", type_char)});
    typeLayout(wide);
    // Exactly one message for the nine-bit field in an eight-bit type. The field still takes up
    // one byte, so the char behind it brings the size to 2.
    EXPECT_EQ(raised, std::vector<unsigned>{741});
    EXPECT_EQ(wide->t_size, 2u);
}

TEST(CgzimTypes, CommonIntegralTypeAndFindBasic)
{
    fresh_pass();
    auto T = [](const char *s) { return typeFromString(s); };
    // The result has to hold both operands. A ui reaches 65535, which a two-byte signed int cannot
    // hold, so ui with i gives long. An ul with l would need 64 bits, but that type is chosen only
    // with setting 3, allowed and already used; with 1 the answer stays long.
    struct Row {
        const char *a, *b;
        uint32_t ll;            // the 64-bit setting: allowed (1), and used (2)
        ctype **expect;
    } rows[] = {
        {"uc", "i", 0, &type_int},   {"ui", "i", 0, &type_long},  {"i", "ui", 0, &type_long},
        {"c", "c", 0, &type_char},   {"ul", "l", 0, &type_long},  {"ul", "l", 3, &type_ll},
        {"ul", "l", 1, &type_long},
        {"b", "b", 0, &type_uchar},  {"l", "uc", 0, &type_long},  {"uc", "c", 0, &type_int},
    };
    for (const Row &r : rows) {
        longlong_flags = r.ll;
        EXPECT_EQ(typeCommonIntegral(T(r.a), T(r.b)), *r.expect) << r.a << " " << r.b << " ll=" << r.ll;
    }
    longlong_flags = 0;
    // The first argument is the size in bytes and the second the class: 1 finds signed types, 2
    // unsigned ones and 4 the bit type, whose size is 0. A size that no basic type has gives a
    // null pointer.
    EXPECT_EQ(typeFindBasic(2, 1), type_int);
    EXPECT_EQ(typeFindBasic(1, 2), type_uchar);
    EXPECT_EQ(typeFindBasic(3, 1), T("m"));
    EXPECT_EQ(typeFindBasic(0, 4), type_bit);
    EXPECT_EQ(typeFindBasic(5, 1), nullptr);
    // Values are taken as unsigned, and each pair straddles a byte boundary: 255 still fits one
    // byte while 256 needs two, and 16777215 fits three while 16777216 needs four.
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {0, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 3}, {70000, 3}, {16777215, 3}, {16777216, 4}, {0xFFFFFFFF, 4}};
    for (auto [v, n] : sizes)
        EXPECT_EQ(intSizeForValue(v), n) << v;
}

TEST(CgzimTypes, EqualityIsStructuralAndEndsOnCycles)
{
    fresh_pass();
    EXPECT_TRUE(typeEqual(typeFromString("*i"), typeFromString("*i")));
    EXPECT_TRUE(typeEqual(type_int, typeFromString("s")));    // same class and size
    EXPECT_FALSE(typeEqual(type_int, type_uchar));
    EXPECT_FALSE(typeEqual(typeFromString("Di"), typeFromString("Vi")));
    // a0 keeps an unknown dimension, which matches any array of the same element, whereas the
    // known dimensions 3 and 4 differ.
    ctype *a3 = typeDerive(type_int, T_ARRAY), *a4 = typeDerive(type_int, T_ARRAY), *a0 = typeDerive(type_int, T_ARRAY);
    typeSetDim(a3, 3);
    typeSetDim(a4, 4);
    EXPECT_FALSE(typeEqual(a3, a4));
    EXPECT_TRUE(typeEqual(a3, a0));
    // Two structs that point at each other.
    ctype *s1 = make_struct({}), *s2 = make_struct({});
    // Both structs have to exist empty before either member can be made, since each member's type
    // refers to the other struct.
    vec_append(s1->t_list, member("p", typeDerive(s2, T_PTR)));
    vec_append(s2->t_list, member("p", typeDerive(s1, T_PTR)));
    typeLayout(s1);
    typeLayout(s2);
    EXPECT_TRUE(typeEqual(s1, s2));
    // The comparison may leave no mark behind on either struct, whichever way the cycle was cut
    // short, or the next comparison would start from a stale state.
    EXPECT_FALSE(s1->t_flags & TF_COMPARING);
    EXPECT_FALSE(s2->t_flags & TF_COMPARING);
}

TEST(CgzimSymbols, LocalStaticAndLiteralNames)
{
    fresh_pass();
    symbol *fn = symFindOrAdd("_main");
    fn->s_type = typeDerive(type_int, T_FTN);
    // Local names are built from the current function, so it must be set before symMakeLocalName
    // runs.
    cur_function = fn;
    auto local = [](const char *lexname) {
        symbol *s = symNew();
        s->s_basename = s->s_lexname = s->s_realname = sc_intern(lexname);
        symMakeLocalName(s);
        return s;
    };
    // One leading underscore is dropped from the function and from the variable before they are
    // joined with "@".
    EXPECT_STREQ(local("_i")->s_basename, "main@i");
    symbol *second = local("_i");
    // A second local of the same name in the same function would collide, so its serial number is
    // appended to keep the two apart.
    EXPECT_EQ(std::string(second->s_basename), "main@i_" + std::to_string(second->s_serial));
    symbol *f2 = symFindOrAdd("__f");
    cur_function = f2;
    // The function name "__f" keeps both of its underscores, unlike "_main".
    EXPECT_STREQ(local("_x")->s_basename, "__f@x");
    // Reentrant functions keep their autos unnamed.
    f2->s_track |= TR_REENTRANT;
    EXPECT_STREQ(local("_y")->s_basename, "_y");
    cur_function = nullptr;

    // The prefix uses the last path component, after either kind of slash, with only its last
    // extension removed: "a.b.c" leaves "a.b". A name that is all extension, or empty, leaves
    // nothing after the "@". For "lib-1.c" the file part is left out altogether, "@" included. The
    // serial follows "$F" in each case.
    struct Row {
        const char *file;
        const char *prefix;
    } files[] = {{"lib-1.c", "count$F"}, {"driver.c", "count@driver$F"}, {"/src/dir/main.c", "count@main$F"},
                 {"C:\\w\\a.b.c", "count@a.b$F"}, {".hidden", "count@$F"}, {"", "count@$F"}};
    for (const Row &r : files) {
        symbol *s = symNew();
        s->s_realname = sc_intern("count");
        s->s_filename = sc_intern(r.file);
        EXPECT_EQ(std::string(symClashName(s)), r.prefix + std::to_string(s->s_serial)) << r.file;
    }

    symbol *lit = symStringLiteral(3);
    EXPECT_STREQ(lit->s_basename, "STR_3");
    EXPECT_STREQ(lit->s_lexname, "Fake");
    EXPECT_EQ(lit->s_space, space_code);
    // Asking for the same number again must return the same record, so that one literal is not
    // emitted under two symbols.
    EXPECT_EQ(symStringLiteral(3), lit);
    EXPECT_EQ(typeUnqual(lit->s_type), type_uchar);

    symbol *g = symFindOrAdd("_glob");
    EXPECT_STREQ(symName(g), "glob");
    symbol *h = symNewFake();
    h->s_lexname = sc_intern("_h");
    // A fake symbol's name is shown as it stands, while the ordinary symbol above loses its
    // leading underscore.
    EXPECT_STREQ(symName(h), "_h");
}

TEST(CgzimSymbols, InterruptLevelPrefixes)
{
    fresh_pass();
    // Bit n of the mask stands for level n. A prefix appears only when exactly one bit is set and
    // it is not bit 0: 0x8 is bit 3 and gives "i3", while 0x6 has bits 1 and 2 and gives none.
    const std::pair<uint16_t, const char *> rows[] = {{0, ""}, {1, ""}, {0x8, "i3"}, {0x6, ""}, {0x3, ""}, {0x2, "i1"}};
    for (auto [mask, prefix] : rows) {
        symbol *s = symNew();
        s->s_levels = mask;
        EXPECT_STREQ(intlevelPrefix(s), prefix) << mask;
    }
}

TEST(CgzimSymbols, BlockLevelsAndRedeclarations)
{
    fresh_pass();
    symbol *outer = symFindOrAdd("_v");
    block_level = 1;
    symbol *inner = symNew();
    inner->s_lexname = outer->s_lexname;
    inner->s_level = 1;
    EXPECT_EQ(symInstall(inner), inner);
    // Installing in an inner block hides the outer symbol without losing it: lookup now finds the
    // inner one, which keeps a link to what it covers.
    EXPECT_EQ(inner->s_shadow, outer);
    EXPECT_EQ(symLookup("_v"), inner);
    // Back at file level, so that the next installation meets an earlier declaration at its own
    // level and merges with it instead of hiding it.
    block_level = 0;
    // An array of unknown size declared again with ten elements.
    symbol *arr = symFindOrAdd("_a");
    arr->s_type = typeDerive(type_int, T_ARRAY);
    symbol *again = symNew();
    again->s_lexname = arr->s_lexname;
    again->s_type = typeDerive(type_int, T_ARRAY);
    typeSetDim(again->s_type, 10);
    // The older record survives and takes over the known dimension, ten ints of two bytes making
    // 20. Callers must go on with the returned symbol, not the one they passed in.
    EXPECT_EQ(symInstall(again), arr);
    EXPECT_EQ(typeSize(arr->s_type), 20u);
}

TEST(CgzimSymbols, ReentrantFunctionsMoveToTheStack)
{
    fresh_pass();
    symbol *fn = symFindOrAdd("_f");
    fn->s_type = typeDerive(type_int, T_FTN);
    fn->s_space = space_data;
    symbol *p = symNew(), *a = symNew();
    fn->s_paramlist = VEC_CREATE();
    vec_append(fn->s_paramlist, p);
    vec_append(fn->s_autolist, a);
    // The result tells whether anything changed. Marking a function recursive also makes it
    // reentrant, so neither repeating the call nor asking for reentrancy afterwards has anything
    // left to do.
    EXPECT_TRUE(funcSetRecursive(fn));
    EXPECT_FALSE(funcSetRecursive(fn));
    EXPECT_FALSE(funcSetReentrant(fn));
    EXPECT_EQ(fn->s_space, space_stack);
    EXPECT_EQ(a->s_space, space_stack);
    // Parameters carry both marks of their function, so they can be judged without going back to
    // it.
    EXPECT_EQ(p->s_track & (TR_RECURSIVE | TR_REENTRANT), TR_RECURSIVE | TR_REENTRANT);
    symbol *excluded = symFindOrAdd("_g");
    excluded->s_track |= TR_EXCLUDED;
    // An excluded function is refused: the call reports no change and the mark stays off.
    EXPECT_FALSE(funcSetReentrant(excluded));
    EXPECT_FALSE(excluded->s_track & TR_REENTRANT);
}

TEST(CgzimSymbols, LabelsAreNumberedOverThePass)
{
    fresh_pass();
    // Both functions draw on one count over the whole pass: labelNew gives 2 and 4, labelMap
    // continues with 5 and 6, and the next labelNew gives 8. A repeated pair returns its earlier
    // label, and both arguments form the key, so (1, 7) and (2, 7) differ.
    EXPECT_EQ(labelNew(), 2u);
    EXPECT_EQ(labelNew(), 4u);
    EXPECT_EQ(labelMap(1, 7), 5u);
    EXPECT_EQ(labelMap(1, 7), 5u);
    EXPECT_EQ(labelMap(2, 7), 6u);
    EXPECT_EQ(labelNew(), 8u);
}

TEST(CgzimSymbols, MemberInstancesAndCheckedIndexes)
{
    fresh_pass();
    ctype *inner = make_struct({member("lo", type_char), member("hi", type_char)});
    // The inner struct is laid out first because the outer layout needs its size.
    typeLayout(inner);
    ctype *st = make_struct({member("n", type_int), member("in", inner)});
    st->t_tag = symFindOrAdd("S1");
    typeLayout(st);
    symbol *obj = symFindOrAdd("_obj");
    // Instance names start with the owner's basename, so it has to be set before the first member
    // is asked for.
    obj->s_basename = sc_intern("_obj");
    obj->s_type = st;
    symbol *n = symStructMembers(obj, 0, st, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->s_basename, "_obj.n");
    EXPECT_EQ(n->s_owner, obj);
    EXPECT_TRUE(n->s_flags & SF_MEMBER);
    // Instances are made once per object and member, and a second request finds the first one.
    EXPECT_EQ(symStructMembers(obj, 0, st, 0), n);
    symbol *in = symStructMembers(obj, 1, st, 0);
    // A nested member is reached through the instance of the struct that contains it, which is how
    // the name grows to "_obj.in.lo" and why the topmost owner is found by climbing two links.
    symbol *lo = symStructMembers(in, 0, inner, 0);
    EXPECT_STREQ(lo->s_basename, "_obj.in.lo");
    EXPECT_EQ(symOwnerTop(lo), obj);
    obj->s_space = space_data;
    // The space is assigned after the instances were made, so it has to be carried down through
    // both levels to reach lo.
    symPropagateSpace(obj);
    EXPECT_EQ(lo->s_space, space_data);
    EXPECT_EQ(symSpaceOf(lo), space_data);
    // Indexes from the input past the end are reported, not read.
    EXPECT_EQ(symStructMembers(obj, 2, st, 0), nullptr);
    symbol *fn = symFindOrAdd("_f");
    fn->s_paramlist = VEC_CREATE();
    vec_append(fn->s_paramlist, n);
    EXPECT_EQ(symParam(fn, 0), n);
    EXPECT_EQ(symParam(fn, 1), nullptr);
    // One message for member index 2 of a two-member struct and one for parameter 1 of a
    // one-parameter list.
    EXPECT_EQ(raised, (std::vector<unsigned>{714, 714}));
}

// ---- spaces ----------------------------------------------------------------

struct ClassDef {
    // One class of the memory description to build: its name, its address ranges with both ends
    // included, and the qualifier bit that places variables in it.
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t qual;
};

memspace *description(std::vector<ClassDef> classes)
{
    memspace *ms = new memspace{};
    ms->name = sc_intern("RAM");
    ms->number = 1;
    // tail points at the link to be filled next, so classes are appended in the order given
    // without a special case for the first one.
    memclass **tail = &ms->classes;
    for (const ClassDef &c : classes) {
        memclass *cls = new memclass{};
        cls->name = sc_intern(c.name);
        cls->space = ms;
        // The qualifier bit travels in the width field, from which the class's spaces get it.
        cls->width = c.qual;
        for (auto [lo, hi] : c.ranges)
            range_add(&cls->ranges, lo, hi, 0);
        *tail = cls;
        tail = &cls->next;
    }
    return ms;
}

TEST(CgzimSpaces, PseudoSpacesAndBankSpaces)
{
    // A mid-range device with the compiled stack: the temporary area takes
    // the top two bytes of common RAM.
    cur_chip = chipinfo_get((std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini").c_str(), "16x100");
    // The chip is selected before setup_reset, and both precede symInit inside fresh_pass, because
    // the spaces depend on the target as well as on the description.
    setup_reset();
    fresh_pass(description({{"BANK2", {{0x120, 0x16F}, {0x1A0, 0x1EF}}, 0x40000}, {"COMMON", {{0x70, 0x7F}}, 0x8}}));
    // Bank -3 marks spaces that belong to no bank and -1 marks common RAM. The two ranges of class
    // BANK2 become separate spaces, the second named BANK2_1. 0x120 to 0x16F is 0x50 bytes, and
    // the 16 bytes of COMMON less the two temporaries leave 0x0E.
    struct Row {
        const char *name;
        int32_t bank, space;
        uint32_t size, base, flags;
    } rows[] = {
        {"CODE", -3, 0, 0, 0, 0},           {"DATA", -3, 1, 0, 0, 0},         {"ABS", -3, 1, 0, 0, VS_ABS},
        {"NULL", -3, -1, 0, 0, 0},          {"STACK", -3, 1, 0, 0, 0},
        {"BANK2", 2, 1, 0x50, 0x120, VS_CSTACK}, {"BANK2_1", 2, 1, 0x50, 0x1A0, VS_CSTACK},
        {"COMMON", -1, 1, 0x0E, 0x70, VS_CSTACK},
        {"BITBANK2", 2, 1, 0x50, 0x120, VS_BIT},
    };
    for (const Row &r : rows) {
        varspace *s = varspaceFind(r.name);
        ASSERT_NE(s, nullptr) << r.name;
        EXPECT_EQ(s->v_bank, r.bank) << r.name;
        EXPECT_EQ(s->v_space, r.space) << r.name;
        EXPECT_EQ(s->v_size, r.size) << r.name;
        EXPECT_EQ(s->v_base, r.base) << r.name;
        EXPECT_EQ(s->v_flags, r.flags) << r.name;
    }
    EXPECT_EQ(varspaceFind("STACK")->v_parent, space_data);
    EXPECT_NE(varspaceFind("BITCOMMON"), nullptr);
    varspace *b2 = varspaceFind("BANK2");
    EXPECT_STREQ(b2->v_bss->p_name, "bssBANK2");
    EXPECT_STREQ(b2->v_bss->p_flags, "class=BANK2,space=1,noexec");
    EXPECT_EQ(b2->v_bss->p_id, 24u);
    EXPECT_EQ(b2->v_bss->p_kind, 2u);
    // Initial values are kept in program memory whatever bank the variable lives in, hence class
    // CODE and space 0 here.
    EXPECT_STREQ(b2->v_idata->p_flags, "class=CODE,space=0,delta=2,noexec");
    // The second range has its own space but stays in class BANK2, since the class names the bank
    // and not the range.
    EXPECT_STREQ(varspaceFind("BANK2_1")->v_bss->p_flags, "class=BANK2,space=1,noexec");
    // The bit psects are chained behind the byte psects.
    ASSERT_NE(b2->v_bss->p_next, nullptr);
    EXPECT_STREQ(b2->v_bss->p_next->p_name, "bitbssBITBANK2");
    // The bit psect keeps its byte psect's number with 4096 added: 24 + 4096 = 4120.
    EXPECT_EQ(b2->v_bss->p_next->p_id, 4120u);
    EXPECT_EQ(b2->v_bss->p_next->p_kind, 1u);
    EXPECT_STREQ(b2->v_bss->p_next->p_flags, "class=BANK2,bit,space=1,noexec");
    // The initial values of bit variables are stored as ordinary code words, so these flags lack
    // the "bit" that the bss psect has.
    EXPECT_STREQ(b2->v_idata->p_next->p_flags, "class=CODE,space=0,delta=2,noexec");
    EXPECT_EQ(varspaceFind("BITBANK2")->v_parent, b2);
    // One bit space for each of BANK2, BANK2_1 and COMMON.
    EXPECT_EQ(vec_size(bit_spaces), 3u);
    // The union of the qualifiers in the description: 0x40000 for BANK2 and 0x8 for COMMON.
    EXPECT_EQ(bankqual_mask, 0x40008u);
    EXPECT_EQ(vec_size(varspaceForQual(0x40000)), 4u);
    // Bit spaces keep no compiled stack: their byte space's stack psect has
    // nothing chained behind it.
    EXPECT_EQ(b2->v_cstack->p_next, nullptr);
    // String literals live in CODE as const unsigned char after the target set-up.
    EXPECT_EQ(typeQualMask(type_string), QUAL_CONST);
}

TEST(CgzimSpaces, SortOrderAndTotals)
{
    fresh_pass();
    varspace *a = varspaceNew("A"), *b = varspaceNew("B"), *c = varspaceNew("C");
    a->v_size = b->v_size = 0x20;
    c->v_size = 0x40;
    EXPECT_LT(varspaceCompare(c, a), 0);       // larger first
    EXPECT_LT(varspaceCompare(b, a), 0);       // then later creation first
    EXPECT_LT(varspaceCompare(space_stack, space_data), 0);   // a child before its parent
    a->v_order = 1;
    EXPECT_GT(varspaceCompare(a, c), 0);
    varspace *t = varspaceNew("T");
    // Slot 2 counts bits and is rounded up by itself: 9 bits take 2 bytes. Slot 3 adds one more,
    // giving 3; adding the raw figures first would give 10 bits and only 2 bytes.
    t->v_used[2] = 9;
    t->v_used[3] = 1;
    EXPECT_EQ(spaceTotalBytes(t), 3u);
    vec_append(c->v_children, t);
    varspaceRecount(c);
    // Slot 6 of a space holds the total of its children, apart from what the space uses itself.
    EXPECT_EQ(c->v_used[6], 3u);
    // The first run of digits in the name is the bank, so "RAM12X3" gives 12 and not 3. A name
    // without digits gives -3, even COMMON, whose space itself has bank -1.
    EXPECT_EQ(bankOfClassName("RAM12X3"), 12);
    EXPECT_EQ(bankOfClassName("COMMON"), -3);
}

// ---- pointer conversions and the pointer graph ------------------------------------

ctype *ptr(ctype *t) { return typeDerive(t, T_PTR); }

TEST(CgzimTypes, PointerCompatibility)
{
    fresh_pass();
    auto T = [](const char *s) { return typeFromString(s); };
    ctype *s_ab = make_struct({member("a", type_int), member("b", type_char)});
    ctype *s_ab2 = make_struct({member("x", type_int), member("y", type_char)});
    ctype *s_a = make_struct({member("a", type_int)});
    ctype *s_lc = make_struct({member("a", type_long)});
    // A struct that begins with a struct compatible with the first.
    ctype *s_emb = make_struct({member("head", s_a), member("z", type_long)});
    ctype *empty = make_struct({});
    for (ctype *st : {s_ab, s_ab2, s_a, s_lc, s_emb, empty})
        typeLayout(st);
    // The relation is not symmetric. The members of the first struct are walked, and the second
    // may have more but not fewer, so s_a goes with s_ab but not the reverse. Struct and member
    // names do not matter, and neither do the return types of functions.
    struct Row {
        ctype *a, *b;
        bool ok;
        const char *what;
    } rows[] = {
        {ptr(type_int), ptr(T("s")), true, "same size and class"},
        {ptr(type_int), ptr(T("ui")), false, "signedness differs"},
        {ptr(type_int), ptr(type_long), false, "size differs"},
        {ptr(ptr(type_char)), ptr(ptr(type_char)), true, "two pointer levels"},
        {ptr(ptr(type_char)), ptr(type_int), false, "pointer against int of another size"},
        {ptr(T("(i")), ptr(T("(c")), true, "functions match functions"},
        {ptr(T("(i")), ptr(type_int), false, "function against data"},
        {ptr(s_ab), ptr(s_ab2), true, "members pairwise"},
        {ptr(s_a), ptr(s_ab), true, "first struct's members end first"},
        {ptr(s_ab), ptr(s_a), false, "second struct's members end first"},
        {ptr(s_a), ptr(s_lc), false, "member sizes differ"},
        {ptr(s_a), ptr(s_emb), true, "first member embeds the struct"},
        {ptr(empty), ptr(s_ab), true, "no members"},
        {ptr(s_ab), ptr(type_int), false, "struct against another type"},
        {ptr(typeQualify(type_int, 0x2)), ptr(type_int), true, "qualifiers looked through"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(typePtrCompatible(r.a, r.b), r.ok) << r.what;

    // Mutually referring structs end; pointer members get a copy arc.
    ctype *p1 = make_struct({}), *q1 = make_struct({}), *p2 = make_struct({}), *q2 = make_struct({});
    symbol *mp1 = member("q", ptr(q1)), *mq1 = member("p", ptr(p1));
    symbol *mp2 = member("q", ptr(q2)), *mq2 = member("p", ptr(p2));
    // These members are appended by hand and not through make_struct, so their indexes are set
    // here.
    mp1->s_idx = mq1->s_idx = mp2->s_idx = mq2->s_idx = 0;
    vec_append(p1->t_list, mp1);
    vec_append(q1->t_list, mq1);
    vec_append(p2->t_list, mp2);
    vec_append(q2->t_list, mq2);
    q1->t_list = VEC_COPY(q1->t_list);
    vec_append(q1->t_list, member("n", type_int));   // q1 and q2 differ, so they are compared member by member
    vec_append(q2->t_list, member("n", type_int));
    // The arc list already holds entries from before, so its length is noted and has_arc searches
    // only what the comparison adds.
    const uint32_t arcs = vec_size(pointArcs());
    EXPECT_TRUE(typePtrCompatible(ptr(p1), ptr(p2)));
    ASSERT_GT(vec_size(pointArcs()), arcs);
    auto has_arc = [&](symbol *from, symbol *to) {
        for (uint32_t i = arcs; i < vec_size(pointArcs()); i++) {
            const pointarc *a = static_cast<const pointarc *>(vec_get(pointArcs(), i));
            // A match needs both end nodes and a depth of 1 on each side; an arc between the same
            // nodes at another depth does not count.
            if (a->src == from->s_point && a->dst == to->s_point && a->sdeg == 1 && a->ddeg == 1)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has_arc(mp1, mp2));
    EXPECT_TRUE(has_arc(mq1, mq2));   // found while the inner structs were compared

    // The warning comes only while the check is on.
    EXPECT_TRUE(typeCheckPtrConv(ptr(type_int), ptr(type_long)));
    ptrconv_check = 1;
    EXPECT_FALSE(typeCheckPtrConv(ptr(type_int), ptr(type_long)));
    EXPECT_TRUE(typeCheckPtrConv(ptr(type_int), ptr(type_int)));
    ptrconv_check = 0;
    EXPECT_EQ(raised, std::vector<unsigned>{1264});
}

TEST(CgzimPointGraph, ArcsNodesNamesAndMembers)
{
    fresh_pass();
    auto named = [](const char *n) {
        symbol *s = symNew();
        s->s_basename = sc_intern(n);
        return symPoint(s);
    };
    ptrnode *p = named("_p"), *q = named("q");
    // The result is true only when the arc is new, which lets later checks use a false result as
    // proof that an arc already exists.
    EXPECT_TRUE(pointAddCopyArc(p, q, 1));
    EXPECT_FALSE(pointAddCopyArc(p, q, 1));   // stored once
    // The same two nodes at a different depth make a separate arc.
    EXPECT_TRUE(pointAddArc(p, 2, q, 1));
    EXPECT_STREQ(pointName(p), "p");

    // Display names of nodes without a symbol (sets list newest first).
    auto anon = [](std::vector<ptrnode *> targets, std::vector<ptrnode *> sources) {
        // A node without a symbol is described by its sets: targets are shown as "->(...)", and
        // the nodes it stands for as "(...)".
        ptrnode *n = pointnodeNew();
        for (ptrnode *t : targets)
            ptrset_add(n->p_targets, reinterpret_cast<uintptr_t>(t));
        for (ptrnode *t : sources)
            ptrset_add(n->p_standsfor, reinterpret_cast<uintptr_t>(t));
        return n;
    };
    // Creation order matters here: a is made last, so it is listed first. The order in which anon
    // adds them has no influence on the name.
    ptrnode *c = named("c"), *b = named("b"), *a = named("a");
    EXPECT_STREQ(pointName(anon({a, b, c}, {})), "->(a,b,c)");
    ptrnode *gamma = named("gamma"), *beta = named("beta"), *alpha = named("alpha");
    // Three short names fit, but longer ones are cut off after two and replaced by dots, so the
    // limit is on length and not on a fixed number of names.
    EXPECT_STREQ(pointName(anon({alpha, beta, gamma}, {})), "->(alpha,beta,...)");
    ptrnode *y = named("y"), *x = named("x");
    EXPECT_STREQ(pointName(anon({}, {x, y})), "(x,y)");

    // Targets at a depth, and the s_track test over targets.
    ptrnode *top = anon({a, b}, {});
    ptrset_add(a->p_targets, reinterpret_cast<uintptr_t>(c));
    ptrset *at2 = ptrset_create(pointNodeCmp);
    // Depth 2 means the targets of the targets. top leads to a and b, a leads to c, and b leads
    // nowhere, so the result is c alone.
    pointCollect(at2, top, 2);
    EXPECT_EQ(ptrset_size(at2), 1u);
    EXPECT_TRUE(ptrset_contains(at2, reinterpret_cast<uintptr_t>(c)));
    b->p_sym->s_track |= T_ADDR;
    EXPECT_TRUE(pointAnyTargetFlag(top, T_ADDR, false));
    // With the last argument true, the tracking bit by itself is not enough: b counts only once
    // s_vastart is set on its symbol as well.
    EXPECT_FALSE(pointAnyTargetFlag(top, T_ADDR, true));
    b->p_sym->s_vastart = 1;
    EXPECT_TRUE(pointAnyTargetFlag(top, T_ADDR, true));

    // Before completion a member access goes to the member instance's node;
    // members of a union share the object's node. Instances of pointer
    // members are joined to the member both ways.
    symbol *mptr = member("next", ptr(type_char)), *mval = member("v", type_int);
    ctype *st = make_struct({mval, mptr});
    typeLayout(st);
    symbol *obj = symFindOrAdd("_o");
    obj->s_type = st;
    ptrnode *on = symPoint(obj);
    ptrnode *mn = pointMember(mptr, on, 0);
    // pointMember has already made the instance, so this finds it again. Index 1 is the pointer
    // member, because mval was listed first.
    symbol *inst = symStructMembers(obj, 1, st, 0);
    EXPECT_EQ(mn, inst->s_point);
    EXPECT_TRUE(ptrset_contains(point_nodes, reinterpret_cast<uintptr_t>(mn)));
    // Nothing is added in either direction, which shows that the arcs between the instance and the
    // member were stored when the instance was made.
    EXPECT_FALSE(pointAddCopyArc(mn, mptr->s_point, 1));
    EXPECT_FALSE(pointAddCopyArc(mptr->s_point, mn, 1));
    ctype *un = make_struct({member("u1", type_int), member("u2", type_char)}, true);
    EXPECT_EQ(pointMember(static_cast<symbol *>(vec_get(un->t_list, 1)), on, 0), on);
}

// ---- functions, levels and switch plans ---------------------------------------

TEST(CgzimSymbols, LevelCopiesProtoHelpersAndSwitchMarks)
{
    fresh_pass();
    symbol *fn = symFindOrAdd("_isr_helper");
    fn->s_type = typeDerive(type_int, T_FTN);
    EXPECT_FALSE(funcNeedsLevelCopy(fn, 1));   // no body: no record
    // A record serves the levels that the interrupt-level pragma named for
    // its function; any other level needs a copy.
    lex_levelmask = 0x3;
    // The record takes the level mask in force at this moment, so lex_levelmask has to be widened
    // before the call and set back to 1 after it.
    new_func(fn);
    lex_levelmask = 1;
    fn->s_levels = 0x3;
    EXPECT_FALSE(funcNeedsLevelCopy(fn, 1));
    // Mask 0x3 covers levels 1 and 2, so a call at level 2 is served by the record filed under
    // level 1. Without a function the level comes back unchanged.
    EXPECT_EQ(funcLevelFor(fn, 2), 1u);
    EXPECT_EQ(funcLevelFor(fn, 1), 1u);
    EXPECT_EQ(funcLevelFor(nullptr, 6), 6u);
    symbol *plain = symFindOrAdd("_shared");
    plain->s_type = typeDerive(type_int, T_FTN);
    new_func(plain);
    plain->s_levels = 0x3;
    EXPECT_FALSE(funcNeedsLevelCopy(plain, 1));
    // This record was made under mask 1. Although s_levels names level 2 too, there is nothing
    // that serves it, so a copy is needed and the level stays 2.
    EXPECT_TRUE(funcNeedsLevelCopy(plain, 2));
    EXPECT_EQ(funcLevelFor(plain, 2), 2u);

    symbol *sp = symNewProtoHelper(0x1234ABull);
    // The number is written as eight upper-case hexadecimal digits with leading zeros, which keeps
    // the names equally long.
    EXPECT_STREQ(sp->s_basename, "sp_001234AB");
    EXPECT_EQ(sp->s_storage, STG_STATIC);
    EXPECT_EQ(sp->s_level, 0u);
    EXPECT_TRUE(sp->s_flags & SF_HELPER);
    // The helper is not entered in the symbol table, so it cannot be found by name and the
    // returned pointer is the way to reach it.
    EXPECT_EQ(symLookup("sp_001234AB"), nullptr);

    switch_strategy inl{}, jump{};
    inl.inlinable = 1;
    switch_info leaf{}, top{};
    leaf.strategy = &jump;
    top.strategy = &inl;
    top.parts = VEC_CREATE();
    symbol *f = symFindOrAdd("_sw");
    switchMarkFunction(&top, f);
    // With no parts yet, only the plan's own strategy counts, and that one can be inlined.
    EXPECT_FALSE(f->s_flags & SF_NOINLINE);
    vec_append(top.parts, &leaf);   // a part two levels down decides
    switchMarkFunction(&top, f);
    // One part whose strategy cannot be inlined is enough to bar the whole function, even though
    // the top plan could be.
    EXPECT_TRUE(f->s_flags & SF_NOINLINE);
}

// ---- usage totals and absolute variables ------------------------------------------

TEST(CgzimSpaces, UsageSumsAlongTheNestingGraphAndAbsoluteVariables)
{
    fresh_pass();
    varspace *outer = varspaceNew("OUTER"), *inner = varspaceNew("INNER"), *leaf = varspaceNew("LEAF");
    inner->v_parent = outer;
    leaf->v_parent = inner;
    vec_append(outer->v_children, inner);
    vec_append(inner->v_children, leaf);
    // The graph nodes have to exist before arcs can join them. The arcs repeat the parent and
    // child links, and the summing follows them.
    for (varspace *s : {outer, inner, leaf})
        s->v_node = dag_addNode(space_graph, s);
    dag_addArc(outer->v_node, inner->v_node, 0, 2, 0);
    dag_addArc(inner->v_node, leaf->v_node, 0, 2, 0);
    leaf->v_used[0] = 5;
    inner->v_used[0] = 2;
    varspaceSumUsage();
    EXPECT_EQ(inner->v_used[6], 5u);
    // The outer total counts what the inner one held when it was reached.
    EXPECT_GE(outer->v_used[6], 2u);
    varspaceSumUsage();
    // The second run picks up the inner total that the first may have missed: 2 of inner's own
    // plus 5 from leaf make 7. Totals are worked out afresh, so repeating the run does not count
    // anything twice.
    EXPECT_EQ(outer->v_used[6], 7u);

    symbol *a = symFindOrAdd("_a"), *b = symFindOrAdd("_b");
    a->s_flags |= SF_ABSOLUTE;
    symDeclareAlloc(a);
    symDeclareAlloc(b);
    EXPECT_EQ(declAllocList(), alloc_list);
    symCollectAbsolute();
    // Collecting twice must not list a variable twice. Only a carries SF_ABSOLUTE, so b stays out
    // although it was declared for allocation too.
    symCollectAbsolute();
    ASSERT_NE(abs_vars, nullptr);
    EXPECT_EQ(vec_size(abs_vars), 1u);
    EXPECT_EQ(vec_get(abs_vars, 0), a);
}

// ---- the devices' spaces ---------------------------------------------------------

struct DeviceRow {
    // What one device must offer: spaces with their exact sizes, and names that must not exist.
    // The absent names guard the upper end, such as BANK4 on a device whose last bank is 3.
    const char *device;
    std::vector<std::pair<const char *, uint32_t>> spaces;   // name, size
    std::vector<const char *> absent;
};

std::string chip_file(const char *name) { return std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/" + name; }

TEST(CgzimSpaces, SpacesOfEachBaselineAndMidRangeDevice)
{
    const DeviceRow rows[] = {
        // the temporary area takes all of a baseline's common RAM, two
        // bytes of a mid-range's under the compiled stack
        {"10x20", {{"BANK0", 0x10}, {"BITBANK0", 0x10}, {"COMMON", 0}}, {"BANK1", "BIGRAM", "EEDATA"}},
        {"12x50", {{"BANK0", 0x10}, {"BANK3", 0x10}, {"BITBANK3", 0x10}, {"COMMON", 0}}, {"BANK4", "EEDATA"}},
        {"12x60", {{"BANK0", 0x10}, {"BANK3", 0x10}, {"COMMON", 0}}, {"BANK4"}},
        {"16x100", {{"BANK0", 0x50}, {"BANK3", 0x50}, {"COMMON", 0x0E}, {"EEDATA", 0x100}}, {"BIGRAM", "BITEEDATA"}},
        {"16x200", {{"BANK7", 0x50}, {"COMMON", 0x0E}, {"BIGRAM", 0x280}, {"EEDATA", 0x100}}, {"BANK8", "BITBIGRAM"}},
        {"16x300", {{"BANK31", 0x50}, {"BITBANK31", 0x50}, {"BIGRAM", 0xA00}}, {"BANK32", "EEDATA"}},
    };
    for (const DeviceRow &r : rows) {
        chipinfo *chip = chipinfo_get(chip_file("zimc.ini").c_str(), r.device);
        ASSERT_NE(chip, nullptr) << r.device;
        settings_reset();
        cur_chip = chip;
        setup_reset();
        spacesDescribeDevice(chip, nullptr);
        // The description is kept in a local because fresh_pass resets the settings and assigns
        // device_memspaces again; calling it without an argument would leave the device with no
        // spaces.
        memspace *desc = device_memspaces;
        fresh_pass(desc);
        for (auto [name, size] : r.spaces) {
            varspace *s = varspaceFind(name);
            ASSERT_NE(s, nullptr) << r.device << " " << name;
            EXPECT_EQ(s->v_size, size) << r.device << " " << name;
            EXPECT_NE(s->v_bss, nullptr) << r.device << " " << name;
            // rfind with position 0 tests for a prefix only. Psects of bit spaces carry "bit" in
            // front as well, so BITBANK0 gives "bitbssBITBANK0".
            const std::string bit = std::string(name).rfind("BIT", 0) == 0 ? "bit" : "";
            EXPECT_EQ(std::string(s->v_bss->p_name), bit + "bss" + name) << r.device;
        }
        for (const char *name : r.absent)
            EXPECT_EQ(varspaceFind(name), nullptr) << r.device << " " << name;
        // Bank spaces: qualifier, compiled stack, psect flags and the bit
        // psect behind each byte psect.
        varspace *b0 = varspaceFind("BANK0");
        // Each bank has its own bit, starting at 0x10000 for bank 0; bank 2 accordingly uses
        // 0x40000.
        EXPECT_EQ(b0->v_qualbits, 0x10000u) << r.device;
        EXPECT_EQ(b0->v_flags, uint32_t(VS_CSTACK)) << r.device;
        EXPECT_STREQ(b0->v_data->p_flags, "class=BANK0,space=1,noexec") << r.device;
        EXPECT_STREQ(b0->v_data->p_next->p_name, "bitdataBITBANK0") << r.device;
        varspace *common = varspaceFind("COMMON");
        EXPECT_EQ(common->v_bank, -1) << r.device;
        EXPECT_EQ(common->v_qualbits, uint32_t(QUAL_NEAR)) << r.device;
        // Checked only on devices that have the space. EEPROM is a memory of its own, space 3, and
        // can hold no compiled stack.
        if (varspace *ee = varspaceFind("EEDATA")) {
            EXPECT_EQ(ee->v_space, 3) << r.device;
            EXPECT_EQ(ee->v_cstack, nullptr) << r.device;
            EXPECT_STREQ(ee->v_bss->p_flags, "class=EEDATA,space=3,delta=2,noexec") << r.device;
            // The usual bss number 24 with a flag added, so that the psect can be told from the
            // one in RAM.
            EXPECT_EQ(ee->v_bss->p_id, 24u | PSECT_EEPROM) << r.device;
            EXPECT_EQ(ee->v_qualbits, uint32_t(QUAL_EEPROM)) << r.device;
        }
        // This space belongs under the general data space rather than to a bank, and its psect
        // number is flagged in the same way.
        if (varspace *big = varspaceFind("BIGRAM")) {
            EXPECT_EQ(big->v_base, 0x2000u) << r.device;
            EXPECT_EQ(big->v_flags, uint32_t(VS_BIGRAM)) << r.device;
            EXPECT_EQ(big->v_parent, space_data) << r.device;
            EXPECT_EQ(big->v_bss->p_id, 24u | PSECT_BIGRAM) << r.device;
        }
        EXPECT_EQ(varspaceFind("CODE")->v_space, 0) << r.device;
    }
}

TEST(CgzimSpaces, MemorySpecificationsReplaceTheDevicesDescription)
{
    memspace *specs = nullptr;
    // Parses one specification that names a single RAM range, BANK0 from 20 to 6F hexadecimal.
    parse_A_spec("1,DATA:10000@BANK0=20-6Fh", &specs);
    chipinfo *chip = chipinfo_get(chip_file("zimc.ini").c_str(), "16x100");
    settings_reset();
    spacesDescribeDevice(chip, specs);
    // The pointer is passed by value, so it is read before fresh_pass resets the settings and puts
    // it back.
    fresh_pass(device_memspaces);
    ASSERT_NE(varspaceFind("BANK0"), nullptr);
    EXPECT_EQ(varspaceFind("BANK0")->v_qualbits, 0x10000u);
    // The device has this bank and common RAM when described by its own data, so their absence
    // shows that the specification replaces that data instead of adding to it.
    EXPECT_EQ(varspaceFind("BANK1"), nullptr);
    EXPECT_EQ(varspaceFind("COMMON"), nullptr);
}

}  // namespace
