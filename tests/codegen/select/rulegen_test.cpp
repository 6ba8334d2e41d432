// The rule-table generator on rule files with faults: each fault ends the run
// with status 1 and a "file:line: message" line, and writes no tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>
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
    // Matched as a substring of the error output, so an entry may stop just before a part that
    // depends on the run, such as the path after "first at ".
    const char *message;  // expected after "<file>:"
};

// The line in a message is where the generator notices the fault. A wrong argument count is
// reported at the "use" line (7), while a bad predicate in a family body is reported at its own
// line in the body (6), with the place of use added. Template offsets count decoded characters: in
// "goto L\nmovwf X" the escaped newline is one character, so X stands at offset 13.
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
    {"predicates of two fields count together", "rule: stmt <- \"$U\"(label) pred ISBYTE WORD LONG pred DWORD QWORD\n",
     "4: a rule has at most four predicates"},
    {"mode twice", "rule: stmt <- \"$U\"(label) mode ZIM14 mode ZIM12\n", "4: field \"mode\" given twice"},
    {"range off CONST", "rule: stmt <- \"$U\"(label) range 1..2\n", "4: a range rule covers CONST"},
    {"chain cycle", "goal a\ngoal b\nrule: a <- b\nrule: b <- a\nrule: a <- ID\n",
     "7: chain rules go round in a circle: a <- b <- a"},
    {"unclosed text", "rule: stmt <- \"$U\"(label)\n  tmpl \"goto L\n", "5: quoted text not closed on its line"},
    {"family argument count", "family f(a, b)\nrule: stmt <- \"$U\"(${a})\nend\nuse f(label)\n",
     "7: family \"f\" takes 2 argument(s)"},
    {"fault inside a family body", "family f(g)\nrule: stmt <- \"$U\"(${g})\n  pred NOPE\nend\nuse f(label)\n",
     "6: unknown predicate \"NOPE\" (in family f used at "},
    {"stray words", "  stray words\n", "4: unknown field \"stray\""},
    {"default without mode", "default ZIM14\n", "4: \"mode\" was expected after \"default\""},
    {"unknown default mode", "default mode ZIM14 ZIM99\n", "4: unknown mode \"ZIM99\""},
    {"default mode in a family", "family f()\ndefault mode ZIM12\nend\nuse f()\n",
     "5: a family cannot change the default mode (in family f used at "},
    {"reuse of itself", "reuse t.rules\n", "4: a file cannot reuse itself"},
    {"reuse of an unlisted file", "reuse other.rules\n", "4: reuse names \"other.rules\", which is not among the rule files"},
    {"label twice in a file", "rule x: stmt <- \"$U\"(label)\nrule x: stmt <- \"$U\"(label)\n",
     "5: rule label \"x\" is used twice (first at "},
};

// Runs the generator once for each entry of the table and checks three things: the exit status,
// the located message and the absence of a tables file. The checks are EXPECTs, so one failing
// entry does not hide the ones after it, and each prints the entry's name.
TEST(RuleGenerator, FaultsEndTheRunWithTheirLine)
{
    for (const Case &c : cases) {
        wextest::TempDir dir;
        // The file name matters: the entry "reuse of itself" names t.rules in its text, so
        // renaming this file would turn that entry into a reuse of an unlisted file.
        std::string path = dir.file("t.rules");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the generator is started on it.
        std::ofstream(path) << prelude << c.text;
        std::string tables = dir.file("t.cpp");
        auto r = wextest::run({RULEGEN, "--tables", tables, path});
        EXPECT_EQ(r.status, 1) << c.name;
        // The path is part of the searched text, so the fault must be reported against this file,
        // as in path, colon, "4: unknown goal".
        EXPECT_NE(r.err.find(path + ":" + c.message), std::string::npos)
            << c.name << ": expected " << path << ":" << c.message << "\ngot: " << r.err;
        struct stat st;
        // stat returns 0 when the path exists, so a nonzero result shows that the failed run left
        // no tables file behind.
        EXPECT_NE(stat(tables.c_str(), &st), 0) << c.name << ": tables written";
    }
}

