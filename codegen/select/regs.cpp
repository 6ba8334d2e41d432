/*
 * Turns register and class numbers into shared sets, picks a register for a class, hands out a
 * statement's temporary bytes and prints registers as text. A number names a register, a class or,
 * from TEMP_BASE up, a temporary. Masks from reg_table lead through rset_ofMask to interned sets,
 * which rset_ofReg remembers per number, so a change to a class list must drop the remembered
 * class sets. The pick functions test candidates against these sets, and rclass_choose also notes
 * some failures in cg_conflictSet. Temporary bytes are tracked apart, in temp_live, whose length
 * is bound to cg_tempBytes.
 */
#include "codegen/select/regs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/cgstate.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/hash.h"

reg_set cg_availRegs;
reg_set cg_targetRegs;

// A null cg_targetRegs means no restriction, so the set of REG_ALLREG takes its place.
reg_set rset_allowed(void) { return cg_targetRegs ? cg_targetRegs : rset_ofReg(REG_ALLREG); }
reg_set cg_usedRegs;
reg_set cg_conflictSet;
uint16_t cg_tempBytes;
uint16_t cg_tempMax;

namespace {

// Class member lists as the target has adjusted them.
uint32_t class_members[REG_NCLASSES][REG_CLASS_MAXMEMBERS + 1];
bool classes_ready;

// Interned sets keyed by contents.
hash_table *interned;
std::unordered_map<uint64_t, reg_set> mask_memo;
reg_set reg_memo[BITSET_MAXNUM];
// Needed beside reg_memo because null, the empty set, is itself a valid remembered answer.
bool reg_memoValid[BITSET_MAXNUM];

bool is_class(uint32_t r) { return r >= CLBASE && r <= CLASS_LAST; }
// Has no upper limit, so a number must pass bitset_canContain before it indexes reg_memo or enters
// a set.
bool is_temp(uint32_t r) { return r >= TEMP_BASE; }

// Copies the initial lists on first use, so rclass_dropTemps and rclass_removeReg edit the copy
// and rclass_reset can bring the initial lists back.
void ensure_classes()
{
    if (!classes_ready) {
        std::memcpy(class_members, reg_classInit, sizeof class_members);
        classes_ready = true;
    }
}

// Has to follow a change to class_members, or rset_ofReg would go on returning sets with the
// removed registers. mask_memo stays valid, since it does not depend on the class lists.
void forget_classSets()
{
    for (uint32_t c = CLBASE; c <= CLASS_LAST; c++)
        reg_memoValid[c] = false;
}

uint32_t set_hash(const void *key) { return bitset_hash(static_cast<const bitset *>(key)); }
int set_cmp(const void *a, const void *b)
{
    return bitset_equal(static_cast<const bitset *>(a), static_cast<const bitset *>(b)) ? 0 : 1;
}

// A register member is usable when the set holds it or all of its registers.
bool reg_usable(reg_set avail, uint32_t r)
{
    if (bitset_contains(avail, r))
        return true;
    // rset_ofReg gives a composite register as its parts, not under its own number. The null test
    // matters: an empty set is contained in any set, so a number without registers would seem
    // usable.
    reg_set own = rset_ofReg(r);
    return own && bitset_containsAll(avail, own);
}

// Whether the function's code has already used the register.
bool reg_used(uint32_t r)
{
    if (is_temp(r))
        return false;
    if (bitset_contains(cg_usedRegs, r))
        return true;
    reg_set own = rset_ofReg(r);
    return own && bitset_containsAll(cg_usedRegs, own);
}

// Order for the class choice: the whole attribute; temporaries come last.
uint32_t full_order(uint32_t r)
{
    if (is_temp(r) || r > REG_LAST)
        return 0x1000;
    return reg_table[r].order;
}

void conflict_add(reg_set s) { bitset_unionWith(&cg_conflictSet, s); }

// reg_name and rset_print return pointers into these buffers, so a text lasts only until the next
// call of the same function. Copy the first name before asking for a second.
std::string name_buf;
std::string print_buf;

void name_with(std::string &out, const char *prefix, int64_t r)
{
    char num[32];
    if (r >= 0 && r <= int64_t(REG_LAST)) {
        out += prefix;
        out += reg_table[r].name ? reg_table[r].name : "";
    } else if (r > 65535) {
        std::snprintf(num, sizeof num, "%sU%llX", prefix, (unsigned long long)r);
        out += num;
    } else if (r >= int64_t(TEMP_BASE)) {
        out += "T";
        if (r != int64_t(TEMP_BASE)) {
            std::snprintf(num, sizeof num, "%s%llu", prefix, (unsigned long long)(r - TEMP_BASE));
            out += num;
        }
    }
}

} // namespace

