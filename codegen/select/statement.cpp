// Statement code generation: matching a statement tree against the rules,
// writing the chosen templates, and the rewrite loop that replaces subtrees
// by the forms the rewrite rules give before code is generated.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codegen/front/decl.h"
#include "codegen/front/exprread.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/prepare.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/hooks.h"
#include "codegen/select/matchstate.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/track.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/matrix.h"
#include "support/vector.h"

namespace {

vector *working_sets;

void working_setsRelease()
{
    for (uint32_t i = 0; i < vec_size(working_sets); i++)
        bitset_destroy(static_cast<bitset *>(vec_get(working_sets, i)));
    vec_clear(working_sets);
}

bool is_funcId(const tnode *n)
{
    return n && n->t_op == ID && n->t_sym && n->t_sym->s_type && typeUnqual(n->t_sym->s_type) &&
           typeUnqual(n->t_sym->s_type)->t_item == T_FTN;
}

void end_templateLine()
{
    if (expand_comment) {
        out_printf("\t;%s", expand_comment);
        expand_comment = nullptr;
    }
    out_newline();
}

// Writes one template at a level: a tab first unless it starts with a
// backspace, which marks a line without one (labels).
void write_template(tnode *node, const char *text, int level)
{
    if (text[0] == '\b')
        expand(node, text + 1, level);
    else {
        out_putc('\t');
        expand(node, text, level);
    }
    end_templateLine();
}

void emit_operand_second(tnode *first, tnode *second)
{
    const bool save = (first->t_flag & NF_SELSTATE) != 0;
    if (save)
        err_pushreg(first->t_valregs);
    emit_node(second);
    if (save)
        err_popreg(first->t_valregs);
}

void emit_operand(tnode *first, tnode *second)
{
    emit_node(first);
    emit_operand_second(first, second);
}

// ---- Temporaries of a statement --------------------------------------------------
// A temporary lives from the code of the rule level that allocates it until the
// last template that can name it. Once a node's code is written, only the
// temporaries its value is read from stay live; the others are free for the
// rest of the statement.

struct temp_span {
    uint32_t temp, size;
};
typedef std::vector<temp_span> span_list;

// The temporaries each emitted node's value still needs, until its parent is done.
std::unordered_map<const tnode *, span_list> temp_held;
// Nodes whose whole subtree stays live: the inner steps of a template's J path.
std::unordered_set<const tnode *> temp_pinned;
// The statement names a stored destination text (Z+, Z-): nothing is freed.
bool temp_keepAll;

uint32_t temp_sizeOf(const tnode *node, uint32_t cls)
{
    if (cls > TEMP_BASE)
        return cls - TEMP_BASE;
    const uint32_t n = nodeSize(node);
    return n ? n : 1;
}

const code_rule *level_rule(const tnode *node, uint32_t level)
{
    if (!cg_rules || level >= node->t_nrule || level >= TNODE_RULES)
        return nullptr;
    const uint32_t r = uint32_t(node->t_rule[level]);
    return (!cg_rules->count || r < *cg_rules->count) ? &cg_rules->rules[r] : nullptr;
}

// The extraspecials of location texts and chain rules that only select a
// bank, forget tracked state or write a name: they read no operand.
bool escape_readsNoOperand(unsigned n)
{
    switch (n) {
    case 6: case 11: case 18: case 40: case 45: case 51: case 52: case 56: case 60: case 95: case 123: case 124:
        return true;
    default: return false;
    }
}

// What a text may read besides the node's own result: its operands (L, R, the
// G of an operand), a J path, a stored destination text, or an extraspecial
// that may expand operand texts.
struct text_reads {
    bool left = false, right = false, stored = false;
};

void scan_text(const char *text, text_reads *reads)
{
    if (!text)
        return;
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case 'L': reads->left = true; break;
        case 'R': reads->right = true; break;
        case 'J':
        case 'G': reads->left = reads->right = true; break;
        case 'Z':
            if (p[1] == '+' || p[1] == '-')
                reads->stored = true;
            break;
        case 'E': {
            unsigned n = 0;
            const char *q = p + 1;
            while (*q == '-' || *q == '+' || *q == '<' || *q == '>' || *q == '!')
                q++;
            bool digits = false;
            for (; *q >= '0' && *q <= '9'; q++) {
                n = n * 10 + unsigned(*q - '0');
                digits = true;
            }
            if (!digits || !escape_readsNoOperand(n))
                reads->left = reads->right = true;
            break;
        }
        default: break;
        }
    }
}

