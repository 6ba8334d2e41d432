// The optimiser (-O) as a user gets it: one row per rule with the text
// before and after, the statements no rule may touch, the psect controls,
// determinism, and whole programs that compute the same globals with and
// without -O on the simulator.
#include "tests/tools/zim18run/tests/harness.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using wextest::read_file;

// Both helpers write a source into one work directory, run the assembler there with -A and compare
// the .opt text it leaves. The options decide which rules may act, so a row that fails points to
// the rule or to the control that selects it.
struct OptimTest : ::testing::Test {
    // The directory lives as long as the test. Each helper call overwrites the source and the .opt
    // file of the call before, and a later run may use the source left there.
    z18test::Workdir w;

    // The body of psect text after -O -A (or without -O), without position
    // lines, the entry label and register equates.
    std::string optimised(const std::string &body, const std::string &flags = "class=CODE,reloc=2",
                          bool optimise = true, const std::string &option = "")
    {
        // The body is placed behind a global label in psect text. The flags go into the psect
        // line, which is how a test picks rule groups with optim=.
        std::string source = "\tpsect\ttext," + flags + "\n\tglobal\tentry\nentry:\n" + body;
        wextest::write_file(w.dir.file("t.as"), source);
        std::vector<std::string> args{z18test::ASM, "-mcpu=18x400", "-A"};
        // -A is given in both cases, so the text without -O can be compared in the same form.
        if (optimise)
            args.push_back("-O");
        // An empty string would reach the assembler as an argument of its own.
        if (!option.empty())
            args.push_back(option);
        args.push_back("t.as");
        auto r = wextest::run(args, w.opts);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = read_file(w.dir.file("t.opt")), out;
        // The callstack line after the entry label marks where the body starts. When it is not
        // there the whole text is returned, so a failed comparison shows everything the assembler
        // wrote.
        size_t from = text.find("\tcallstack 0\n");
        if (from == std::string::npos)
            return text;
        // The length of the marker: a tab, nine letters, a blank, the 0 and the newline.
        from += 13;
        while (from < text.size()) {
            size_t nl = text.find('\n', from);
            // A last line without a newline runs to the end of the text.
            size_t to = nl == std::string::npos ? text.size() : nl + 1;
            std::string line = text.substr(from, to - from);
            from = to;
            // rfind with position 0 tests whether the line begins with the prefix. The equates are
            // found anywhere in the line, since the register name stands before them.
            if (line.rfind("\tline\t", 0) != 0 && line.rfind("\tfile\t", 0) != 0 &&
                line.find("\tequ\t0x") == std::string::npos)
                out += line;
        }
        return out;
    }
};