// Equal contents give the same pointer, and an empty set gives null. The caller keeps its own set
// and may destroy it. The returned copy is also the table's key, so changing it would leave it
// filed under the wrong hash.
reg_set rset_intern(reg_set set)
{
    if (bitset_isEmpty(set))
        return nullptr;
    if (!interned)
        interned = HASH_CREATE(1013, set_hash, set_cmp);
    if (auto *found = static_cast<bitset *>(hash_lookup(interned, set)))
        return found;
    bitset *copy = bitset_copy(set);
    HASH_INSERT(interned, copy, copy);
    return copy;
}

reg_set rset_ofMask(uint64_t mask)
{
    auto it = mask_memo.find(mask);
    if (it != mask_memo.end())
        return it->second;
    bitset *s = nullptr;
    // Any overlap with the mask is enough, but only registers without parts are taken, so a
    // composite's mask yields its parts.
    for (uint32_t r = 1; r <= REG_LAST; r++)
        if (reg_table[r].ncomp == 0 && (reg_table[r].mask & mask))
            bitset_add(&s, r);
    reg_set result = rset_intern(s);
    bitset_destroy(s);
    mask_memo.emplace(mask, result);
    return result;
}

// A class gives the union of its members' masks. Temporaries have no mask bits: they are skipped
// inside a class and give 0 on their own.
uint64_t reg_mask(uint32_t r)
{
    if (r >= 1 && r <= REG_LAST)
        return reg_table[r].mask;
    if (!is_class(r))
        return 0;
    ensure_classes();
    uint64_t m = 0;
    for (const uint32_t *p = class_members[r - CLBASE]; *p; p++)
        if (*p <= REG_LAST)
            m |= reg_table[*p].mask;
    return m;
}

reg_set rset_ofReg(unsigned r)
{
    if (r == 0 || !bitset_canContain(r))
        return nullptr;
    if (reg_memoValid[r])
        return reg_memo[r];
    reg_set result;
    if (is_temp(r)) {
        bitset *s = nullptr;
        bitset_add(&s, r);
        result = rset_intern(s);
        bitset_destroy(s);
    } else {
        result = rset_ofMask(reg_mask(r));
    }
    reg_memo[r] = result;
    reg_memoValid[r] = true;
    return result;
}

// Breaks a composite register down recursively to its parts. The set is changed in place, so it
// must be the caller's own and not one from rset_intern. Class numbers and 0 add nothing.
void rset_addReg(reg_set *set, uint32_t r)
{
    if (r >= 1 && r <= REG_LAST) {
        const reg_info &ri = reg_table[r];
        if (ri.ncomp == 0)
            bitset_add(set, r);
        for (uint32_t i = 0; i < ri.ncomp; i++)
            rset_addReg(set, ri.comp[i]);
    } else if (is_temp(r) && bitset_canContain(r)) {
        bitset_add(set, r);
    }
}

bool rset_intersects(reg_set a, reg_set b) { return bitset_intersects(a, b); }
bool rset_intersectsReg(reg_set set, uint32_t r) { return bitset_intersects(set, rset_ofReg(r)); }
bool rset_isEmpty(reg_set set) { return bitset_isEmpty(set); }

// Names match regardless of case, and registers marked REG_NOLIST are passed over. An unknown name
// raises alert 749 and parsing goes on with the next. The result is not interned, so it belongs to
// the caller.
reg_set rset_parse(const char *text)
{
    if (!text)
        return nullptr;
    reg_set result = nullptr;
    const char *p = text;
    bool first = true;
    while (*p) {
        // The first name also ends at a line end.
        const char *delims = first ? ", \t\n]" : ", \t]";
        size_t skip = std::strspn(p, delims);
        p += skip;
        if (!*p)
            break;
        size_t len = std::strcspn(p, delims);
        std::string token(p, len);
        p += len;
        first = false;
        uint32_t found = 0;
        for (uint32_t r = 1; r < REG_LAST && !found; r++)
            if (reg_table[r].name && !(reg_table[r].order & REG_NOLIST) &&
                strcasecmp(reg_table[r].name, token.c_str()) == 0)
                found = r;
        if (found)
            rset_addReg(&result, found);
        else
            alert_msg(749, token.c_str());
    }
    return result;
}

