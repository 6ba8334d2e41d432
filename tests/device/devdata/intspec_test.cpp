// Interrupt specifiers: token sequences to results, messages and the
// specifier, on a device with interrupt sources and on one without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/devdata/capture.h"
#include "device/intspec.h"

using devdata2::captured_numbers;
using devdata2::captured_text;

namespace {

// One row drives a whole specifier life: parse each token in turn, finish, then print. Captured
// message numbers cover both parsing and finishing, so a row can hold more messages than failing
// tokens. A null text skips the printing check.
struct TokenCase {
    std::vector<const char *> tokens;
    std::vector<uint32_t> results;       // one per token
    std::vector<unsigned> messages;
    const char *text;                    // isp_toString of the result, or null
    uint32_t finish = 0;                 // isp_finish's result
};

// The capture starts again for each row, so messages of one row do not count in the next, and each
// row gets a specifier of its own. The token results are taken before isp_finish, which in turn
// runs before the text is compared. The joined tokens in what identify the row on failure.
void run_cases(const std::vector<TokenCase> &cases)
{
    for (const TokenCase &c : cases) {
        std::string what;
        for (const char *t : c.tokens)
            what += std::string(t) + " ";
        devdata2::capture_messages();
        intspec *s = isp_create();
        std::vector<uint32_t> results;
        for (const char *t : c.tokens)
            results.push_back(isp_parse_token(s, t));
        EXPECT_EQ(results, c.results) << what;
        EXPECT_EQ(isp_finish(s), c.finish) << what;
        EXPECT_EQ(captured_numbers(), c.messages) << what << "\n" << captured_text();
        if (c.text) {
            EXPECT_STREQ(isp_toString(s), c.text) << what;
        }
        isp_destroy(s);
    }
}

// The source table outlives a single specifier, so it is reset before registration and again after
// each test; otherwise names and the minimum base would carry over into the next one.
class WithSources : public testing::Test {
protected:
    void SetUp() override
    {
        isp_reset();
        isp_addINTSRC(5, "TMR0");
        isp_addINTSRC(8, "INT0");
        isp_addINTSRC(10, "AD");
        isp_addINTSRC(10, "ADC");   // a second name of one IRQ
        isp_setMinBase(8);
    }
    void TearDown() override { isp_reset(); }
};

TEST_F(WithSources, TokenSequences)
{
    // In the first row TMR0 is IRQ 5 again, so it gives 14 and message 2006 and the list still
    // prints one 5. Lists print in rising order: bases 16, 8 come out as 8, 16. With no base list
    // the text shows the minimum, 8. A specifier left open fails in isp_finish: 18 with message
    // 317 when "(" is still awaited, 19 with 194 when ")" is. That is why "irq 5" shows 317 twice,
    // once for the token and once for the finish.
    run_cases({
        {{"high_priority", "irq", "(", "5", "TMR0", ")"}, {0, 0, 0, 0, 14, 0}, {2006},
         " high_priority irq ( 5 ) base ( 8 ) "},
        {{"__low_priority", "__irq", "(", "INT0", "ADC", ")", "base", "(", "16", "8", ")"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, " low_priority irq ( 8  10 ) base ( 8  16 ) "},
        {{"low_priority", "high_priority"}, {0, 17}, {2002}, " low_priority base ( 8 ) "},
        {{"low_priority", "low_priority"}, {0, 5}, {2003}, nullptr},
        {{"high_priority", "__high_priority"}, {0, 6}, {2003}, nullptr},
        {{"irq", "(", ")"}, {0, 0, 13}, {2004}, nullptr},
        {{"irq", "(", "default", ")"}, {0, 0, 0, 0}, {}, " irq ( default ) base ( 8 ) "},
        {{"irq", "(", "default", "__default", ")"}, {0, 0, 0, 7, 0}, {2003}, nullptr},
        {{"irq", "(", "99", "bogus", ")"}, {0, 0, 4, 3, 13}, {2008, 2008, 2004}, nullptr},
        {{"irq", "(", "99999999999", ")"}, {0, 0, 4, 13}, {2008, 2004}, nullptr},
        {{"irq", "5"}, {0, 18}, {317, 317}, nullptr, 18},
        {{"irq", "irq"}, {0, 8}, {2000, 317}, nullptr, 18},
        {{"base", ")"}, {0, 10}, {2001, 317}, nullptr, 18},
        {{"irq", "(", "("}, {0, 0, 9}, {2001, 194}, nullptr, 19},
        {{"irq", "(", "low_priority", "base"}, {0, 0, 8, 8}, {2000, 194}, nullptr, 19},   // once per position
        {{"("}, {9}, {2001}, nullptr},
        {{")"}, {10}, {2001}, nullptr},
        {{"5"}, {12}, {2009}, nullptr},
        {{"TMR0"}, {11}, {2010}, nullptr},
        {{"default"}, {8}, {2000}, nullptr},
        {{"bogus"}, {2}, {}, " base ( 8 ) "},
        {{"base", "(", "4", ")"}, {0, 0, 20, 16}, {2011, 2005}, nullptr},
        {{"base", "(", "16", "16", ")"}, {0, 0, 0, 15, 0}, {2007}, nullptr},
        {{"base", "(", "99999999999", ")"}, {0, 0, 20, 16}, {2011, 2005}, nullptr},
        {{"base", "(", "TMR0", ")"}, {0, 0, 11, 16}, {2010, 2005}, nullptr},
        {{"irq", "(", "5"}, {0, 0, 0}, {194}, nullptr, 19},
        {{"base"}, {0}, {317}, nullptr, 18},
        {{}, {}, {}, " base ( 8 ) "},
    });
}

TEST_F(WithSources, SourcesAreRegisteredOnce)
{
    EXPECT_TRUE(isp_hasINTSRC("ADC"));
    // Source names are matched with their case.
    EXPECT_FALSE(isp_hasINTSRC("adc"));
    EXPECT_EQ(isp_getINTSRC("ADC"), 10u);
    isp_addINTSRC(11, "TMR0");   // a name keeps its first number
    EXPECT_EQ(isp_getINTSRC("TMR0"), 5u);
}

TEST_F(WithSources, CompareMergeAndCopy)
{
    // Parse and finish results are dropped here, so a bad token would show up only through the
    // captured messages checked at the end of the test. The caller must destroy the returned
    // specifier.
    auto make = [](std::vector<const char *> tokens) {
        intspec *s = isp_create();
        for (const char *t : tokens)
            isp_parse_token(s, t);
        isp_finish(s);
        return s;
    };
    devdata2::capture_messages();
    intspec *a = make({"low_priority", "irq", "(", "5", "8", ")"});
    intspec *b = make({"high_priority", "irq", "(", "8", "10", ")", "base", "(", "16", ")"});
    intspec *c = make({"irq", "(", "default", ")"});
    intspec *empty = make({});
    // IRQs {5, 8} and {8, 10} differ but share 8, which sets both the IRQ and the intersection
    // bit. The bases have nothing in common, so only ISP_CMP_BASE is set for them.
    EXPECT_EQ(isp_compare(a, b), (uint32_t)(ISP_CMP_PRIORITY | ISP_CMP_IRQ | ISP_CMP_IRQ_INTR | ISP_CMP_BASE));
    // The default entry against a numbered list counts as a difference without an intersection. A
    // priority given on one side only is not reported.
    EXPECT_EQ(isp_compare(a, c), (uint32_t)(ISP_CMP_DEFAULT | ISP_CMP_IRQ));
    EXPECT_EQ(isp_compare(a, a), (uint32_t)ISP_CMP_OK);
    // An empty or null specifier conflicts with nothing, so ISP_CMP_OK does not mean that both
    // sides are equal.
    EXPECT_EQ(isp_compare(a, empty), (uint32_t)ISP_CMP_OK);
    EXPECT_EQ(isp_compare(a, nullptr), (uint32_t)ISP_CMP_OK);
    EXPECT_TRUE(isp_isEmpty(empty));
    EXPECT_TRUE(isp_isEmpty(nullptr));
    EXPECT_FALSE(isp_isEmpty(c));

    intspec *copy = isp_copy(b);
    EXPECT_EQ(copy->unique, b->unique);
    EXPECT_EQ(copy->_state, (uint32_t)ISP_STATE_FINISHED);
    // The copy needs its own list, since the merge below extends it while b has to stay as it was.
    EXPECT_NE(copy->irqs, b->irqs);
    EXPECT_EQ(isp_compare(copy, b), (uint32_t)(ISP_CMP_IRQ_INTR | ISP_CMP_BASE_INTR));   // equal sets share
    // Clearing the flags drops high_priority but keeps the lists, as the text after the merge
    // shows. The merge then adds the default entry of c beside 8 and 10.
    isp_clearFlags(copy);
    isp_merge(copy, c);
    EXPECT_STREQ(isp_toString(copy), " irq ( default  8  10 ) base ( 16 ) ");
    EXPECT_STREQ(isp_toString(b), " high_priority irq ( 8  10 ) base ( 16 ) ");
    // The unique numbers rise in order of creation, and a was made first.
    EXPECT_LT(a->unique, b->unique);
    EXPECT_TRUE(devdata2::captured().empty()) << captured_text();
    for (intspec *s : {a, b, c, empty, copy})
        isp_destroy(s);
}

// Without registered sources the IRQ and base lists are not checked: their
// keywords are errors and their contents are ignored.
TEST(WithoutSources, ListsAreIgnored)
{
    isp_reset();
    // Unknown words still give 2 and a nested "(" still gives 9 with message 2001, so the syntax
    // is followed even though the contents are dropped. Message 2013 comes once per list, while
    // the keyword itself returns 0. No base is printed, not even a default one.
    run_cases({
        {{"irq", "(", "5", "bogus", "default", ")"}, {0, 0, 0, 2, 0, 0}, {2013}, " "},
        {{"high_priority", "base", "(", "4", ")"}, {0, 0, 0, 0, 0}, {2013}, " high_priority "},
        {{"irq", "(", "(", ")"}, {0, 0, 9, 0}, {2013, 2001}, " "},
    });
}

}  // namespace