void append_held(span_list *out, const tnode *child)
{
    if (!child)
        return;
    auto it = temp_held.find(child);
    if (it != temp_held.end())
        out->insert(out->end(), it->second.begin(), it->second.end());
}

// The temporaries the value of the node at a level is read from.
void value_spans(const tnode *node, uint32_t level, const std::vector<span_list> &own, span_list *out)
{
    if (level < own.size())
        out->insert(out->end(), own[level].begin(), own[level].end());
    const code_rule *rule = level_rule(node, level);
    text_reads reads;
    if (!rule) {
        reads.left = reads.right = true;
    } else {
        const uint64_t kind = rule->flags & RF_KIND;
        reads.left = kind == RK_LEFT || (rule->flags & (RF_IN_LEFT | RF_LEFT_RESULT));
        reads.right = kind == RK_RIGHT || (rule->flags & (RF_IN_RIGHT | RF_RIGHT_RESULT));
        for (uint32_t i = 0; i < rule->nloc; i++)
            scan_text(rule->loc[i], &reads);
    }
    if (reads.left) {
        if (level > 0)
            value_spans(node, level - 1, own, out);
        else if (tnodeHasLeft(node))
            append_held(out, node->t_left);
    }
    if (reads.right && tnodeHasRight(node))
        append_held(out, node->t_right);
}

// Before a statement is written: the nodes that a J path passes through keep
// their subtrees, and a stored destination text keeps everything.
void temp_prepare(tnode *tree)
{
    temp_held.clear();
    temp_pinned.clear();
    temp_keepAll = false;
    std::vector<tnode *> work{tree};
    while (!work.empty()) {
        tnode *n = work.back();
        work.pop_back();
        if (!n)
            continue;
        if (tnodeHasLeft(n))
            work.push_back(n->t_left);
        if (tnodeHasRight(n))
            work.push_back(n->t_right);
        if (n->t_op == CALLARGS)
            for (uint32_t i = 0; i < vec_size(n->t_args); i++)
                work.push_back(static_cast<tnode *>(vec_get(n->t_args, i)));
        for (uint32_t lv = 0; lv < n->t_nrule && lv < TNODE_RULES; lv++) {
            const code_rule *rule = level_rule(n, lv);
            if (!rule)
                continue;
            std::vector<const char *> texts{rule->tmpl, rule->post};
            for (uint32_t i = 0; i < rule->nloc; i++)
                texts.push_back(rule->loc[i]);
            for (const char *t : texts) {
                if (!t)
                    continue;
                text_reads reads;
                scan_text(t, &reads);
                if (reads.stored || (rule->post && *rule->post))
                    temp_keepAll = true;
                for (const char *p = std::strchr(t, 'J'); p; p = std::strchr(p + 1, 'J')) {
                    const tnode *at = n;
                    uint32_t atLevel = lv;
                    for (const char *q = p + 1; *q == '0' || *q == '1'; q++) {
                        if (*q == '0' && atLevel > 0) {
                            // an earlier level of another node: it keeps them all
                            if (at != n)
                                temp_pinned.insert(at);
                            atLevel--;
                            continue;
                        }
                        const tnode *next = *q == '0' ? (tnodeHasLeft(at) ? at->t_left : nullptr)
                                                      : (tnodeHasRight(at) ? at->t_right : nullptr);
                        if (!next)
                            break;
                        // the step before the last keeps what the path reaches
                        if (q[1] == '0' || q[1] == '1')
                            temp_pinned.insert(next);
                        at = next;
                        atLevel = next->t_nrule ? next->t_nrule - 1 : 0;
                    }
                }
            }
        }
    }
}

bool keeps_subtree(const tnode *node)
{
    return temp_keepAll || node->t_nrule == 0 || node->t_op == CALLARGS || temp_pinned.count(node);
}

// Whether a rule level reads the right operand (or, through a J path, a G or
// an extraspecial, anything but the level before it).
bool level_readsRight(const tnode *node, uint32_t level)
{
    const code_rule *rule = level_rule(node, level);
    if (!rule)
        return true;
    const uint64_t kind = rule->flags & RF_KIND;
    text_reads reads;
    reads.right = kind == RK_RIGHT || (rule->flags & (RF_IN_RIGHT | RF_RIGHT_RESULT));
    scan_text(rule->tmpl, &reads);
    scan_text(rule->post, &reads);
    for (uint32_t i = 0; i < rule->nloc; i++)
        scan_text(rule->loc[i], &reads);
    return reads.right || reads.stored;
}

