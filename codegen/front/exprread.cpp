// The expression readers. Both keep their own stack of open operators rather
// than recursing, so the nesting depth of an expression costs no call stack.
#include "codegen/front/exprread.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/alert.h"
#include "codegen/front/build.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"

// Builds expression trees from input in prefix order, each operator before its operands and left
// before right. getexpr reads tokens from an exprsource, and seqToTree reads ready nodes from a
// vector. Both push unary and binary operators on a stack and hand every other node to reduce,
// which fills the innermost operator and calls buildtree for each one that becomes complete. A
// finish callback then puts back details that buildtree is not given. The text kept here is the
// latest comment met in a node sequence.
const char *pending_comment;

exprsource::~exprsource() = default;
// By default no record is accepted, so a record keyword inside an expression is reported and
// skipped.
bool exprsource::readRecord(unsigned) { return false; }
uint64_t exprsource::takeSwitchKind() { return 1; }
bool exprsource::atFileScope() { return cur_function == nullptr; }

int exprOpLookup(const char *token) { return treeopLookup(token); }

namespace {

// Accepts an optional sign, digits and then upper-case qualifier letters. Any other trailing
// character gives null, and the caller reports the token.
tnode *integer_leaf(const char *token)
{
    const char *p = token;
    bool negative = *p == '-';
    if (negative)
        p++;
    uint64_t v = 0;
    while (std::isdigit(uint8_t(*p)))
        v = v * 10 + uint64_t(*p++ - '0');
    uint64_t q = 0;
    for (; *p; p++) {
        if (!std::isupper(uint8_t(*p)))
            return nullptr;
        q |= get_qual(*p);
    }
    // Negated as unsigned, so the most negative value works: for -9223372036854775808, v is 2^63
    // and 0 - v keeps that bit pattern, where signed negation would overflow.
    tnode *n = nodeConst(int64_t(negative ? 0 - v : v));
    if (q)
        n->t_type = typeQualify(n->t_type, q);
    return n;
}

tnode *float_leaf(const char *token)
{
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(token + 1, &end);
    // The number starts after the leading dot, so ".2.5" reads 2.5. Text left over, or no number
    // at all, rejects the token.
    if (!end || *end || end == token + 1)
        return nullptr;
    tnode *n = nodeAlloc();
    n->t_op = FCONST;
    n->t_type = type_double;
    n->t_fval = v;
    return n;
}

tnode *leaf_or_operator(const char *token, exprsource *in, bool *skip)
{
    *skip = false;
    uint8_t c = uint8_t(token[0]);
    if (std::isalpha(c) || c == '_') {
        if (cur_function && cur_function->s_ointlevel)
            cur_intlevel = cur_function->s_ointlevel;
        return nodeId(symFindOrAdd(token));
    }
    // A minus sign starts a number only when a digit follows; otherwise the token is looked up as
    // an operator.
    if (std::isdigit(c) || (c == '-' && std::isdigit(uint8_t(token[1])))) {
        if (tnode *n = integer_leaf(token))
            return n;
    } else if (c == '.' && token[1] && token[1] != '.') {
        if (tnode *n = float_leaf(token))
            return n;
    } else if ((c == '`' || c == '\'') && token[1]) {
        if (ctype *t = typeFromString(token + 1))
            return typeNode(t);
    } else {
        int op = exprOpLookup(token);
        if (op >= 0) {
            uint64_t dope = dopetab[op];
            if ((dope & ARITY) == RESW) {
                // Only these four keywords are offered to the source. Once read, a record leaves
                // no node, so the caller moves on to the next token.
                if ((op == REC_C || op == REC_S || op == REC_U || op == REC_V) && in->readRecord(unsigned(op))) {
                    *skip = true;
                    return nullptr;
                }
                alert_msg(1121);
                *skip = true;
                return nullptr;
            }
            if (op == INASM) {
                // asmStatement gets the source itself and so can read further tokens; a null
                // result is treated as a skipped token, not as the end of input.
                tnode *n = asmStatement(in);
                *skip = n == nullptr;
                return n;
            }
            tnode *n = nodeAlloc();
            n->t_op = uint32_t(op);
            if (dope & DOPTYPE)
                n->t_type = type_void;
            if (op == SWITCH)
                n->t_swkind = in->takeSwitchKind();
            return n;
        }
    }
    alert_msg(730, token);
    *skip = true;
    return nullptr;
}

// A path token names a part of the base tree.
tnode *path_copy(const char *token, tnode *base)
{
    tnode *pos = base;
    for (const char *p = token; *p; p++) {
        // Remembered because a J step moves p along; the message then points at the start of the
        // step.
        const char *at = p;
        if (*p == 'L') {
            pos = pos->t_left;
        } else if (*p == 'R') {
            pos = pos->t_right;
        } else if (*p == 'J') {
            // J begins a run of digits closed by N, 0 for left and 1 for right: "J01N" goes left,
            // then right, the same place as "LR".
            for (p++; *p != 'N'; p++) {
                if (*p != '0' && *p != '1')
                    alert_msg(1118, p);
                pos = *p == '1' ? pos->t_right : pos->t_left;
                if (!pos)
                    alert_msg(1118, p);
            }
        } else if (*p != 'N') {
            alert_msg(1119, p);
        }
        // A path that steps off the tree names nothing.
        if (!pos)
            alert_msg(1119, at);
    }
    // A copy leaves the base tree whole, so several paths may name the same part.
    return treeCopy(pos);
}

// Operators whose operands are still being read.
struct open_op {
    uint32_t op;
    // Held here because getexpr frees the operator's node as soon as it is pushed.
    uint64_t swkind;
    const tnode *entry;    // the sequence entry (seqToTree) or none
    // A separate flag, since a left operand may itself be null, as after a bad sequence entry.
    bool has_left;
    tnode *left;
};

// Frees the left operands that the stack still owns when the input ends early.
void drop_open(std::vector<open_op> &open)
{
    for (open_op &o : open)
        treeFree(o.left);
    open.clear();
}

// Gives a finished operand to the innermost open operator and builds every
// operator that is then complete. True when the whole expression is done;
// value then holds it.
bool reduce(std::vector<open_op> &open, tnode *&value, void (*finish)(const open_op &, tnode *))
{
    // For + a * b c: a becomes the left of +, b the left of *, then c completes * and that product
    // completes +, which empties the stack.
    while (!open.empty()) {
        open_op &o = open.back();
        bool binary = (dopetab[o.op] & ARITY) == BINARY;
        if (binary && !o.has_left) {
            o.left = value;
            o.has_left = true;
            value = nullptr;
            return false;
        }
        tnode *built = binary ? buildtree(o.op, o.left, value) : buildtree(o.op, value, nullptr);
        if (built)
            finish(o, built);
        value = built;
        // The pop comes last because o refers to the top element, which finish still reads.
        open.pop_back();
    }
    return true;
}

void finish_read(const open_op &o, tnode *built)
{
    // buildtree may return some other node, so the operator is checked before the kind is stored.
    if (o.op == SWITCH && built->t_op == SWITCH)
        built->t_swkind = o.swkind;
}

void finish_seq(const open_op &o, tnode *built)
{
    const tnode *n = o.entry;
    // The entry's own type replaces the built one unless it is missing, void or a basic type
    // without arithmetic; its pointer size comes from the built node.
    if ((o.op == SIZEOF || o.op == STAR) && n->t_type && n->t_type != type_void &&
        !(typeUnqual(n->t_type)->t_item == T_BASIC && typeUnqual(n->t_type)->t_arith == ARITH_NONE))
        built->t_type = typeSetPointerSize(n->t_type, built->t_point);
    if (o.op == SWITCH && built->t_op == SWITCH)
        built->t_swkind = n->t_swkind;
}

}    // namespace

