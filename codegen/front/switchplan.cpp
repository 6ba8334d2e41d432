// Switch planning: builds the switch record from a switch node, ranks the
// target's strategies on it, splits selectors that no strategy codes whole,
// and emits the plan with its report comments.
#include "codegen/front/switchplan.h"

#include <cstdlib>
#include <vector>

#include "codegen/front/build.h"
#include "codegen/front/sym.h"
#include "codegen/front/spaces.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/alert.h"
#include "support/memory.h"
#include "support/skiplist.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Turns a switch node into target code. switchGenerate collects the case branches into a record.
// switchPlan then picks a strategy for it or, where no estimator accepts it, has switchPartition
// split the selector into a high and a low half and plans the result again. switchEmitParts writes
// the finished tree, each part under its own label. A record owns its cases and parts, and
// planning returns new records, so the input stays with the caller to free. The keywords here are
// indexed by switch kind and must keep that order.
const char *const swtype_keywords[SWK_COUNT] = {
    "auto", "simple", "search", "direct", "speed", "space", "time",
    "jumptable", "rangetable", "spacedrange", "locatedrange",
};

namespace {

// One counter for every record made or copied.
uint32_t switch_serial;

// The kinds that ask for the strategy that names them.
constexpr uint32_t NAMED_KINDS = 0x78E;

switch_case *case_at(const vector *cases, uint32_t i) { return static_cast<switch_case *>(vec_get(cases, i)); }
switch_info *part_at(const vector *parts, uint32_t i) { return static_cast<switch_info *>(vec_get(parts, i)); }

// A value of a given byte count; selectors of 8 bytes or more keep every bit.
uint64_t masked(uint64_t value, uint32_t size) { return size >= 8 ? value : value & sizeMaskN(size); }

// Moves the sign bit of a size-byte value up to bit 63 and shifts it back arithmetically: 0xFF
// with size 1 is shifted by 56 and comes back as -1. Size 0 is answered first because a shift by
// 64 is undefined.
int64_t sign_extended(uint64_t value, uint32_t size)
{
    if (size == 0)
        return 0;
    if (size >= 8)
        return int64_t(value);
    const uint32_t shift = 64 - 8 * size;
    return int64_t(value << shift) >> shift;
}

// A kind outside the table reads as "auto", so the result can go straight into a message.
const char *keyword_of(uint32_t kind) { return swtype_keywords[kind < SWK_COUNT ? kind : SWK_AUTO]; }

// The sort hands over pointers to vector slots, hence the extra dereference before the real
// comparison.
int cmp_slots_unsigned(const void *a, const void *b)
{
    return switchCmpCaseUnsigned(*static_cast<switch_case *const *>(a), *static_cast<switch_case *const *>(b));
}

int cmp_slots_signed(const void *a, const void *b)
{
    return switchCmpCaseSigned(*static_cast<switch_case *const *>(a), *static_cast<switch_case *const *>(b));
}

int cmp_slots_strategy(const void *a, const void *b)
{
    return switchCmpStrategy(*static_cast<switch_info *const *>(a), *static_cast<switch_info *const *>(b));
}

// Compares instead of subtracting, because a 64-bit difference could wrap or lose its sign when
// narrowed to int.
template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

void report_duplicate(const switch_case *a, const switch_case *b)
{
    // A sort may compare an entry with itself, which is no duplicate.
    if (a != b)
        alert_msg_once(695, long(a->value));
}

// The admitted case values of a selector narrower than 4 bytes: signed
// basic and enum types take the two's-complement range, everything else the
// unsigned one. Wider selectors admit every value they can hold.
bool case_range(const tnode *selector, uint32_t size, int64_t &lo, int64_t &hi)
{
    // False tells switchGenerate to skip its range test.
    if (size == 0 || size >= 4)
        return false;
    const ctype *t = selector->t_type;
    if (t && t->t_item == T_QUALIFIED) {
        t = t->t_sub;
        if (t && t->t_item == T_QUALIFIED)
            alert_msg(1096);
    }
    // With size 1 there are 8 bits: signed selectors admit -128 to 127, all others 0 to 255.
    const uint32_t bits = 8 * size;
    if (t && (t->t_item == T_BASIC || t->t_item == T_ENUM) && t->t_arith == ARITH_SIGNED) {
        lo = -(int64_t(1) << (bits - 1));
        hi = (int64_t(1) << (bits - 1)) - 1;
    } else {
        lo = 0;
        hi = (int64_t(1) << bits) - 1;
    }
    return true;
}

// The elements of the comma chain below a switch node, in order; the last is
// the default label.
void chain_elements(tnode *chain, std::vector<tnode *> &out)
{
    // An explicit stack replaces recursion, so a long chain costs no call depth. The right operand
    // is pushed first so that the left one is popped first: COMMA(COMMA(a, b), d) gives a, b, d. A
    // null operand is kept as an element, so the output has at least one entry.
    std::vector<tnode *> pending{chain};
    while (!pending.empty()) {
        tnode *t = pending.back();
        pending.pop_back();
        if (t && t->t_op == COMMA) {
            pending.push_back(t->t_right);
            pending.push_back(t->t_left);
        } else {
            out.push_back(t);
        }
    }
}

// Anything but a constant asserts and answers 0.
uint32_t label_of(const tnode *constant)
{
    if (!constant || constant->t_op != CONST) {
        DB_ASSERT(!"label constant");
        return 0;
    }
    DB_ASSERT(uint64_t(constant->t_val) <= UINT32_MAX);
    return uint32_t(constant->t_val);
}

}    // namespace

