// The option-table mechanism on a small table of its own: group words split
// into member rows, the leader's fallbacks, first-row-wins keys, both-case
// keys, tool masks, override rows and the help layout.
#include <gtest/gtest.h>

#include "drivers/options.h"

namespace {

uint32_t tag(const char *prefix, const char *word, argvec &out)
{
    out.push_back(std::string(prefix) + word);
    return 0;
}

uint32_t h_leader(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    return tag("L:", word, out);
}
uint32_t h_member(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    return tag("M:", word, out);
}
uint32_t h_first(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    return tag("1:", word, out);
}
uint32_t h_second(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    return tag("2:", word, out);
}
uint32_t h_override(uint32_t, const char *word, argvec &out, const argvec &, uint32_t)
{
    return tag("O:", word, out);
}
// Takes the following word along.
uint32_t h_pair(uint32_t, const char *word, argvec &out, const argvec &args, uint32_t index)
{
    out.push_back(std::string(word) + "+" + (index + 1 < args.size() ? args[index + 1] : "?"));
    return 1;
}
uint32_t h_file(uint32_t, const char *word, argvec &, const argvec &, uint32_t)
{
    (void)word;
    return 0;
}

option_row table[] = {
    {0x2401, "-Wg", "GRP:,;", "group leader", h_leader},
    {0x4400, "-m", "GRP", "member", h_member},
    {0x0401, "-dup", nullptr, "first", h_first},
    {0x0401, "-dup", nullptr, "second", h_second},
    {0x1401, "-Case", nullptr, "both cases", h_first},
    {0x8001, "-asonly", nullptr, "other tool", h_first},
    {0x0401, "-over", nullptr, "replaced", h_first},
    {0x0401, "-p", nullptr, "pair", h_pair},
    {0x0441, "-hidden", nullptr, "hidden", h_first},
    {0x0401, "-a-very-long-option-name-here", nullptr, "long", h_first},
    {0, nullptr, nullptr, nullptr, nullptr},
};

class OptionTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const std::unordered_map<std::string, option_row> overrides = {
            {"-over", {0x0401, "-over", nullptr, "replacement", h_override}}};
        options_use_table(table);
        options_initialize(OPT_TOOL_CC, true, &overrides);
    }
};

}  // namespace

TEST_F(OptionTable, GroupPiecesGoToMembersOrTheLeader)
{
    EXPECT_EQ(options_handler({"-Wg,-m,x;y"}, 2, nullptr, false, h_file), (argvec{"M:-m", "L:x", "L:y"}));
    // Nothing in the group: the leader gets the whole word.
    EXPECT_EQ(options_handler({"-Wg,,"}, 2, nullptr, false, h_file), (argvec{"L:-Wg,,"}));
    // A member is not a top-level row.
    EXPECT_EQ(options_handler({"-m"}, 8, nullptr, false, h_file), (argvec{"-m"}));
}

TEST_F(OptionTable, KeysMasksAndOverrides)
{
    EXPECT_EQ(options_handler({"-dup", "-case", "-CASE", "-over"}, 8, nullptr, false, h_file),
              (argvec{"1:-dup", "1:-case", "1:-CASE", "O:-over"}));
    // A row of another tool has no handler here: passed as an unknown word.
    EXPECT_EQ(options_handler({"-asonly"}, 8, nullptr, false, h_file), (argvec{"-asonly"}));
    // A handler that consumes the next word makes the loop skip it.
    EXPECT_EQ(options_handler({"-p", "v", "w"}, 8, nullptr, false, h_file), (argvec{"-p+v", "w"}));
}

TEST_F(OptionTable, HelpLayout)
{
    testing::internal::CaptureStdout();
    option_HelpRows(OPT_HELP_COMMON);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  -dup                      first\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  -a-very-long-option-name-here\n                            long\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("-hidden"), std::string::npos);
    EXPECT_EQ(out.find("member"), std::string::npos);
    EXPECT_EQ(out.find("-asonly"), std::string::npos);
}
