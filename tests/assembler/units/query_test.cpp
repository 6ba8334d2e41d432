// Statement queries and constructors: where jumps and skips go, which
// statements can be entered other than by falling through, operand
// equality, and the jumps and labels the passes make.
#include "tests/assembler/units/fixture.h"

#include <string>

#include "assembler/expr.h"
#include "assembler/query.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Tests here parse a small source and then query the resulting statement chain. A label is a
// statement of its own, and the instruction it marks is the next one, which is why there are
// separate helpers for the two.
class QueryTest : public ParsedAsmTest {
protected:
    void SetUp() override
    {
        ParsedAsmTest::SetUp();
        // Clears the query module's state after the base fixture is ready; Constructors counts on
        // this when it expects the first generated label to be PL1.
        query_reset();
    }
    // The statement after the label of that name.
    static asm_stmt *after(const char *label) { return sym_find(label)->def_stmt->op_next; }
    static asm_stmt *label(const char *name) { return sym_find(name)->def_stmt; }
};

// Value-initialising the operand leaves every field not set here at zero, so two results differ
// only in address and access.
asm_operand file_op(int64_t address, uint32_t access)
{
    asm_operand o{};
    o.mode = AM_FILE;
    o.access = access;
    o.value = value_const(address);
    return o;
}

TEST_F(QueryTest, JumpTargetsAndBranchDestinations)
{
    parse_source("\tpsect\ttext,class=CODE,reloc=2\n"
                 "\tglobal\tg\n"
                 "g:\tbtfsc\t0x20,3,c\n"
                 "l1:\tincf\t0x20,f,c\n"
                 "dest:\tmovlw\t1\n"
                 "\tgoto\tl1\n"
                 "\tgoto\tl1+2\n"
                 "last:\tdecfsz\t0x20,f,c\n"
                 "\tnop\n");
    // Stops at any parse message, since the walks below rely on every source line having become a
    // statement.
    ASSERT_EQ(take_messages(), std::vector<std::string>{});
    asm_sym *text = sym_lookup("text", SYM_PSECT);
    build_label_refs(text);

    asm_stmt *skip = after("g");
    // a skip lands on the first instruction after the one it may skip
    EXPECT_EQ(jump_target(skip), after("dest"));
    // The statement after "dest" is the movlw, so go is the "goto l1" behind it and go->op_next is
    // the "goto l1+2".
    asm_stmt *go = after("dest")->op_next;
    // A goto yields the label statement itself, whereas the skip above yields the instruction
    // behind the label.
    EXPECT_EQ(jump_target(go), label("l1"));
    EXPECT_EQ(jump_target(go->op_next), nullptr);   // not a plain symbol
    EXPECT_EQ(jump_target(after("last")), nullptr); // nothing to land on
    EXPECT_EQ(jump_target(after("l1")), nullptr);   // not a jump

    EXPECT_TRUE(is_branch_destination(after("dest")));   // after a skipped instruction
    // The goto arrives at the label statement, so "l1" counts as a destination while the incf
    // behind it is entered only by falling through.
    EXPECT_FALSE(is_branch_destination(after("l1")));
    EXPECT_TRUE(is_branch_destination(label("l1")));     // a local label
    EXPECT_FALSE(is_branch_destination(label("g")));     // a global entry
    EXPECT_EQ(first_non_label(label("l1")), after("l1"));
    EXPECT_TRUE(is_skip(skip));
    EXPECT_TRUE(is_goto(go));
}

TEST_F(QueryTest, SameOperand)
{
    parse_source("twenty\tequ\t0x20\n");
    asm_operand sym{};
    sym.mode = AM_FILE;
    sym.access = 279;
    sym.value = value_symbol(sym_find("twenty"));
    // Builds an and-expression whose result is already known. Folding stores 0x20 & 255 = 0x20,
    // then the type and child pointers are set by hand so that the value still looks like an and.
    // The children are locals and must live until the loop has finished.
    asm_operand masked = file_op(0x20, 279);
    asm_value inner = value_const(0x20);
    masked.value = inner;
    asm_value mask = value_const(255);
    fold_expr(EOP_AND, &masked.value, &mask);
    masked.value.v_rtype = VK_AND;
    masked.value.v_left = &inner;
    masked.value.v_right = &mask;
    asm_operand none{};
    // Same address as the other operands but a different mode, so the mode alone must make them
    // unequal.
    asm_operand literal = file_op(0x20, 0);
    literal.mode = AM_LITERAL;

    // check is handed to same_operand and decides whether the access fields count; same is the
    // expected answer. An omitted access, 279, matches an explicit one even when checked.
    struct row {
        const char *what;
        asm_operand a, b;
        bool check, same;
    } rows[] = {
        {"banked against access", file_op(0x20, 276), file_op(0x20, 277), true, false},
        {"access not checked", file_op(0x20, 276), file_op(0x20, 277), false, true},
        {"one access omitted", file_op(0x20, 279), file_op(0x20, 277), true, true},
        {"other register", file_op(0x20, 277), file_op(0x21, 277), true, false},
        {"an equate of the same address", sym, file_op(0x20, 279), true, true},
        {"narrowed by and 255", masked, file_op(0x20, 279), true, true},
        {"other mode", literal, file_op(0x20, 279), true, false},
        {"no operand on both", none, none, true, true},
    };
    for (const row &r : rows)
        EXPECT_EQ(same_operand(&r.a, &r.b, r.check), r.same) << r.what;
}

