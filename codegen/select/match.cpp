// The tree-pattern matcher: covers a node with the first candidate rule that
// fits its shape, mode, predicates and registers, choosing result and scratch
// registers and the order of the operands on the way. Failures are memoised
// per register situation so that a subtree is not searched twice alike.
#include <cstring>

#include "codegen/front/main.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/matchstate.h"
#include "codegen/select/prednames.h"
#include "codegen/select/regs.h"
#include "codegen/select/regtable.h"
#include "codegen/select/rules.h"
#include "codegen/select/select.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/matrix.h"
#include "support/vector.h"

namespace {

// A working set owned by one match call.
struct Set {
    bitset *p = nullptr;
    Set() = default;
    explicit Set(const bitset *s) : p(bitset_copy(s)) {}
    // The destructor destroys p, so a copied Set would destroy the same bitset twice. Copies go
    // through the bitset constructor or assign instead.
    Set(const Set &) = delete;
    Set &operator=(const Set &) = delete;
    ~Set() { bitset_destroy(p); }
    void assign(const bitset *s) { bitset_assign(&p, s); }
    void add(const bitset *s) { bitset_unionWith(&p, s); }
    void sub(const bitset *s) { bitset_subtract(&p, s); }
    void keep(const bitset *s) { bitset_intersectWith(&p, s); }
    void clear() { bitset_clear(&p); }
    bool empty() const { return bitset_isEmpty(p); }
    // Lends the bitset without giving it up: the pointer must not outlive the Set. A result that
    // has to last is interned first, as loc_regs does.
    operator bitset *() const { return p; }
};

// Register 0 stands for no register and gives null, which the set operations here take as the
// empty set. Callers can therefore pass an absent rule register without testing it.
reg_set set_of(uint32_t r) { return r ? rset_ofReg(r) : nullptr; }
reg_set allregs() { return rset_ofReg(REG_ALLREG); }
void conflict_add(reg_set s) { bitset_unionWith(&cg_conflictSet, s); }

// Nesting of match calls in progress. Each path out of match after the increment has to take it
// back once: through finish on failure, directly on a memo hit or on success.
int16_t depth;

// t_nrule counts the rules stacked on a node, so the top level is one less, and -1 means the node
// is not matched.
int last_level(const tnode *n) { return n && n->t_nrule ? int(n->t_nrule) - 1 : -1; }
uint32_t last_ret(const tnode *n) { return n && n->t_nrule ? n->t_ret[n->t_nrule - 1] : 0; }

bool holds_in_reg(const symbol *s)
{
    return s && ((s->s_track & TR_INREG) || ((s->s_track & TR_REGVAR) && !(s->s_track & TR_REGMEM)));
}

// The register of a REG leaf or of a register variable, or 0.
uint32_t leaf_reg(const tnode *n)
{
    if (n->t_op == REG)
        return uint32_t(n->t_val);
    if (n->t_op == ID && holds_in_reg(n->t_sym))
        return n->t_sym->s_reg;
    return 0;
}

// The registers that the possible targets of a dereferenced operand need.
reg_set target_regs(const tnode *left)
{
    if (left && left->t_op == ID && left->t_sym)
        return left->t_sym->s_regs;
    if (left && left->t_op == STAR && left->t_point)
        return pointRegSet(left->t_point);
    // With nothing known about the target, each register may be needed, so the whole set is the
    // answer.
    return allregs();
}

// Looks up an earlier failure for the same node, goal and three register sets. An entry of 0 means
// nothing is recorded, 1 to 7 is a failure code, and anything larger is the pointer of an interned
// conflict set. The set is merged into cg_conflictSet again, so a hit leaves the caller the same
// blame as the search it replaces.
uint8_t memo_get(tnode *node, uint32_t goal, reg_set a, reg_set k, reg_set w)
{
    uint64_t v = matrix_get(cg_memo, node->t_serial, goal, rset_intern(a), rset_intern(k), rset_intern(w));
    if (v == 0)
        return 0;
    if (v > 7) {
        conflict_add(reinterpret_cast<reg_set>(uintptr_t(v)));
        return MATCH_CONFLICT;
    }
    return uint8_t(v);
}

// Records a failure. A code with the conflict bit is stored as the interned conflict set instead
// of the number, so a later hit reports plain MATCH_CONFLICT even if other bits were set with it.
// Successes are not stored: their result is what match writes into the node, and a code of 0 would
// read as no entry.
uint8_t memo_put(tnode *node, uint32_t goal, reg_set a, reg_set k, reg_set w, uint8_t code)
{
    uint64_t v = code;
    if (code & MATCH_CONFLICT)
        v = uint64_t(uintptr_t(rset_intern(cg_conflictSet)));
    matrix_set(cg_memo, v, node->t_serial, goal, rset_intern(a), rset_intern(k), rset_intern(w));
    return code;
}

// Whether the rule's predicates (or its constant range) hold for the node.
bool preds_hold(const code_rule &rule, tnode *node)
{
    // A range rule looks at the constant alone, both bounds included, and its predicate list is
    // not read.
    if (rule.flags & RF_RANGE)
        return node->t_op == CONST && node->t_val >= rule.low && node->t_val <= rule.high;
    for (uint32_t w : rule.pred) {
        if (!w)
            break;
        tnode *on = node;
        if (w & PRED_LEFT)
            on = node->t_left;
        else if (w & PRED_RIGHT)
            on = node->t_right;
        // A word up to 0x1FFF asks for the predicate to hold, and a larger one asks for it to
        // fail.
        bool want = w <= 0x1FFF;
        if (pred_first(on, w & PRED_NUMBER) != want)
            return false;
    }
    return true;
}

// A cheap test before the recursive search: the operand's operator must have some rule for the
// goal. From GOAL_EXACT up the goal names one rule, by its number plus GOAL_EXACT, so that rule's
// predicates can be checked at once.
bool operand_fits(uint32_t goal, tnode *operand)
{
    if (!operand || rule_lookup(goal, int32_t(operand->t_op)) == 0)
        return false;
    if (goal >= GOAL_EXACT)
        return preds_hold(cg_rules->rules[goal - GOAL_EXACT], operand);
    return true;
}

// The candidates of a lookup result in order.
struct Candidates {
    int32_t v;
    explicit Candidates(int32_t lookup) : v(lookup) {}
    // The next rule number, or 0 at the end.
    uint32_t next()
    {
        if (v == 0)
            return 0;
        if (v < 0) {
            uint32_t r = uint32_t(-v);
            v = 0;
            return r;
        }
        int16_t c = cg_rules->cands[v];
        if (c < 0) {
            v = 0;
            return uint32_t(-c);
        }
        v++;
        return uint32_t(c);
    }
};

// The common way out of match for failures: it undoes the depth count and memoises the code under
// the sets match was called with. Callers must pass the original A, K and W, not the narrowed
// working copies.
uint8_t finish(tnode *node, uint32_t goal, reg_set a, reg_set k, reg_set w, uint8_t code)
{
    depth--;
    return memo_put(node, goal, a, k, w, code);
}

// Argument lists: each argument is matched with what the earlier ones leave;
// an argument that conflicts with the one before it may change places with
// it. 0 when every argument matched, else the failure to return.
uint8_t match_args(tnode *node, uint32_t goal, reg_set A, reg_set K, reg_set W)
{
    vector *args = node->t_args;
    // avail shrinks by the registers holding the values of arguments already matched, and reserved
    // grows by the registers needed to reach them. Both are copies, so the caller's sets stay as
    // they were.
    Set avail(A), reserved(K);
    uint32_t n = vec_size(args);
    for (uint32_t i = 0; i < n; i++) {
        tnode *arg = static_cast<tnode *>(vec_get(args, i));
        if (!arg)
            continue;
        arg->t_flag &= ~uint32_t(NF_SELSTATE);
        // The conflict set is emptied for each argument so that, after a failure, it names only
        // what this argument clashed with. The swap test below depends on that. The saved blame is
        // merged back on success or final failure.
        Set saved(cg_conflictSet);
        bitset_clear(&cg_conflictSet);
        uint8_t f;
        // An assignment to a fixed register that is already taken cannot succeed, so it becomes a
        // conflict without a search.
        if (arg->t_op == ASSIGN && arg->t_left && arg->t_left->t_op == REG &&
            !bitset_containsAll(avail, set_of(uint32_t(arg->t_left->t_val)))) {
            conflict_add(arg->t_left->t_occupied);
            f = MATCH_CONFLICT;
        } else {
            f = match(arg, goal, avail, reserved, W);
        }
        if (f == 0) {
            conflict_add(saved);
            avail.sub(arg->t_valregs);
            reserved.add(arg->t_accregs);
            continue;
        }
        // Only a pure conflict can be cured by changing the order; any other failure ends the
        // list.
        if (f != MATCH_CONFLICT) {
            conflict_add(saved);
            return f;
        }
        // A conflict: try the argument before the earlier one it clashes with.
        avail.assign(A);
        bool swapped = false;
        for (uint32_t j = 0; j < i && !swapped; j++) {
            tnode *earlier = static_cast<tnode *>(vec_get(args, j));
            if (!earlier)
                continue;
            // For an argument that loads a fixed register, only that register counts as its value
            // when clashes are tested.
            if (tnodeHasRight(earlier) && earlier->t_left && earlier->t_left->t_op == REG)
                bitset_intersectWith(&earlier->t_valregs, set_of(uint32_t(earlier->t_left->t_val)));
            // The cheap tests stand before the call to match, because match rewrites the
            // argument's selection. The swap also needs the neighbour's code, which would now run
            // second, to leave this argument's value alone.
            if (!(earlier->t_flag & NF_SELSTATE) && bitset_intersects(earlier->t_valregs, cg_conflictSet) &&
                j + 1 == i && match(arg, goal, avail, reserved, W) == 0 &&
                !bitset_intersects(arg->t_valregs, earlier->t_clobber)) {
                vec_set(args, arg, j);
                vec_set(args, earlier, i);
                swapped = true;
                i--;   // the loop resumes at position i, which holds the earlier argument
                break;
            }
            if (!(earlier->t_flag & NF_SELSTATE))
                avail.sub(earlier->t_valregs);
        }
        if (!swapped) {
            conflict_add(saved);
            node->t_failgoal = goal;
            return MATCH_CONFLICT;
        }
    }
    return 0;
}

} // namespace