// The temporaries of a node's levels so far and those its operands hold.
span_list node_spans(const tnode *node, const std::vector<span_list> &own, uint32_t levels)
{
    span_list all;
    for (uint32_t i = 0; i < levels && i < own.size(); i++)
        all.insert(all.end(), own[i].begin(), own[i].end());
    if (tnodeHasLeft(node))
        append_held(&all, node->t_left);
    if (tnodeHasRight(node))
        append_held(&all, node->t_right);
    if (node->t_op == CALLARGS)
        for (uint32_t i = 0; i < vec_size(node->t_args); i++)
            append_held(&all, static_cast<const tnode *>(vec_get(node->t_args, i)));
    return all;
}

// Before a chain level: when it and the levels after it read only the value
// of the level before, whatever else the node and its operands hold is free
// for the level's own temporary.
void temp_beforeLevel(const tnode *node, uint32_t level, const std::vector<span_list> &own)
{
    if (level == 0 || keeps_subtree(node))
        return;
    for (uint32_t i = level; i < node->t_nrule && i < TNODE_RULES; i++)
        if (level_readsRight(node, i))
            return;
    span_list keep;
    value_spans(node, level - 1, own, &keep);
    for (const temp_span &s : node_spans(node, own, level))
        temp_release(s.temp, s.size);
    for (const temp_span &s : keep)
        temp_hold(s.temp, s.size);
}

// A rule whose result is a temporary and that may take an operand's place
// (temp_left, temp_right) takes the temporary that operand's value lies in, when that is one temporary of
// the result's size that nothing after the rule reads: the value is computed
// in place instead of beside its operand. For a chain level the operand is
// the level before (a copy of a value that is a temporary already is that
// temporary). 0 when there is none.
uint32_t temp_overlapOperand(const tnode *node, uint32_t level, const std::vector<span_list> &own)
{
    const code_rule *rule = level_rule(node, level);
    if (!rule || rule->result < TEMP_BASE || temp_keepAll || keeps_subtree(node) ||
        !(rule->flags & (RF_TEMP_LEFT | RF_TEMP_RIGHT)) || (rule->post && *rule->post))
        return 0;
    const uint32_t size = temp_sizeOf(node, node->t_reg[level]);
    if (level > 0) {
        if (!(rule->flags & RF_TEMP_LEFT))
            return 0;
        // (no later level may reach back past it through a J path)
        for (uint32_t i = level; i < node->t_nrule && i < TNODE_RULES; i++) {
            const code_rule *later = level_rule(node, i);
            if (!later || (later->tmpl && std::strchr(later->tmpl, 'J')))
                return 0;
            for (uint32_t k = 0; k < later->nloc; k++)
                if (later->loc[k] && std::strchr(later->loc[k], 'J'))
                    return 0;
        }
        span_list prev;
        value_spans(node, level - 1, own, &prev);
        return prev.size() == 1 && prev[0].size == size ? prev[0].temp : 0;
    }
    const tnode *l = tnodeHasLeft(node) ? node->t_left : nullptr;
    const tnode *r = tnodeHasRight(node) ? node->t_right : nullptr;
    const tnode *from = (rule->flags & RF_TEMP_LEFT) ? l : r;
    const tnode *other = from == l ? r : l;
    if (!from || temp_pinned.count(from))
        return 0;
    auto it = temp_held.find(from);
    if (it == temp_held.end() || it->second.size() != 1 || it->second[0].size != size)
        return 0;
    const temp_span span = it->second[0];
    if (other) {
        auto ot = temp_held.find(other);
        if (ot != temp_held.end())
            for (const temp_span &o : ot->second)
                if (o.temp < span.temp + span.size && span.temp < o.temp + o.size)
                    return 0;
    }
    return span.temp;
}

