// Prefix expressions of the intermediate code as node sequences: operand
// counts, labels renumbered per input, string numbers offset per input, and
// records read in place. The reader keeps an explicit stack of open
// operators, so deep expressions cost no call depth.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/alert.h"
#include "codegen/front/decl.h"
#include "codegen/front/reader.h"
#include "codegen/front/reader_seams.h"
#include "codegen/front/optimise.h"
#include "codegen/front/prepare.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

enum slot_kind { SLOT_NORMAL, SLOT_LABEL, SLOT_STRING };

struct open_op {
    uint32_t op;
    int next;       // operand being read
    int count;      // operands in all
};

slot_kind slot_of(const std::vector<open_op> &st)
{
    if (st.empty())
        return SLOT_NORMAL;
    const open_op &f = st.back();
    if (f.op == CBRANCH && f.next == 1)
        return SLOT_LABEL;
    if ((f.op == JUMP || f.op == JUMPE || f.op == LABEL || f.op == ENDFUNC) && f.next == 0)
        return SLOT_LABEL;
    if (f.op == SADDR && f.next == 0)
        return SLOT_STRING;
    return SLOT_NORMAL;
}

// A label or string number: the digits of a CONST token, at most limit.
// Anything else is reported and read as 0.
int64_t number_operand(const char *tok, uint64_t limit)
{
    const char *p = tok;
    uint64_t v = 0;
    bool ok = *p >= '0' && *p <= '9';
    for (; ok && *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + uint64_t(*p - '0');
        if (v > limit)
            ok = false;
    }
    while (ok && *p >= 'A' && *p <= 'Z')
        p++;
    if (!ok || *p) {
        alert_msg_once(714);
        return 0;
    }
    return int64_t(v);
}

unsigned record_nesting;

}  // namespace

void lexFreeNodes(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++)
        nodeFree(static_cast<tnode *>(vec_get(list, i)));
    vec_destroy(list);
}

// A declaration record inside an expression is read in place; the nesting of
// such records is bounded so that input cannot exhaust the stack.
bool lexstream::readRecord(unsigned op)
{
    if (op != REC_C && op != REC_S && op != REC_U && op != REC_V)
        return false;
    if (record_nesting >= LEX_RECORD_NEST_MAX)
        return false;
    record_nesting++;
    if (op == REC_C)
        recEnum(this);
    else if (op == REC_V)
        recVariable(this);
    else
        recStructUnion(this, op == REC_U);
    record_nesting--;
    return true;
}

bool lexReadExpr(lexstream *s, vector *list)
{
    std::vector<open_op> st;
    for (;;) {
        slot_kind kind = slot_of(st);
        tnode *n = nullptr;
        if (kind == SLOT_NORMAL) {
            n = exprMakeNode(s->nextToken(), s);
        } else if (const char *tok = s->nextToken()) {
            if (kind == SLOT_LABEL && std::strcmp(tok, "..") == 0) {
                n = exprMakeNode(tok, s);
                n->t_val = 0;
            } else if (kind == SLOT_LABEL) {
                int64_t v = number_operand(tok, UINT32_MAX);
                if (!lex_in_initialiser && v != 0)
                    v = labelMap(file_number, uint32_t(v));
                n = nodeConst(v);
            } else {
                int64_t v = number_operand(tok, UINT32_MAX - string_base) + string_base;
                if (uint64_t(v) > string_max)
                    string_max = uint32_t(v);
                n = nodeConst(v);
            }
        }
        if (!n) {
            lexFreeNodes(list);
            return false;
        }
        // A comment met before the node belongs to the statement it starts.
        if (pending_comment) {
            n->t_comment = pending_comment;
            pending_comment = nullptr;
        }
        vec_append(list, n);
        uint64_t arity = tnodeArity(n);
        if (kind == SLOT_NORMAL && (arity == UNARY || arity == BINARY)) {
            st.push_back({n->t_op, 0, arity == UNARY ? 1 : 2});
            continue;
        }
        // The operand is complete: close every operator whose last operand it
        // was.
        while (!st.empty()) {
            open_op &f = st.back();
            if (f.op == SWITCH && f.next == 1) {
                tnode *last = static_cast<tnode *>(vec_last(list));
                if (last->t_op == CONST && last->t_val > 0 && uint64_t(last->t_val) <= UINT32_MAX)
                    last->t_val = labelMap(file_number, uint32_t(last->t_val));
                else
                    alert_msg_once(714);
            }
            if (++f.next < f.count)
                break;
            st.pop_back();
        }
        if (st.empty())
            return true;
    }
}

bool lexReadConst(lexstream *s, int64_t *value, ctype **type, bool *constant)
{
    tnode *t = getexpr(s);
    *constant = false;
    *value = 0;
    *type = type_long;
    if (!t)
        return false;
    t = treeOptimise(t);
    if (t)
        t = treePrepare(t);
    if (t && t->t_op == CONST) {
        *constant = true;
        *value = t->t_val;
        *type = t->t_type;
    }
    if (t)
        treeFree(t);
    return true;
}