// State of statement code generation shared with statement.cpp.
matrix *cg_memo;
// Set when a dereference lacks registers its possible targets need. Chain rules read it to stop
// trying further candidates, as another rule would need the same registers.
uint8_t cg_ptrConflict;
uint8_t cg_matchAbandoned;

void match_resetDepth(void) { depth = 0; }

// Works out the set an operand's result should land in from the set wanted of the parent and the
// register or class the rule asks for. The overlap is used if there is one: wanted 1 and 2 with a
// class of 2 and 3 gives 2. If they are disjoint the rule's own class wins, and match rejects an
// unwanted result later. Register 0 with nothing wanted leaves dest empty, meaning no demand.
void rset_childWanted(reg_set *dest, reg_set wanted, uint32_t reg)
{
    if (!bitset_isEmpty(wanted)) {
        if (reg == 0 || reg >= TEMP_BASE) {
            bitset_assign(dest, wanted);
        } else if (bitset_intersects(wanted, set_of(reg))) {
            bitset_assign(dest, wanted);
            bitset_intersectWith(dest, set_of(reg));
        } else {
            bitset_assign(dest, set_of(reg));
        }
    } else {
        bitset_assign(dest, set_of(reg));
    }
}

namespace {

// The node and level a selector letter names from (node, level); false when
// there is none.
bool select_level(tnode *node, int level, char sel, tnode **out, int *out_level)
{
    switch (sel) {
    case 'N':
        *out = node;
        *out_level = level;
        break;
    case 'L':
        if (level > 0) {
            *out = node;
            *out_level = level - 1;
        } else {
            *out = node->t_left;
            *out_level = last_level(node->t_left);
        }
        break;
    case 'R':
        *out = tnodeHasRight(node) ? node->t_right : nullptr;
        *out_level = last_level(*out);
        break;
    default: return false;
    }
    return *out && *out_level >= 0;
}

// Picks one part of a composite register: digit 1 gives comp[1] if there are at least two parts.
// Numbers beyond REG_LAST and registers without that part come back unchanged.
uint32_t component(uint32_t r, char digit)
{
    unsigned d = unsigned(digit - '0');
    if (r >= 1 && r <= REG_LAST && d < reg_table[r].ncomp)
        return reg_table[r].comp[d];
    return r;
}

void scan_loc(tnode *node, int level, const char *p, Set &out, uint32_t *single, int nest);

void loc_collect(tnode *node, int level, Set &out, uint32_t *single, int nest)
{
    // The nesting bound ends the recursion when a J in a template leads back to its own level.
    if (!node || level < 0 || uint32_t(level) >= node->t_nrule || nest > 64)
        return;
    const code_rule &rule = cg_rules->rules[node->t_rule[level]];
    for (uint32_t i = 0; i < rule.nloc; i++)
        if (rule.loc[i])
            scan_loc(node, level, rule.loc[i], out, single, nest);
}

// Reads a location template for the registers it mentions, without writing any text. Registers go
// into out, while temporaries are left out of it. single receives the last register or temporary
// named by G, X or S; a scratch register from Y is collected but does not count as the location's
// own.
void scan_loc(tnode *node, int level, const char *p, Set &out, uint32_t *single, int nest)
{
    static const char skip_letters[] = "ABCEIKMNOPQTVWZ";
    while (*p) {
        char c = *p++;
        if (c == 'G' || c == 'X' || c == 'S' || c == 'Y') {
            const char *digits = p;
            while (*p >= '0' && *p <= '9')
                p++;
            const char *digits_end = p;
            // The digits stand between the letter and its selector: G1L is part 1 of the left
            // operand's result. Without a valid selector, or with no matched level behind it, the
            // item adds nothing.
            char sel = *p;
            if (sel == 'N' || sel == 'L' || sel == 'R')
                p++;
            tnode *t;
            int lv;
            if (!select_level(node, level, sel, &t, &lv))
                continue;
            uint32_t r = 0;
            if (c == 'G')
                r = (sel == 'N' && (t->t_op == ID || t->t_op == REG)) ? leaf_reg(t) : t->t_ret[lv];
            else if (c == 'X')
                r = t->t_reg[lv];
            else if (c == 'Y')
                r = t->t_scratch[lv];
            else
                r = t->t_op == REG ? uint32_t(t->t_val) : 0;
            // Digits apply one after another, so 10 takes part 1 and then part 0 of that part. The
            // digit 9 is passed over.
            if (c != 'S')
                for (const char *d = digits; d < digits_end; d++)
                    if (*d <= '8')
                        r = component(r, *d);
            if (r && r < TEMP_BASE)
                rset_addReg(&out.p, r);
            if (r && c != 'Y' && single)
                *single = r;
        } else if (c == 'J') {
            // J walks a path, 0 for left and 1 for right, and then scans the template of the rule
            // it arrives at. A step without a matched node drops the item.
            tnode *t = node;
            int lv = level;
            while ((*p == '0' || *p == '1') && t) {
                tnode *next;
                int nl;
                if (!select_level(t, lv, *p == '0' ? 'L' : 'R', &next, &nl)) {
                    t = nullptr;
                    break;
                }
                t = next;
                lv = nl;
                p++;
            }
            if (*p == 'N')
                p++;
            if (t)
                loc_collect(t, lv, out, single, nest + 1);
        } else if (c == 'L') {
            // A bare L takes the whole value of what lies below: the left operand at level 0, the
            // node's own current value on a chain level.
            out.add(level == 0 ? (node->t_left ? node->t_left->t_valregs : nullptr) : node->t_valregs);
        } else if (c == 'R') {
            if (tnodeHasRight(node))
                out.add(node->t_right->t_valregs);
        } else if (std::strchr(skip_letters, c)) {
            // The text of these letters is passed over up to and including the selector, since an
            // L or R left behind would be read as a whole operand. The second test keeps the scan
            // from stepping over the terminator.
            while (*p && *p != 'L' && *p != 'N' && *p != 'R')
                p++;
            if (*p)
                p++;
        } else if (c == '~') {
            // A tilde hides a following G, X or Y, so its register is not collected. Before J, L
            // or R the letter is left in place and scanned as usual.
            char d = *p;
            if (d == '~' || d == 'G' || d == 'X' || d == 'Y') {
                p++;
            } else if (d == 'J' || d == 'L') {
                // scanned as J or L
            } else {
                while (*p && *p != 'J' && *p != 'L' && *p != 'R')
                    p++;
            }
        }
    }
}

} // namespace

