// Options of the baseline/mid-range build into the pass settings.
#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include "support/alert.h"
#include "tests/tools/run/run.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "support/stringcache.h"
#include "codegen/front/testopts.h"

namespace {

// Runs the arguments from a clean state and returns the index of the first one that is not an
// option, counting the program name as 0. The pointers are taken after the insert, since growing
// the vector would invalidate them, and args is a copy, so the parser gets writable text.
int parse(std::vector<std::string> args)
{
    settings_reset();
    args.insert(args.begin(), "cgzim");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    int first = options_parse(int(argv.size()), argv.data());
    settings_normalise();
    return first;
}

struct OptRow {
    std::vector<std::string> args;
    const char *summary;      // optstring_make after normalisation
    uint32_t mode_bits;       // bits that must be set
    uint32_t mode_clear;      // bits that must be clear
};

TEST(CgzimOptions, OptimisationLettersAndSummaryWord)
{
    // The rows show that -Z acts like -O, that a global level of 5 is raised to 9 while 1 stays 1,
    // and that the summary has its own letter order: "-OaFS" gives "O9sf" with s before f.
    const OptRow rows[] = {
        {{}, "O1", 0, M_GLOBOPT},
        {{"-O"}, "O1", 0, M_GLOBOPT | M_SPACEOPT | M_SPEEDOPT},
        {{"-OG5"}, "Og9", M_GLOBOPT, 0},
        {{"-OS"}, "O9s", M_SPACEOPT, M_GLOBOPT},
        {{"-OF", "-q"}, "O1", 0, M_SPEEDOPT},
        {{"-ZG1K"}, "Og1k", M_GLOBOPT, 0},
        {{"-OGS9"}, "Og9s", M_GLOBOPT | M_SPACEOPT, 0},
        {{"-OaFS"}, "O9sf", M_AUTOSTATIC | M_SPEEDOPT | M_SPACEOPT, 0},
        {{"-OL3", "-Ou"}, "Og1", M_GLOBOPT, 0},
    };
    for (const OptRow &r : rows) {
        SCOPED_TRACE(r.args.empty() ? std::string("(none)") : r.args[0]);
        parse(r.args);
        EXPECT_STREQ(optstring_make(), r.summary);
        // Bits named in neither mask are not checked, so a row lists just those it is about.
        EXPECT_EQ(mode_word & r.mode_bits, r.mode_bits);
        EXPECT_EQ(mode_word & r.mode_clear, 0u);
    }
}

TEST(CgzimOptions, FirstGlobalLevelWinsAndHexNumbers)
{
    // options_parse is called directly because parse() also normalises, which would hide the level
    // as it was read.
    settings_reset();
    std::string a0 = "cgzim", a1 = "-OG3G7";
    char *argv[] = {a0.data(), a1.data()};
    options_parse(2, argv);
    EXPECT_EQ(globopt_level, 3);   // before normalisation
    parse({"-OV0x7f"});
    EXPECT_EQ(optv_mask, 0x7f);
    parse({"-OV255"});
    EXPECT_EQ(optv_mask, -1);      // sign-extended from the byte
    parse({"-OV2"});
    EXPECT_EQ(optv_mask, 2);
}

TEST(CgzimOptions, ModeBitsByNumberAndName)
{
    for (const char *arg : {"-M3", "-MGLOBOPT", "-Mglobopt"}) {
        parse({arg});
        EXPECT_EQ(mode_word, M_GLOBOPT) << arg;
    }
    unsigned before = alert_error_count();
    // Four bad forms: a number past the highest accepted one, 17, an unknown name, no value, and a
    // number with text behind it. Each counts as one error and sets no bit. The count is compared
    // as a difference, so earlier errors do not matter.
    parse({"-M18", "-Mfoo", "-M", "-M3x"});
    EXPECT_EQ(mode_word, 0u);
    EXPECT_EQ(alert_error_count() - before, 4u);
    parse({"-M17"});
    EXPECT_EQ(mode_word, M_ZIM12COM);
}

TEST(CgzimOptions, LongOptionKeywords)
{
    parse({"--STACK=Reentrant", "--runtime=keep", "--RUNTIME=keep", "--runtime=clear", "--runtime=bogus",
           "--pragmaconfig=driver", "--pragmaconfig=as", "--addrqual=Reject", "--addrqual=ignore",
           "--minvqm", "--ll=3", "--std=c99", "--legacy_config=1", "--cfgprefix=x_", "--duplicates",
           "--debugflp", "--codecov=ram", "--cgen_inc=/inc"});
    EXPECT_EQ(data_stack_model, uint32_t(STACK_REENTRANT));
    EXPECT_EQ(runtime_flags, 0x5u);
    EXPECT_EQ(pragmaconfigFlags, uint32_t(PRAGMA_CONFIG_AS));
    EXPECT_EQ(addrqual_policy, 1u);
    EXPECT_EQ(addrqual_max, 8u);
    EXPECT_EQ(minvqm_mode, 1u);
    EXPECT_EQ(longlong_flags, 3u);
    EXPECT_EQ(c90_mode, 0);
    EXPECT_EQ(legacy_config, 1);
    EXPECT_STREQ(cfg_prefix, "x_");
    EXPECT_EQ(duplicates_on, 1);
    EXPECT_EQ(debugflp, 1);
    EXPECT_EQ(codecov_ram, 1);
    EXPECT_STREQ(cgen_inc_dir, "/inc");

    parse({"--stack=none", "--stack=auto", "--minvqm=all", "--runtime=stackcall"});
    EXPECT_EQ(data_stack_model, uint32_t(STACK_AUTOHYBRID | STACK_HYBRID));
    EXPECT_EQ(minvqm_mode, 2u);
    EXPECT_EQ(runtime_flags, 0x20u);
    // Without --addrqual the policy is back at its default, 4: each parse() starts anew and keeps
    // nothing of the earlier ignore.
    parse({"--stack=none"});
    EXPECT_EQ(data_stack_model, 0u);
    EXPECT_EQ(addrqual_policy, 4u);
}

TEST(CgzimOptions, TablesChipWordsAndTestSwitches)
{
    // Names in --test are matched without regard to case, and one given without "=" is switched on
    // with a null value. The last -S follows the input name, so it is no longer read as an option.
    parse({"-B_foo:0", "-B_foo:5", "-B_bar:3", "-N_f:10:2", "-Q_a:_b", "-PZIM16x100,DORVEX=2", "-RD",
           "--test=oldbanking=7,BANKS,nothing", "-S", "-F", "in.ir1", "-S"});
    auto *foo = static_cast<asmref_entry *>(hash_lookup(asmref_tab, sc_intern("_foo")));
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->count, 1u);     // 0 counts as 1, and the first entry stays
    auto *bar = static_cast<asmref_entry *>(hash_lookup(asmref_tab, sc_intern("_bar")));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->count, 3u);
    auto *f = static_cast<autosize_entry *>(hash_lookup(autosize_tab, sc_intern("_f")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->auto_size, 10u);
    EXPECT_EQ(f->param_size, 2u);
    auto *q = static_cast<extracall_entry *>(hash_lookup(extracall_tab, sc_intern("_a")));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->callee, "_b");
    EXPECT_STREQ(chip_name, "16x100");
    EXPECT_STREQ(const_fmt_ll, "%lld");
    EXPECT_EQ(test_oldbanking.on, 1u);
    EXPECT_STREQ(test_oldbanking.value, "7");
    EXPECT_EQ(test_banks.on, 1u);
    EXPECT_EQ(test_banks.value, nullptr);
    EXPECT_EQ(summary_mode, 1);
    EXPECT_EQ(asm_comments, 1);   // main clears it under -F after parsing

    unsigned before = alert_error_count();
    // Both a missing and an empty callee are refused. The table is then empty, which also shows
    // that the _a entry of the first parse did not survive the reset.
    parse({"-Q_a", "-Q_a:"});
    EXPECT_EQ(alert_error_count() - before, 2u);
    EXPECT_EQ(hash_count(extracall_tab), 0u);
}