// ---- Records and case entries --------------------------------------------------

switch_case *switchCaseNew(void) { return static_cast<switch_case *>(mem_alloc(sizeof(switch_case))); }

void switchCaseFree(switch_case *c) { std::free(c); }

// An entry holds no pointers, so assigning the struct copies all of it.
switch_case *switchCaseCopy(const switch_case *c)
{
    switch_case *n = switchCaseNew();
    *n = *c;
    return n;
}

switch_info *switchPartNew(void)
{
    switch_info *sw = static_cast<switch_info *>(mem_alloc(sizeof(switch_info)));
    sw->cases = VEC_CREATE();
    // Serials rise in order of creation, which lets switchCmpStrategy settle ties by age.
    sw->serial = ++switch_serial;
    return sw;
}

// The struct assignment also copies the vector pointers, so cases and parts are then replaced by
// deep copies. Without that, freeing one record would destroy the other's lists. Node, strategy
// and comment text stay shared.
switch_info *switchPartCopy(const switch_info *sw)
{
    switch_info *n = static_cast<switch_info *>(mem_alloc(sizeof(switch_info)));
    *n = *sw;
    n->serial = ++switch_serial;
    n->cases = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(sw->cases); i++)
        vec_append(n->cases, switchCaseCopy(case_at(sw->cases, i)));
    if (sw->parts) {
        n->parts = VEC_CREATE();
        for (uint32_t i = 0; i < vec_size(sw->parts); i++)
            vec_append(n->parts, switchPartCopy(part_at(sw->parts, i)));
    }
    return n;
}

// Frees the whole tree below the record. The node, the strategy row and the interned comment are
// not owned and stay.
void switchPartFree(switch_info *sw)
{
    if (!sw)
        return;
    for (uint32_t i = 0; i < vec_size(sw->cases); i++)
        switchCaseFree(case_at(sw->cases, i));
    vec_destroy(sw->cases);
    for (uint32_t i = 0; i < vec_size(sw->parts); i++)
        switchPartFree(part_at(sw->parts, i));
    vec_destroy(sw->parts);
    std::free(sw);
}

