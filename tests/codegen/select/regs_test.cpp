// Register model: register sets, printing, pragma lists, class picks and
// temporaries.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "codegen/front/tree.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/regs.h"
#include "support/bitset.h"
#include "../tree/cgtree_harness.h"

namespace {

reg_set make(std::initializer_list<uint32_t> regs)
{
    bitset *s = nullptr;
    for (uint32_t r : regs)
        bitset_add(&s, r);
    reg_set interned = rset_intern(s);
    bitset_destroy(s);
    return interned;
}

std::string members(reg_set s)
{
    std::string out;
    for (uint32_t n = 0; n < BITSET_MAXNUM; n++)
        if (bitset_contains(s, n))
            out += (out.empty() ? "" : " ") + std::to_string(n);
    return out;
}

struct RegisterModel : ::testing::Test {
    void SetUp() override
    {
        cgtree::fresh_pass();
        rclass_reset();
        bitset_clear(&cg_usedRegs);
        bitset_clear(&cg_conflictSet);
        cg_tempBytes = 0;
    }
};

TEST_F(RegisterModel, SetsOfNumbers)
{
    EXPECT_EQ(members(rset_ofReg(58)), "11 12");    // wtemp0
    EXPECT_EQ(members(rset_ofReg(80)), "6 7");      // the second fsr1
    EXPECT_EQ(members(rset_ofReg(57)), "9 10");     // status
    EXPECT_EQ(members(rset_ofReg(TEMP_BASE + 2)), "101");
    std::string btemp12to43;
    for (uint32_t r = 23; r <= 54; r++)
        btemp12to43 += (r == 23 ? "" : " ") + std::to_string(r);
    EXPECT_EQ(members(rset_ofReg(93)), btemp12to43);
    EXPECT_EQ(members(rset_ofReg(97)), "1 2 3 4 5");
    EXPECT_EQ(rset_ofReg(0), nullptr);
    EXPECT_EQ(rset_ofReg(88), nullptr);
    EXPECT_EQ(rset_ofReg(TEMP_BASE + 40), nullptr);   // beyond what a set holds
    // interned: equal contents are one object
    EXPECT_EQ(rset_ofReg(58), make({11, 12}));
    EXPECT_EQ(rset_ofMask(uint64_t(3) << 10), rset_ofReg(58));
    EXPECT_EQ(make({}), nullptr);

    reg_set s = nullptr;
    rset_addReg(&s, 83);   // fsr0btemp1: fsr0's bytes and btemp+1
    EXPECT_EQ(members(s), "2 3 12");
    EXPECT_TRUE(rset_intersectsReg(s, 64));     // wtemp6 holds btemp+1
    EXPECT_FALSE(rset_intersectsReg(s, 1));
    bitset_destroy(s);
}

TEST_F(RegisterModel, PrintsSets)
{
    struct Row {
        std::initializer_list<uint32_t> set;
        const char *text;
    } rows[] = {
        {{}, "[]"},
        {{11, 12, 13, 20}, "[btemp+0-btemp+2+btemp+9]"},
        {{11, 12}, "[wtemp0]"},
        {{4, 5}, "[fsr1]"},
        {{1, 2}, "[wreg+fsr0l]"},
        {{1, 9, 20}, "[wreg+status,2+btemp+9]"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(rset_print(make(row.set)), std::string(row.text));

    // A long set is cut with a mark instead of growing without end.
    bitset *odd = nullptr;
    for (uint32_t r = 1; r <= 127; r += 2)
        bitset_add(&odd, r);
    std::string text = rset_print(odd);
    bitset_destroy(odd);
    ASSERT_GT(text.size(), 8u);
    EXPECT_EQ(text.substr(text.size() - 8), "+more...");
    EXPECT_LT(text.size(), 378u);
}

TEST_F(RegisterModel, Names)
{
    struct Row {
        int64_t reg;
        const char *name;
    } rows[] = {
        {1, "wreg"},
        {9, "status,2"},
        {87, "allreg"},
        {88, ""},
        {0, "0"},
        {90, "(wtemp1|wtemp2|wtemp0|wtemp3|wtemp4|wtemp5|TEMPREG2)"},
        {94, "(fsr0)"},
        {99, "TEMPREG"},
        {105, "TEMPREG6"},
        {70000, "U11170"},
        {-1, "UFFFFFFFFFFFFFFFF"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(reg_name(row.reg), std::string(row.name)) << row.reg;
}

TEST_F(RegisterModel, PragmaRegisterLists)
{
    EXPECT_EQ(members(rset_parse("fsr1, wreg")), "1 4 5");
    EXPECT_EQ(members(rset_parse("FSR0]")), "2 3");
    EXPECT_EQ(rset_parse(" , "), nullptr);
    EXPECT_TRUE(cgtree::raised.empty());

    // composites that lists may not name are refused, the rest is kept
    EXPECT_EQ(members(rset_parse("wregfsr0,btemp+3")), "14");
    ASSERT_EQ(cgtree::raised.size(), 1u);
    EXPECT_EQ(cgtree::raised[0], 749u);
    EXPECT_EQ(rset_parse("nosuch"), nullptr);
    EXPECT_EQ(cgtree::raised.size(), 2u);
}

TEST_F(RegisterModel, ClassPicks)
{
    reg_set all = rset_ofReg(REG_ALLREG);
    // equal orders: the first member, unless a later one is already in use
    EXPECT_EQ(rclass_pickAvail(all, 90), 59u);   // wtemp1
    cg_usedRegs = make({11, 12});
    EXPECT_EQ(rclass_pickAvail(all, 90), 58u);   // wtemp0
    cg_usedRegs = nullptr;
    // a lower order wins over list position: btemp before ___BTEMP
    EXPECT_EQ(rclass_pickAvail(make({23, 24, 11}), 89), 11u);
    // no register usable: the temporary member
    EXPECT_EQ(rclass_pickAvail(make({1}), 90), TEMP_BASE + 2);
    EXPECT_EQ(rclass_pickAvail(make({1}), 94), 0u);
    EXPECT_EQ(rclass_pickAvail(make({2, 3}), 78), 78u);
    EXPECT_EQ(rclass_pickAvail(make({2}), 78), 0u);

    EXPECT_EQ(rclass_pickIn(all, 90, make({15, 16})), 60u);   // wtemp2
    EXPECT_EQ(rclass_pickIn(all, 1, make({2})), 0u);
    EXPECT_EQ(rclass_pickIn(all, TEMP_BASE, make({2})), TEMP_BASE);

    // choose: a wanted set narrows the class, prefer-order takes the later of equal orders
    EXPECT_EQ(rclass_choose(all, nullptr, make({1, 2, 3}), 97, 1), 81u);
    EXPECT_EQ(rclass_choose(all, nullptr, nullptr, 97, 1), 82u);
    EXPECT_EQ(rclass_choose(all, nullptr, nullptr, 97, 0), 81u);
    EXPECT_EQ(rclass_choose(all, make({4, 5}), nullptr, 95, 0), 79u);   // meets the value
    EXPECT_TRUE(rset_isEmpty(cg_conflictSet));
    EXPECT_EQ(rclass_choose(make({2}), nullptr, nullptr, 1, 0), 0u);
    EXPECT_EQ(members(cg_conflictSet), "1");
    EXPECT_EQ(rclass_choose(make({2}), nullptr, make({4}), 95, 0), 0u);
    EXPECT_EQ(members(cg_conflictSet), "1 4");
}

TEST_F(RegisterModel, ClassEdits)
{
    EXPECT_TRUE(rclass_hasTemp(89));
    EXPECT_FALSE(rclass_hasTemp(94));
    EXPECT_TRUE(rclass_hasTemp(TEMP_BASE));
    EXPECT_TRUE(rclass_dropTemps(89));
    EXPECT_FALSE(rclass_hasTemp(89));
    EXPECT_EQ(rclass_pickAvail(make({1}), 89), 0u);
    EXPECT_FALSE(rclass_dropTemps(1));

    EXPECT_TRUE(rclass_removeReg(90, 59));
    EXPECT_EQ(rclass_pickAvail(rset_ofReg(REG_ALLREG), 90), 60u);
    EXPECT_FALSE(rclass_removeReg(90, 59));
    EXPECT_FALSE(rclass_removeReg(90, REG_ALLREG));
    EXPECT_FALSE(rclass_removeReg(1, 59));
    // the class's set follows its members
    EXPECT_TRUE(rclass_removeReg(95, 78));
    EXPECT_EQ(members(rset_ofReg(95)), "4 5");
    rclass_reset();
    EXPECT_EQ(members(rset_ofReg(95)), "2 3 4 5");
}

TEST_F(RegisterModel, Temporaries)
{
    tnode *word = cgtree::parse("a");
    tnode *ll = cgtree::parse("ll");
    ASSERT_TRUE(word && ll);
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 2), 99u);
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 1), 101u);
    EXPECT_EQ(temp_alloc(word, TEMP_BASE), 102u);   // the node's own size: 2 bytes
    EXPECT_EQ(temp_alloc(ll, TEMP_BASE), 104u);
    EXPECT_EQ(cg_tempBytes, 13u);
    // Freed bytes serve later temporaries: the lowest run that fits, the
    // area's size staying the most the statement needed.
    temp_release(99, 2);
    temp_release(104, 8);
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 1), 99u);
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 2), 104u);   // 100 alone is too short
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 1), 100u);
    EXPECT_EQ(cg_tempBytes, 13u);
    cg_tempBytes = 0;   // a new statement starts with the whole area free
    EXPECT_EQ(temp_alloc(word, TEMP_BASE + 1), 99u);
}

}    // namespace