TEST(CgzimOptions, OptionsEndAtTheFirstOtherArgument)
{
    // Index 2 is "in.ir1", after the program name and -S. The -F behind it is not read, so summary
    // mode stays off.
    EXPECT_EQ(parse({"-S", "in.ir1", "-F"}), 2);
    EXPECT_EQ(summary_mode, 0);
    // Without -A the output has no name; line directives get an empty one.
    EXPECT_EQ(outfile_name, nullptr);
    EXPECT_STREQ(outfile_label(), "");
}

TEST(CgzimOptions, VolatileSfrRanges)
{
    // Addresses may be written with 0x or a trailing h. Both ends belong to the range, so 40h-40h
    // covers exactly one address; the checks sit on and just beside each end.
    parse({"--volsfrs=0x10-0x1F,40h-40h"});
    EXPECT_FALSE(volsfr_address(0x0f));
    EXPECT_TRUE(volsfr_address(0x10));
    EXPECT_TRUE(volsfr_address(0x1f));
    EXPECT_FALSE(volsfr_address(0x20));
    EXPECT_TRUE(volsfr_address(0x40));
    EXPECT_FALSE(volsfr_address(0x41));
    parse({});
    EXPECT_FALSE(volsfr_address(0x10));
}

}  // namespace

namespace {

// The interrupt handler removes the names handed to it and ends with 151;
// a name it cannot hold is refused rather than cut short.
TEST(CgzimInterrupt, HandlerRemovesRegisteredNames)
{
    wextest::TempDir d;
    std::string kept = d.file("kept"), removed = d.file("removed");
    wextest::write_file(kept, "x");
    wextest::write_file(removed, "x");
    EXPECT_FALSE(sigint_removeOnInterrupt(""));
    EXPECT_FALSE(sigint_removeOnInterrupt(std::string(5000, 'a').c_str()));
    // EXPECT_EXIT runs the statement in a child process, so neither the registration nor the exit
    // reaches the test itself. The deletion does show afterwards, because both processes share the
    // file system. The handler is called as a plain function, with no signal raised.
    EXPECT_EXIT(
        {
            sigint_removeOnInterrupt(removed.c_str());
            sigint_exit(SIGINT);
        },
        testing::ExitedWithCode(151), "");
    EXPECT_FALSE(wextest::file_exists(removed));
    EXPECT_TRUE(wextest::file_exists(kept));
}

}  // namespace
