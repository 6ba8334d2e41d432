// The rule-table generator on rule files with faults: each fault ends the run
// with status 1 and a "file:line: message" line, and writes no tables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "tests/tools/run/run.h"

namespace {

// Goals and rules every fixture may lean on.
const char *const prelude =
    "goal label\n"
    "rule lab: label <- CONST\n"
    "    loc \"SN\"\n";

struct Case {
    const char *name;
    const char *text;     // follows the prelude (which is 3 lines long)
    const char *message;  // expected after "<file>:"
};

const Case cases[] = {
    {"unknown predicate", "rule: stmt <- \"$U\"(label)\n    pred ISBYTE NOSUCH\n",
     "5: unknown predicate \"NOSUCH\""},
    {"unknown register", "rule: stmt <- \"$U\"(label) scratch fsr9\n", "4: unknown register \"fsr9\""},
    {"class as clobber", "rule: stmt <- \"$U\"(label) clobber word_temp\n", "4: \"word_temp\" cannot stand here"},
    {"unknown goal", "rule: stmt <- \"$U\"(lable)\n", "4: unknown goal \"lable\""},
    {"unknown operator", "rule: stmt <- \"$Q\"(label)\n", "4: unknown operator \"$Q\""},
    {"record keyword", "rule: stmt <- \"[v\"(label)\n", "4: \"[v\" is a record keyword, not a tree operator"},
    {"too many operands", "rule: stmt <- \"$U\"(label, label)\n", "4: \"$U\" takes 1 operand(s)"},
    {"unknown label", "rule: stmt <- \"$U\"(@nowhere)\n", "4: unknown rule label \"nowhere\""},
    {"exact goal names no rule", "rule: stmt <- \"$U\"(@77)\n", "4: exact-rule goal @77 names no rule"},
    {"escape without selector", "rule: stmt <- \"$U\"(label)\n    tmpl \"goto L\\nmovwf X\"\n",
     "5: template escape \"X\" at offset 13: a selector (N, L, R, J...N, D, S, H or U) is missing"},
    {"J path not ended", "rule: stmt <- \"$U\"(label) tmpl \"J01L\"\n", "4: template escape \"J01L\" at offset 0: a J path must end with N"},
    {"I with another selector", "rule: stmt <- \"$U\"(label) tmpl \"I+2L\"\n",
     "4: template escape \"I+2L\" at offset 0: I takes only the selector N"},
    {"bad location text", "rule: stmt <- \"$U\"(label) loc \"L;Y\"\n", "4: template escape \"Y\" at offset 2"},
    {"goal nobody serves", "goal cond\nrule: stmt <- \"$\"(cond, label)\n",
     "5: goal \"cond\" is used as an operand but no rule serves it"},
    {"chain from a goal nobody serves", "goal a\ngoal b\nrule: b <- a\n",
     "6: goal \"a\" is used as an operand but no rule serves it"},
    {"pinned twice", "rule 7: stmt <- \"$U\"(label)\nrule 7: stmt <- \";\"(stmt, stmt)\n",
     "5: rule number 7 is pinned twice (first at "},
    {"goal number twice", "goal x 120\ngoal y 120\n", "5: goal number 120 is given to \"x\" already"},
    {"built-in goal", "goal stmt 97\n", "4: goal \"stmt\" is built in"},
    {"unknown mode", "rule: stmt <- \"$U\"(label) mode ZIM99\n", "4: unknown mode \"ZIM99\""},
    {"operand predicate must be negated", "rule: stmt <- \"$U\"(label) pred left.ISBYTE\n",
     "4: a predicate on an operand can only be negated: write !left.ISBYTE"},
    {"five predicates", "rule: stmt <- \"$U\"(label) pred ISBYTE WORD LONG DWORD QWORD\n",
     "4: a rule has at most four predicates"},
    {"range off CONST", "rule: stmt <- \"$U\"(label) range 1..2\n", "4: a range rule covers CONST"},
    {"chain cycle", "goal a\ngoal b\nrule: a <- b\nrule: b <- a\nrule: a <- ID\n",
     "7: chain rules go round in a circle: a <- b <- a"},
    {"unclosed text", "rule: stmt <- \"$U\"(label)\n  tmpl \"goto L\n", "5: quoted text not closed on its line"},
    {"family argument count", "family f(a, b)\nrule: stmt <- \"$U\"(${a})\nend\nuse f(label)\n",
     "7: family \"f\" takes 2 argument(s)"},
    {"fault inside a family body", "family f(g)\nrule: stmt <- \"$U\"(${g})\n  pred NOPE\nend\nuse f(label)\n",
     "6: unknown predicate \"NOPE\" (in family f used at "},
    {"stray words", "  stray words\n", "4: unknown field \"stray\""},
};

TEST(RuleGenerator, FaultsEndTheRunWithTheirLine)
{
    for (const Case &c : cases) {
        wextest::TempDir dir;
        std::string path = dir.file("t.rules");
        std::ofstream(path) << prelude << c.text;
        std::string tables = dir.file("t.cpp");
        auto r = wextest::run({RULEGEN, "--tables", tables, path});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(path + ":" + c.message), std::string::npos)
            << c.name << ": expected " << path << ":" << c.message << "\ngot: " << r.err;
        struct stat st;
        EXPECT_NE(stat(tables.c_str(), &st), 0) << c.name << ": tables written";
    }
}

TEST(RuleGenerator, WritesTablesForAGoodFile)
{
    wextest::TempDir dir;
    std::string path = dir.file("ok.rules");
    std::ofstream(path) << prelude
                        << "family jump(n)\n"
                           "rule ${n} j${n}: stmt <- \"$U\"(label)  # pinned through the family\n"
                           "    tmpl \"E9Lgoto L\"\n"
                           "end\n"
                           "use jump(12)\n";
    auto r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), "--names", dir.file("n.cpp"), path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tables = wextest::read_file(dir.file("t.cpp"));
    EXPECT_NE(tables.find("const code_rule rule_table[13]"), std::string::npos);
    EXPECT_NE(tables.find("\"E9Lgoto L\""), std::string::npos);
    EXPECT_NE(tables.find("// 12 j12"), std::string::npos);
    EXPECT_NE(wextest::read_file(dir.file("n.cpp")).find("\"j12\""), std::string::npos);
}

}    // namespace