// Pins a rule to number 12 through a family parameter and checks how the table is laid out around
// it: the rule from the prelude takes number 1, and the gap up to 12 is filled with empty records.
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
    // An ASSERT, because everything below reads files that exist only after a successful run.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tables = wextest::read_file(dir.file("t.cpp"));
    // Rule numbers index the table directly and the highest is 12, so with index 0 there are 13
    // elements.
    EXPECT_NE(tables.find("const code_rule rule_table[13]"), std::string::npos);
    // the numbers left free below the pinned rule (2 to 11) are empty records
    const size_t first = tables.find("// 1 lab\n"), last = tables.find("// 12 j12");
    // The order is checked before the subtraction below: both offsets are unsigned, and last -
    // first would wrap to a huge length if the notes came the other way round.
    ASSERT_TRUE(first != std::string::npos && last != std::string::npos && first < last);
    const std::string between = tables.substr(first, last - first);
    size_t empty = 0;
    for (size_t at = between.find("    {},\n"); at != std::string::npos; at = between.find("    {},\n", at + 1))
        empty++;
    // Numbers 1 and 12 are taken, which leaves 2 to 11, or 10 records. Counting starts at the note
    // of rule 1, so whatever stands at index 0 is not included.
    EXPECT_EQ(empty, 10u) << between;
    EXPECT_NE(tables.find("\"E9Lgoto L\""), std::string::npos);
    EXPECT_NE(tables.find("// 12 j12"), std::string::npos);
    EXPECT_NE(wextest::read_file(dir.file("n.cpp")).find("\"j12\""), std::string::npos);
}

// Two files: the second names the first's rules again for another family of
// cores, and uses a family the first defines.
struct Row {
    uint32_t mode = 0, lgoal = 0, number = 0, result = 0;
    // Stays 0 when no flags word is found on the row.
    uint64_t flags = 0;
    // Empty for a rule without a label, which is how the unlabelled fallback copies show up in the
    // tests below.
    std::string label;
};

// The rows of the rule table: "{0xMODE, {preds}, lreg, rreg, low, high,
// result, scratch, clobber, op, lgoal, ...},   // NUMBER LABEL".
std::vector<Row> table_rows(const std::string &tables)
{
    // Reads the generated C++ as text, line by line, and returns the rows in table order. The
    // tests depend on that order to tell copies from originals.
    std::vector<Row> out;
    std::istringstream in(tables);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find("{0x"), preds = line.find("}, "), note = line.rfind("// ");
        // A row is a line whose "{0x" stands right after four spaces. Empty records "{}," have no
        // such text, so find gives npos, which is not 4 either, and they are skipped.
        if (open != 4 || preds == std::string::npos || note == std::string::npos)
            continue;
        std::istringstream fields(line.substr(preds + 3));
        std::string f, result;
        // Reads nine comma-separated fields after the predicates. Index 4 is the result, saved on
        // the way; when the loop ends, f still holds index 8, the lgoal. A column added to the row
        // before lgoal means changing both numbers.
        for (int i = 0; i < 9 && std::getline(fields, f, ','); i++)
            if (i == 4)
                result = f;
        std::istringstream tail(line.substr(note + 3));
        Row row;
        // Skips the three characters "{0x"; stoul then reads hexadecimal digits and stops at the
        // comma.
        row.mode = uint32_t(std::stoul(line.substr(open + 3), nullptr, 16));
        row.lgoal = uint32_t(std::stoul(f));
        row.result = uint32_t(std::stoul(result));
        // the flags word ends the row: "..., 0xFLAGSULL},"
        const size_t flags = line.rfind(", 0x", note);
        // Searches backwards from the note, so the last hexadecimal word wins. The mode word
        // cannot match, since a brace and not a comma stands before it. The ULL suffix ends the
        // number for stoull.
        if (flags != std::string::npos)
            row.flags = std::stoull(line.substr(flags + 4), nullptr, 16);
        // With no label after the number the second read fails and the label stays empty.
        tail >> row.number >> row.label;
        out.push_back(row);
    }
    return out;
}