// After a node's code: the temporaries of its levels and of its operands that
// its value does not need are free again.
void temp_finish(const tnode *node, const std::vector<span_list> &own)
{
    span_list all = node_spans(node, own, uint32_t(own.size()));
    std::vector<const tnode *> kids;
    if (tnodeHasLeft(node) && node->t_left)
        kids.push_back(node->t_left);
    if (tnodeHasRight(node) && node->t_right)
        kids.push_back(node->t_right);
    if (node->t_op == CALLARGS)
        for (uint32_t i = 0; i < vec_size(node->t_args); i++)
            if (const tnode *a = static_cast<const tnode *>(vec_get(node->t_args, i)))
                kids.push_back(a);
    span_list keep;
    if (keeps_subtree(node))
        keep = all;
    else
        value_spans(node, node->t_nrule - 1, own, &keep);
    for (const tnode *k : kids)
        temp_held.erase(k);
    for (const temp_span &s : all)
        temp_release(s.temp, s.size);
    for (const temp_span &s : keep)
        temp_hold(s.temp, s.size);
    if (!keep.empty())
        temp_held[node] = std::move(keep);
    else
        temp_held.erase(node);
}

} // namespace

reg_set match_newSet(void)
{
    if (!working_sets)
        working_sets = VEC_CREATE();
    bitset *s = bitset_create();
    vec_append(working_sets, s);
    return s;
}

// ---- Preparation ------------------------------------------------------------------

void node_initRegs(tnode *root)
{
    // Bottom-up without recursion: a statement may nest far deeper than the
    // native stack allows.
    struct Item {
        tnode *node;
        bool expanded;
    };
    std::vector<Item> work{{root, false}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        tnode *n = it.node;
        if (!n)
            continue;
        if (!it.expanded) {
            work.push_back({n, true});
            for (uint32_t i = 0; i < vec_size(n->t_args); i++)
                work.push_back({static_cast<tnode *>(vec_get(n->t_args, i)), false});
            if (tnodeHasLeft(n))
                work.push_back({n->t_left, false});
            if (tnodeHasRight(n))
                work.push_back({n->t_right, false});
            continue;
        }
        n->t_height = 1;
        bitset_clear(&n->t_occupied);
        if (n->t_op == ID) {
            const symbol *s = n->t_sym;
            if (s && ((s->s_track & TR_INREG) || ((s->s_track & TR_REGVAR) && !(s->s_track & TR_REGMEM))))
                bitset_assign(&n->t_occupied, rset_ofReg(s->s_reg));
        } else if (n->t_op == REG) {
            bitset_assign(&n->t_occupied, rset_ofReg(uint32_t(n->t_val)));
        }
        for (uint32_t i = 0; i < vec_size(n->t_args); i++)
            if (auto *a = static_cast<tnode *>(vec_get(n->t_args, i)))
                bitset_unionWith(&n->t_occupied, a->t_occupied);
        if (tnodeHasLeft(n)) {
            n->t_height = n->t_left->t_height + (n->t_op == ADDR ? 0 : 1);
            bitset_unionWith(&n->t_occupied, n->t_left->t_occupied);
        }
        if (tnodeHasRight(n)) {
            bitset_unionWith(&n->t_occupied, n->t_right->t_occupied);
            if (n->t_right->t_height >= n->t_height)
                n->t_height = n->t_right->t_height + 1;
        }
    }
}

reg_set node_regsUsed(tnode *node)
{
    if (!node)
        return nullptr;
    if (node->t_nrule)
        return node->t_valregs;
    bitset_clear(&node->t_valregs);
    bitset_clear(&node->t_accregs);
    for (tnode *op : {tnodeHasLeft(node) ? node->t_left : nullptr, tnodeHasRight(node) ? node->t_right : nullptr}) {
        if (!op)
            continue;
        bitset_unionWith(&node->t_valregs, node_regsUsed(op));
        bitset_unionWith(&node->t_accregs, op->t_accregs);
    }
    return node->t_valregs;
}

// ---- Matching and emission -----------------------------------------------------------

uint32_t gen_match(tnode *tree, uint32_t goal, reg_set avail)
{
    if (!cg_memo)
        cg_memo = matrix_create(5);
    matrix_clear(cg_memo);
    if (!tree || tree->t_op == INASM)
        return 0;
    nodeSetLine(tree);
    node_initRegs(tree);
    bitset_clear(&cg_conflictSet);
    cg_ptrConflict = 0;
    cg_matchAbandoned = 0;
    match_resetDepth();
    reg_set reserved = match_newSet();
    reg_set wanted = match_newSet();
    uint32_t result = match(tree, goal, avail, reserved, wanted);
    working_setsRelease();
    return result;
}