tnode *exprMakeNode(const char *token, exprsource *in)
{
    while (token) {
        bool skip = false;
        tnode *n = leaf_or_operator(token, in, &skip);
        // Skipped tokens are passed over until one yields a node, so null from here means the
        // input has ended.
        if (!skip)
            return n;
        token = in->nextToken();
    }
    return nullptr;
}

tnode *getexpr(exprsource *in)
{
    std::vector<open_op> open;
    for (;;) {
        const char *token = in->nextToken();
        tnode *node = nullptr;
        // With a base tree set, the first letter alone decides: a token starting with J, L, N or R
        // is a path and is not looked up as a name.
        if (token && in->base && std::strchr("JLNR", token[0])) {
            node = path_copy(token, in->base);
        } else {
            node = exprMakeNode(token, in);
            if (!node) {
                // The input ended inside the expression.
                alert_msg(714);
                drop_open(open);
                return nullptr;
            }
            uint64_t arity = tnodeArity(node);
            if (arity == UNARY || arity == BINARY) {
                // Operator and switch kind are copied to the stack before the node is freed;
                // nothing else of it is kept.
                open.push_back({node->t_op, node->t_swkind, nullptr, false, nullptr});
                nodeFree(node);
                continue;
            }
        }
        if (reduce(open, node, finish_read))
            return node;
    }
}

// Reads one expression from an iteration the caller has begun and stops right after it, so
// repeated calls yield successive expressions. Null may mean the end or an incomplete expression.
tnode *seqToTreeStep(vector *seq)
{
    std::vector<open_op> open;
    for (;;) {
        if (!vec_iterHasNext(seq)) {
            drop_open(open);
            return nullptr;
        }
        tnode *n = static_cast<tnode *>(vec_iterNext(seq));
        if (n->t_file)
            nodeSetLine(n);
        // Interned so that the text does not depend on the node's lifetime; a later comment
        // replaces an earlier one.
        if (n->t_comment)
            pending_comment = sc_intern(n->t_comment);
        uint64_t arity = tnodeArity(n);
        tnode *value = nullptr;
        if (arity == UNARY || arity == BINARY) {
            // The entry is kept by pointer and read again in finish_seq, so the sequence must stay
            // intact until the tree is built.
            open.push_back({n->t_op, n->t_swkind, n, false, nullptr});
            continue;
        }
        if (arity == RESW) {
            // The value stays null but still fills an operand place, so the operands after it keep
            // their positions.
            alert_printf("bad entry on node sequence\n");
        } else if (n->t_op == ID) {
            value = nodeId(n->t_sym);
            // Pointer information on the symbol takes precedence over what the entry recorded; the
            // choice also sets the size in the type below.
            ptrnode *point = value->t_sym && value->t_sym->s_point ? value->t_sym->s_point : n->t_point;
            value->t_type = typeSetPointerSize(n->t_type, point);
            value->t_point = point;
            value->t_flag |= n->t_flag & NF_NOPROTO;
        } else {
            // The sequence keeps its own nodes, so the tree receives a copy.
            value = nodeCopy(n);
        }
        if (reduce(open, value, finish_seq))
            return value;
    }
}

tnode *seqToTree(vector *seq)
{
    // Takes only the first expression; any entries after it are left unread when the iteration
    // ends.
    vec_iterBegin(seq);
    tnode *tree = seqToTreeStep(seq);
    vec_iterEnd(seq, 0);
    return tree;
}