void switchAddCase(switch_info *sw, uint64_t value, uint32_t label)
{
    switch_case *c = switchCaseNew();
    // The record's size must be set before its first case is added: -1 is stored as 0xFF at size 1
    // but as 0xFFFF at size 2.
    c->value = masked(value, sw->size);
    c->label = label;
    c->size = sw->size;
    vec_append(sw->cases, c);
}

// The distance from the first to the last entry of a sorted list, one less than the number of
// values covered: 10 to 14 gives 4. The mask makes it work for signed order too: 0xFF, 0, 1 at
// size 1 gives 1 - 0xFF, masked to 2.
uint64_t switchCaseSpan(const vector *cases)
{
    if (vec_size(cases) == 0)
        return 0;
    const switch_case *first = case_at(cases, 0);
    const switch_case *last = case_at(cases, vec_size(cases) - 1);
    return masked(last->value - first->value, first->size);
}

// ---- Orders ------------------------------------------------------------------------

int switchCmpCaseUnsigned(const switch_case *a, const switch_case *b)
{
    const int r = order(masked(a->value, a->size), masked(b->value, b->size));
    // Duplicates are reported as a side effect of sorting, when two equal entries meet.
    if (r == 0)
        report_duplicate(a, b);
    return r;
}

int switchCmpCaseSigned(const switch_case *a, const switch_case *b)
{
    const int r = order(sign_extended(a->value, a->size), sign_extended(b->value, b->size));
    if (r == 0)
        report_duplicate(a, b);
    return r;
}

// Leaves the cases in unsigned order, with low and high taken from the two ends: -1 and 1 at size
// 1 give low 1 and high 255. An empty list gives 0 for both. Parts are sorted the same way.
void switchSortCases(switch_info *sw)
{
    vec_sort(sw->cases, cmp_slots_unsigned);
    const uint32_t n = vec_size(sw->cases);
    sw->low = n ? case_at(sw->cases, 0)->value : 0;
    sw->high = n ? case_at(sw->cases, n - 1)->value : 0;
    for (uint32_t i = 0; i < vec_size(sw->parts); i++)
        switchSortCases(part_at(sw->parts, i));
}

// Ranks candidates best first. Both records need a strategy and should share one kind, since only
// a's kind is read. Rows with table_kind go behind all others whatever their cost, and in order of
// serial among themselves.
int switchCmpStrategy(const switch_info *a, const switch_info *b)
{
    const switch_strategy *sa = a->strategy, *sb = b->strategy;
    if (sa->table_kind || sb->table_kind) {
        if (sa->table_kind && sb->table_kind)
            return order(a->serial, b->serial);
        return sa->table_kind ? 1 : -1;
    }
    int r;
    switch (a->kind) {
    case SWK_SPEED:
        // Speed puts cycles first: 10 cycles with 30 instructions beats 12 cycles with 8. The
        // default branch would choose the other way round.
        if ((r = order(a->cycles, b->cycles)) || (r = order(a->instructions, b->instructions)) ||
            (r = order(sb->fixed_timing != 0, sa->fixed_timing != 0)))
            return r;
        break;
    case SWK_TIME:
        // The operands are swapped so that fixed timing sorts first: if only a is fixed, this is
        // order(false, true), or -1.
        if ((r = order(sb->fixed_timing != 0, sa->fixed_timing != 0)) ||
            (r = order(a->instructions, b->instructions)) || (r = order(a->cycles, b->cycles)))
            return r;
        break;
    default:
        if ((r = order(a->instructions, b->instructions)) || (r = order(a->cycles, b->cycles)) ||
            (r = order(sb->fixed_timing != 0, sa->fixed_timing != 0)))
            return r;
        break;
    }
    // Candidates are copied in table order, so on a full tie the earlier strategy row wins.
    return order(a->serial, b->serial);
}

// ---- Planning ------------------------------------------------------------------------