void gen_statement(tnode *tree)
{
    if (!tree)
        return;
    if (tree->t_op != EMPTY) {
        nodeSetLine(tree);
        if (gen_match(tree, GOAL_STMT, cg_availRegs) == 0)
            emit_tree(tree);
        else
            alert_msg_once(712);
    }
    treeFree(tree);
}

tnode *gen_checkRecursion(void *, tnode *node, uint8_t, uint8_t, uint8_t)
{
    if (!node)
        return node;
    if (node->t_op == CALL && treeSymFlag(node->t_left, TR_RECURSIVE))
        node->t_flag |= NF_RECURSE;
    tnode *l = tnodeHasLeft(node) ? node->t_left : nullptr;
    tnode *r = tnodeHasRight(node) ? node->t_right : nullptr;
    if (l && (l->t_flag & NF_RECURSE))
        node->t_flag |= NF_RECURSE;
    if (r && (r->t_flag & NF_RECURSE))
        node->t_flag |= NF_RECURSE;
    if (l && r && (node->t_flag & NF_RECURSE) && !bitset_isEmpty(l->t_valregs) && !bitset_isEmpty(r->t_valregs)) {
        const bool left_first = node->t_flag & NF_OPORDER;
        if ((left_first && (r->t_flag & NF_RECURSE)) || (!left_first && (l->t_flag & NF_RECURSE)))
            alert_msg_once(2033);
    }
    return node;
}

const bitset *call_targetRegs(const tnode *call, bool &known)
{
    known = true;
    if (call->t_left && call->t_left->t_op == ID && call->t_left->t_sym) {
        symbol *fn = call->t_left->t_sym;
        symbol *copy = symIntlevelCopy(fn, fn->s_ointlevel);
        return copy ? copy->s_regs : nullptr;
    }
    if (call->t_left && call->t_left->t_op == STAR && call->t_left->t_point)
        return pointRegSet(call->t_left->t_point);
    known = false;
    return nullptr;
}

tnode *collect_callRegs(void *context, tnode *node, uint8_t, uint8_t, uint8_t)
{
    reg_set *set = static_cast<reg_set *>(context);
    if (!node || node->t_op != CALL || !node->t_left)
        return node;
    bool known = false;
    const bitset *regs = call_targetRegs(node, known);
    if (known)
        bitset_unionWith(set, regs);
    else    // No target information: every register may be used.
        bitset_assign(set, rset_ofReg(REG_ALLREG));
    return node;
}

// A call through a pointer that has no real target: the placeholder function
// at address 0 stands in for it. Unless the pointer is ever assigned, say so.
static void warn_unassignedPointer(tnode *star)
{
    const symbol *fn = callTargetSym(star);
    if (!fn || !(fn->s_flags & SF_HELPER) || !(fn->s_flags & SF_ABSOLUTE) || fn->s_value != 0)
        return;
    const tnode *ptr = star->t_left;
    while (ptr && ptr->t_op == CONV)
        ptr = ptr->t_left;
    if (ptr && ptr->t_op == ID && ptr->t_sym && !(ptr->t_sym->s_flags & SF_WRITTEN))
        alert_msg_once(1088, symName(ptr->t_sym));
}

void emit_tree(tnode *tree)
{
    if (!tree)
        return;
    cg_tempBytes = 0;
    temp_prepare(tree);
    if (!suppress_output) {
        if (cur_function && (cur_function->s_track & TR_RECURSIVE))
            treeWalk(WALK_LRN, nullptr, tree, gen_checkRecursion, 0, 0, 0);
        if (psect_reselect && tree->t_op != INASM) {
            psect_reselect = 0;
            psect_flushPending(0, 1);
        } else {
            psect_flushPending(0, 0);
        }
        if (tree->t_op == LABEL && is_funcId(tree->t_left)) {
            emit_afterHook(tree->t_left);
            asmFileLineIfActive(tree->t_line, tree->t_file, 0);
        }
        if (sdb_on && !(tree->t_op == INASM && (tree->t_flag & NF_NOLINEDIR)))
            asmFileLineIfActive(tree->t_line, tree->t_file, 0);
        if (tree->t_comment && *tree->t_comment) {
            size_t n = std::strlen(tree->t_comment);
            out_direct("%s%s", tree->t_comment, tree->t_comment[n - 1] == '\n' ? "" : "\n");
            tree->t_comment = nullptr;
        }
    }
    emit_node(tree);
    if (cg_tempBytes > cg_tempMax)
        cg_tempMax = cg_tempBytes;
    cg_tempBytes = 0;
    temp_held.clear();
    temp_pinned.clear();
    bitset_unionWith(&cg_usedRegs, tree->t_clobber);
}