// The psect bodies of a whole source after -O -A and the options, without
// position lines and register equates.
std::string run_text(z18test::Workdir &w, const std::string &source, std::vector<std::string> options)
{
    // The source stays behind as s.as; InliningCopiesFunctionBodies assembles it again for its
    // messages.
    wextest::write_file(w.dir.file("s.as"), source);
    // -O is always passed, so an empty option list means the optimiser with its default rules.
    std::vector<std::string> args{z18test::ASM, "-mcpu=18x400", "-A", "-O"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("s.as");
    auto r = wextest::run(args, w.opts);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read_file(w.dir.file("s.opt")), out;
    // The bodies begin at the first psect line after a blank line. One of the two newlines is
    // skipped, so the result starts with a single newline and the psect line. Without such a line
    // the result is empty, unlike optimised(), which returns the whole text.
    size_t from = text.find("\n\n\tpsect\t");
    if (from != std::string::npos)
        ++from;
    while (from != std::string::npos && from < text.size()) {
        size_t nl = text.find('\n', from);
        size_t to = nl == std::string::npos ? text.size() : nl + 1;
        std::string line = text.substr(from, to - from);
        from = to;
        if (line.rfind("\tline\t", 0) != 0 && line.rfind("\tfile\t", 0) != 0 && line.find("\tequ\t0x") == std::string::npos)
            out += line;
    }
    return out;
}

// The common run is movlw 1 up to addwf 0x22, four instructions of two bytes. f1 has it at its
// start and f2 after a clrf, and different instructions follow it, so the return cannot join the
// run. callstack 4 leaves room for the extra call level; at depth 0 no procedure is made.
const char *const TWO_FUNCTIONS = "\tpsect\ttext,class=CODE,reloc=2\n"
                                  "\tglobal\tf1,f2\n"
                                  "\tcallstack 4\n"
                                  "f1:\tmovlw\t1\n\tmovwf\t0x20,c\n\tincf\t0x21,f,c\n\taddwf\t0x22,f,c\n"
                                  "\tmovlw\t9\n\tmovwf\t0x30,c\n\treturn\n"
                                  "f2:\tclrf\t0x31,c\n"
                                  "\tmovlw\t1\n\tmovwf\t0x20,c\n\tincf\t0x21,f,c\n\taddwf\t0x22,f,c\n"
                                  "\tclrf\t0x32,c\n\treturn\n";

TEST_F(OptimTest, ProceduralAbstraction)
{
    // two functions share four instructions (8 bytes): one procedure, two
    // calls; the procedure goes to the psect of the occurrences
    EXPECT_EQ(run_text(w, TWO_FUNCTIONS, {"--opt=space"}),
              "\n\tpsect\ttext\n"
              "f1:\n\tcallstack 4\n\tcall\tPL1\t;call to abstracted procedure\n\tmovlw\t9\n\tmovwf\t48,c\n\tretlw\t9\n"
              "f2:\n\tcallstack 4\n\tclrf\t49,c\n\tcall\tPL1\t;call to abstracted procedure\n\tclrf\t50,c\n\tretlw\t1\n"
              "PL1:\n\tcallstack 4\n\tmovlw\t1\n\tmovwf\t32,c\n\tincf\t33,f,c\n\tincf\t34,f,c\n\tretlw\t1\n"
              "__end_ofPL1:\n\tcallstack 0\n");
    // a sequence ending in a return is reached by goto and gets no return;
    // a psect named int... gives nothing
    const std::string tails = "\tpsect\ttext,class=CODE,reloc=2\n\tglobal\tf1,f2\n\tcallstack 4\n"
                              "f1:\tclrf\t0x30,c\n\tmovf\t0x20,w,c\n\taddwf\t0x21,f,c\n\tmovwf\t0x22,c\n\treturn\n"
                              "f2:\tsetf\t0x31,c\n\tmovf\t0x20,w,c\n\taddwf\t0x21,f,c\n\tmovwf\t0x22,c\n\treturn\n"
                              "\tpsect\tintcode,class=CODE,reloc=2\n\tglobal\ti1\n"
                              "i1:\tmovf\t0x20,w,c\n\taddwf\t0x21,f,c\n\tmovwf\t0x22,c\n\treturn\n";
    // f1 and f2 share movf, addwf, movwf and return. As the run ends in its own return, a goto is
    // enough and no call level is used.
    std::string text = run_text(w, tails, {"--opt=space"});
    EXPECT_NE(text.find("f1:\n\tcallstack 4\n\tclrf\t48,c\n\tgoto\tPL1\t;call to abstracted procedure\nf2:"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PL1:\n\tcallstack 4\n\tmovf\t32,w,c\n\taddwf\t33,f,c\n\tmovwf\t34,c\n\treturn\t\n__end_ofPL1:"),
              std::string::npos)
        << text;
    // The same four instructions in psect intcode are still in place after i1.
    EXPECT_NE(text.find("i1:\n\tcallstack 4\n\tmovf\t32,w,c\n"), std::string::npos) << text;

    // the procedure goes to the psect holding most occurrences, here not the
    // leader's; a skip over the next instruction travels with it
    const std::string three = "\tpsect\ttext,class=CODE,reloc=2\n\tglobal\tf1,f2,f3\n\tcallstack 4\n"
                              "f1:\tclrf\t0x30,c\n\tbtfsc\t0x20,0,c\n\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\treturn\n"
                              "\tpsect\ttext2,class=CODE,reloc=2\n"
                              "f2:\tsetf\t0x31,c\n\tbtfsc\t0x20,0,c\n\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\treturn\n"
                              "f3:\tcomf\t0x32,f,c\n\tbtfsc\t0x20,0,c\n\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\treturn\n";
    // The btfsc and the incf it may skip must stay side by side: with the incf left outside, the
    // skip would act on the procedure's next instruction instead.
    text = run_text(w, three, {"--opt=space"});
    size_t text2 = text.find("\tpsect\ttext2\n");
    ASSERT_NE(text2, std::string::npos) << text;
    EXPECT_NE(text.find("f1:\n\tcallstack 4\n\tclrf\t48,c\n\tgoto\tPL1\t;call to abstracted procedure\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("PL1:\n\tcallstack 4\n\tbtfsc\t32,0,c\n\tincf\t33,f,c\n\tdecf\t34,f,c\n\treturn\t\n"
                        "__end_ofPL1:"),
              text2)
        << text;
    EXPECT_EQ(text.find("btfsc"), text.rfind("btfsc")) << text;   // one copy left
}

TEST_F(OptimTest, NoAbstraction)
{
    // Each option list switches abstraction off in its own way: plain -O does not ask for space,
    // debug forbids it beside space, -no_pa names it, and the errata workaround excludes it. The
    // source is the one that gives PL1 with --opt=space alone, so the option makes the difference.
    for (auto options : std::vector<std::vector<std::string>>{
             {}, {"--opt=space,debug"}, {"--opt=space", "-no_pa"}, {"--opt=space", "--errata=16"}}) {
        std::string text = run_text(w, TWO_FUNCTIONS, options);
        EXPECT_EQ(text.find("PL1"), std::string::npos) << options.size() << text;
    }
    // too short (4 bytes), or holding what may not move (nop, call), or at
    // call-stack depth 0, or a skip whose skipped instruction differs
    const char *const never[] = {
        "\tcallstack 4\nf1:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tclrf\t0x30,c\n"
        "f2:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tclrf\t0x31,c\n",
        "\tcallstack 4\nf1:\tincf\t0x21,f,c\n\tnop\n\tdecf\t0x22,f,c\n\tnop\n\tclrf\t0x30,c\n"
        "f2:\tincf\t0x21,f,c\n\tnop\n\tdecf\t0x22,f,c\n\tnop\n\tclrf\t0x31,c\n",
        "f1:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tincf\t0x23,f,c\n\treturn\n"
        "f2:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tincf\t0x23,f,c\n\treturn\n",

        // the skipped instruction would stay outside
        "\tcallstack 4\nf1:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tbtfsc\t0x24,0,c\n\tmovwf\t0x30,c\n\treturn\n"
        "f2:\tincf\t0x21,f,c\n\tdecf\t0x22,f,c\n\tbtfsc\t0x24,0,c\n\tmovwf\t0x31,c\n\treturn\n",
    };
    // The header is added here for all bodies; a label PL1 anywhere in the text means that a
    // procedure was made.
    for (const char *body : never) {
        std::string text = run_text(w, std::string("\tpsect\ttext,class=CODE,reloc=2\n\tglobal\tf1,f2\n") + body,
                                    {"--opt=space"});
        EXPECT_EQ(text.find("PL1"), std::string::npos) << body << text;
    }
}

// A function runs from its label to its __end_of label, and the inline flag on its psect offers it
// for copying. _five returns a value, _loop has a label of its own that a copy must rename, and
// _bad reserves a byte with ds. The call of _bad stands last before the return, which lets it turn
// into a goto.
const char *const INLINE_SOURCE = "\tpsect\ttext,class=CODE,reloc=2\n\tglobal\tstart\n"
                                  "start:\tcall\t_five\n\tmovwf\t0x20,c\n\tcall\t_loop\n\tcall\t_bad\n\treturn\n"
                                  "__end_of_start:\n"
                                  "\tpsect\ttext1,class=CODE,reloc=2,inline\n\tglobal\t_five\n"
                                  "_five:\tretlw\t5\n__end_of_five:\n"
                                  "\tpsect\ttext2,class=CODE,reloc=2,inline\n\tglobal\t_loop\n"
                                  "_loop:\tmovlw\t3\n\tmovwf\t0x21,c\nloop:\tdecfsz\t0x21,f,c\n\tbra\tloop\n\treturn\n"
                                  "__end_of_loop:\n"
                                  "\tpsect\ttext3,class=CODE,reloc=2,inline\n\tglobal\t_bad\n"
                                  "_bad:\tds\t1\n\treturn\n__end_of_bad:\n";

TEST_F(OptimTest, InliningCopiesFunctionBodies)
{
    // The number in a copy's labels counts up: _five is copied first as i1L_five and leaves
    // through iL2, and _loop comes next, so its inner label is i2Lloop. Renaming keeps the copied
    // bra inside the copy, away from the loop in the function's own body.
    std::string text = run_text(w, INLINE_SOURCE, {});
    // the retlw becomes a movlw and a jump past the copy; the copy's labels
    // are named after the copy and the label
    EXPECT_NE(text.find("start:\n\tcallstack 0\ni1L_five:\n\tcallstack 0\n\tmovlw\t5\n\tgoto\tiL2\niL2:\n\tmovwf\t32,c\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("i2Lloop:\n\tcallstack 0\n\tdecfsz\t33,f,c\n\tbra\ti2Lloop\n"), std::string::npos) << text;
    // The bodies have replaced the calls; a call left beside the copy would run the function
    // twice.
    EXPECT_EQ(text.find("call\t_five"), std::string::npos) << text;
    EXPECT_EQ(text.find("call\t_loop"), std::string::npos) << text;
    // a function holding a ds stays a call, and says why at warning level -2
    EXPECT_NE(text.find("\tgoto\t_bad\n"), std::string::npos) << text;   // a tail call
    // run_text hands back the .opt text but no messages, so s.as is assembled once more to read
    // them from standard error. This must come before the loop below, which writes the file again.
    auto r = wextest::run({z18test::ASM, "-mcpu=18x400", "-O", "-W-2", "s.as"}, w.opts);
    EXPECT_NE(r.err.find("(1433) function \"_bad\" could not be inlined (warning)"), std::string::npos) << r.err;
    // the psects whose bodies went into their callers are left empty
    EXPECT_NE(text.find("\tpsect\ttext1\n_five:\n\tcallstack 0\n\n"), std::string::npos) << text;
    // not without -O, nor with -no_inline or --opt=debug
    for (const char *option : {"-no_inline", "--opt=debug"})
        EXPECT_NE(run_text(w, INLINE_SOURCE, {option}).find("call\t_five"), std::string::npos) << option;
}

// One case: rule is what a failure prints, before is the body given to optimised(), and after is
// the exact text expected back. The assembler prints numbers in decimal, so 0x20 comes back as 32
// and 0x120 as 288, and it puts a tab after an instruction without operands. A local label that
// nothing refers to any more is gone from the text.
struct rule_row {
    const char *rule;
    const char *before;
    const char *after;
};

// Registers 0x20.. are in the access bank; 0xFD8 is STATUS, 0xFE8 WREG.
const rule_row RULES[] = {
    {"movlw 1 and addwf become incf; the movlw goes when W is not read",
     "\tmovlw\t1\n\taddwf\t0x20,f,c\n\tmovlw\t9\n\treturn\n", "\tincf\t32,f,c\n\tretlw\t9\n"},
    {"addwf with W 0FFh becomes decf", "\tmovlw\t0xFF\n\taddwf\t0x20,f,c\n\tmovlw\t3\n\treturn\n",
     "\tdecf\t32,f,c\n\tretlw\t3\n"},
    {"movwf of the register W copies is deleted", "\tmovf\t0x20,w,c\n\tmovwf\t0x20,c\n\tmovwf\t0x21,c\n\treturn\n",
     "\tmovf\t32,w,c\n\tmovwf\t33,c\n\treturn\t\n"},
    {"iorwf to W and movwf back: one iorwf to f", "\tiorwf\t0x20,w,c\n\tmovwf\t0x20,c\n\tretlw\t0\n",
     "\tiorwf\t32,f,c\n\tretlw\t0\n"},
    {"return with W known becomes retlw", "\tmovlw\t5\n\treturn\n", "\tretlw\t5\n"},
    {"call then return becomes goto", "\tcall\tg\n\treturn\ng:\tretlw\t1\n", "\tgoto\tg\ng:\n\tretlw\t1\n"},
    {"addwfc after a cleared carry becomes addwf", "\tbcf\t0xFD8,0,c\n\taddwfc\t0x20,f,c\n\treturn\n",
     "\tbcf\tstatus,0,c\n\taddwf\t32,f,c\n\treturn\t\n"},
    {"subwf with W 0 sets the carry; addwfc stays",
     "\tmovlw\t0\n\tsubwf\t0x20,f,c\n\taddwfc\t0x21,f,c\n\tretlw\t0\n",
     "\tmovlw\t0\n\tbsf\tstatus,0,c\n\taddwfc\t33,f,c\n\tretlw\t0\n"},
    {"andwf with W 0FFh becomes movf", "\tmovlw\t0xFF\n\tandwf\t0x20,w,c\n\tmovwf\t0x21,c\n\treturn\n",
     "\tmovf\t32,w,c\n\tmovwf\t33,c\n\treturn\t\n"},
    {"xorwf with W 0FFh becomes comf", "\tmovlw\t0xFF\n\txorwf\t0x20,f,c\n\tclrf\t0x21,c\n\treturn\n",
     "\tcomf\t32,f,c\n\tclrf\t33,c\n\tretlw\t255\n"},
    {"movwf with W 0FFh becomes setf", "\tmovlw\t0xFF\n\tmovwf\t0x20,c\n\treturn\n", "\tsetf\t32,c\n\tretlw\t255\n"},
    {"a result nothing reads is deleted", "\tcomf\t0x20,w,c\n\tmovlw\t7\n\taddlw\t1\n\tmovwf\t0x21,c\n\treturn\n",
     "\tmovlw\t7\n\taddlw\t1\n\tmovwf\t33,c\n\treturn\t\n"},
    {"movff of a register to itself", "\tmovff\t0x120,0x120\n\treturn\n", "\treturn\t\n"},
    {"two movff through WREG become one", "\tmovff\t0x120,0xFE8\n\tmovff\t0xFE8,0x130\n\tmovlw\t0\n\treturn\n",
     "\tmovff\t288,304\n\tretlw\t0\n"},
    {"a later identical movff", "\tmovff\t0x120,0x130\n\tnop\n\tmovff\t0x120,0x130\n\treturn\n",
     "\tmovff\t288,304\n\tnop\t\n\treturn\t\n"},
    {"movlb of the bank already selected", "\tmovlb\t2\n\tmovwf\t0x20,b\n\tmovlb\t2\n\tmovwf\t0x21,b\n\treturn\n",
     "\tmovlb\t2\n\tmovwf\t32,b\n\tmovwf\t33,b\n\treturn\t\n"},
    {"tblrd * then tblrd *+", "\ttblrd\t*\n\ttblrd\t*+\n\treturn\n", "\ttblrd\t\t*+\n\treturn\t\n"},
    {"iorlw repeated", "\tiorlw\t1\n\tiorlw\t1\n\treturn\n", "\tiorlw\t1\n\treturn\t\n"},
    {"a bit test of Z and a goto become bz (from the label clean-up on)",
     "\tbtfsc\t0xFD8,2,c\n\tgoto\tl\n\tnop\nl:\tretlw\t0\n", "\tbz\tl\n\tnop\t\nl:\n\tretlw\t0\n"},
    {"a skip over a goto to the next instruction", "\tbtfsc\t0x20,1,c\n\tgoto\tl\nl:\treturn\n", "\treturn\t\n"},
    {"a goto over a retlw that ends where it goes", "\tbtfsc\t0x20,1,c\n\tgoto\tl\n\tretlw\t1\nl:\tretlw\t2\n",
     "\tbtfss\t32,1,c\n\tretlw\t1\n\tretlw\t2\n"},
    {"one instruction between two returns", "\tbtfss\t0x20,1,c\n\treturn\n\tincf\t0x21,f,c\n\treturn\n",
     "\tbtfsc\t32,1,c\n\tincf\t33,f,c\n\treturn\t\n"},
    {"a value loaded on both paths",
     "\tbtfsc\t0x20,1,c\n\tgoto\tl1\n\tmovlw\t5\n\tgoto\tl2\nl1:\tmovlw\t7\nl2:\tmovwf\t0x21,c\n\treturn\n",
     "\tmovlw\t5\n\tbtfsc\t32,1,c\n\tmovlw\t7\n\tgoto\tl2\nl2:\n\tmovwf\t33,c\n\treturn\t\n"},
    {"a bit cleared on one path and set on the other",
     "\tbtfsc\t0x20,1,c\n\tgoto\tl1\n\tbcf\t0x21,0,c\n\tbra\tl2\nl1:\tbsf\t0x21,0,c\nl2:\treturn\n",
     "\tbcf\t33,0,c\n\tbtfsc\t32,1,c\n\tbsf\t33,0,c\n\tbra\tl2\nl2:\n\treturn\t\n"},
    // what must stay
    {"the carry is read: addlw keeps its literal 0 and the W it uses",
     "\tmovlw\t1\n\taddlw\t0\n\taddwfc\t0x20,f,c\n\treturn\n", "\tmovlw\t1\n\taddlw\t0\n\taddwfc\t32,f,c\n\treturn\t\n"},
    {"lines of the code generator", "\tmovlw\t5\t;#\n\treturn\t;#\n", "\tmovlw\t5\t;#\n\treturn\t\t;#\n"},
    {"a volatile movwf", "\tmovf\t0x20,w,c\n\tmovwf\t0x20,c\t;volatile\n\treturn\n",
     "\tmovf\t32,w,c\n\tmovwf\t32,c\t;volatile\n\treturn\t\n"},
    {"asmopt off", "\tasmopt\toff\n\tmovlw\t5\n\treturn\n\tasmopt\ton\n", "\tmovlw\t5\n\treturn\t\n"},
};

// The rules by instruction alone (the psect allows only them).
TEST_F(OptimTest, RulesBeforeAndAfter)
{
    // Several rules often meet in one row. Subtracting W 0 leaves 0x20 as it was and cannot
    // borrow, so subwf shrinks to setting the carry in status, and the addwfc that reads it must
    // stay. In the xorwf row comf replaces xorwf and the movlw goes, but W is known to be 255 at
    // the return, which gives retlw 255.
    for (const rule_row &r : RULES)
        EXPECT_EQ(optimised(r.before, "class=CODE,reloc=2,optim=peep"), r.after) << r.rule;
}

// A nop is two bytes: 150 of them put 300 bytes between a branch and its target, 1100 put 2200.
std::string nops(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "\tnop\n";
    return out;
}

// These rows run with the psect's default, so the instruction rules act too: the movlw 2 and
// return after l come out as retlw 2. Where code must survive behind a return or a goto, its label
// is global, because code that nothing can reach is removed. In the row with two conditions, btfss
// on bit 1 skips the second test when the bit is set and so lands on the goto; when it is clear,
// bit 2 decides.
const rule_row JUMP_RULES[] = {
    {"dead code after a return, up to the next label",
     "\treturn\n\tmovlw\t1\n\tmovwf\t0x21,c\n\tglobal\tl\nl:\tmovlw\t2\n\treturn\n",
     "\treturn\t\nl:\n\tcallstack 0\n\tretlw\t2\n"},
    {"a goto to a return becomes the return", "\tgoto\tl\n\tnop\nl:\treturn\n", "\treturn\t\n"},
    {"a goto to a goto", "\tgoto\tl1\n\tnop\nl1:\tgoto\tl2\n\tnop\nl2:\tclrf\t0x20,c\n\treturn\n",
     "\tgoto\tl2\nl2:\n\tclrf\t32,c\n\treturn\t\n"},
    {"a skip and a goto over one instruction", "\tbtfsc\t0x20,1,c\n\tgoto\tl\n\tmovlw\t5\nl:\tmovwf\t0x21,c\n\treturn\n",
     "\tbtfss\t32,1,c\n\tmovlw\t5\n\tmovwf\t33,c\n\treturn\t\n"},
    {"two conditions that jump to one label",
     "\tbtfsc\t0x20,1,c\n\tgoto\tl\n\tbtfsc\t0x20,2,c\n\tgoto\tl\n\tclrf\t0x21,c\n\tclrf\t0x22,c\nl:\tclrf\t0x23,c\n"
     "\treturn\n",
     "\tbtfss\t32,1,c\n\tbtfsc\t32,2,c\n\tgoto\tl\n\tclrf\t33,c\n\tclrf\t34,c\nl:\n\tclrf\t35,c\n\treturn\t\n"},
    {"a return after the goto moves before it",
     "\tbtfsc\t0x20,1,c\n\tgoto\tl\n\treturn\n\tglobal\tm\nm:\tclrf\t0x22,c\nl:\tclrf\t0x21,c\n\treturn\n",
     "\tbtfss\t32,1,c\n\treturn\t\n\tgoto\tl\nm:\n\tcallstack 0\n\tclrf\t34,c\nl:\n\tclrf\t33,c\n\treturn\t\n"},
    {"cross-jumping: a run that also stands before the same goto elsewhere",
     "\tbtfsc\t0x20,0,c\n\tgoto\tl1\n\tclrf\t0x24,c\n\tmovlw\t1\n\tmovwf\t0x21,c\n\tgoto\tdone\n"
     "l1:\tclrf\t0x22,c\n\tmovlw\t1\n\tmovwf\t0x21,c\n\tgoto\tdone\ndone:\tclrf\t0x23,c\n\treturn\n",
     "\tbtfsc\t32,0,c\n\tgoto\tl1\n\tclrf\t36,c\n\tgoto\tL1\nl1:\n\tclrf\t34,c\nL1:\n\tmovlw\t1\n\tmovwf\t33,c\n"
     "\tgoto\tdone\ndone:\n\tclrf\t35,c\n\treturn\t\n"},
    {"cross-jumping into the target: the instructions before the goto stand before its label",
     "\tbtfsc\t0x20,0,c\n\tgoto\tl1\n\tincf\t0x24,f,c\n\tdecf\t0x25,f,c\n\tgoto\ttgt\nl1:\tclrf\t0x22,c\n\treturn\n"
     "\tincf\t0x24,f,c\n\tdecf\t0x25,f,c\ntgt:\tclrf\t0x23,c\n\treturn\n",
     "\tbtfss\t32,0,c\n\tgoto\tL1\n\tclrf\t34,c\n\treturn\t\nL1:\n\tincf\t36,f,c\n\tdecf\t37,f,c\n\tclrf\t35,c\n"
     "\treturn\t\n"},
    {"block motion: an interrupt function's body takes the place of the goto",
     "\tclrf\t0x20,c\n\tgoto\tint_fun_x\n\tnop\n\treturn\nint_fun_x:\n\tincf\t0x21,f,c\n\tretfie\n"
     "save_x:\tclrf\t0x22,c\n\treturn\n",
     "\tclrf\t32,c\n\tincf\t33,f,c\n\tretfie\t\n"},
    {"an instruction both paths of a bc begin with runs before it",
     "\tbc\tl\n\trlncf\t0x20,f,c\n\tclrf\t0x21,c\n\tgoto\tdone\nl:\trlncf\t0x20,f,c\n\tsetf\t0x21,c\n"
     "done:\tclrf\t0x22,c\n\treturn\n",
     "\trlncf\t32,f,c\n\tbc\tl\n\tclrf\t33,c\n\tgoto\tdone\nl:\n\tsetf\t33,c\ndone:\n\tclrf\t34,c\n\treturn\t\n"},
    {"but not before a bz, which reads the Z that rlncf writes",
     "\tbz\tl\n\trlncf\t0x20,f,c\n\tclrf\t0x21,c\n\tgoto\tdone\nl:\trlncf\t0x20,f,c\n\tsetf\t0x21,c\n"
     "done:\tclrf\t0x22,c\n\treturn\n",
     "\tbz\tl\n\trlncf\t32,f,c\n\tclrf\t33,c\n\tgoto\tdone\nl:\n\trlncf\t32,f,c\n\tsetf\t33,c\ndone:\n"
     "\tclrf\t34,c\n\treturn\t\n"},
    {"a bra to a bra", "\tbra\tl1\n\tnop\nl1:\tbra\tl2\n\tnop\nl2:\tclrf\t0x20,c\n\treturn\n",
     "\tbra\tl2\n\tnop\t\n\tbra\tl2\n\tnop\t\nl2:\n\tclrf\t32,c\n\treturn\t\n"},
    {"cross-jumping of gotos to an address",
     "\tbtfsc\t0x20,0,c\n\tgoto\tl1\n\tclrf\t0x24,c\n\tmovlw\t1\n\tmovwf\t0x21,c\n\tgoto\t0x200\n"
     "l1:\tclrf\t0x22,c\n\tmovlw\t1\n\tmovwf\t0x21,c\n\tgoto\t0x200\n",
     "\tbtfsc\t32,0,c\n\tgoto\tl1\n\tclrf\t36,c\n\tgoto\tL1\nl1:\n\tclrf\t34,c\nL1:\n\tmovlw\t1\n\tmovwf\t33,c\n"
     "\tgoto\t512\n"},
    {"a branch to a goto near by", "\tbz\tl\n\tnop\nl:\tgoto\tm\n\tnop\nm:\tclrf\t0x20,c\n\treturn\n",
     "\tbz\tm\n\tnop\t\n\tgoto\tm\nm:\n\tclrf\t32,c\n\treturn\t\n"},
};

// The jump rules, with the rules by instruction (every rule allowed).
TEST_F(OptimTest, JumpRulesBeforeAndAfter)
{
    // Default flags, so the text shows what is left once jump and instruction rules have both had
    // their turn.
    for (const rule_row &r : JUMP_RULES)
        EXPECT_EQ(optimised(r.before), r.after) << r.rule;
    // a goto to a return stays under the errata workarounds
    EXPECT_EQ(optimised("\tgoto\tl\nl:\treturn\n", "class=CODE,reloc=2", true, "--errata=1"),
              "\tdw\t65535\t; assembler added errata NOP\n\tgoto\tl\nl:\n\tdw\t65535\t; assembler added errata NOP\n"
              "\treturn\t\n\tdw\t65535\t; assembler added errata NOP\n");
    // a branch whose new target would lie 300 bytes away keeps its target
    std::string far = optimised("\tbz\tl\n" + nops(150) + "l:\tgoto\tm\nm:\tclrf\t0x20,c\n\treturn\n");
    // The first six characters are the branch itself. Going straight to m would take it past the
    // nops and the goto, while l is still where the source put it.
    EXPECT_EQ(far.substr(0, 6), "\tbz\tl\n") << far;
    // nor a bz or bra whose chained target would lie out of reach
    far = optimised("\tbz\tl\n" + nops(150) + "l:\tbz\tm\nm:\tclrf\t0x20,c\n\treturn\n");
    // The second bz tests the same condition, so following the chain would be right in meaning;
    // distance alone forbids it.
    EXPECT_EQ(far.substr(0, 6), "\tbz\tl\n") << far;
    // A bra reaches further than a bz, so 150 nops would not be enough here. The first bra has a
    // near target, and the long gap lies between the second bra and m.
    far = optimised("\tbra\tl\n\tnop\nl:\tbra\tm\n" + nops(1100) + "m:\tclrf\t0x20,c\n\treturn\n");
    // The message is cut to 40 characters because the text holds more than a thousand nop lines.
    EXPECT_EQ(far.substr(0, 7), "\tbra\tl\n") << far.substr(0, 40);
}

// One body for all cases: folding movlw 5 and return into retlw 5 is an instruction rule. It must
// stay away under optim=jump and without -O, and appear under optim=peep.
TEST_F(OptimTest, PsectControlsAndOptionSelectRules)
{
    const std::string body = "\tmovlw\t5\n\treturn\n";
    // With jump rules alone both instructions stay, although W is known at the return.
    EXPECT_EQ(optimised(body, "class=CODE,reloc=2,optim=jump"), "\tmovlw\t5\n\treturn\t\n");
    EXPECT_EQ(optimised(body, "class=CODE,reloc=2,optim=peep"), "\tretlw\t5\n");
    EXPECT_EQ(optimised(body, "class=CODE,reloc=2", false), "\tmovlw\t5\n\treturn\t\n");
    // a statement of a branch not assembled is not looked at
    EXPECT_EQ(optimised("\tmovlw\t5\n\tif\t0\n\tmovlw\t6\n\tendif\n\treturn\n"),
              "\tif\t0\n\tendif\n\tretlw\t5\n");
}

// Programs that pass through most rules; each must leave the same globals
// optimised or not.
const char *const PROGRAMS[] = {
    R"(
	psect	text,class=CODE,reloc=2
	global	start, va, vb, vc0, vc1, vr, vs
start:
	movlw	7
	movwf	va, c
	movlw	0x3C
	movwf	vb, c
	movlw	1
	addwf	va, f, c
	movlw	0xFF
	xorwf	vb, f, c
	movlw	0
	subwf	vc0, f, c
	addwfc	vc1, f, c
	call	five
	movwf	vr, c
	iorwf	va, w, c
	movwf	va, c
	movlw	0xFF
	addwf	vs, f, c
	movff	va, WREG
	movff	WREG, vs
	sleep
five:	movlw	5
	return
	psect	vars,class=COMRAM,space=1
va:	ds	1
vb:	ds	1
vc0:	ds	1
vc1:	ds	1
vr:	ds	1
vs:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vn, vacc, vflags, vres
start:
	movlw	3
	movwf	vn, c
	clrf	vacc, c
	clrf	vflags, c
	clrf	vres, c
loop:
	btfsc	vn, 0, c
	goto	odd
	movlw	5
	goto	join
odd:	movlw	7
join:	addwf	vacc, f, c
	btfsc	vn, 1, c
	goto	setb
	bcf	vflags, 0, c
	bra	done
setb:	bsf	vflags, 0, c
done:
	decf	vn, f, c
	movf	vn, w, c
	btfss	STATUS, 2, c
	goto	loop
	call	check
	sleep
check:	btfss	vacc, 0, c
	return
	incf	vres, f, c
	return
	psect	vars,class=COMRAM,space=1
vn:	ds	1
vacc:	ds	1
vflags:	ds	1
vres:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vx, vy, vn2
start:
	clrf	vx, c
	clrf	vy, c
	movlw	4
	movwf	vn2, c
loop:
	btfsc	vn2, 0, c
	goto	skip1
	incf	vx, f, c
skip1:
	call	sub
	decfsz	vn2, f, c
	goto	loop2
	goto	out
loop2:	goto	loop
out:	sleep
sub:	btfsc	vn2, 1, c
	goto	inc2
	return
inc2:	incf	vy, f, c
	goto	ret
	nop
ret:	return
	psect	vars,class=COMRAM,space=1
vx:	ds	1
vy:	ds	1
vn2:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vp, vq, vt
	callstack 4
start:
	clrf	vp, c
	clrf	vq, c
	clrf	vt, c
	call	f1
	call	f2
	call	f1
	sleep
f1:	movlw	3
	addwf	vp, f, c
	incf	vq, f, c
	rlncf	vt, f, c
	incf	vt, f, c
	return
f2:	movlw	3
	addwf	vp, f, c
	incf	vq, f, c
	rlncf	vt, f, c
	incf	vt, f, c
	decf	vq, f, c
	return
	psect	vars,class=COMRAM,space=1
vp:	ds	1
vq:	ds	1
vt:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vi, vj
start:
	clrf	vi, c
	call	_add3
	movwf	vj, c
	call	_add3
	addwf	vj, f, c
	sleep
__end_of_start:
	psect	text1,class=CODE,reloc=2,inline
	global	_add3
_add3:	movlw	3
	movwf	vtmp, c
next:	incf	vi, f, c
	decfsz	vtmp, f, c
	bra	next
	retlw	7
__end_of_add3:
	psect	vars,class=COMRAM,space=1
vi:	ds	1
vj:	ds	1
vtmp:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vr1, vr2, vr3, vk
start:
	clrf	vr1, c
	clrf	vr2, c
	movlw	2
	movwf	vk, c
loop:
	btfsc	vk, 0, c
	goto	odd
	movlw	5
	addwf	vr1, f, c
	incf	vr2, f, c
	goto	next
odd:	clrf	vr3, c
	movlw	5
	addwf	vr1, f, c
	incf	vr2, f, c
	goto	next
next:	decfsz	vk, f, c
	bra	loop
	sleep
	psect	vars,class=COMRAM,space=1
vr1:	ds	1
vr2:	ds	1
vr3:	ds	1
vk:	ds	1
)",
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vh, vg, vm
start:
	movlw	0x41
	movwf	vh, c
	clrf	vg, c
	movlw	3
	movwf	vm, c
again:
	bcf	STATUS, 0, c
	btfsc	vm, 0, c
	bsf	STATUS, 0, c
	bc	odd
	rlncf	vh, f, c
	incf	vg, f, c
	goto	tail
odd:	rlncf	vh, f, c
	decf	vg, f, c
tail:	decfsz	vm, f, c
	bra	again
	sleep
	psect	vars,class=COMRAM,space=1
vh:	ds	1
vg:	ds	1
vm:	ds	1
)",
    // block motion: the interrupt function's body up to the exit before the
    // save label moves to the goto of disp; the goto inside the body stays
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vb1, vb2, vb3, vb4
start:
	clrf	vb1, c
	clrf	vb2, c
	clrf	vb4, c
	call	disp
	call	disp
	call	other
	call	save_x
	sleep
disp:	incf	vb1, f, c
	movlw	2
	movwf	vb3, c
	goto	int_fun_x
other:	movlw	9
	addwf	vb4, f, c
	return
int_fun_x:
	movf	vb1, w, c
	addwf	vb2, f, c
	incf	vb4, f, c
	dcfsnz	vb3, f, c
	goto	out
	goto	int_fun_x
out:	return
save_x:	movlw	1
	addwf	vb4, f, c
	return
	psect	vars,class=COMRAM,space=1
vb1:	ds	1
vb2:	ds	1
vb3:	ds	1
vb4:	ds	1
)",
    // block motion to the end of the psect, after a return
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vc1, vc2
start:
	clrf	vc1, c
	clrf	vc2, c
	call	fy
	call	gy
	call	fy
	sleep
fy:	movlw	5
	goto	int_fun_y
gy:	movlw	0x10
	addwf	vc2, f, c
	return
int_fun_y:
	addwf	vc1, f, c
	incf	vc2, f, c
	return
	psect	vars,class=COMRAM,space=1
vc1:	ds	1
vc2:	ds	1
)",
    // abstraction of a sequence with a skip and a goto to a label of its own
    R"(
	psect	text,class=CODE,reloc=2
	global	start, vp1, vp2, vp3
	callstack 4
start:
	movlw	5
	movwf	vp1, c
	clrf	vp2, c
	clrf	vp3, c
	call	g1
	call	g2
	call	g1
	sleep
g1:	incf	vp3, f, c
	movlw	0x10
	addwf	vp3, f, c
	swapf	vp3, f, c
	btfsc	vp1, 0, c
	goto	a1
	incf	vp2, f, c
	incf	vp2, f, c
a1:	rrncf	vp1, f, c
	return
g2:	incf	vp3, f, c
	movlw	0x10
	addwf	vp3, f, c
	swapf	vp3, f, c
	btfsc	vp1, 0, c
	goto	a2
	incf	vp2, f, c
	incf	vp2, f, c
a2:	rrncf	vp1, f, c
	decf	vp2, f, c
	return
	psect	vars,class=COMRAM,space=1
vp1:	ds	1
vp2:	ds	1
vp3:	ds	1
)",
};