switch_info *switchChooseStrategy(switch_info *sw)
{
    const uint32_t selector_size = nodeSize(sw->node);
    // The size must fit the 32 bits of size_mask and divide the selector evenly, since offset
    // counts in units of size. Size 2 of a 3-byte selector is refused here and gets split by
    // switchPlan.
    if (sw->size == 0 || sw->size > 32 || selector_size % sw->size != 0)
        return nullptr;
    vec_sort(sw->cases, cmp_slots_signed);
    // This sort comes last, so estimators see the cases in unsigned order with low and high to
    // match.
    switchSortCases(sw);

    vector *candidates = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(switch_strategies); i++) {
        const switch_strategy *row = static_cast<const switch_strategy *>(vec_get(switch_strategies, i));
        // Bit size - 1 stands for each size: size 1 tests bit 0, size 4 tests bit 3.
        if (!(row->size_mask & (1u << (sw->size - 1))))
            continue;
        // Each row is tried on its own copy, because the estimator writes its costs into the
        // record.
        switch_info *c = switchPartCopy(sw);
        c->strategy = row;
        if (row->estimate && row->estimate(c))
            vec_append(candidates, c);
        else
            switchPartFree(c);
    }
    // Null makes switchPlan try a partition instead.
    if (vec_size(candidates) == 0) {
        vec_destroy(candidates);
        return nullptr;
    }

    // The record's earlier comment goes first, so a partition note stays ahead of the strategy
    // list.
    const char *comment = sc_concat(
        sw->comment, sc_printf("; Switch size %d, requested type \"%s\"\n"
                               "; Number of cases is %u, Range of values is %lld to %lld\n"
                               "; switch strategies available:\n"
                               "; Name         Instructions Cycles\n",
                               int(sw->size), keyword_of(sw->kind), vec_size(sw->cases), (long long)sw->low,
                               (long long)sw->high));
    // From here on the order is the preference, so the first match in the loop below is the best
    // one.
    vec_sort(candidates, cmp_slots_strategy);

    // The clamp also keeps the shifts by kind within the mask width.
    const uint32_t kind = sw->kind < SWK_COUNT ? sw->kind : SWK_AUTO;
    switch_info *chosen = nullptr;
    for (uint32_t i = 0; i < vec_size(candidates); i++) {
        switch_info *c = part_at(candidates, i);
        const switch_strategy *row = c->strategy;
        // Only kinds 1 to 3 and 7 to 10 have their bit in NAMED_KINDS. For direct, kind 3, the row
        // must have bit 3 set in named_kinds. The loop goes on after a match so that the report
        // lists the remaining rows.
        if (!chosen && ((NAMED_KINDS >> kind) & 1) && ((row->named_kinds >> kind) & 1))
            chosen = c;
        if (!chosen && kind == SWK_TIME && row->fixed_timing)
            chosen = c;
        if (row->listed)
            comment = sc_concat(comment, sc_printf(row->fixed_timing ? "; %-12s%12u%6u (fixed)\n"
                                                                     : "; %-12s%12u%6u (average)\n",
                                                   row->name, c->instructions, c->cycles));
    }
    if (!chosen)
        chosen = part_at(candidates, 0);
    // Only simple, search and direct are reported when no row of that name was available; the
    // table and range kinds fall back to the best candidate silently.
    const bool named_missed = (kind == SWK_SIMPLE || kind == SWK_SEARCH || kind == SWK_DIRECT) &&
                              !((chosen->strategy->named_kinds >> kind) & 1);
    if (named_missed || (kind == SWK_TIME && !chosen->strategy->fixed_timing))
        alert_msg_once(1380, keyword_of(kind));

    // The losers are freed one by one; destroying the vector leaves the chosen record alive for
    // the caller.
    for (uint32_t i = 0; i < vec_size(candidates); i++)
        if (part_at(candidates, i) != chosen)
            switchPartFree(part_at(candidates, i));
    vec_destroy(candidates);
    chosen->comment = sc_concat(comment, sc_printf(";\tChosen strategy is %s\n\n", chosen->strategy->name));
    return chosen;
}