void emit_node(tnode *node)
{
    if (!node)
        return;
    int16_t call_depth = incstack;
    if (node->t_op == CALL)
        node->t_val = incstack;
    tnode *l = tnodeHasLeft(node) ? node->t_left : nullptr;
    tnode *r = tnodeHasRight(node) ? node->t_right : nullptr;
    const bool left_first = (node->t_flag & NF_OPORDER) != 0;
    if (l && r) {
        tnode *first = left_first ? l : r, *second = left_first ? r : l;
        if (node->t_op == COLON) {
            // The two arms of "?" start from one state and end in their meet.
            // With a result of the node's own size the arms share their
            // temporaries: only one of them runs.
            const track_state before = track_bits;
            emit_node(first);
            const track_state after_first = track_bits;
            track_bits = before;
            span_list first_held;
            if (node->t_nrule && node->t_reg[0] == TEMPREG)
                append_held(&first_held, first);
            for (const temp_span &sp : first_held)
                temp_release(sp.temp, sp.size);
            emit_node(second);
            for (const temp_span &sp : first_held)
                temp_hold(sp.temp, sp.size);
            track_merge(&track_bits, track_bits, after_first);
        } else if ((node->t_op == ANDAND || node->t_op == OROR) && left_first) {
            // The right operand runs only on some paths.
            emit_node(first);
            const track_state after_left = track_bits;
            emit_operand_second(first, second);
            track_merge(&track_bits, track_bits, after_left);
        } else {
            emit_operand(first, second);
        }
    } else {
        if (node->t_op == CALLARGS) {
            std::vector<tnode *> saved;
            for (uint32_t i = 0; i < vec_size(node->t_args); i++) {
                tnode *a = static_cast<tnode *>(vec_get(node->t_args, i));
                if (!a)
                    continue;
                emit_node(a);
                if (a->t_flag & NF_SELSTATE) {
                    err_pushreg(a->t_valregs);
                    saved.push_back(a);
                }
            }
            for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                err_popreg((*it)->t_valregs);
        }
        if (l)
            emit_node(l);
    }
    if (node->t_op == CALL)
        node->t_val = int64_t(call_depth) - incstack;
    if (node->t_op == INASM)
        asmLineOut(node);
    if (node->t_op == CALL && l && l->t_op == STAR && !suppress_output)
        warn_unassignedPointer(l);

    expand_reset();
    std::vector<span_list> own(node->t_nrule < TNODE_RULES ? node->t_nrule : TNODE_RULES);
    for (uint32_t i = 0; i < node->t_nrule && i < TNODE_RULES; i++) {
        temp_beforeLevel(node, i, own);
        if (node->t_reg[i] >= TEMP_BASE) {
            uint32_t t = temp_overlapOperand(node, i, own);
            if (!t)
                t = temp_alloc(node, node->t_reg[i]);
            own[i].push_back({t, temp_sizeOf(node, node->t_reg[i])});
            if (!suppress_output)
                node->t_reg[i] = t;
        }
        if (node->t_ret[i] >= TEMP_BASE) {
            uint32_t saved_n = node->t_nrule;
            node->t_nrule = i + 1;
            node->t_ret[i] = node_resultReg(node);
            node->t_nrule = saved_n;
        }
        const code_rule &rule = cg_rules->rules[node->t_rule[i]];
        if (!rule.tmpl || !*rule.tmpl)
            continue;
        if (rule.flags & RF_WARN1395)
            alert_msg_once(1395, unsigned(node->t_rule[i]));
        if (i == 0)
            track_callEntry(node);
        if (std::strncmp(rule.tmpl, "#error", 6) == 0) {
            if (!suppress_output)
                alert_msg(1137, rule.tmpl);
            continue;
        }
        write_template(node, rule.tmpl, int(i));
        expand_clearOperandField();
        if (i == 0)
            track_callReturn(node);
    }
    // A template that leaves a byte offset behind has named a part it never used.
    expand_reset();

    if (l && r) {
        if (left_first) {
            emit_postTemplates(r);
            emit_postTemplates(l);
        } else {
            emit_postTemplates(l);
            emit_postTemplates(r);
        }
    } else if (l) {
        emit_postTemplates(l);
    }
    temp_finish(node, own);
}

