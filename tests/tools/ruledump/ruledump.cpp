// Prints every rule of the generated tables on one line: number, label,
// the goals whose candidate lists hold it, the operator or chain goal, the
// operand goals and the other fields, in the notation of the rule files.
// With --slots it prints the transition slots instead.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codegen/front/config.h"
#include "codegen/front/tree.h"
#include "codegen/select/prednames.h"
#include "codegen/select/regtable.h"
#include "codegen/select/rules.h"

// Decodes the transition table rule_trans, where a slot's result is zero for empty, negative for
// one rule, or a positive index into rule_cands. With "--slots" main prints each filled slot and
// returns. Otherwise it first inverts the slots into a map from rule to goals, then builds one
// text line per rule of rule_table. The helpers goal, reg and quoted turn the numbers and template
// strings of both listings into readable words.
extern const char *const rule_goalNames[GOAL_LAST - GOAL_FIRST + 1];
extern const char *const rule_labels[];

namespace {

// Reads the text as unsigned bytes, so that byte 0xE9 prints as \xE9; as a negative char it would
// miss the range test's upper end and be widened to eight hex digits. The text must not be null.
std::string quoted(const char *text)
{
    std::string out = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        char esc[8];
        switch (*p) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (*p < 32 || *p > 126) {
                std::snprintf(esc, sizeof esc, "\\x%02X", *p);
                out += esc;
            } else {
                out += char(*p);
            }
        }
    }
    return out + "\"";
}

// Tests the exact-rule range first: GOAL_EXACT + 7 names rule 7 and gives "@" with its label, or
// "@7" when it has none. A number with no name prints in decimal.
std::string goal(uint32_t g)
{
    if (g >= GOAL_EXACT) {
        uint32_t r = g - GOAL_EXACT;
        const char *l = r < rule_count ? rule_labels[r] : nullptr;
        return l ? std::string("@") + l : "@" + std::to_string(r);
    }
    if (g >= GOAL_FIRST && g <= GOAL_LAST && rule_goalNames[g - GOAL_FIRST])
        return rule_goalNames[g - GOAL_FIRST];
    return std::to_string(g);
}

std::string reg(uint32_t r)
{
    char buf[64];
    reg_ruleName(r, buf, sizeof buf);
    return buf;
}

// Indexed directly by flags & RF_KIND, so the order must follow the values of that field. The
// first entry is not printed, because main skips a kind of zero.
const char *const kinds[8] = {"loc", "left", "right", "result", "loc4", "reg", "none", "scratch"};
// Flags print in this order. RF_RANGE and the RF_KIND field are left out because main writes them
// as "range" and "kind".
const struct {
    const char *name;
    uint64_t bit;
} flag_names[] = {
    {"share", RF_SHARE}, {"ptrregs", RF_PTRREGS}, {"overlap_left", RF_OVERLAP_LEFT},
    {"overlap_right", RF_OVERLAP_RIGHT}, {"scratch_access", RF_SCRATCH_ACCESS}, {"loc_regs", RF_LOC_REGS},
    {"in_left", RF_IN_LEFT}, {"in_right", RF_IN_RIGHT}, {"left_result", RF_LEFT_RESULT},
    {"right_result", RF_RIGHT_RESULT}, {"in_result", RF_IN_RESULT}, {"in_reg", RF_IN_REG},
    {"warn1395", RF_WARN1395},
    {"temp_left", RF_TEMP_LEFT},
    {"temp_right", RF_TEMP_RIGHT},
};

}    // namespace