reg_set loc_regs(tnode *node, int level, uint32_t *single)
{
    Set out;
    uint32_t s = 0;
    loc_collect(node, level, out, &s, 0);
    if (single)
        *single = s;
    // Interning gives the caller a set that outlives the local working set.
    return rset_intern(out);
}

// Finds the register holding the result of the node's top rule, according to the rule's kind; 0
// means none. It reads t_reg, t_scratch and the results of lower levels, so match has to fill
// those in before calling it.
uint32_t node_resultReg(tnode *node)
{
    int i = last_level(node);
    if (i < 0)
        return 0;
    const code_rule &rule = cg_rules->rules[node->t_rule[i]];
    switch (rule.flags & RF_KIND) {
    // On a chain level the left side is the rule below on the same node, not the left child.
    case RK_LEFT: return i > 0 ? node->t_ret[i - 1] : last_ret(node->t_left);
    case RK_RIGHT: return tnodeHasRight(node) ? last_ret(node->t_right) : 0;
    case RK_RESULT: return node->t_reg[i];
    case RK_REG:
        if (node->t_op == REG || (node->t_op == ID && holds_in_reg(node->t_sym)))
            return leaf_reg(node);
        alert_msg(703);
        alert_msg(704);
        return 0;
    case RK_NONE: return 0;
    case RK_SCRATCH: return node->t_scratch[i];
    default: {
        uint32_t s = 0;
        reg_set l = loc_regs(node, i, &s);
        // A colon after the last semicolon of the first template settles the matter: the last
        // register scanned is the result, whatever register was chosen for the rule.
        if (s && rule.nloc) {
            const char *semi = std::strrchr(rule.loc[0], ';');
            if (semi && std::strchr(semi, ':'))
                return s;
        }
        uint32_t reg = node->t_reg[i];
        // The chosen register is the answer only if the location really mentions it along with
        // others. If the location is exactly s, or does not contain the chosen register, s stands.
        if (bitset_equal(l, set_of(s)) || reg == 0 || rclass_pickAvail(l, reg) != reg)
            return s;
        return reg;
    }
    }
}

