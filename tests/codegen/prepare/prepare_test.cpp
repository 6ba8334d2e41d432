// Statement lowering: conditional jumps, "&&", "||" and "?" at statement
// level and as values, one-bit returns, postfix increments, argument order,
// the baseline's target addresses, statements without effect.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/vector.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/prepare.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "tests/codegen/build/cgbuild_harness.h"

using cgbuild::read;
using cgbuild::typed;

namespace {

// Feeds statements written in prefix notation through treePrepare and stmtLower and compares the
// printed results with expected lists. Each test calls fresh first, because the warning levels,
// the optimisation level, the mode word and the current function are globals that would carry over
// from the test before. lower then does one statement at a time and replaces generated label and
// temporary names by stable ones, so that expectations do not depend on running numbers. A mode
// bit set within a test holds until the next fresh.
void fresh()
{
    cgbuild::fresh();
    warn_level = -9;
    alert_set_warnlevel(-9);
    globopt_level = 9;
    mode_word = 0;
    cur_function = cgtree::sym("f");
    cgtree::define("bt", "b", STG_EXTERN);
}

struct lowered {
    std::vector<std::string> stmts;
    // What stmtLower returned: the tests expect 1 where a computed value is dropped, even if a
    // call inside it survives, and 0 where the statement is kept.
    uint32_t flag;
};

// The statements a prepared statement lowers to; labels made by the
// lowering are written L1, L2 ... in the order they first appear.
lowered lower(const std::string &text)
{
    cgbuild::lines.clear();
    // Each call moves to a new source line, so that its messages do not share a position with
    // those of the call before.
    cur_line++;
    vector *out = VEC_CREATE();
    // The numbers taken here and after the lowering bracket the labels made in between: with 40
    // before and 43 after, 41 and 42 are the new ones.
    const uint32_t before = labelNew();
    tnode *t = treePrepare(read(text));
    lowered r{{}, stmtLower(t, out)};
    const uint32_t after = labelNew();
    for (uint32_t i = 0; i < vec_size(out); i++) {
        tnode *s = static_cast<tnode *>(vec_get(out, i));
        // temporaries are named after the function and a serial number
        std::string line = typed(s);
        // Every temporary becomes the same T, so two different ones in a statement cannot be told
        // apart in the expected text.
        for (size_t at; (at = line.find("_f$")) != std::string::npos;) {
            size_t end = at + 3;
            while (end < line.size() && std::isdigit(uint8_t(line[end])))
                end++;
            line.replace(at, end - at, "T");
        }
        r.stmts.push_back(line);
        // The printed text is all that is used from here on, so the tree can go.
        treeFree(s);
    }
    vec_destroy(out);
    // Label numbers below the one taken after lowering are the new ones.
    std::vector<std::pair<std::string, std::string>> names;
    for (std::string &line : r.stmts) {
        size_t pos = 0;
        // A label prints as its number followed by `l, but so does a long constant. The number
        // therefore has to be cut out and checked against the range before it is renamed.
        while ((pos = line.find("`l", pos)) != std::string::npos) {
            size_t start = line.rfind(' ', pos);
            start = start == std::string::npos ? 0 : start + 1;
            const std::string num = line.substr(start, pos - start);
            char *end = nullptr;
            const unsigned long v = std::strtoul(num.c_str(), &end, 10);
            // The whole word must be a number strictly inside the bracket. A jump target such as
            // 999 given by a test stays as written as long as it lies outside.
            if (*end == 0 && !num.empty() && v > before && v < after) {
                std::string name;
                for (auto &[k, n] : names)
                    if (k == num)
                        name = n;
                // A number met before keeps its name, so a jump and its label print alike; a new
                // one takes the next free name.
                if (name.empty()) {
                    name = "L" + std::to_string(names.size() + 1);
                    names.emplace_back(num, name);
                }
                // The type mark is replaced along with the number, turning 41`l into L1, and the
                // search resumes behind the new name.
                line.replace(start, pos + 2 - start, name);
                pos = start + name.size();
            } else {
                pos += 2;
            }
        }
    }
    return r;
}

using lines = std::vector<std::string>;

TEST(CgPrepare, StatementsWithoutEffect)
{
    fresh();
    lowered r = lower("+ _a _b");
    EXPECT_TRUE(r.stmts.empty());
    EXPECT_EQ(r.flag, 1u);
    // The addition goes but the call inside it has to stay, and the flag still reports the dropped
    // value.
    r = lower("+ ( _f .. 1");
    EXPECT_EQ(r.stmts, (lines{"(`i f`(i CALLARGS`v ..`v"}));
    EXPECT_EQ(r.flag, 1u);
    // a volatile read is kept
    r = lower("_vs");
    EXPECT_EQ(r.stmts, (lines{"vs`Vuc"}));
    EXPECT_EQ(r.flag, 0u);
    r = lower("= _a _b");
    EXPECT_EQ(r.stmts, (lines{"=`i a`i b`i"}));
    EXPECT_EQ(r.flag, 0u);
}

TEST(CgPrepare, ConditionalJumps)
{
    fresh();
    // The first test is inverted to skip over the second, which alone jumps to 999.
    EXPECT_EQ(lower("$ && _a _b 999").stmts, (lines{"$`b !`b a`i L1", "$`i b`i 999`l", ":U`l L1"}));
    // Either operand of "||" may jump straight to the target, so no new label is needed. The
    // comparison > c 1 comes out as >= c 2.
    EXPECT_EQ(lower("$ || < _a _b > _c 1 999").stmts, (lines{"$`b <`b a`i b`i 999`l", "$`b >=`b c`i 2`l 999`l"}));
    // if ((x = 5) == 0): the branch is never taken
    cgbuild::lines.clear();
    EXPECT_EQ(lower("$ == = _a 5 -> 0 `i 999").stmts, (lines{"=`i a`i 5`l"}));
    EXPECT_EQ(cgbuild::shown(), std::vector<unsigned>{758});
    // The assigned 0 makes the comparison true, so the store is followed by an unconditional jump.
    EXPECT_EQ(lower("$ == = _a 0 -> 0 `i 999").stmts, (lines{"=`i a`i 0`l", "$U`l 999`l"}));
    // constant conditions: the optimiser decides them (757)
    EXPECT_EQ(lower("$ 1 999").stmts, (lines{"$U`l 999`l"}));
    EXPECT_TRUE(lower("$ 0 999").stmts.empty());
    // "&&" and "||" as statements
    EXPECT_EQ(lower("&& < _a _b = _c 1").stmts, (lines{"$`b >=`b a`i b`i L1", "=`i c`i 1`l", ":U`l L1"}));
    EXPECT_EQ(lower("? _a : = _b 1 = _c 2").stmts,
              (lines{"$`b !`b a`i L1", "=`i b`i 1`l", "$U`l L2", ":U`l L1", "=`i c`i 2`l", ":U`l L2"}));
}

TEST(CgPrepare, ConditionalValues)
{
    fresh();
    // x = c ? 1 : 2 uses the branch form
    EXPECT_EQ(lower("= _a ? _c : 1 2").stmts,
              (lines{"$`i c`i L1", "=`i a`i 2`l", "$U`l L2", ":U`l L1", "=`i a`i 1`l", ":U`l L2"}));
    EXPECT_EQ(lower("= _a ? > _a 0 : 1 2").stmts,
              (lines{"$`b >=`b a`i 1`l L1", "=`i a`i 2`l", "$U`l L2", ":U`l L1", "=`i a`i 1`l", ":U`l L2"}));
    // Neither operand reads _a, so 0 can be stored ahead and overwritten with 1 when both tests
    // pass.
    EXPECT_EQ(lower("= _a && _b _c").stmts,
              (lines{"=`i a`i 0`i", "$`b !`b b`i L1", "$`b !`b c`i L1", "=`i a`i 1`i", ":U`l L1"}));
    // Here _a is the target and also an operand. Storing 0 ahead would spoil the second test, so
    // both stores come after the jumps.
    EXPECT_EQ(lower("= _a || _b _a").stmts,
              (lines{"$`i b`i L1", "$`i a`i L1", "=`i a`i 0`i", "$U`l L2", ":U`l L1", "=`i a`i 1`i", ":U`l L2"}));
    // The return is copied into both branches, and no temporary holds the chosen value.
    EXPECT_EQ(lower(") ? _c : _a _b").stmts,
              (lines{"$`i c`i L1", ")`i b`i", "$U`l L2", ":U`l L1", ")`i a`i", ":U`l L2"}));
    // a one-bit value is returned as 0 or 1
    EXPECT_EQ(lower(") _bt").stmts,
              (lines{"$`b bt`b L1", ")`i 0`b", "$U`l L2", ":U`l L1", ")`i 1`b", ":U`l L2"}));
}

TEST(CgPrepare, PostfixIncrementsAndTargets)
{
    fresh();
    // The old value of _a is stored first and the step becomes a statement of its own behind it.
    EXPECT_EQ(lower("= _b ++ _a 1").stmts, (lines{"=`i b`i a`i", "=+`i a`i 1`l"}));
    EXPECT_EQ(lower("++ _a 1").stmts, (lines{"=+`i a`i 1`l"}));
    // *p++ += 1: the pointer step follows the statement
    EXPECT_EQ(lower("=+ *U ++ _p 2 1").stmts, (lines{"=+`i *U`i p`*i 1`l", "=+`*i p`*i 2`i"}));
    // on the baseline cores the target address is computed once, first
    mode_word |= M_ZIM12;
    // T keeps the old pointer, so the pointer can step by 2 before the addition goes through T.
    EXPECT_EQ(lower("=+ *U ++ _p 2 1").stmts, (lines{"=`*i T`*i p`*i", "=+`*i p`*i 2`i", "=+`i *U`i T`*i 1`l"}));
    // A step that comes before the access leaves the wanted address in _p itself, so no temporary
    // is made.
    EXPECT_EQ(lower("=+ *U =+ _p 2 1").stmts, (lines{"=+`*i p`*i 2`i", "=+`i *U`i p`*i 1`l"}));
}

TEST(CgPrepare, CommentGoesWithTheFirstStatement)
{
    fresh();
    tnode *t = treePrepare(read("$ && _a _b 999"));
    t->t_comment = "; if (a && b)";
    vector *out = VEC_CREATE();
    stmtLower(t, out);
    // One jump on "&&" becomes three statements; were the comment copied to each, it would show up
    // three times.
    ASSERT_EQ(vec_size(out), 3u);
    EXPECT_STREQ(static_cast<tnode *>(vec_get(out, 0))->t_comment, "; if (a && b)");
    EXPECT_EQ(static_cast<tnode *>(vec_get(out, 1))->t_comment, nullptr);
    // This test calls stmtLower directly, so it has to free the statements that lower would
    // otherwise free.
    for (uint32_t i = 0; i < vec_size(out); i++)
        treeFree(static_cast<tnode *>(vec_get(out, i)));
    vec_destroy(out);
}

}    // namespace