// The program with f1 and f2 makes abstraction compare and rank equal runs and invent label names.
// An order taken from addresses or hashing could change between two processes, and the text would
// differ with it.
TEST_F(OptimTest, TwoRunsGiveTheSameText)
{
    std::string first;
    for (int run = 0; run < 2; ++run) {
        // Both runs use the same file name, since the second .opt file replaces the first and a
        // different name could show in the text.
        w.assemble("d", PROGRAMS[3], "18x400", {"-O", "--opt=space", "-A"});
        std::string text = read_file(w.dir.file("d.opt"));
        if (run == 0)
            first = text;
        else
            EXPECT_EQ(text, first);
    }
}

// The entries follow the order of PROGRAMS. Taking the second program: vn runs 3, 2, 1 and adds 7,
// 5, 7, so vacc is 19. vflags follows bit 1 of vn and ends at 0, and check counts vres to 1
// because 19 is odd. In the seventh, vh goes 0x41, 0x82, 0x05, 0x0A by rotation while vg goes
// 0xFF, 0, 0xFF.
TEST_F(OptimTest, ProgramsComputeTheSameWithAndWithoutOptimisation)
{
    // each global with its value, worked out by hand
    const std::vector<std::vector<std::pair<std::string, int>>> globals = {
        {{"va", 13}, {"vb", 0xC3}, {"vc0", 0}, {"vc1", 1}, {"vr", 5}, {"vs", 13}},
        {{"vn", 0}, {"vacc", 19}, {"vflags", 0}, {"vres", 1}},
        {{"vx", 2}, {"vy", 2}, {"vn2", 0}},
        {{"vp", 9}, {"vq", 2}, {"vt", 7}},
        {{"vi", 6}, {"vj", 14}},
        {{"vr1", 10}, {"vr2", 2}, {"vr3", 0}, {"vk", 0}},
        {{"vh", 0x0A}, {"vg", 0xFF}, {"vm", 0}},
        {{"vb1", 2}, {"vb2", 6}, {"vb3", 0}, {"vb4", 14}},
        {{"vc1", 10}, {"vc2", 18}},
        {{"vp1", 0xA0}, {"vp2", 1}, {"vp3", 51}}};
    // the rules these programs are for did apply
    const std::vector<std::pair<size_t, std::string>> applied = {
        {7, "\tmovwf\tvb3,c\nint_fun_x:\n"}, {8, "fy:\n\tmovlw\t5\n\taddwf\tvc1,f,c\n"}, {9, "\trrncf\tvp1,f,c\n\treturn\t\n__end_ofPL1:"}};
    // Equal globals would also come out if no rule had acted. So the text must show the moved body
    // directly behind movwf vb3 in program 7 and behind movlw 5 in program 8, and in program 9 a
    // procedure that ends with the common rrncf and return.
    for (const auto &[i, made] : applied) {
        w.assemble("p", PROGRAMS[i], "18x400", {"-O", "--opt=space", "-A"});
        std::string text, all = read_file(w.dir.file("p.opt"));
        for (size_t from = 0; from < all.size();) {
            // When the last line has no newline, find gives npos; the minimum brings it back to
            // the last character, so the line ends at the end of the text. The loop is not entered
            // for an empty text, so size() - 1 cannot wrap.
            size_t to = std::min(all.find('\n', from), all.size() - 1) + 1;
            std::string line = all.substr(from, to - from);
            from = to;
            // callstack lines are dropped here as well: they stand between a label and its first
            // instruction, where the expected pieces run straight on.
            if (line.rfind("\tline\t", 0) != 0 && line.rfind("\tcallstack", 0) != 0)
                text += line;
        }
        EXPECT_NE(text.find(made), std::string::npos) << text;
    }
    // The index picks the program and its row of globals together, so a new program needs its row
    // at the same place.
    for (size_t i = 0; i < std::size(PROGRAMS); ++i) {
        SCOPED_TRACE(i);
        std::string plain, optimised_out;
        // The plain build goes first, and its values are checked against the hand-worked ones too,
        // so an error in a program or in its table shows before the optimiser is involved. Both
        // builds write p.obj, so each must be run before the next is assembled.
        for (bool optimise : {false, true}) {
            std::vector<std::string> extra;
            if (optimise)
                extra = {"-O", "--opt=space"};
            w.assemble("p", PROGRAMS[i], "18x400", extra);
            std::vector<std::string> args{"-mcpu=18x400", "p.obj"};
            // Each global is asked for by name with -g, in table order, and the same list serves
            // both builds, so their outputs can be compared as text.
            for (const auto &g : globals[i]) {
                args.push_back("-g");
                args.push_back(g.first);
            }
            auto r = w.run(args);
            // After a failed run there is no output to search, so the test stops here.
            ASSERT_EQ(r.status, 0) << r.err;
            for (const auto &g : globals[i]) {
                // The quotes on both sides keep vp from matching vp1; the brace makes it the key
                // of an entry.
                size_t at = r.out.find("\"" + g.first + "\": {");
                ASSERT_NE(at, std::string::npos) << r.out;
                // The search starts at the entry found above, so it meets this global's value and
                // not that of an earlier one.
                size_t v = r.out.find("\"value\": ", at);
                // 9 is the length of the key with its quotes, colon and blank. atoi stops at the
                // first character after the number, and the printed values are decimal, so 0xC3 in
                // the table is read as 195.
                EXPECT_EQ(std::atoi(r.out.c_str() + v + 9), g.second) << g.first << (optimise ? " with -O" : "");
            }
            // the cycle count differs; the globals must not
            std::string values = r.out.substr(r.out.find("\"globals\""));
            (optimise ? optimised_out : plain) = values;
        }
        // Everything from the globals key to the end of the output must agree, which covers more
        // than the values compared one by one above.
        EXPECT_EQ(optimised_out, plain);
    }
}

}  // namespace