// Follows one set of rules through a plain reuse with drop, replace and without, then through
// "except" and "only". The base file is rewritten before each run while the mid file stays the
// same.
TEST(RuleGenerator, DefaultModesAndReuse)
{
    wextest::TempDir dir;
    const std::string mid = dir.file("mid.rules"), base = dir.file("base.rules");
    std::ofstream(mid) << prelude
                       << "default mode ZIM14\n"
                          "rule jmp: stmt <- \"$U\"(@lab)\n    tmpl \"goto L\"\n"
                          "rule fast: stmt <- \"$U\"(label) mode SPEEDOPT\n    tmpl \"goto L\"\n"
                          "rule far: stmt <- \"$U\"(label)\n    tmpl \"ljmp L\"\n"
                          "family hop(n)\nrule hop${n}: stmt <- \"$U\"(label)\n    tmpl \"goto L\"\nend\n";
    // The base file uses the family hop, which is defined in the mid file, although base is given
    // first on the command line.
    std::ofstream(base) << "default mode ZIM12\nuse hop(1)\nreuse mid.rules\n  drop SPEEDOPT\n  replace \"goto\" \"bra\"\n  without \"ljmp\"\n";
    auto r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<Row>> by_label;
    for (const Row &row : table_rows(wextest::read_file(dir.file("t.cpp"))))
        by_label[row.label].push_back(row);
    // Gives the modes of the rows with a label, in table order. It refers to by_label itself, so
    // it still works after the map is refilled below, and an unknown label yields an empty list.
    auto modes = [&](const std::string &label) {
        std::vector<uint32_t> m;
        for (const Row &row : by_label[label])
            m.push_back(row.mode);
        return m;
    };
    // The reusing file comes first: its copies are tried before the originals.
    EXPECT_EQ(modes("hop1"), std::vector<uint32_t>{0x100});
    // The original has mode 0 because the prelude stands above the "default mode" line of its
    // file: a default reaches only the rules after it. The copy takes the default of the reusing
    // file, 0x100.
    EXPECT_EQ(modes("lab"), (std::vector<uint32_t>{0x100, 0}));
    EXPECT_EQ(modes("jmp"), (std::vector<uint32_t>{0x100, 0x200}));
    // 0x2200 is the SPEEDOPT bit 0x2000 together with 0x200 for ZIM14. The copy has lost the first
    // and has the base file's 0x100 in place of the second.
    EXPECT_EQ(modes("fast"), (std::vector<uint32_t>{0x100, 0x2200}));   // the copy drops SPEEDOPT
    // One row only: the "without" clause leaves out the rule whose template contains "ljmp", so
    // just the original remains.
    EXPECT_EQ(modes("far"), std::vector<uint32_t>{0x200});
    // The copies' templates, and only theirs, had their texts replaced.
    const std::string tables = wextest::read_file(dir.file("t.cpp"));
    size_t copies = 0;
    for (size_t at = tables.find("\"bra L\""); at != std::string::npos; at = tables.find("\"bra L\"", at + 1))
        copies++;
    // The two are the copies of jmp and fast. hop1 comes from a family use and not from the reuse,
    // so its text still says "goto L".
    EXPECT_EQ(copies, 2u);
    // Each jump names the label rule of its own file.
    ASSERT_EQ(by_label["jmp"].size(), 2u);
    // An exact-rule goal is stored as 382 plus the number of the rule it names, so naming rule 2
    // would give 384. Index 0 is the copy and index 1 the original.
    EXPECT_EQ(by_label["jmp"][0].lgoal, 382 + by_label["lab"][0].number);
    EXPECT_EQ(by_label["jmp"][1].lgoal, 382 + by_label["lab"][1].number);

    // A copy may not name a rule the reuse leaves out.
    std::ofstream(base) << "default mode ZIM12\nreuse mid.rules except lab\n";
    // This must fail because jmp asks for exactly the rule lab through "@lab", and its copy would
    // have no copied lab to point at.
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rule \"lab\", which a reused rule names, is left out of the reuse"), std::string::npos) << r.err;
    // Nor leave out a rule that is not there.
    std::ofstream(base) << "reuse mid.rules except nosuch\n";
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(base + ":1: \"mid.rules\" has no rule labelled \"nosuch\""), std::string::npos) << r.err;

    // "only" takes the rules it names and no other.
    std::ofstream(base) << "default mode ZIM12\nreuse mid.rules only far fast\n";
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without this the rows of the new run would be added behind those of the first one.
    by_label.clear();
    for (const Row &row : table_rows(wextest::read_file(dir.file("t.cpp"))))
        by_label[row.label].push_back(row);
    EXPECT_EQ(modes("far"), (std::vector<uint32_t>{0x100, 0x200}));
    // No drop clause this time, so the copy keeps the SPEEDOPT bit: 0x2000 with 0x100 gives
    // 0x2100.
    EXPECT_EQ(modes("fast"), (std::vector<uint32_t>{0x2100, 0x2200}));
    EXPECT_EQ(modes("jmp"), std::vector<uint32_t>{0x200});
    std::ofstream(base) << "reuse mid.rules only far nosuch\n";
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    // One unknown name is enough to fail the run, even though far, the other name in the list,
    // exists.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(base + ":1: \"mid.rules\" has no rule labelled \"nosuch\""), std::string::npos) << r.err;
}