const uint32_t *rclass_members(uint32_t cls)
{
    if (!is_class(cls))
        return nullptr;
    ensure_classes();
    return class_members[cls - CLBASE];
}

// A reentrant function's temporaries lie in its frame on the software
// stack, which no file-register operand reaches: it is given registers only.
static bool temps_usable(void) { return !cur_function || !(cur_function->s_track & TR_REENTRANT); }

bool rclass_hasTemp(uint32_t r)
{
    if (is_temp(r))
        return true;
    const uint32_t *m = rclass_members(r);
    for (; m && *m; m++)
        if (is_temp(*m))
            return temps_usable();
    return false;
}

// Cuts the list at its first temporary by writing the end marker there, so whatever stands behind
// it goes too. A class without temporaries also gives true.
bool rclass_dropTemps(uint32_t cls)
{
    if (!is_class(cls))
        return false;
    ensure_classes();
    for (uint32_t *m = class_members[cls - CLBASE]; *m; m++)
        if (is_temp(*m)) {
            *m = 0;
            break;
        }
    forget_classSets();
    return true;
}

bool rclass_removeReg(uint32_t cls, uint32_t r)
{
    if (!is_class(cls) || r == REG_ALLREG || r > REG_LAST)
        return false;
    ensure_classes();
    uint32_t *list = class_members[cls - CLBASE];
    for (uint32_t i = 0; list[i]; i++)
        if (list[i] == r) {
            // Moves the rest down, end marker included: removing 5 from 3, 5, 7, 0 leaves 3, 7, 0,
            // 0.
            for (; list[i]; i++)
                list[i] = list[i + 1];
            forget_classSets();
            return true;
        }
    return false;
}

void rclass_reset(void)
{
    classes_ready = false;
    forget_classSets();
}

// Gives a usable register or temporary, or 0. Within a class, a temporary is only a fallback: the
// first usable register replaces it, wherever it stands in the list.
uint32_t rclass_pickAvail(reg_set avail, uint32_t r)
{
    if (is_temp(r))
        return temps_usable() ? r : 0;
    if (r >= 1 && r <= REG_LAST)
        return reg_usable(avail, r) ? r : 0;
    const uint32_t *m = rclass_members(r);
    if (!m)
        return 0;
    uint32_t cand = 0;
    for (; *m; m++) {
        uint32_t x = *m;
        if (is_temp(x)) {
            if (!cand && temps_usable())
                cand = x;
            continue;
        }
        if (!reg_usable(avail, x))
            continue;
        if (!cand || is_temp(cand)) {
            cand = x;
            continue;
        }
        // The lower order wins. On a tie, a register the function already uses beats an unused
        // one, which keeps the number of registers touched down; otherwise the earlier member
        // stays. With orders 3, 1, 1 and only the third in use, the choice moves from the first to
        // the second and then to the third.
        uint32_t ox = reg_table[x].order & REG_ORDER_MASK, oc = reg_table[cand].order & REG_ORDER_MASK;
        if (ox < oc || (ox == oc && !reg_used(cand) && reg_used(x)))
            cand = x;
    }
    return cand;
}

uint32_t rclass_pickIn(reg_set avail, uint32_t r, reg_set wanted)
{
    if (is_temp(r))
        return r;
    if (bitset_isEmpty(wanted))
        return rclass_pickAvail(avail, r);
    if (r >= 1 && r <= REG_LAST)
        return rset_intersects(rset_ofReg(r), wanted) ? rclass_pickAvail(avail, r) : 0;
    // List order decides between members here, not the register order that rclass_pickAvail
    // compares.
    const uint32_t *m = rclass_members(r);
    for (; m && *m; m++)
        if (uint32_t x = rclass_pickIn(avail, *m, wanted))
            return x;
    return 0;
}

