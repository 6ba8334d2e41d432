/*
 * Finds the rules that can serve a goal for a tree operator. Goals from GOAL_EXACT on are checked
 * directly against one rule; the others go through an open-addressed hash table. rule_lookup runs
 * this search over whichever tables cg_rules points to at the time of the call.
 */
#include "codegen/select/rules.h"

int32_t rule_lookupIn(const rule_slot *trans, const code_rule *rules, uint32_t nrules,
                      uint32_t goal, int32_t op)
{
    if (goal >= GOAL_EXACT) {
        uint32_t r = goal - GOAL_EXACT;
        if (r == 0 || r >= nrules || rules[r].op == 0)
            return 0;
        // A chain rule is accepted for any operator, since its op field holds a goal instead. Goal
        // 387 selects rule 5 and returns -5.
        return rules[r].op == uint32_t(op) || rules[r].op >= RULE_CHAIN ? -int32_t(r) : 0;
    }
    // Whatever fills the table must use this same hash and step: goal 370 with operator 90 gives
    // 33300 and starts at slot 6826.
    uint32_t slot = (goal * uint32_t(op)) % RULE_SLOTS;
    // The probe limit ends the search even when no slot is empty.
    for (uint32_t probes = 0; probes < RULE_SLOTS; probes++) {
        const rule_slot &s = trans[slot];
        if (s.result == 0)
            return 0;
        if (uint32_t(uint16_t(s.goal)) == goal && s.op == op)
            return s.result;
        if (++slot == RULE_SLOTS)
            slot = 0;
    }
    return 0;
}

namespace {
const rule_tables generated_tables = {rule_table, &rule_count, rule_trans, rule_cands};
}
const rule_tables *cg_rules = &generated_tables;

int32_t rule_lookup(uint32_t goal, int32_t op)
{
    return rule_lookupIn(cg_rules->trans, cg_rules->rules, *cg_rules->count, goal, op);
}

// Position is the operator number, so null places must stay.
const char *const treeop_stem[TREEOP_COUNT] = {
    nullptr, nullptr, "n",     nullptr, nullptr, nullptr, nullptr, nullptr, "mod",   "and",    // 0-9
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "mul",    // 10-19
    nullptr, "add",   "incf",  nullptr, nullptr, nullptr, "decf",  nullptr, nullptr, nullptr,  // 20-29
    nullptr, "div",   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "n",      // 30-39
    "l",     nullptr, nullptr, "mod",   "and",   "mul",   "add",   nullptr, "div",   "l",      // 40-49
    "",      "r",     "xor",   "ior",   nullptr, "",      "r",     nullptr, nullptr, nullptr,  // 50-59
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 60-69
    nullptr, nullptr, nullptr, "xor",   nullptr, "ior",   nullptr, nullptr, "com",   nullptr,  // 70-79
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 80-89
    nullptr, nullptr, "l",     "r",     nullptr, nullptr,                                      // 90-95
};