void emit_postTemplates(tnode *node)
{
    if (!node)
        return;
    for (uint32_t i = node->t_nrule; i-- > 0;) {
        if (i >= TNODE_RULES)
            continue;
        const code_rule &rule = cg_rules->rules[node->t_rule[i]];
        if (rule.post && *rule.post) {
            write_template(node, rule.post, int(i));
            expand_clearOperandField();
        }
    }
    expand_reset();
}

// ---- Rewriting ------------------------------------------------------------------------

uint32_t rewrite_count;

tnode *nodeRewrite(tnode *tree)
{
    if (!tree)
        return tree;
    if (tree->t_op == INASM)
        return tree;
    in_rewrite = 1;
    tree = treePrepare(tree);
    for (uint32_t n = 0; tree && n < REWRITE_MAX; n++) {
        tnode *rewritten = rewrite_apply(tree);
        if (!rewritten) {
            in_rewrite = 0;
            return treePrepare(tree);
        }
        rewrite_count++;
        tree = treePrepare(rewritten);
    }
    in_rewrite = 0;
    if (!tree)
        return tree;
    alert_msg(1059);
    return tree;
}

namespace {

// One rewrite at the node itself, or none.
tnode *rewrite_here(tnode *node)
{
    nodeSetLine(node);
    if (!tree_markEeprom(node))
        return nullptr;
    // Without rewrite rules for the operator nothing can match: skip the
    // preparation of the whole subtree that matching would do.
    if (rule_lookup(GOAL_REWRITE, int32_t(node->t_op)) == 0 && vec_size(node->t_args) == 0)
        return nullptr;
    if (gen_match(node, GOAL_REWRITE, rset_ofReg(REG_ALLREG)) != 0 || node->t_nrule == 0)
        return nullptr;
    const code_rule &rule = cg_rules->rules[node->t_rule[node->t_nrule - 1]];
    if (rule.nloc == 0 || !rule.loc[0] || !*rule.loc[0])
        return nullptr;
    std::string expr = rewrite_text(node, rule.loc[0]);
    if (expr.empty())
        return nullptr;
    if (rule.tmpl && *rule.tmpl) {
        std::string before = rewrite_text(node, rule.tmpl);
        lexstream s(before.c_str());
        s.base = node;
        s.rewrite = 1;
        lexParseFile(&s);
    }
    lexstream s(expr.c_str());
    s.base = node;
    s.rewrite = 1;
    tnode *replacement = getexpr(&s);
    if (!replacement)
        return nullptr;
    replacement->t_comment = node->t_comment;
    replacement->t_flag |= NF_REWRITTEN;
    if (rule.post && *rule.post) {
        std::string after = rewrite_text(node, rule.post);
        lexstream ps(after.c_str());
        ps.base = node;
        ps.rewrite = 1;
        lexParseFile(&ps);
    }
    treeFree(node);
    return replacement;
}

} // namespace

tnode *rewrite_apply(tnode *tree)
{
    // The node itself first, then its right operand, its arguments and its
    // left operand, depth first; the first change ends the step. The walk
    // keeps its own stack: statements may nest deeper than the native one.
    struct Item {
        tnode *node;
        tnode *parent;   // none for the root
        int64_t where;   // -1 left, -2 right, else the argument's index
    };
    std::vector<Item> work{{tree, nullptr, 0}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        tnode *n = it.node;
        if (!n)
            continue;
        // A step's value is the old one and an assignment's the new one: a
        // step whose value the statement uses is left to the lowering, which
        // takes the old value out first.
        const bool used_step = it.parent && (n->t_op == INCR || n->t_op == DECR);
        if (tnode *done = used_step ? nullptr : rewrite_here(n)) {
            if (!it.parent)
                return done;
            if (it.where == -1)
                it.parent->t_left = done;
            else if (it.where == -2)
                it.parent->t_right = done;
            else
                vec_set(it.parent->t_args, done, uint32_t(it.where));
            return tree;
        }
        // Leaves are never rewritten. Pushed in reverse: the right operand
        // is tried first, then the arguments, then the left operand.
        auto inner = [](const tnode *t) { return t && (dopetab[t->t_op < TREEOP_COUNT ? t->t_op : 0] & ARITY); };
        if (tnodeHasLeft(n) && inner(n->t_left))
            work.push_back({n->t_left, n, -1});
        for (uint32_t i = vec_size(n->t_args); i-- > 0;) {
            auto *a = static_cast<tnode *>(vec_get(n->t_args, i));
            if (inner(a))
                work.push_back({a, n, int64_t(i)});
        }
        if (tnodeHasRight(n) && inner(n->t_right))
            work.push_back({n->t_right, n, -2});
    }
    return nullptr;
}