// The wanted set limits which registers may be chosen, the value set attracts the choice, and a
// nonzero prefer lets the register order decide over the whole list. With none of the three, or
// for a single register, this is rclass_pickAvail plus a conflict entry on failure.
uint32_t rclass_choose(reg_set avail, reg_set value, reg_set wanted, uint32_t r, int prefer)
{
    if (is_temp(r))
        return temps_usable() ? r : 0;
    const bool w_empty = bitset_isEmpty(wanted), v_empty = bitset_isEmpty(value);
    if (!is_class(r) || (w_empty && v_empty && !prefer)) {
        uint32_t x = rclass_pickAvail(avail, r);
        if (!x)
            conflict_add(rset_ofReg(r));
        return x;
    }
    const uint32_t *m = rclass_members(r);
    uint32_t kept = 0;
    if (!w_empty) {
        // The search still runs after this, because a temporary may be chosen whatever the wanted
        // set holds.
        if (!rset_intersects(avail, wanted))
            conflict_add(wanted);
        for (; *m; m++) {
            uint32_t x = rclass_pickAvail(avail, *m);
            if (!x || (!is_temp(x) && !bitset_containsAll(wanted, rset_ofReg(x))))
                continue;
            if (!kept)
                kept = x;
            else if (prefer && !(full_order(kept) < full_order(x)))
                kept = x;
            // Without prefer, the first fitting member stands unless the first one touching the
            // value has an order no higher. For orders 4, 6, 4 with the third touching the value,
            // the first is kept, the second passed over, and the third wins the tie and ends the
            // loop.
            if (v_empty || rset_intersects(rset_ofReg(x), value)) {
                if (!(full_order(kept) < full_order(x)))
                    kept = x;
                if (!prefer)
                    break;
            }
        }
        return kept;
    }
    if (!prefer) {
        // The first usable member, against the first usable one in the value's registers.
        for (; *m; m++) {
            uint32_t x = rclass_pickAvail(avail, *m);
            if (!x)
                continue;
            if (!kept)
                kept = x;
            if (rset_intersects(rset_ofReg(x), value)) {
                if (!(full_order(kept) < full_order(x)))
                    kept = x;
                break;
            }
        }
        return kept;
    }
    // With prefer and no wanted set, the lowest order wins and the later member takes a tie; the
    // value set plays no part.
    for (; *m; m++) {
        uint32_t x = rclass_pickAvail(avail, *m);
        if (x && (!kept || full_order(x) <= full_order(kept)))
            kept = x;
    }
    return kept;
}

namespace {
// The statement's temporary area, one flag per byte that a live temporary
// holds. Its length never exceeds cg_tempBytes: a counter set back to 0 (a new
// statement) empties it.
std::vector<uint8_t> temp_live;

void temp_sync(void)
{
    if (temp_live.size() > cg_tempBytes)
        temp_live.resize(cg_tempBytes);
}

// Bytes past the end of temp_live count as free, so a temporary may start inside the area and
// reach beyond it.
bool temp_fits(uint32_t t, uint32_t size)
{
    for (uint32_t i = t; i < t + size && i < temp_live.size(); i++)
        if (temp_live[i])
            return false;
    return true;
}

// Numbers below TEMP_BASE are ignored, so a register may be passed in harmlessly. Bytes past the
// area are ignored too; only temp_alloc makes it grow.
void temp_mark(uint32_t temp, uint32_t size, uint8_t live)
{
    temp_sync();
    if (temp < TEMP_BASE)
        return;
    for (uint32_t i = temp - TEMP_BASE; i < temp - TEMP_BASE + size && i < temp_live.size(); i++)
        temp_live[i] = live;
}
}    // namespace

uint32_t temp_alloc(const tnode *node, uint32_t cls)
{
    uint32_t size, mask;
    // Up to TEMP_BASE the size comes from the node, with at least 1 byte. Above it, the number
    // itself carries the size: TEMP_BASE + 2 asks for 2 bytes.
    if (cls <= TEMP_BASE) {
        size = node ? nodeSize(node) : 0;
        if (size == 0)
            size = 1;
        mask = node && node->t_type ? typeAlign(node->t_type) : 0;
    } else {
        size = cls - TEMP_BASE;
        mask = basicAlignForSize(size);
    }
    temp_sync();
    // The lowest place that no live temporary holds, so that the bytes of
    // finished subexpressions serve the rest of the statement.
    uint32_t t = 0;
    // Ends at the latest at the end of the area. With bytes 0, 1 and 3 live and a mask of 0, a
    // 1-byte request gets byte 2, while a 2-byte request gets byte 4 and raises cg_tempBytes from
    // 4 to 6.
    for (;; t++) {
        const uint32_t c = (t & mask) ? (t | mask) : t;
        if (c >= temp_live.size() || temp_fits(c, size)) {
            t = c;
            break;
        }
    }
    // The area is counted in 16 bits; a statement never needs that much.
    uint32_t end = t + size;
    if (end > 0xFFFF)
        end = 0xFFFF;
    // Raised before temp_live grows, because temp_sync would cut off flags beyond this count.
    if (end > cg_tempBytes)
        cg_tempBytes = uint16_t(end);
    if (temp_live.size() < end)
        temp_live.resize(end, 0);
    for (uint32_t i = t; i < end; i++)
        temp_live[i] = 1;
    return TEMP_BASE + t;
}