int main(int argc, char **argv)
{
    bool slots = argc > 1 && std::strcmp(argv[1], "--slots") == 0;
    if (slots) {
        for (uint32_t s = 0; s < RULE_SLOTS; s++) {
            const rule_slot &t = rule_trans[s];
            if (!t.result)
                continue;
            std::printf("%u: %s %s ->", s, goal(uint32_t(t.goal)).c_str(), quoted(treeop_text[t.op]).c_str());
            if (t.result < 0) {
                std::printf(" %d\n", -t.result);
                continue;
            }
            // The last candidate of a run is stored negated and is itself a candidate: 5, 9, -14
            // prints "5 9 14". Nothing else ends the loop, so each run needs that negative entry.
            for (int32_t v = t.result;; v++) {
                int16_t c = rule_cands[v];
                std::printf(" %d", c < 0 ? -c : c);
                if (c < 0)
                    break;
            }
            std::printf("\n");
        }
        return 0;
    }
    // the goals each rule serves, from the candidate lists
    std::map<uint32_t, std::set<uint32_t>> serves;
    // Same decoding as above, turned round. The set drops a goal that reaches a rule through
    // several slots, and keeps the goals in numeric order.
    for (uint32_t s = 0; s < RULE_SLOTS; s++) {
        const rule_slot &t = rule_trans[s];
        if (t.result < 0)
            serves[uint32_t(-t.result)].insert(uint32_t(t.goal));
        else if (t.result > 0)
            for (int32_t v = t.result;; v++) {
                int16_t c = rule_cands[v];
                serves[uint32_t(c < 0 ? -c : c)].insert(uint32_t(t.goal));
                if (c < 0)
                    break;
            }
    }
    // Rule 0 is skipped: a slot could not name it, since a result of zero means empty.
    for (uint32_t n = 1; n < rule_count; n++) {
        const code_rule &r = rule_table[n];
        if (r.op == 0)
            continue;
        std::string line = std::to_string(n);
        if (rule_labels[n])
            line += std::string(" ") + rule_labels[n];
        line += ":";
        const char *sep = " ";
        // A rule that no slot leads to gets an empty set here and still prints, with nothing
        // between ":" and "<-".
        for (uint32_t g : serves[n]) {
            line += sep + goal(g);
            sep = ", ";
        }
        line += " <- ";
        // One field holds two things: from RULE_CHAIN up it is the goal of a chain rule, below
        // that an index into treeop_text.
        if (r.op >= RULE_CHAIN) {
            line += goal(r.op);
        } else {
            line += quoted(treeop_text[r.op]);
            if (r.lgoal)
                line += "(" + goal(r.lgoal) + (r.rgoal ? ", " + goal(r.rgoal) : "") + ")";
        }
        if (r.mode) {
            line += " mode";
            // An unnamed mode bit prints as its number. The temporary string behind c_str() lives
            // until the end of the full expression, long enough to be copied.
            for (int b = 0; b <= CG_MODE_MAXBIT; b++)
                if ((r.mode >> b) & 1)
                    line += std::string(" ") + (mode_names[b] ? mode_names[b] : std::to_string(b).c_str());
        }
        if (r.pred[0]) {
            line += " pred";
            // The list ends at the first zero or at the end of the array, whichever comes first.
            for (uint32_t p : r.pred) {
                if (!p)
                    break;
                uint32_t num = p & PRED_NUMBER;
                line += std::string(" ") + ((p & ~PRED_NUMBER) ? "!" : "") + (p & PRED_LEFT ? "left." : "") +
                        (p & PRED_RIGHT ? "right." : "") + (num < PRED_COUNT ? pred_names[num] : "?");
            }
        }
        // Printed on its flag, not on its bounds, so a range of 0..0 still shows.
        if (r.flags & RF_RANGE)
            line += " range " + std::to_string(r.low) + ".." + std::to_string(r.high);
        if (r.lreg)
            line += " lreg " + reg(r.lreg);
        if (r.rreg)
            line += " rreg " + reg(r.rreg);
        if (r.result)
            line += " result " + reg(r.result);
        if (r.scratch)
            line += " scratch " + reg(r.scratch);
        if (r.clobber) {
            line += " clobber";
            // Turns the mask back into names through the register table. An entry with a nonzero
            // ncomp is left out even if its mask overlaps.
            for (uint32_t x = 1; x < REG_LAST; x++)
                if (reg_table[x].ncomp == 0 && (r.clobber & reg_table[x].mask))
                    line += " " + reg(x);
        }
        if (r.flags & RF_KIND)
            line += std::string(" kind ") + kinds[r.flags & RF_KIND];
        // Collected apart so that the word "flags" appears only when at least one name follows it.
        std::string flags;
        for (const auto &f : flag_names)
            if (r.flags & f.bit)
                flags += std::string(" ") + f.name;
        if (!flags.empty())
            line += " flags" + flags;
        if (r.tmpl)
            line += " tmpl " + quoted(r.tmpl);
        if (r.post)
            line += " post " + quoted(r.post);
        if (r.nloc) {
            line += " loc";
            for (uint32_t k = 0; k < r.nloc; k++)
                line += " " + quoted(r.loc[k]);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