// Splits one level in two: a top switch on the high part, whose cases jump to one sub-switch per
// distinct high value. For a 4-byte selector, case 0x00010002 becomes case 1 of the top level and
// case 2 of the part it leads to. The input record is only read.
switch_info *switchPartition(switch_info *sw)
{
    // One byte cannot be split, which ends switchPlan's recursion.
    if (sw->size <= 1)
        return nullptr;
    const uint32_t selector_size = nodeSize(sw->node);
    switch_info *top = switchPartNew();
    top->node = sw->node;
    top->kind = sw->kind;
    top->deflabel = sw->deflabel;
    top->label = sw->label;
    top->parts = VEC_CREATE();
    // If this record already has sub-switches, its cases jump to their labels, so those parts must
    // come along.
    for (uint32_t i = 0; i < vec_size(sw->parts); i++)
        vec_append(top->parts, switchPartCopy(part_at(sw->parts, i)));

    uint32_t part_size, part_base, part_offset;
    if (sw->size % 2 == 0) {
        top->size = sw->size / 2;
        top->base = selector_size / top->size;
        part_size = sw->size - top->size;
        part_base = selector_size / part_size;
        // Offsets count in units of the level's own size, so halving the size doubles them: unit 0
        // of size 4 becomes unit 0 (low) and unit 1 (high) of size 2.
        top->offset = 2 * sw->offset + 1;
        part_offset = 2 * sw->offset;
    } else {
        // An odd size gives up its top byte: size 3 at offset 0 becomes one byte at offset 2 and a
        // 2-byte part at offset 0, which can be halved later.
        top->size = 1;
        top->base = selector_size;
        part_size = sw->size - 1;
        part_base = sw->size;
        top->offset = part_size + sw->offset;
        part_offset = sw->offset;
    }

    // Parts by high part, in the order of their first case.
    skiplist *by_high = skiplist_create(nullptr, nullptr, nullptr, __FILE__, __LINE__);
    uint32_t new_parts = 0;
    for (uint32_t i = 0; i < vec_size(sw->cases); i++) {
        const switch_case *c = case_at(sw->cases, i);
        // Case values have 64 bits, so above a part of 8 bytes or more the high part is 0, and a
        // shift that wide would be undefined.
        const uint64_t high = 8 * part_size >= 64 ? 0 : c->value >> (8 * part_size);
        switch_info *part = reinterpret_cast<switch_info *>(skiplist_lookup(by_high, high));
        if (!part) {
            part = switchPartNew();
            part->size = part_size;
            part->base = part_base;
            part->offset = part_offset;
            part->label = labelNew();
            // A value whose low part matches no case goes to the same default as the whole switch.
            part->deflabel = sw->deflabel;
            part->kind = sw->kind;
            part->node = sw->node;
            vec_append(top->parts, part);
            new_parts++;
            skiplist_insert(by_high, high, reinterpret_cast<uint64_t>(part), __FILE__, __LINE__);
            switchAddCase(top, high, part->label);
        }
        // Adding the case masks it to the part's size, which drops the high bits already decided
        // above.
        switchAddCase(part, c->value, c->label);
    }
    skiplist_destroy(by_high);

    top->comment = sc_printf("; Switch on %d bytes has been partitioned into a top level switch of size %d, "
                             "and %d sub-switches\n",
                             int(sw->size), int(top->size), int(vec_size(top->parts)));
    switchSortCases(top);
    return top;
}

