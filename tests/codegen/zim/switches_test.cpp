// Switch strategies: the estimates at the sizes and devices where they
// change, the code each emitter writes, and that code run on the simulator
// for selectors on, between, below and just above the cases.
#include <map>
#include <string>
#include <vector>

#include "codegen/front/switchplan.h"
#include "codegen/zim/switches.h"
#include "support/vector.h"
#include "tests/codegen/zim/emit_fixture.h"

namespace {

const switch_strategy &row(const char *name)
{
    for (const switch_strategy &r : zim_switchStrategies)
        if (std::string(r.name) == name)
            return r;
    ADD_FAILURE() << name;
    return zim_switchStrategies[0];
}

struct Switches : emitfix::Emit {
    void TearDown() override
    {
        for (switch_info *sw : made)
            switchPartFree(sw);
        made.clear();
        Emit::TearDown();
    }
    // A one-byte switch part: case value v jumps to label base + v, the
    // default is label base - 1.
    switch_info *part(const std::vector<unsigned> &values, uint32_t base = 100)
    {
        switch_info *sw = switchPartNew();
        sw->size = 1;
        sw->base = 1;
        sw->deflabel = base - 1;
        for (unsigned v : values)
            switchAddCase(sw, v, base + v);
        switchSortCases(sw);
        made.push_back(sw);
        return sw;
    }
    switch_info *range(unsigned first, unsigned last, unsigned step = 1)
    {
        std::vector<unsigned> v;
        for (unsigned i = first; i <= last; i += step)
            v.push_back(i);
        return part(v);
    }
    // Usable, words and cycles as the estimator answers them.
    std::string estimate(const char *name, switch_info *sw)
    {
        sw->instructions = sw->cycles = 0;
        if (!row(name).estimate(sw))
            return "unusable";
        return std::to_string(sw->instructions) + "/" + std::to_string(sw->cycles);
    }
    std::string emit(const char *name, switch_info *sw, int *answer = nullptr)
    {
        start();
        const int r = row(name).emit(sw);
        if (answer)
            *answer = r;
        return text();
    }
    std::vector<switch_info *> made;
};

TEST_F(Switches, Estimates)
{
    load("16x100");   // 4096 words: a long jump is two words
    EXPECT_EQ(estimate("simple_byte", range(0, 255)), "766/384");
    EXPECT_EQ(estimate("simple_byte", part({1, 2, 3})), "10/6");
    EXPECT_EQ(estimate("search_byte", part({1, 2, 3})), "unusable");
    EXPECT_EQ(estimate("jumptable", part({0, 9})), "260/6");
    EXPECT_EQ(estimate("jumptable", part({5, 9})), "263/9");
    // the test of the last case value costs 4 words and cycles
    EXPECT_EQ(estimate("rangetable", part({0, 9})), "18/10");
    EXPECT_EQ(estimate("rangetable", part({0, 255})), "260/6");
    EXPECT_EQ(estimate("rangetable", part({1, 9})), "unusable");
    EXPECT_EQ(estimate("spacedrange", part({0, 9})), "30/13");
    EXPECT_EQ(estimate("spacedrange", part({0, 128})), "unusable");
    EXPECT_EQ(estimate("locatedrange", part({0, 9})), "14/7");
    // direct_byte: k = 2, overhead 3 + 2 (page carry) + 3 (low) + 4 (high)
    EXPECT_EQ(estimate("direct_byte", part({5, 9})), "22/12");
    EXPECT_EQ(estimate("direct_byte", part({0, 127})), "265/9");
    EXPECT_EQ(estimate("direct_byte", part({0, 128})), "unusable");
    // 8192 words: k = 3, overhead 4
    cur_chip->c_chip.zim1x.romsize = 8192;
    EXPECT_EQ(estimate("direct_byte", part({0, 84})), "265/10");
    EXPECT_EQ(estimate("direct_byte", part({0, 85})), "unusable");

    load("16x200");   // enhanced: the entry is the assembler's two-word long jump
    EXPECT_EQ(estimate("direct_byte", part({0, 9})), "28/8");
    EXPECT_EQ(estimate("rangetable", part({0, 126})), "135/8");
    EXPECT_EQ(estimate("rangetable", part({0, 127})), "136/10");
    cur_chip->c_chip.zim1x.romsize = 2048;   // one-word long jumps
    EXPECT_EQ(estimate("direct_byte", part({0, 200})), "209/8");

    load("12x50");
    for (const char *name : {"direct_byte", "jumptable", "rangetable", "spacedrange", "locatedrange"})
        EXPECT_EQ(estimate(name, part({0, 9})), "unusable") << name;
    EXPECT_EQ(estimate("simple_byte", part({0, 9})), "7/4");
}

TEST_F(Switches, SimpleByteChain)
{
    load("16x100");
    EXPECT_EQ(emit("simple_byte", part({3, 7})),
              "\tasmopt push\n\tasmopt off\n"
              "\txorlw\t3^0\t; case 3\n\tskipnz\n\tgoto\tl103\n"
              "\txorlw\t7^3\t; case 7\n\tskipnz\n\tgoto\tl107\n"
              "\tgoto\tl99\n\tasmopt pop\n");
    EXPECT_EQ(emit("simple_byte", part({})), "\tgoto\tl99\n");
    // all 256 values: the last case is reached untested and there is no default
    const std::string all = emit("simple_byte", range(0, 255));
    EXPECT_EQ(all.find("; case 255"), std::string::npos);
    EXPECT_NE(all.find("; case 254\n\tskipnz\n\tgoto\tl354\n\tgoto\tl355\n\tasmopt pop\n"), std::string::npos);
    EXPECT_EQ(all.find("l99"), std::string::npos);
}

TEST_F(Switches, TableTexts)
{
    load("16x100");
    // cases from 5: 5 is subtracted and the table has 251 entries
    std::string t = emit("jumptable", part({5, 7}));
    EXPECT_EQ(t.substr(0, t.find("S")), "\taddlw\t-5\n\tskipc\ngoto l99\n\tasmopt push\n\tasmopt off\n\tmovwf fsr\n"
                                        "\tmovlw high(");
    size_t entries = 0;
    for (size_t at = t.find("\tgoto\tl"); at != std::string::npos; at = t.find("\tgoto\tl", at + 1))
        entries++;
    EXPECT_EQ(entries, 251u);
    // from 0: no range test and 256 entries
    t = emit("jumptable", part({0, 1}));
    EXPECT_EQ(t.find("addlw"), std::string::npos);

    load("16x200");
    int answer = 0;
    t = emit("rangetable", part({0, 126}), &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_NE(t.find("\taddlw\t-127\n\tskipnc\n\tgoto\tl99\n\taddlw\t127\n\tasmopt push\n\tasmopt off\n\tbrw\n"),
              std::string::npos) << t;
    t = emit("rangetable", part({0, 127}));
    EXPECT_EQ(t.find("brw"), std::string::npos);
    EXPECT_NE(t.find("\tmovwf fsr0l\n\tmovlw high("), std::string::npos) << t;
    t = emit("spacedrange", part({0, 2}));
    EXPECT_NE(t.find("\tlslf wreg,w\n\tbrw\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\tgoto\tl100\n\tgoto\tl99\t;switch padding\n\tnop\t;switch padding\n\tgoto\tl99\n"
                     "\tgoto\tl102\n\tgoto\tl99\t;switch padding\n\tasmopt pop\n"),
              std::string::npos)
        << t;

    // a direct table lies in a switch-text psect of its own; the function's
    // text psect follows it
    load("16x100");
    t = emit("direct_byte", part({1, 2}));
    const size_t sw = t.find("psect\tswtext1"), label = t.find("S", sw), back = t.find("psect\ttext", label);
    EXPECT_TRUE(sw != std::string::npos && label != std::string::npos && back != std::string::npos) << t;
    EXPECT_NE(t.find("\tljmp\tl101\n\tljmp\tl102\n"), std::string::npos) << t;

    // the baseline has no table form
    load("12x50");
    EXPECT_EQ(emit("jumptable", part({0, 1}), &answer), "");
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(emit("search_byte", part({0, 1}), &answer), "");
    EXPECT_EQ(answer, 0);
}

// Runs the switch on constant selectors: case v stores v, the default 77.
struct SwitchRun {
    const char *strategy;
    std::vector<unsigned> cases;
};

TEST_F(Switches, CodeReachesTheRightLabel)
{
    const SwitchRun runs[] = {
        {"simple_byte", {0, 3, 4, 200}},
        {"direct_byte", {2, 3, 5, 9}},
        {"direct_byte", {200, 201, 255}},
        {"jumptable", {0, 3, 250}},
        {"jumptable", {4, 6, 7}},
        {"rangetable", {0, 1, 3, 6}},
        {"rangetable", {0, 130}},
        {"spacedrange", {0, 2, 5}},
        {"locatedrange", {0, 1, 4}},
    };
    for (const char *device : {"16x100", "16x200"}) {
        load(device);
        // the tables stay in line: no psect directives
        summary_mode = 1;
        std::vector<std::string> snippets, what;
        std::vector<int> want;
        for (const SwitchRun &r : runs) {
            // the short dispatch of a located table on the mid-range adds to
            // the program counter's low byte only: the table must be located
            // in the page block that the page register already selects
            if (std::string(r.strategy) == "locatedrange" && std::string(device) == "16x100")
                continue;
            std::vector<unsigned> selectors = {0, 1, 2, 4, 254, 255};
            for (unsigned v : r.cases)
                for (unsigned d : {0u, 1u})
                    if (v + d <= 255)
                        selectors.push_back(v + d);
            for (unsigned sel : selectors) {
                // labels of their own for each run
                const uint32_t base = 1000 * uint32_t(snippets.size() + 1);
                switch_info *sw = part(r.cases, base);
                ASSERT_NE(estimate(r.strategy, sw), "unusable") << device << " " << r.strategy;
                std::string code = "\tmovlw\t" + std::to_string(sel) + "\n" + emit(r.strategy, sw);
                for (unsigned v : r.cases)
                    code += "l" + std::to_string(base + v) + ":\n\tmovlw\t" + std::to_string(v) + "\n\tgoto\t$done\n";
                code += "l" + std::to_string(base - 1) + ":\n\tmovlw\t77\n";
                bool is_case = false;
                for (unsigned v : r.cases)
                    is_case |= v == sel;
                snippets.push_back(code);
                want.push_back(is_case ? int(sel) : 77);
                what.push_back(std::string(r.strategy) + " selector " + std::to_string(sel) + "\n" + code);
            }
        }
        summary_mode = 0;
        std::vector<int> got;
        ASSERT_TRUE(emitfix::simulate_each(device, snippets, got));
        for (size_t i = 0; i < snippets.size(); i++)
            EXPECT_EQ(got[i], want[i]) << device << " " << what[i];
    }
}

}    // namespace