// STATUS and POSTINC0 are equated after their use, so the operands depend on forward references
// being resolved by the parse.
TEST_F(QueryTest, EffectsOnAnOperand)
{
    parse_source("\tpsect\ttext,class=CODE,reloc=2\n"
                 "c0:\tbcf\tSTATUS,0,c\n"
                 "a1:\taddlw\t1\n"
                 "b1:\tbsf\t0x20,1,c\n"
                 "m1:\tmovwf\t0x21,c\n"
                 "m2:\tmovwf\t0x20,c\n"
                 "i1:\tmovwf\tPOSTINC0,c\n"
                 "g1:\tgoto\tc0\n"
                 "STATUS\tequ\t0xFD8\n"
                 "POSTINC0\tequ\t0xFEE\n");
    ASSERT_EQ(take_messages(), std::vector<std::string>{});
    asm_stmt *carry = after("c0"), *addlw = after("a1"), *bit = after("b1");
    asm_stmt *other = after("m1"), *same = after("m2"), *indirect = after("i1"), *go = after("g1");
    EXPECT_FALSE(leaves_operand(carry, addlw));   // a literal operation writes the carry
    EXPECT_TRUE(leaves_operand(bit, other));
    // Both statements name 0x20, so the movwf overwrites the bit that the bsf set.
    EXPECT_FALSE(leaves_operand(bit, same));
    // Control leaves at a goto, so the operand cannot be taken as untouched.
    EXPECT_FALSE(leaves_operand(bit, go));
    EXPECT_TRUE(touches_operand(bit, &bit->op_arg1, same));
    EXPECT_FALSE(touches_operand(bit, &bit->op_arg1, other));
    // POSTINC0 writes through a pointer whose target is not known here. It may be 0x20, so the
    // answer has to be yes although the addresses differ.
    EXPECT_TRUE(touches_operand(bit, &bit->op_arg1, indirect));
    EXPECT_TRUE(either_operand_indirect(indirect));
    EXPECT_TRUE(operand_is_status(&carry->op_arg1));
    EXPECT_TRUE(in_access_bank(bit, &bit->op_arg1));
    EXPECT_TRUE(hoist_barrier(go));
    EXPECT_TRUE(same_instruction(other, other));
    // Both are movwf, but with operands 0x21 and 0x20.
    EXPECT_FALSE(same_instruction(other, same));
}

TEST_F(QueryTest, Constructors)
{
    parse_source("\tpsect\ttext,class=CODE,reloc=2\n"
                 "target:\tnop\n");
    asm_stmt *t = label("target");
    // Read before make_goto, which counts itself as one more reference to the label.
    int16_t refs = t->op_label->refcount;
    asm_stmt *g = make_goto(t);
    EXPECT_EQ(g->op_type, 325u);
    EXPECT_EQ(g->op_code, 0xEF00);
    EXPECT_TRUE(g->op_flags & SF_VISITED);
    EXPECT_EQ(jump_target(g), t);
    EXPECT_EQ(t->op_label->refcount, refs + 1);
    // The label's reference list must hold the new goto as well; it is the first entry because
    // nothing else in the source jumps to "target".
    EXPECT_EQ(vec_indexOf(t->op_refs, g), 0u);
    EXPECT_EQ(make_call(t)->op_code, 0xEC00);
    EXPECT_EQ(make_return()->op_code, 0x0012);

    asm_stmt *pl = make_proc_label();
    EXPECT_STREQ(pl->op_label->name, "PL1");
    EXPECT_TRUE(pl->op_label->flags & SYM_GLOBAL);
    // 32767 is the largest value an int16_t can hold.
    EXPECT_EQ(pl->op_label->refcount, 32767);
    EXPECT_EQ(pl->op_label->def_stmt, pl);
    // names never come round again after 65536 labels
    for (int i = 0; i < 65535; ++i)
        next_generated_label_number();
    // PL1 took number 1 and the loop takes 2 to 65536, so this label gets 65537. A 16-bit counter
    // would have returned to 1 and repeated the name PL1.
    asm_stmt *late = make_proc_label();
    EXPECT_STREQ(late->op_label->name, "PL65537");
    EXPECT_NE(late->op_label, pl->op_label);
}

// The btfsc leads either to "goto far" or, when it skips, to "goto start". Neither falls through,
// so "dead" stays unmarked, while "fn" is reached by the call and also by running on from "far".
TEST_F(QueryTest, ReachabilityFollowsJumpsCallsAndSkips)
{
    parse_source("\tpsect\ttext,class=CODE,reloc=2\n"
                 "start:\tcall\tfn\n"
                 "\tbtfsc\t0x20,1,c\n"
                 "\tgoto\tfar\n"
                 "\tgoto\tstart\n"
                 "dead:\tnop\n"
                 "far:\tnop\n"
                 "fn:\treturn\n");
    mark_reachable(label("start"));
    EXPECT_TRUE(after("start")->op_flags & SF_VISITED);
    EXPECT_TRUE(after("far")->op_flags & SF_VISITED);
    EXPECT_TRUE(after("fn")->op_flags & SF_VISITED);
    EXPECT_FALSE(after("dead")->op_flags & SF_VISITED);
}

}  // namespace