// Recomputes two sets for the top rule: t_valregs, the registers that hold the value, and
// t_accregs, those that must stay intact to reach it. match uses them to keep one operand alive
// through the other's code.
void node_valueRegs(tnode *node)
{
    int i = last_level(node);
    if (i < 0)
        return;
    const code_rule &rule = cg_rules->rules[node->t_rule[i]];
    const uint64_t F = rule.flags;
    tnode *src = node;
    uint32_t src_ret = 0;
    // The left contribution comes from the rule below on the same node, from the left child for an
    // operator rule, or from the node itself. In the last case t_ret[0] is read, so match stores
    // it before calling here.
    if (i > 0) {
        src_ret = node->t_ret[i - 1];
    } else if (rule.lgoal && rule.op < RULE_CHAIN && node->t_left) {
        src = node->t_left;
        src_ret = last_ret(src);
    } else {
        src_ret = node->t_ret[0];
    }
    // Copied before the clearing below, because src may be this very node.
    Set kept_val(src->t_valregs), kept_acc(src->t_accregs);
    bitset_clear(&node->t_valregs);
    bitset_clear(&node->t_accregs);
    tnode *right = tnodeHasRight(node) ? node->t_right : nullptr;
    if (F & RF_IN_LEFT) {
        bitset_unionWith(&node->t_valregs, kept_val);
        bitset_unionWith(&node->t_accregs, kept_acc);
    }
    // Numbers from TEMP_BASE up are temporaries and must not enter a register set.
    if (F & RF_LEFT_RESULT)
        bitset_unionWith(&node->t_valregs, src_ret < TEMP_BASE ? set_of(src_ret) : nullptr);
    if ((F & RF_IN_RIGHT) && right) {
        bitset_unionWith(&node->t_valregs, right->t_valregs);
        bitset_unionWith(&node->t_accregs, right->t_accregs);
    }
    if ((F & RF_RIGHT_RESULT) && right && last_ret(right) < TEMP_BASE)
        bitset_unionWith(&node->t_valregs, set_of(last_ret(right)));
    if ((F & RF_IN_RESULT) && node->t_reg[i] < TEMP_BASE)
        bitset_unionWith(&node->t_valregs, set_of(node->t_reg[i]));
    if ((F & RF_SCRATCH_ACCESS) && node->t_scratch[i])
        bitset_unionWith(&node->t_accregs, set_of(node->t_scratch[i]));
    if (F & RF_IN_REG)
        bitset_unionWith(&node->t_valregs, set_of(leaf_reg(node)));
    if (F & RF_LOC_REGS)
        bitset_unionWith(&node->t_valregs, loc_regs(node, i, nullptr));
    // A value reached through the indirection register needs the file select
    // register it was loaded into: code run between loading it and using the
    // location must leave it alone.
    const uint64_t kind = F & RF_KIND;
    if ((kind == RK_LOC || kind == RK_LOC4) && rule.nloc && rule.loc[0] && std::strncmp(rule.loc[0], "indf", 4) == 0) {
        // Both names are looked up once and kept. A template starting with indf adds the low half;
        // one starting with indf0 adds the high half too. Index 4 can be read here, being at worst
        // the terminator after the four matched characters.
        static const uint32_t fsr0l = reg_lookupRuleName("fsr0l"), fsr0h = reg_lookupRuleName("fsr0h");
        if (fsr0l)
            bitset_unionWith(&node->t_accregs, set_of(fsr0l));
        if (fsr0h && rule.loc[0][4] == '0')
            bitset_unionWith(&node->t_accregs, set_of(fsr0h));
    }
}