// Frees the bytes for the next temp_alloc but leaves cg_tempBytes at the length reached.
void temp_release(uint32_t temp, uint32_t size) { temp_mark(temp, size, 0); }

void temp_hold(uint32_t temp, uint32_t size) { temp_mark(temp, size, 1); }

// A class is written as its members, such as (A|B|TEMPREG), and TEMP_BASE + 2 as TEMPREG2. Numbers
// above 65535 are written in hex, so 65536 gives U10000.
const char *reg_name(int64_t r)
{
    char num[40];
    name_buf.clear();
    if (r == 0) {
        name_buf = "0";
    } else if (r < 0 || r > 65535) {
        std::snprintf(num, sizeof num, "U%llX", (unsigned long long)r);
        name_buf = num;
    } else if (r <= int64_t(REG_LAST)) {
        name_buf = reg_table[r].name ? reg_table[r].name : "";
    } else if (is_class(uint32_t(r))) {
        name_buf = "(";
        const char *sep = "";
        for (const uint32_t *m = rclass_members(uint32_t(r)); *m; m++) {
            name_buf += sep;
            sep = "|";
            if (is_temp(*m)) {
                name_buf += "TEMPREG";
                if (*m != TEMP_BASE) {
                    std::snprintf(num, sizeof num, "%d", int(*m - TEMP_BASE));
                    name_buf += num;
                }
            } else {
                name_buf += reg_table[*m].name ? reg_table[*m].name : "";
            }
        }
        name_buf += ")";
    } else {
        name_buf = "TEMPREG";
        if (r != int64_t(TEMP_BASE)) {
            std::snprintf(num, sizeof num, "%llu", (unsigned long long)(r - TEMP_BASE));
            name_buf += num;
        }
    }
    return name_buf.c_str();
}

// The form the front's modules call (backend.h).
const char *reg_name(uint32_t reg) { return reg_name(int64_t(reg)); }

const char *rset_print(reg_set set)
{
    print_buf.clear();
    if (bitset_isEmpty(set)) {
        print_buf = "[]";
        return print_buf.c_str();
    }
    // A set equal to that of a single number gets that register's name; going downward, the
    // highest such number wins.
    for (uint32_t r = REG_ALLREG; r >= 1; r--) {
        reg_set own = rset_ofReg(r);
        if (own && bitset_equal(own, set)) {
            print_buf = "[";
            print_buf += reg_table[r].name;
            print_buf += "]";
            return print_buf.c_str();
        }
    }
    // The text is capped: a margin below the longest line a comment may take.
    const size_t cap = 378 - 50;
    print_buf = "[";
    int64_t prev = -1, run_last = -1;
    unsigned run = 0;   // members in the pending run
    auto close_run = [&]() {
        if (run >= 3)
            name_with(print_buf, "-", run_last);
        else if (run == 2)
            name_with(print_buf, "+", run_last);
        run = 0;
    };
    bool first = true;
    for (uint32_t n = bitset_min(set); n < BITSET_MAXNUM; n++) {
        if (!bitset_contains(set, n))
            continue;
        if (print_buf.size() > cap) {
            print_buf += "+more...";
            return print_buf.c_str();
        }
        if (!first && int64_t(n) == prev + 1) {
            // The run's first member is already printed, so the count starts at 2 and the text
            // waits for the run's end. Members 3, 4, 5, 7 print as the name of 3, then - and that
            // of 5, then + and that of 7; a run of two is joined by +.
            run = run ? run + 1 : 2;
            run_last = n;
        } else {
            close_run();
            name_with(print_buf, first ? "" : "+", n);
        }
        first = false;
        prev = n;
    }
    close_run();
    print_buf += "]";
    return print_buf.c_str();
}
