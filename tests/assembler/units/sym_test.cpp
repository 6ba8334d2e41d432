// The symbol table: namespaces, predefined symbols, local labels, psect
// ordering, inlined names and sorting.
#include "tests/assembler/units/fixture.h"

#include <cstring>

#include "assembler/input.h"
#include "assembler/sym.h"
#include "support/vector.h"
#include "assembler/xref.h"

using SymTest = AsmTest;

namespace {
// Psects named by the letters, each placed with the psect given after ">".
std::vector<asm_sym *> psect_chain(const std::vector<std::pair<const char *, const char *>> &with)
{
    std::vector<asm_sym *> out;
    // All psects are created before any is linked, so their creation order follows the list even
    // when an entry names a later one.
    for (const auto &w : with)
        out.push_back(sym_enter(w.first, SYM_PSECT));
    // sym_enter finds the existing records this time, so this pass only sets links. A null second
    // name leaves the psect unplaced.
    for (const auto &w : with)
        if (w.second)
            sym_enter(w.first, SYM_PSECT)->s_psect.with = sym_enter(w.second, SYM_PSECT);
    return out;
}
}  // namespace

// A namespace flag is part of the key, so one name can stand for a label, a psect and a class at
// once.
TEST_F(SymTest, NamespacesKeepOneNameApart)
{
    asm_sym *label = sym_enter("CODE", 0);
    asm_sym *psect = sym_enter("CODE", SYM_PSECT);
    asm_sym *cls = sym_enter("CODE", SYM_CLASS);
    EXPECT_NE(label, psect);
    EXPECT_NE(label, cls);
    EXPECT_NE(psect, cls);
    EXPECT_EQ(sym_enter("CODE", 0), label);
    // Only the namespace bit takes part in the search. The extra SYM_GLOBAL is not added to the
    // record either, as the check of psect->flags below shows.
    EXPECT_EQ(sym_enter("CODE", SYM_PSECT | SYM_GLOBAL), psect);
    EXPECT_EQ(sym_find("CODE"), label);
    EXPECT_EQ(sym_lookup("CODE", SYM_CLASS), cls);

    // a new ordinary symbol is undefined and refers to itself
    EXPECT_EQ(label->flags, SYM_UNDEFINED);
    EXPECT_EQ(label->value.v_rtype, VK_SYMBOL);
    EXPECT_EQ(label->value.v_ref, label);
    EXPECT_EQ(psect->flags, SYM_PSECT);
    EXPECT_EQ(cls->flags, SYM_CLASS);
    // Serial numbers rise in order of creation.
    EXPECT_LT(label->serial, psect->serial);
}

TEST_F(SymTest, PredefinedSymbols)
{
    asm_sym *b = sym_find("__BRASK__");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->value.v_rtype, VK_ABS);
    EXPECT_EQ(b->value.v_offs, 1);
    EXPECT_EQ(b->flags, SYM_DEFABS);
    asm_sym *u = sym_unnamed_psect();
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "");
    EXPECT_EQ(u->flags, SYM_PSECT | SYM_ABS | SYM_OVRLD | SYM_GLOBAL);
    EXPECT_EQ(sym_lookup("", SYM_PSECT), u);
    EXPECT_TRUE(is_abs_ovrld(u));
    EXPECT_EQ(u->s_psect.number, 0u);
    // Before any source is opened, the current file has this placeholder name.
    EXPECT_STREQ(input_current_file(), "(command line)");
}

TEST_F(SymTest, LocalLabelsStayOutOfTheTable)
{
    asm_sym *l1 = new_local_label();
    asm_sym *l2 = new_local_label();
    EXPECT_STREQ(l1->name, "L1");
    EXPECT_STREQ(l2->name, "L2");
    EXPECT_EQ(l1->flags, 0u);
    // A generated label has a name but is not entered, so the source can define its own "L1"
    // without a clash.
    EXPECT_EQ(sym_find("L1"), nullptr);
    asm_sym *src = sym_enter("L1", 0);
    EXPECT_NE(src, l1);
}