// A fallback result class: each copy that allocates the first class is
// followed at once by an unlabelled copy that allocates the second; copies
// of other classes come once.
TEST(RuleGenerator, ReuseWithFallbackResult)
{
    wextest::TempDir dir;
    const std::string mid = dir.file("mid.rules"), base = dir.file("base.rules");
    std::ofstream(mid) << prelude
                       << "default mode ZIM14\n"
                          "rule sum: stmt <- \"+\"(label, label) result word_temp kind result\n    tmpl \"movwf X0N\"\n"
                          "rule one: stmt <- \"-\"(label, label) result byte_temp kind result\n    tmpl \"movwf XN\"\n";
    std::ofstream(base) << "default mode ZIM12\nreuse mid.rules fallback word_temp temp2\n";
    auto r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> rows = table_rows(wextest::read_file(dir.file("t.cpp")));
    // Keeps label and result as pairs in table order, so the comparison also proves that each
    // fallback copy stands directly behind its first copy.
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const Row &row : rows)
        got.emplace_back(row.label, row.result);
    // Results are 90 for word_temp, 101 for temp2 and 89 for byte_temp. The first four rows are
    // the base file's copies, the last three the originals, where sum has no fallback row.
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"lab", 0}, {"sum", 90}, {"", 101}, {"one", 89}, {"lab", 0}, {"sum", 90}, {"one", 89}};
    EXPECT_EQ(got, want);
    // The fallback names registers the generator knows.
    std::ofstream(base) << "reuse mid.rules fallback word_temp\n";
    // Here the clause names the first class but no second one to fall back to.
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    EXPECT_EQ(r.status, 1);
}

// A reuse may add flags to its copies; the originals keep their own.
TEST(RuleGenerator, ReuseAddsFlags)
{
    wextest::TempDir dir;
    const std::string mid = dir.file("mid.rules"), base = dir.file("base.rules");
    std::ofstream(mid) << prelude
                       << "default mode ZIM14\n"
                          "rule sum: stmt <- \"+\"(label, label) result temp2 kind result flags in_result\n"
                          "    tmpl \"movwf X0N\"\n";
    // The word "flags" ends the list of names after "only", so one reuse line can carry both
    // clauses.
    std::ofstream(base) << "default mode ZIM12\nreuse mid.rules only sum flags overlap_left share\n";
    auto r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint64_t> got;
    for (const Row &row : table_rows(wextest::read_file(dir.file("t.cpp"))))
        if (row.label == "sum")
            got.push_back(row.flags);
    // The copy comes first. Both rows share 0x2003, and the two flags added by the reuse
    // contribute 0x28, which makes 0x202B for the copy.
    EXPECT_EQ(got, (std::vector<uint64_t>{0x2000 | 0x20 | 0x8 | 3, 0x2000 | 3}));
    // A flag it does not know is a fault.
    std::ofstream(base) << "reuse mid.rules flags nosuch\n";
    r = wextest::run({RULEGEN, "--tables", dir.file("t.cpp"), base, mid});
    EXPECT_EQ(r.status, 1);
}

}    // namespace
