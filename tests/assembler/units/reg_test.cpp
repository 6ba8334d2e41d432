// Next-use analysis: whether the value W, a flag or BSR holds can still be
// read, within the scan's budget, across skips, branches, calls and returns.
#include "tests/assembler/units/fixture.h"

#include <string>

#include "assembler/reg.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"

namespace {

// Each question is put as a short source text, parsed and scanned from its first statement. True
// means that the resource may still be read, which is also the answer when the scan cannot tell.
class NextUseTest : public ParsedAsmTest {
protected:
    // Parses "start:" followed by the body; the answer for the resource
    // scanning from the first statement after "start".
    bool used(reg_resource r, const std::string &body)
    {
        // The equate comes first so that bodies can name STATUS, and "start:" has a line to itself
        // so that the body begins at the next statement.
        parse_source("\tpsect\ttext,class=CODE,reloc=2\nSTATUS\tequ\t0xFD8\nstart:\n" + body);
        // ASSERT macros need a function returning void, so a parse message is recorded here
        // without ending the call.
        EXPECT_EQ(take_messages(), std::vector<std::string>{}) << body;
        asm_stmt *first = sym_find("start")->def_stmt->op_next;
        return nxtuse(r, first, nullptr);
    }
};

// One reading path is enough for true. With "C on the taken side of a branch", falling through
// meets addlw, which overwrites C, but the taken path goes straight to rlcf, which reads it.
TEST_F(NextUseTest, Table)
{
    std::string forty_nops;
    // Puts 41 nops ahead of the movlw, so the budget runs out before the overwrite is seen and W
    // counts as used. The row with two nops does reach it.
    for (int i = 0; i < 41; ++i)
        forty_nops += "\tnop\n";
    struct row {
        const char *what;
        reg_resource r;
        std::string body;
        bool used;
    } rows[] = {
        {"W overwritten by movlw", RES_W, "\tmovlw\t6\n\treturn\n", false},
        {"W read by a return", RES_W, "\treturn\n", true},
        {"W read by movwf", RES_W, "\tmovwf\t0x20,c\n\tmovlw\t1\n", true},
        {"Z tested first", RES_Z, "\tbtfss\tSTATUS,2,c\n\tnop\n", true},
        {"C cleared on a path that may be skipped", RES_C, "\tbtfsc\t0x20,1,c\n\tbcf\tSTATUS,0,c\n\treturn\n", true},
        {"C cleared for certain", RES_C, "\tnop\n\tbcf\tSTATUS,0,c\n\treturn\n", false},
        {"C read by a rotate through it", RES_C, "\trlcf\t0x20,f,c\n\taddlw\t1\n", true},
        {"Z not written by setf", RES_Z, "\tsetf\t0x20,c\n\treturn\n", true},
        {"Z written by clrf", RES_Z, "\tclrf\t0x20,c\n\treturn\n", false},
        {"past the budget", RES_W, forty_nops + "\tmovlw\t1\n", true},
        {"within the budget", RES_W, "\tnop\n\tnop\n\tmovlw\t1\n", false},
        {"Z across a function return", RES_Z, "\treturn\t;funcret\n", false},
        {"Z across another return", RES_Z, "\treturn\n", true},
        {"N across a return", RES_N, "\treturn\n", false},
        {"BSR before a call", RES_BSR, "\tcall\tfn\n\tmovlb\t1\nfn:\treturn\n", true},
        {"W through a call that overwrites it", RES_W, "\tcall\tfn\n\treturn\nfn:\tmovlw\t2\n\treturn\n", false},
        {"C on the taken side of a branch", RES_C, "\tbz\tl\n\taddlw\t1\nl:\trlcf\t0x20,f,c\n", true},
        {"C on neither side of a branch", RES_C, "\tbz\tl\n\taddlw\t1\nl:\taddlw\t2\n", false},
        {"a computed jump", RES_C, "\tgoto\t$+4\n\taddlw\t1\n", true},
        {"BSR written by movlb", RES_BSR, "\tmovlb\t2\n\treturn\n", false},
        {"BSR read by a banked operand", RES_BSR, "\tmovwf\t0x120,b\n\tmovlb\t2\n", true},
    };
    for (const row &r : rows) {
        // Every body defines "start" and STATUS again, so each row needs a fresh symbol table.
        SetUp();
        EXPECT_EQ(used(r.r, r.body), r.used) << r.what;
        TearDown();
    }
}

}  // namespace
