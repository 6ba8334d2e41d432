// Prefix expressions of the intermediate code read token by token: operand
// counts, labels renumbered per input, string numbers offset per input, and
// records read in place. The reader keeps an explicit stack of open
// operators, so deep expressions cost no call depth.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alert.h"
#include "decl.h"
#include "memory.h"
#include "reader.h"
#include "stringcache.h"
#include "sym.h"
#include "vector.h"

namespace {

enum slot_kind { SLOT_NORMAL, SLOT_LABEL, SLOT_STRING };

struct open_op {
    int op;
    int next;       // operand being read
    int count;      // operands in all
};

slot_kind slot_of(const std::vector<open_op> &st)
{
    if (st.empty())
        return SLOT_NORMAL;
    const open_op &f = st.back();
    if (f.op == OP_CBRANCH && f.next == 1)
        return SLOT_LABEL;
    if ((f.op == OP_GOTO || f.op == OP_GOTOE || f.op == OP_LABEL || f.op == OP_LABELE) && f.next == 0)
        return SLOT_LABEL;
    if (f.op == OP_STRREF && f.next == 0)
        return SLOT_STRING;
    return SLOT_NORMAL;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128; }

// Integer token: optional "-", decimal digits, optional upper-case letters.
// The digits accumulate modulo 2^64 as the producer relies on.
bool parse_integer(const char *t, int64_t *value)
{
    const char *p = t;
    bool neg = *p == '-';
    if (neg)
        p++;
    if (!(*p >= '0' && *p <= '9'))
        return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v * 10 + uint64_t(*p - '0');
    while (*p >= 'A' && *p <= 'Z')
        p++;
    if (*p)
        return false;
    *value = int64_t(neg ? 0 - v : v);
    return true;
}

lex_item *new_item(int op, const char *text, int64_t value)
{
    lex_item *it = static_cast<lex_item *>(mem_alloc(sizeof(lex_item)));
    it->op = op;
    it->text = sc_intern(text);
    it->value = value;
    return it;
}

// A label or string number taken from a single CONST operand; out of range
// numbers are reported and read as 0.
bool number_operand(const char *tok, uint64_t limit, int64_t *out)
{
    int64_t v;
    if (!parse_integer(tok, &v))
        return false;
    if (v < 0 || uint64_t(v) > limit) {
        alert_msg_once(714);
        v = 0;
    }
    *out = v;
    return true;
}

unsigned record_nesting;

}  // namespace

void lexFreeItems(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++)
        std::free(vec_get(list, i));
    vec_destroy(list);
}

// A record keyword inside an expression: the declaration records are read in
// place; their nesting is bounded so that input cannot exhaust the stack.
static bool record_in_place(lexstream *s, int op)
{
    if (op != OP_ENUM && op != OP_STRUCT && op != OP_UNION && op != OP_VAR)
        return false;
    if (record_nesting >= LEX_RECORD_NEST_MAX)
        return false;
    record_nesting++;
    if (op == OP_ENUM)
        recEnum(s);
    else if (op == OP_VAR)
        recVariable(s);
    else
        recStructUnion(s, op == OP_UNION);
    record_nesting--;
    return true;
}

bool lexReadExpr(lexstream *s, vector *list)
{
    std::vector<open_op> st;
    for (;;) {
        const char *tok = lexNextToken(s);
        if (!tok)
            return false;
        slot_kind kind = slot_of(st);
        lex_item *item = nullptr;
        int64_t v = 0;
        if (kind == SLOT_LABEL) {
            if (std::strcmp(tok, "..") == 0) {
                item = new_item(OP_EMPTY, tok, 0);
            } else if (number_operand(tok, UINT32_MAX, &v)) {
                if (!lex_in_initialiser && v != 0)
                    v = labelMap(file_number, uint32_t(v));
                item = new_item(-1, tok, v);
            } else {
                alert_msg_once(714);
                item = new_item(-1, "0", 0);
            }
        } else if (kind == SLOT_STRING) {
            if (number_operand(tok, UINT32_MAX - string_base, &v)) {
                v += string_base;
                if (uint64_t(v) > string_max)
                    string_max = uint32_t(v);
            } else {
                alert_msg_once(714);
            }
            item = new_item(-1, tok, v);
        } else {
            int op = lexOpLookup(tok);
            int arity = lexOpArity(op);
            if (op >= 0 && arity == 3) {
                if (!record_in_place(s, op))
                    alert_msg(1121);
                continue;
            }
            if (op == OP_ASM) {
                const char *text = lexAsmText(s);
                if (!text)
                    continue;   // a comment: no node
                item = new_item(OP_ASM, text, 0);
            } else if (op >= 0) {
                item = new_item(op, tok, 0);
                if (arity > 0) {
                    vec_append(list, item);
                    st.push_back({op, 0, arity});
                    continue;
                }
            } else if (parse_integer(tok, &v)) {
                item = new_item(-1, tok, v);
            } else if (is_letter(static_cast<unsigned char>(tok[0]))) {
                item = new_item(-1, nameEncode(tok), 0);
            } else if ((tok[0] == '.' && tok[1] && tok[1] != '.') || tok[0] == '`' || tok[0] == '\'') {
                item = new_item(-1, tok, 0);
            } else {
                alert_msg(730, tok);
                continue;
            }
        }
        vec_append(list, item);
        // The operand is complete: close every operator whose last operand it
        // was.
        while (!st.empty()) {
            open_op &f = st.back();
            if (f.op == OP_SWITCH && f.next == 1) {
                lex_item *last = static_cast<lex_item *>(vec_last(list));
                int64_t lv;
                if (last->op == -1 && number_operand(last->text, UINT32_MAX, &lv) && lv != 0)
                    last->value = labelMap(file_number, uint32_t(lv));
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

bool lexConstValue(vector *items, int64_t *value, const char **type_name)
{
    uint32_t n = vec_size(items);
    uint32_t i = 0;
    *type_name = "l";
    const char *conv = nullptr;
    if (n >= 1 && static_cast<lex_item *>(vec_get(items, 0))->op == OP_CONV) {
        const lex_item *last = static_cast<lex_item *>(vec_get(items, n - 1));
        if (last->op != -1 || (last->text[0] != '`' && last->text[0] != '\''))
            return false;
        conv = last->text + 1;
        i = 1;
        n--;
    }
    bool neg = false;
    if (i < n && static_cast<lex_item *>(vec_get(items, i))->op == OP_NEG) {
        neg = true;
        i++;
    }
    if (i + 1 != n)
        return false;
    const lex_item *leaf = static_cast<lex_item *>(vec_get(items, i));
    int64_t v;
    if (leaf->op != -1 || !parse_integer(leaf->text, &v))
        return false;
    if (neg)
        v = int64_t(0 - uint64_t(v));
    if (conv) {
        // The value is cut to the type it is converted to, as folding would.
        ctype *t = typeFromString(conv);
        uint32_t size = t ? typeSize(t) : 0;
        if (size > 0 && size < 8) {
            uint64_t mask = (uint64_t(1) << (8 * size)) - 1;
            uint64_t u = uint64_t(v) & mask;
            if (typeArith(t) == ARITH_SIGNED && (u >> (8 * size - 1)))
                u |= ~mask;
            v = int64_t(u);
        }
        *type_name = conv;
    }
    *value = v;
    return true;
}