namespace {

const char *type_letters(const ctype *type)
{
    const ctype *t = type ? typeUnqual(const_cast<ctype *>(type)) : nullptr;
    if (!t)
        return "";
    uint32_t size = typeSize(t);
    if (t->t_item == T_ENUM)
        t = typeFindBasic(size, typeArith(t));
    else if ((t->t_item == T_PTR || t->t_item == T_STRUCT) && size <= 4)
        t = typeFindBasic(size, ARITH_UNSIGNED);
    if (!t || t->t_item != T_BASIC || !t->t_name)
        return "";
    return t->t_name;
}

} // namespace

const char *rewrite_text(tnode *node, const char *text)
{
    static std::string out;
    out.clear();
    bool in_quoted = false;   // inside a back-quoted word
    for (const char *p = text; *p;) {
        char c = *p;
        if (std::strchr("ACNOQTWZ", c) && c) {
            const char *q = p + 1;
            int digit = -1;
            if (*q >= '0' && *q <= '9')
                digit = *q++ - '0';
            tnode *operand = nullptr;
            bool selected = true;
            if (*q == 'L')
                operand = node->t_left;
            else if (*q == 'R')
                operand = tnodeHasRight(node) ? node->t_right : nullptr;
            else if (*q == 'N')
                operand = node;
            else
                selected = false;
            if (selected) {
                p = q + 1;
                char buf[48];
                if (!operand)
                    continue;
                switch (c) {
                case 'A': out += arith_prefix(operand); break;
                case 'C':
                    if (digit == 9) {
                        alert_msg_once(712);
                        out.clear();
                        return out.c_str();
                    }
                    if (operand->t_op == BITFIELD && operand->t_bitmemb) {
                        std::snprintf(buf, sizeof buf, "%u", operand->t_bitmemb->s_bitoffset);
                        out += buf;
                    }
                    break;
                case 'N': out += node_labelText(operand); break;
                case 'O':
                    if (digit == 9 || operand->t_op >= TREEOP_COUNT || !treeop_stem[operand->t_op])
                        out += operand->t_op < TREEOP_COUNT ? treeop_text[operand->t_op] : "";
                    else
                        out += treeop_stem[operand->t_op];
                    break;
                case 'Q': {
                    const char *m = rmw_mnemonic(operand->t_op, operand, digit < 0 ? 0 : digit);
                    if (m)
                        out += m;
                    else if (operand->t_op < TREEOP_COUNT && treeop_stem[operand->t_op])
                        out += treeop_stem[operand->t_op];
                    break;
                }
                case 'T':
                    if (operand->t_op == BITFIELD && operand->t_bitmemb) {
                        std::snprintf(buf, sizeof buf, "%u", operand->t_bitmemb->s_bitwidth);
                        out += buf;
                    }
                    break;
                case 'W':
                    if (digit == 9)
                        out += type_letters(operand->t_type);
                    else if (digit == 3)
                        out += arith_suffix(operand);
                    else
                        out += putwsize(nodeSize(operand), digit < 0 ? 0 : digit);
                    break;
                case 'Z':
                    std::snprintf(buf, sizeof buf, "%u", nodeSize(operand));
                    out += buf;
                    break;
                default: break;
                }
                continue;
            }
        }
        if (c == '`') {
            in_quoted = true;
            out += c;
            p++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            in_quoted = false;
            out += c;
            p++;
            continue;
        }
        if (c == ',' && p[1] == ',') {
            out += ';';
            p += 2;
            continue;
        }
        if (!in_quoted && std::strchr("$&*-:", c) && p[1] >= 'a' && p[1] <= 'z') {
            out += c;
            out += char(p[1] - 'a' + 'A');
            p += 2;
            continue;
        }
        out += c;
        p++;
    }
    return out.c_str();
}
