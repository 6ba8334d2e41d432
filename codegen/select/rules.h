// The rule and template tables of the baseline/mid-range code generator and
// their lookup. The tables are generated at build time from the rule files in
// codegen/rules; this header is their layout.
#ifndef WEX_CODEGEN_SELECT_RULES_H
#define WEX_CODEGEN_SELECT_RULES_H

#include <cstdint>

#include "codegen/front/tree.h"

typedef const char *template_text;

// Goal numbers: below 97 tree operators; 97..381 value classes; above 381 the
// one rule number goal - 382.
enum : uint32_t {
    GOAL_FIRST = 97,
    GOAL_STMT = 97,
    GOAL_REWRITE = 370,
    GOAL_LAST = 381,
    GOAL_EXACT = 382,
    RULE_CHAIN = 97,         // an operator field from here on is a chain rule's goal
    RULE_SLOTS = 13237,      // slots of the transition table
};

// The flags word of a rule.
enum : uint64_t {
    RF_KIND = 0x7,           // where the value is found after the rule's code:
    RK_LOC = 0,              //   the location text
    RK_LEFT = 1,             //   where the left operand's (previous level's) value is
    RK_RIGHT = 2,            //   where the right operand's value is
    RK_RESULT = 3,           //   the allocated result register
    RK_LOC4 = 4,             //   the location text
    RK_REG = 5,              //   the register of a REG leaf or register variable
    RK_NONE = 6,             //   nowhere
    RK_SCRATCH = 7,          //   the scratch register
    RF_SHARE = 0x8,          // the operands share one wanted set
    RF_PTRREGS = 0x10,       // pointer targets' registers must be available
    RF_OVERLAP_LEFT = 0x20,  // the result may coincide with the left operand's registers
    RF_OVERLAP_RIGHT = 0x40, // ... with the right operand's
    RF_SCRATCH_ACCESS = 0x80,// the scratch register is needed to access the value
    RF_LOC_REGS = 0x100,     // the location text's registers hold the value
    RF_IN_LEFT = 0x200,      // the value lies in the left operand's registers
    RF_IN_RIGHT = 0x400,     // ... in the right operand's
    RF_LEFT_RESULT = 0x800,  // the left operand's result register holds the value
    RF_RIGHT_RESULT = 0x1000,// the right operand's result register holds the value
    RF_IN_RESULT = 0x2000,   // the allocated result register holds the value
    RF_IN_REG = 0x4000,      // the REG leaf's or register variable's register holds it
    RF_RANGE = 0x10000,      // a CONST whose value lies in [low, high] instead of predicates
    RF_WARN1395 = 0x20000,   // emitting the rule issues message 1395
    RF_TEMP_LEFT = 0x40000,  // a temporary result may be the one the left operand's
                             // (previous level's) value lies in
    RF_TEMP_RIGHT = 0x80000, // ... the right operand's
};

struct code_rule {
    uint32_t mode;           // mode-word bits that must all be set
    uint32_t pred[4];        // predicate words, the first 0 ends the list
    uint32_t lreg;           // register or class for the left operand's value
    uint32_t rreg;
    int64_t low, high;       // constant range (RF_RANGE)
    uint32_t result;         // result register, class or temporary class
    uint32_t scratch;        // scratch register or class
    uint64_t clobber;        // mask of the registers the code overwrites
    uint32_t op;             // tree operator, or from RULE_CHAIN on a chain rule's goal
    uint32_t lgoal, rgoal;   // operand goals, 0 for none
    template_text tmpl;      // null for rules without code
    template_text post;
    uint32_t nloc;           // location texts: 0, 1, or one per part of the value
    const template_text *loc;
    uint64_t flags;
};

// A transition slot: goal, operator, and the result (0 empty; positive an
// index into rule_cands; negative minus the only candidate rule).
struct rule_slot {
    int16_t goal;
    int16_t op;
    int16_t result;
};

extern const code_rule rule_table[];
extern const uint32_t rule_count;
extern const rule_slot rule_trans[RULE_SLOTS];
// Candidate lists; each runs to its last element, which is stored negated.
extern const int16_t rule_cands[];
extern const uint32_t rule_candCount;

// The tables that instruction selection works with: the generated ones, or
// tables that a test generated from rule files of its own.
struct rule_tables {
    const code_rule *rules;
    const uint32_t *count;
    const rule_slot *trans;
    const int16_t *cands;
};
extern const rule_tables *cg_rules;

// 0 when no rule serves the goal for the operator, a positive index into
// the candidate lists, or minus the only candidate rule (in cg_rules).
int32_t rule_lookup(uint32_t goal, int32_t op);
// The same over given tables.
int32_t rule_lookupIn(const rule_slot *trans, const code_rule *rules, uint32_t nrules,
                      uint32_t goal, int32_t op);

// Mnemonic stems that template letter O prints, by operator; null for none.
extern const char *const treeop_stem[TREEOP_COUNT];

#endif
