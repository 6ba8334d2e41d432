// Conditional assembly, resolved per psect after parsing: statements of
// branches not taken are flagged and stay in the list for the listing.
#include "support/alert.h"
#include "assembler/expr.h"
#include "assembler/input.h"
#include "assembler/passes.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"

namespace {

enum : uint8_t {
    BR_SKIP = 0,          // not assembled; a later branch may be
    BR_ON = 1,            // assembled
    BR_OPEN = 2,          // decided by the linker: both branches kept
    BR_DEAD = 255,        // the enclosing level is not assembled
};
constexpr int MAX_LEVEL = 9;

bool assembles(uint8_t state) { return state == BR_ON || state == BR_OPEN; }

}  // namespace

void resolve_conditionals(asm_sym *psect)
{
    asm_psect *p = psect ? psect->s_psect.record : nullptr;
    if (psect_is_empty(p))
        return;
    uint8_t state[MAX_LEVEL + 1] = {BR_ON};
    int d = 0;
    asm_stmt *first = psect_first(p);
    if (first->op_cfile || first->op_file)
        input_set_current_file(first->op_cfile ? first->op_cfile : first->op_file);
    for (asm_stmt *s = first; s->op_type; s = s->op_next) {
        uint32_t t = s->op_type;
        if (t == 295 || t == 299) {
            // a branch of an open condition stays open; a level that was
            // never taken may take this branch
            if (state[d] == BR_SKIP)
                state[d] = BR_ON;
            else if (state[d] == BR_ON)
                state[d] = BR_SKIP;
            if (t == 295)
                continue;
        }
        if (t == 315 || t == 299) {
            if (d == MAX_LEVEL) {
                alert_msg(1003);
                return;
            }
            bool constant = value_is_const(&s->op_arg1.value);
            uint8_t outer = state[d];
            if (!constant && !assembles(outer))
                s->op_flags |= SF_SKIPPED;
            ++d;
            if (!assembles(outer))
                state[d] = BR_DEAD;
            else if (!constant)
                state[d] = BR_OPEN;
            else
                state[d] = s->op_arg1.value.v_offs != 0 ? BR_ON : BR_SKIP;
            continue;
        }
        if (t == 296) {
            if (d == 0) {
                // the walk never goes below the psect's top level
                if (s->op_cfile || s->op_file)
                    input_set_current_file(s->op_cfile ? s->op_cfile : s->op_file);
                input_set_current_line(s->op_cline ? s->op_cline : s->op_line);
                alert_msg(1490);
                continue;
            }
            --d;
            continue;
        }
        if (t == 421 || t == 416)
            continue;
        if (!assembles(state[d]))
            s->op_flags |= SF_SKIPPED;
    }
    if (d > 0)
        alert_msg(1489, psect->name);
}