// A psect comes after the one it is placed with: a needs b and b needs c, which gives c, b, a.
TEST_F(SymTest, WithChainsOrderPsects)
{
    psect_chain({{"a", "b"}, {"b", "c"}, {"c", nullptr}});
    vector *order = psect_with_order();
    std::vector<const char *> names;
    for (uint32_t i = 0; i < vec_size(order); ++i)
        names.push_back(static_cast<asm_sym *>(vec_get(order, i))->name);
    // The fourth entry is the unnamed psect, which exists in every table and comes last here.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0], "c");
    EXPECT_STREQ(names[1], "b");
    EXPECT_STREQ(names[2], "a");
    EXPECT_STREQ(names[3], "");
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(SymTest, CyclicWithChainsAreReportedAndEnd)
{
    // c and d are placed with a cycle they are not part of
    psect_chain({{"a", "b"}, {"b", "a"}, {"c", "a"}, {"d", "c"}});
    vector *order = psect_with_order();
    // Four psects and the unnamed one: each appears once even though a and b point at each other.
    EXPECT_EQ(vec_size(order), 5u);
    auto numbers = take_numbers();
    ASSERT_FALSE(numbers.empty());
    // How often the cycle is reported is left open, but there must be at least one message and no
    // other kind.
    for (unsigned n : numbers)
        EXPECT_EQ(n, 783u);
}

// Names are first recorded with their psect and a value, then define_inlined_names turns them into
// absolute global symbols with the prefix "_inlined$".
TEST_F(SymTest, InlinedNames)
{
    asm_sym *f = sym_enter("_f", 0);
    asm_sym *g = sym_enter("_g", 0);
    asm_sym *kept = sym_enter("k", SYM_PSECT);
    kept->s_psect.keep = 1;
    asm_sym *plain = sym_enter("p", SYM_PSECT);
    inlined_name(f, kept, 1);
    inlined_name(g, plain, 1);
    define_inlined_names();
    asm_sym *fi = sym_find("_inlined$_f");
    asm_sym *gi = sym_find("_inlined$_g");
    ASSERT_NE(fi, nullptr);
    ASSERT_NE(gi, nullptr);
    // Both names were recorded with 1; the keep flag on the psect of "_f" raises its value to 3.
    EXPECT_EQ(fi->value.v_offs, 3);
    EXPECT_EQ(gi->value.v_offs, 1);
    EXPECT_EQ(fi->flags, SYM_DEFABS | SYM_GLOBAL);
    EXPECT_EQ(fi->refcount, 1);
}

// "alpha" is entered twice, as a label and as a psect, so neighbours in the sorted list may have
// equal names.
TEST_F(SymTest, SortingLeavesTheTableUsable)
{
    for (const char *n : {"zeta", "alpha", "Mid", "beta"})
        sym_enter(n, 0);
    sym_enter("alpha", SYM_PSECT);
    size_t count = 0;
    asm_sym **all = sym_sort(&count);
    ASSERT_EQ(count, 7u);   // with __BRASK__ and the unnamed psect
    for (size_t i = 1; i < count; ++i)
        EXPECT_LE(std::strcmp(all[i - 1]->name, all[i]->name), 0);
    // The array belongs to the caller, but the symbols in it still belong to the table.
    std::free(all);
    // lookups after sorting still find every record
    EXPECT_NE(sym_find("zeta"), nullptr);
    EXPECT_NE(sym_lookup("alpha", SYM_PSECT), nullptr);
    EXPECT_EQ(sym_enter("beta", 0), sym_find("beta"));
    EXPECT_EQ(sym_count(), 7u);
}

TEST_F(SymTest, UnhashAndRehashShadow)
{
    asm_sym *x = sym_enter("x", 0);
    asm_sym *shadow = sym_copy(x);
    // The copy goes in front of the original and hides it from lookups until it is unhashed.
    sym_rehash(shadow);
    EXPECT_EQ(sym_find("x"), shadow);
    sym_unhash(shadow);
    EXPECT_EQ(sym_find("x"), x);
    // Freed only once it is out of the table, which would otherwise still lead to the released
    // record.
    sym_free(shadow);
}

TEST_F(SymTest, CrossReferenceLinesForOrdinaryLookupsOnly)
{
    std::string crf = dir.file("s.crf");
    ASSERT_TRUE(xref_open(crf.c_str()));
    input_set_current_line(7);
    sym_enter("x", 0);
    sym_enter("x", 0);
    sym_enter("p", SYM_PSECT);
    sym_find("x");
    // 70000 does not fit in 16 bits, so a narrower line number would show up in the file.
    input_set_current_line(70000);
    sym_enter("x", 0);
    // Closed before the file is read back, so that buffered lines have been written.
    xref_close();
    EXPECT_EQ(wextest::read_file(crf), "x 7\nx 7\nx 70000\n");
}
