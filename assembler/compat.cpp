// Operand rewrite of the code generator's statements in the j71, j71e and
// tresk compatibility modes: there a file operand written as a plain symbol
// means its low byte, and the operand of movlb its high byte.
#include <cstring>
#include <utility>
#include <vector>

#include "assembler/expr.h"
#include "assembler/ops.h"
#include "assembler/passes.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

constexpr uint32_t TOK_ACCESS_BANK = 277;

// The file-register instructions whose banked operand is rewritten.
const char *const FILE_OPS[] = {
    "subwf", "subwfb", "subfwb", "bcf",    "bsf",    "btg",    "movf",   "swapf", "rlcf",
    "rlncf", "rrcf",   "rrncf",  "btfsc",  "btfss",  "decfsz", "dcfsnz", "incfsz", "infsnz",
    "andwf", "iorwf",  "xorwf",  "comf",   "decf",   "incf",   "addwf",  "addwfc", "mulwf",
    "cpfseq", "cpfsgt", "cpfslt", "tstfsz", "movwf", "clrf",   "setf",   "negf",
};

struct insn {
    uint32_t token;
    uint32_t word;
};

const std::vector<insn> &file_ops()
{
    static std::vector<insn> ops = [] {
        std::vector<insn> v;
        for (const char *name : FILE_OPS)
            if (const ops_row *r = ops_find(name))
                v.push_back({r->token, r->subop});
        return v;
    }();
    return ops;
}

bool is_file_op(const asm_stmt *s)
{
    for (const insn &i : file_ops())
        if (s->op_type == i.token && s->op_code == i.word)
            return true;
    return false;
}

bool is_movlb(const asm_stmt *s)
{
    static const ops_row *movlb = ops_find("movlb");
    return movlb && s->op_type == movlb->token;
}

// Whether the code generator wrote the statement.
bool generated(const asm_stmt *s) { return s->op_text && std::strncmp(s->op_text, ";#", 2) == 0; }

bool arithmetic(uint8_t k) { return (k >= VK_ADD && k <= VK_XOR) || k == VK_MOD || k == VK_SHR2; }

asm_value *node_of(const asm_value &v)
{
    asm_value *n = static_cast<asm_value *>(mem_alloc(sizeof(asm_value)));
    *n = v;
    return n;
}

// Wraps every symbol reference reached through arithmetic operators in
// `low`. Operand nodes are shared, so a changed operand becomes a new node.
// Returns whether anything was wrapped.
bool wrap_low(asm_value *v)
{
    uint8_t k = v->v_rtype;
    if (k == VK_SYMBOL) {
        make_expr_op(EOP_LOW, v);
        return true;
    }
    if (!arithmetic(k))
        return false;
    bool changed = false;
    for (asm_value **side : {&v->v_left, &v->v_right}) {
        if (!*side)
            continue;
        asm_value copy = **side;
        if (wrap_low(&copy)) {
            *side = node_of(copy);
            changed = true;
        }
    }
    if (changed)
        v->v_terms = 1 + expr_terms(v->v_left) + (v->v_right ? expr_terms(v->v_right) : 0);
    return changed;
}

}  // namespace

void rewrite_compat_operands(vector *code_psects)
{
    for (uint32_t i = 0; i < vec_size(code_psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(code_psects, i));
        if (!p || !p->s_psect.record)
            continue;
        for (asm_stmt *s = psect_first(p->s_psect.record); s->op_type; s = s->op_next) {
            if (!generated(s))
                continue;
            if (is_movlb(s)) {
                if (s->op_arg1.value.v_rtype == VK_SYMBOL) {
                    make_expr_op(EOP_HIGH, &s->op_arg1.value);
                    s->op_text = sc_intern(";# assembler added high");
                }
            } else if (s->op_access != TOK_ACCESS_BANK && is_file_op(s) && wrap_low(&s->op_arg1.value)) {
                s->op_text = sc_intern(";# assembler added low");
            }
        }
    }
}