// Answers a finished plan that the caller owns, or null if some level can neither be coded nor
// split. The argument stays the caller's as well.
switch_info *switchPlan(switch_info *sw)
{
    if (switch_info *plan = switchChooseStrategy(sw)) {
        for (uint32_t i = 0; i < vec_size(plan->parts); i++) {
            switch_info *part = part_at(plan->parts, i);
            switch_info *planned = switchPlan(part);
            if (!planned) {
                // The unplanned part still sits in its slot, so freeing the plan frees it too.
                switchPartFree(plan);
                return nullptr;
            }
            // The slot takes the new plan before the old part is freed. Copying and partitioning
            // both keep the label, so the parent's jumps still arrive.
            vec_set(plan->parts, planned, i);
            switchPartFree(part);
        }
        return plan;
    }
    switch_info *top = switchPartition(sw);
    if (!top)
        return nullptr;
    switch_info *plan = switchPlan(top);
    // The plan is made of copies, so the intermediate record can go.
    switchPartFree(top);
    return plan;
}

void switchPlanMark(const switch_info *plan, symbol *fn) { switchMarkFunction(plan, fn); }

// ---- Output ------------------------------------------------------------------------------

int switchEmitParts(switch_info *plan)
{
    if (plan->comment)
        out_printf("%s", plan->comment);
    // Only the outermost emitter's result is returned; those of the parts are dropped.
    const int result = plan->strategy && plan->strategy->emit ? plan->strategy->emit(plan) : 0;
    for (uint32_t i = 0; i < vec_size(plan->parts); i++) {
        switch_info *part = part_at(plan->parts, i);
        DB_ASSERT(part->label != 0);
        // The label must precede the part's code, as the parent level jumps to it.
        if (!suppress_output)
            gen_statement(buildtree(LABEL, nodeConst(part->label), nullptr));
        switchEmitParts(part);
    }
    return result;
}

void switchGenerate(tnode *node)
{
    if (!node || node->t_op != SWITCH || !node->t_left) {
        DB_ASSERT(!"switch node");
        return;
    }
    // Messages about the cases point at the switch.
    nodeSetLine(node);
    switch_info *sw = switchPartNew();
    sw->kind = node->t_swkind < SWK_COUNT ? uint32_t(node->t_swkind) : SWK_AUTO;
    sw->node = node;
    sw->size = nodeSize(node->t_left);

    int64_t lo = 0, hi = 0;
    // Stays false for selectors of 4 bytes or more, whose cases are then taken without a range
    // test.
    const bool ranged = case_range(node->t_left, sw->size, lo, hi);
    std::vector<tnode *> elements;
    chain_elements(node->t_right, elements);
    // Stops before the last element, the default label.
    for (size_t i = 0; i + 1 < elements.size(); i++) {
        const tnode *e = elements[i];
        if (!e || e->t_op != CBRANCH) {
            DB_ASSERT(!"case branch");
            continue;
        }
        const uint32_t label = label_of(e->t_right);
        if (!e->t_left || e->t_left->t_op != CONST) {
            alert_msg(697);
            continue;
        }
        const int64_t value = e->t_left->t_val;
        // Case 300 on an unsigned 1-byte selector is reported and dropped. Masking it instead
        // would turn it into case 44.
        if (ranged && (value < lo || value > hi)) {
            alert_msg(696, long(value));
            continue;
        }
        switchAddCase(sw, uint64_t(value), label);
    }
    // Safe on an empty chain, since chain_elements delivers at least one element.
    sw->deflabel = label_of(elements.back());
    // At the start the whole selector is a single unit, number 0 of 1.
    sw->offset = 0;
    sw->base = 1;

    if (vec_size(sw->cases) == 0) {
        // Nothing to decide (a switch of only a default, or every case
        // dropped): the selector has been evaluated, so jump to the default.
        gen_statement(buildtree(JUMP, nodeConst(sw->deflabel), nullptr));
        switchPartFree(sw);
        return;
    }
    switchSortCases(sw);
    switch_info *plan = switchPlan(sw);
    if (!plan) {
        alert_msg_once(1379);
        switchPartFree(sw);
        return;
    }
    if (cur_function)
        switchPlanMark(plan, cur_function);
    switchEmitParts(plan);
    // Plan and input record share no cases or parts, so each is freed by itself.
    switchPartFree(plan);
    switchPartFree(sw);
}