// A is the set of registers the code may use, K the reserved ones, and W where the result is
// wanted, empty for no wish. Returns 0 with the cover written into the node and its operands, or
// failure bits with the registers in the way added to cg_conflictSet. Candidates are tried in
// table order and the first that passes is kept; no costs are compared, so the order of the rules
// decides.
uint8_t match(tnode *node, uint32_t goal, reg_set A, reg_set K, reg_set W)
{
    if (!node)
        return MATCH_NOCOVER;
    // Past the depth limit the statement is given up as a whole: searching on
    // would only repeat the same failure at every level above.
    if (cg_matchAbandoned)
        return MATCH_NOCOVER;
    if (depth >= int16_t(MATCH_DEPTH_MAX)) {
        alert_msg(701);
        cg_matchAbandoned = 1;
        return MATCH_NOCOVER;
    }
    depth++;

    // A hit bypasses finish, as the entry is already stored, and so takes back the depth itself.
    if (uint8_t m = memo_get(node, goal, A, K, W)) {
        depth--;
        return m;
    }

    // Arguments are covered before any rule of the node is tried. On success their clobbers and
    // values are merged into the node at the very end.
    if (node->t_args && vec_size(node->t_args)) {
        uint8_t f = match_args(node, goal, A, K, W);
        if (f)
            return finish(node, goal, A, K, W, f);
    }

    int32_t lookup = rule_lookup(goal, int32_t(node->t_op));
    if (lookup == 0)
        return finish(node, goal, A, K, W, MATCH_NOCOVER);

    {
        // Wanted registers that are neither available nor already occupied by this node cannot be
        // reached by any rule, so the search is cut short. W itself is blamed only if no more
        // precise conflict is on record.
        Set wa(W);
        wa.keep(allregs());
        if (!wa.empty() && !bitset_intersects(wa, A) && !bitset_intersects(wa, node->t_occupied)) {
            if (bitset_isEmpty(cg_conflictSet))
                bitset_assign(&cg_conflictSet, W);
            return finish(node, goal, A, K, W, MATCH_CONFLICT);
        }
    }

    tnode *left = tnodeHasLeft(node) ? node->t_left : nullptr;
    tnode *right = tnodeHasRight(node) ? node->t_right : nullptr;
    // R gathers the reasons of all rejected candidates. Some rejections add none, and the code
    // after the loop depends on that.
    uint8_t R = 0;
    uint8_t last_operand = 0;
    Set WL, WR, KO;
    Candidates cands(lookup);
    for (uint32_t r = cands.next(); r; r = cands.next()) {
        const code_rule &rule = cg_rules->rules[r];
        const uint64_t F = rule.flags;
        const uint32_t RC = rule.result, SC = rule.scratch, OP = rule.op;
        const uint32_t kind = uint32_t(F & RF_KIND);
        const bool chain = OP >= RULE_CHAIN;
        // A tentative entry: it lies beyond t_nrule and does not count until the level is
        // completed below.
        if (node->t_nrule < TNODE_RULES)
            node->t_rule[node->t_nrule] = uint16_t(r);

        // Mode, operand shapes and predicates.
        if ((mode_word & rule.mode) != rule.mode) {
            R |= MATCH_NOCOVER;
            continue;
        }
        if (!chain && rule.lgoal &&
            (!operand_fits(rule.lgoal, left) || (rule.rgoal && !operand_fits(rule.rgoal, right)))) {
            R |= MATCH_NOCOVER;
            continue;
        }
        if (!preds_hold(rule, node)) {
            R |= MATCH_NOCOVER;
            continue;
        }

        // Clobbers and the result class within reach. A register the target
        // leaves to no code holds nothing and no code writes it.
        Set M(rset_ofMask(rule.clobber));
        if (node->t_op == CALL) {
            // The call changes what the function it reaches changes, which
            // may be more than the rule names (a function with a compiled
            // frame keeps its temporaries in registers under the hybrid
            // model).
            bool known = false;
            const bitset *callee = call_targetRegs(node, known);
            if (known)
                M.add(callee);
        }
        M.keep(rset_allowed());
        // All the registers the rule destroys have to be free for it, and only the missing ones
        // are blamed.
        if (!bitset_containsAll(A, M)) {
            Set missing(M.p);
            missing.sub(A);
            conflict_add(missing);
            R |= MATCH_CONFLICT;
            continue;
        }
        reg_set RCset = set_of(RC);
        // No register of the result class is free and a temporary will not do. If K holds one of
        // the class the failure is a reservation, otherwise a conflict.
        if (RC && !rclass_hasTemp(RC) && !bitset_intersects(RCset, A)) {
            if (last_operand == MATCH_CONFLICT)
                node->t_failgoal = goal;
            conflict_add(RCset);
            R |= bitset_intersects(RCset, K) ? MATCH_RESERVED : MATCH_CONFLICT;
            continue;
        }
        if (F & RF_PTRREGS) {
            Set t(target_regs(left));
            t.keep(allregs());
            // The dereference may touch any of these registers. The loop is left altogether
            // instead of moving on, and cg_ptrConflict tells the chain rules above.
            if (!bitset_containsAll(A, t)) {
                node->t_failgoal = goal;
                conflict_add(t);
                cg_ptrConflict = 1;
                R |= MATCH_CONFLICT;
                break;
            }
        }
        // The leaf's register is available but lies outside the wanted set, so this rule cannot
        // deliver the value where it is asked for.
        if (OP == REG && kind == RK_REG && rclass_pickAvail(A, uint32_t(node->t_val)) &&
            !bitset_isEmpty(W) && !rclass_pickAvail(W, uint32_t(node->t_val))) {
            R |= MATCH_RESERVED;
            continue;
        }

        // Operand wanted sets.
        WL.clear();
        WR.clear();
        // The operand that supplies the result inherits W, narrowed by the rule's register; the
        // other is bound only by its own register. For RK_RESULT both sets stay empty, because the
        // value goes into a new register, and the defaults below fill them.
        switch (kind) {
        case RK_LEFT:
            rset_childWanted(&WL.p, W, rule.lreg);
            WR.assign(set_of(rule.rreg));
            break;
        case RK_RIGHT:
            rset_childWanted(&WR.p, W, rule.rreg);
            WL.assign(set_of(rule.lreg));
            break;
        case RK_RESULT: break;
        default:
            if (F & RF_IN_LEFT)
                rset_childWanted(&WL.p, W, rule.lreg);
            else
                WL.assign(set_of(rule.lreg));
            if (F & RF_IN_RIGHT)
                rset_childWanted(&WR.p, W, rule.rreg);
            else
                WR.assign(set_of(rule.rreg));
            break;
        }
        reg_set SCset = set_of(SC);
        // The scratch register may come from the reserved set. Failing that, one must be
        // available, inside W if W is given.
        if (SC && !rclass_pickAvail(K, SC)) {
            Set from(A);
            if (!bitset_isEmpty(W))
                from.keep(W);
            if (!rclass_pickAvail(from, SC)) {
                conflict_add(SCset);
                R = MATCH_RESERVED;
                continue;
            }
        }

        // Result register feasibility.
        uint32_t P = 0;
        // A trial pick that rejects the rule before the costly operand search. The final register
        // is chosen after the operands, but P already steers them away from it.
        if (RC) {
            P = kind == RK_RESULT ? rclass_pickIn(A, RC, W) : rclass_pickAvail(A, RC);
            if (!P) {
                conflict_add(RCset);
                if (kind == RK_RESULT && bitset_intersects(A, W))
                    R |= MATCH_RESERVED;
                else
                    R |= bitset_intersects(RCset, K) ? MATCH_RESERVED : MATCH_CONFLICT;
                continue;
            }
        }

        // Default operand sets.
        {
            Set AO(A);
            AO.add(node->t_occupied);
            // An operand without a demand may use all that is available or occupied, less the
            // trial result and the scratch class unless overlap is allowed. With 1, 2 and 3
            // available, P being 1 and the scratch class just 3, the operand is steered to 2.
            if (WL.empty()) {
                WL.assign(AO);
                if (!(F & RF_OVERLAP_LEFT)) {
                    WL.sub(set_of(P < TEMP_BASE ? P : 0));
                    WL.sub(SCset);
                }
            }
            if (WR.empty()) {
                WR.assign(AO);
                if (!(F & RF_OVERLAP_RIGHT)) {
                    WR.sub(set_of(P < TEMP_BASE ? P : 0));
                    WR.sub(SCset);
                }
            }
            // The reserved set for the operands. The scratch class is added so that a register can
            // still be found in it when the level is completed, and P is taken out unless the left
            // operand may share it.
            KO.clear();
            if (F & (RF_IN_LEFT | RF_SCRATCH_ACCESS))
                KO.assign(K);
            KO.add(SCset);
            if (!(F & RF_OVERLAP_LEFT))
                KO.sub(set_of(P < TEMP_BASE ? P : 0));
            if (F & RF_SHARE) {
                if (WR.empty())
                    WR.assign(WL);
                else if (WL.empty())
                    WL.assign(WR);
            }
        }

        if (!chain) {
            // Operator rule.
            node->t_nrule = 0;
            bitset_clear(&node->t_clobber);
            bitset_clear(&node->t_valregs);
            bitset_clear(&node->t_accregs);
            node->t_flag &= ~uint32_t(NF_OPORDER);
            if (rule.lgoal && !rule.rgoal) {
                uint8_t f = match(left, rule.lgoal, A, KO, WL);
                last_operand = f;
                if (f) {
                    R |= f;
                    continue;
                }
            } else if (rule.lgoal) {
                // The flag forces the left operand first: it rules out both the right-first result
                // below and the order that clears NF_OPORDER.
                if (dopetab[node->t_op] & D_SEQ)
                    node->t_flag |= NF_LEFTCALL;
                uint8_t f = match(right, rule.rgoal, A, KO, WR);
                last_operand = f;
                if (f) {
                    R |= f;
                    continue;
                }
                // Left with the right operand's value kept.
                Set A2(A), K2(KO.p), W2;
                if (!(F & RF_SHARE)) {
                    A2.sub(right->t_valregs);
                    K2.sub(right->t_valregs);
                    W2.assign(WL.empty() ? A2.p : WL.p);
                    W2.sub(right->t_accregs);
                } else {
                    W2.assign(set_of(node_resultReg(right)));
                }
                if (!(F & (RF_IN_LEFT | RF_SCRATCH_ACCESS)))
                    K2.add(right->t_accregs);
                f = match(left, rule.lgoal, A2, K2, W2);
                last_operand = f;
                // The first attempt stands if the left operand's code leaves the right value
                // intact; NF_OPORDER then stays clear, meaning right first.
                bool right_first = f == 0 && !(node->t_flag & NF_LEFTCALL) &&
                                   !bitset_intersects(left->t_clobber, right->t_valregs);
                // A missing cover does not depend on the registers left over, so the other order
                // would not help.
                if (f == MATCH_NOCOVER) {
                    R |= MATCH_NOCOVER;
                    continue;
                }
                if (!right_first) {
                    // Left first, then the right operand around its value.
                    R &= uint8_t(~MATCH_NOCOVER);
                    // Tries first to keep the left value out of the right operand's registers, and
                    // asks for the full set only if that makes a difference.
                    Set W3(WL.p);
                    W3.sub(right->t_valregs);
                    f = match(left, rule.lgoal, A, KO, W3);
                    if (f && !bitset_equal(W3, WL))
                        f = match(left, rule.lgoal, A, KO, WL);
                    last_operand = f;
                    if (f) {
                        R |= f;
                        continue;
                    }
                    // The right operand is matched again around the left one's value. Each retry
                    // loosens the demands, the last giving back all of A and WR, so success alone
                    // does not prove that the operands coexist; the order tests below decide that.
                    Set KL(KO.p);
                    KL.add(left->t_accregs);
                    Set A3(A);
                    A3.sub(left->t_valregs);
                    Set WRL(WR.p);
                    WRL.sub(left->t_accregs);
                    f = match(right, rule.rgoal, A3, KL, WRL);
                    if (f == MATCH_CONFLICT && !(node->t_flag & NF_LEFTCALL)) {
                        Set WRC(WR.p);
                        WRC.sub(left->t_clobber);
                        f = match(right, rule.rgoal, A, KL, WRC);
                    }
                    if (f)
                        f = match(right, rule.rgoal, A, KL, WR);
                    last_operand = f;
                    if (f) {
                        R |= f;
                        continue;
                    }
                    // If the left code clobbers 1 and 2 with its value in 2, and the right code
                    // clobbers 1 and leaves its value there, right first would lose the right
                    // value. Left first works, as the right code spares 2, so NF_OPORDER is set.
                    // If neither order works the rule is dropped without a reason in R.
                    bool both_overlap = (F & RF_OVERLAP_LEFT) && (F & RF_OVERLAP_RIGHT);
                    if (node->t_op != COLON && !(RC == 0 && both_overlap)) {
                        Set X;
                        if (RC && both_overlap)
                            X.assign(RCset);
                        Set lclob(left->t_clobber), rclob(right->t_clobber);
                        lclob.sub(X);
                        rclob.sub(X);
                        // The operand done first keeps its value and the
                        // registers that reach it (an address in FSR0, say)
                        // through the other operand's code.
                        if (!(node->t_flag & NF_LEFTCALL) && !bitset_intersects(right->t_accregs, left->t_valregs) &&
                            !bitset_intersects(right->t_valregs, lclob) &&
                            !bitset_intersects(right->t_accregs, lclob)) {
                            node->t_flag &= ~uint32_t(NF_OPORDER);
                        } else if (!(node->t_flag & NF_RIGHTCALL) &&
                                   !bitset_intersects(left->t_accregs, right->t_valregs) &&
                                   !bitset_intersects(left->t_valregs, rclob) &&
                                   !bitset_intersects(left->t_accregs, rclob)) {
                            node->t_flag |= NF_OPORDER;
                        } else {
                            continue;
                        }
                    }
                }
                // Each operand's value must survive the other's code.
                if (!((F & RF_OVERLAP_LEFT) && (F & RF_OVERLAP_RIGHT))) {
                    // Whatever the order, both operands are live together when the rule's own code
                    // starts. Neither value may share a register with the other's value or access
                    // registers, and the right value must also stay out of the scratch class.
                    Set rv(right->t_valregs);
                    rv.add(right->t_accregs);
                    rv.keep(A);
                    Set lv(left->t_valregs);
                    lv.add(left->t_accregs);
                    lv.add(SCset);
                    lv.keep(A);
                    if (bitset_intersects(rv, left->t_valregs) || bitset_intersects(lv, right->t_valregs))
                        continue;
                }
            }
        } else {
            // Chain rule: the node is covered as the rule's goal first.
            uint8_t f = match(node, OP, A, KO, WL);
            if (f == MATCH_NOCOVER || f == MATCH_CONFLICT) {
                R |= f;
                continue;
            }
            if (f) {
                R |= f;
                // With a pointer conflict and less than the full register set, further candidates
                // are pointless and the loop ends.
                bool ptr_stop = cg_ptrConflict && !bitset_containsAll(A, allregs());
                if (!(f & MATCH_CONFLICT)) {
                    if (ptr_stop)
                        break;
                    continue;
                }
                // A second try makes sense only if all the conflicting registers are available to
                // this call.
                if (!bitset_containsAll(A, cg_conflictSet))
                    continue;
                if (ptr_stop)
                    break;
                // For a chain that passes its value through without a register demand, W replaces
                // WL. With W empty this lifts the default restriction that WL was given above.
                reg_set w2 = (kind == RK_LEFT && !rule.lreg) ? W : WL.p;
                if (match(node, OP, A, KO, w2))
                    continue;
            }
            // The chain needs a result register apart from the value below it. If that value
            // occupies the only fitting one, the node is matched again with the register the chain
            // would pick removed from its wanted set, which pushes the lower value elsewhere.
            if (RC && RC < TEMP_BASE) {
                Set A5(A);
                if (!(F & RF_OVERLAP_LEFT)) {
                    A5.sub(node->t_valregs);
                    A5.sub(node->t_accregs);
                }
                reg_set wk = kind == RK_RESULT ? W : nullptr;
                if (!rclass_choose(A5, nullptr, wk, RC, 1)) {
                    if (RC >= CLBASE)
                        A5.assign(A);
                    uint32_t would = rclass_choose(A, nullptr, wk, RC, 1);
                    Set wx(WR.p);
                    wx.sub(set_of(would < TEMP_BASE ? would : 0));
                    if (match(node, OP, A5, KO, wx)) {
                        conflict_add(RCset);
                        R |= MATCH_CONFLICT;
                        continue;
                    }
                }
            }
        }

        // The level: result register, scratch register and bookkeeping.
        if (node->t_nrule >= TNODE_RULES) {
            R |= MATCH_NOCOVER;
            continue;
        }
        const uint32_t lvl = node->t_nrule;
        uint32_t reg = 0;
        if (RC) {
            Set V(node_regsUsed(node));
            bool done = false;
            reg_set wk = kind == RK_RESULT ? W : nullptr;
            const bool right_kept = right && !chain && !(F & RF_OVERLAP_RIGHT);
            // With overlap allowed, the result may reuse a register the node already uses, except
            // one still holding a right operand that has to survive.
            if (F & RF_OVERLAP_LEFT) {
                uint32_t c = rclass_choose(A, V, wk, RC, 0);
                if (c && !(right_kept && c < TEMP_BASE && bitset_intersects(right->t_valregs, set_of(c)))) {
                    reg = c;
                    done = true;
                }
            }
            if (!done) {
                // E lists registers the result must avoid, such as those still needed to reach an
                // operand. For an operator rule with a left operand and no overlap it is replaced
                // by the left access registers.
                Set E(K);
                if (right_kept)
                    E.add(right->t_accregs);
                if (chain && !(F & RF_OVERLAP_LEFT))
                    E.add(node->t_accregs);
                if (!chain && rule.lgoal && !(F & RF_OVERLAP_LEFT))
                    E.assign(left ? left->t_accregs : nullptr);
                Set A4(A);
                A4.sub(E);
                if (!(F & RF_OVERLAP_LEFT)) {
                    A4.sub(V);
                    if (right && !chain) {
                        if (F & RF_OVERLAP_RIGHT)
                            A4.add(right->t_valregs);
                        else
                            A4.sub(right->t_valregs);
                    }
                } else {
                    Set VV(V.p);
                    if (right_kept)
                        VV.sub(right->t_valregs);
                    // If the class can be met from the registers already in use, the choice is
                    // confined to them, so no further register is taken.
                    uint32_t found = kind == RK_RESULT ? rclass_choose(VV, nullptr, W, RC, 0) : rclass_pickAvail(VV, RC);
                    if (found)
                        A4.assign(VV);
                    if (right_kept)
                        A4.sub(right->t_valregs);
                }
                if (kind == RK_RESULT) {
                    reg = rclass_choose(A4, nullptr, W, RC, 1);
                } else {
                    reg = rclass_pickAvail(A4, RC);
                    if (!reg)
                        conflict_add(RCset);
                }
                if (!reg) {
                    R |= MATCH_RESERVED;
                    continue;
                }
            }
        }
        // The level is written and counted before it is complete, because node_resultReg and
        // node_valueRegs work on the top level. From here on a rejection has to go through
        // take_back, or the failed level would remain part of the cover.
        node->t_reg[lvl] = reg;
        node->t_rule[lvl] = uint16_t(r);
        node->t_scratch[lvl] = 0;
        node->t_nrule = lvl + 1;
        auto take_back = [&](uint8_t bits) {
            node->t_nrule = lvl;
            R |= bits;
        };

        if (SC) {
            // The reserved set comes first. Otherwise an available register is taken, or one that
            // served only to reach the value; registers holding the value itself are excluded.
            uint32_t s = rclass_pickAvail(KO, SC);
            if (!s) {
                Set from(A);
                from.sub(node->t_valregs);
                from.add(node->t_accregs);
                s = rclass_pickAvail(from, SC);
            }
            if (!s) {
                take_back(MATCH_RESERVED);
                continue;
            }
            node->t_scratch[lvl] = s;
        }

        // Reads the level just counted and the results below it. A REG leaf whose rule names no
        // result falls back to its own register number.
        uint32_t ret = node_resultReg(node);
        if (ret == 0 && node->t_op == REG)
            ret = uint32_t(node->t_val);
        node->t_ret[lvl] = ret;
        // The rule asks for a temporary on its left but the result is not one, so the level is
        // withdrawn.
        if (ret < TEMP_BASE && rule.lreg >= TEMP_BASE) {
            take_back(MATCH_CONFLICT);
            continue;
        }
        // Must follow the storing of t_ret, t_reg and t_scratch, all of which it reads.
        node_valueRegs(node);
        if (reg && reg < TEMP_BASE)
            bitset_unionWith(&node->t_clobber, set_of(reg));
        if (node->t_scratch[lvl])
            bitset_unionWith(&node->t_clobber, set_of(node->t_scratch[lvl]));
        if (F & RF_PTRREGS) {
            // The write through the pointer counts as clobbering all its possible targets. The
            // copy taken before keeps what was clobbered earlier, and the part of it that is
            // occupied but outside the general registers still has to be available.
            Set before(node->t_clobber);
            bitset_unionWith(&node->t_clobber, target_regs(left));
            before.sub(allregs());
            before.keep(node->t_occupied);
            if (!bitset_containsAll(A, before)) {
                take_back(MATCH_CONFLICT);
                continue;
            }
        }
        // Only the first level folds in the operands' clobbers. Chain levels find them already in
        // t_clobber from the match below.
        if (lvl == 0 && !chain && rule.lgoal) {
            if (left)
                bitset_unionWith(&node->t_clobber, left->t_clobber);
            if (right)
                bitset_unionWith(&node->t_clobber, right->t_clobber);
        }
        // The final check on the wish for a result place: a real register must lie within W, while
        // temporaries and an absent result pass. This catches operands that were steered to the
        // rule's own class because it was disjoint from W.
        if (!bitset_isEmpty(W) && ret >= 1 && ret < TEMP_BASE && !bitset_containsAll(W, set_of(ret))) {
            if (bitset_isEmpty(cg_conflictSet))
                bitset_assign(&cg_conflictSet, W);
            take_back(MATCH_RESERVED);
            continue;
        }

        bitset_unionWith(&node->t_clobber, M);
        bitset_unionWith(&node->t_clobber, node->t_occupied);
        for (uint32_t i = 0; i < vec_size(node->t_args); i++) {
            const tnode *arg = static_cast<const tnode *>(vec_get(node->t_args, i));
            if (!arg)
                continue;
            bitset_unionWith(&node->t_clobber, arg->t_clobber);
            bitset_unionWith(&node->t_valregs, arg->t_valregs);
            bitset_unionWith(&node->t_accregs, arg->t_accregs);
        }
        depth--;
        return 0;
    }

    uint8_t code;
    // No recorded reason means the candidates fell only to the order and survival tests. Otherwise
    // register trouble outranks a missing cover: NOCOVER together with CONFLICT returns CONFLICT,
    // so a caller knows that other registers might help.
    if (R == 0)
        code = MATCH_DROPPED;
    else if (R & uint8_t(~MATCH_NOCOVER))
        code = R & uint8_t(~MATCH_NOCOVER);
    else
        code = MATCH_NOCOVER;
    // With nothing reserved, the wanted set must be the obstacle. Reporting a conflict lets the
    // caller try another order or another set.
    if (bitset_isEmpty(K) && !bitset_isEmpty(W) && code == MATCH_RESERVED)
        code = MATCH_CONFLICT;
    if (node->t_op == ADDR && !bitset_isEmpty(node->t_occupied))
        conflict_add(node->t_occupied);
    return finish(node, goal, A, K, W, code);
}
