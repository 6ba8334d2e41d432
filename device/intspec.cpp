// Interrupt specifiers.
#include "device/intspec.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "support/wexdebug.h"

namespace {

// Parses an interrupt attribute's arguments token by token into an intspec, and compares, merges,
// copies and prints such records. isp_create makes a record, isp_parse_token classifies each token
// and moves the record's state, and isp_finish ends it. The device's sources, registered through
// isp_addINTSRC, sit in the shared tables T; until one is registered, lists are parsed but their
// entries are not stored. Parsing calls return 0 on success and a nonzero code for a problem.
const char *const ATTR = "__interrupt";

struct isp_tables {
    hash_table *intsrcTab = nullptr;   // source name -> IRQ number
    numset *irqSet = nullptr;          // the device's IRQ numbers
    bool checking = false;             // a source was registered
    uint32_t min_base = 0;
    uint32_t serial = 0;
};
isp_tables T;

void tables_init()
{
    if (!T.intsrcTab)
        T.intsrcTab = HASH_CREATE(149, hash_string, hash_strcmp);
    if (!T.irqSet)
        T.irqSet = numset_create();
}

enum token_kind { K_LOW, K_HIGH, K_IRQ, K_BASE, K_DEFAULT, K_LPAREN, K_RPAREN, K_NUMBER, K_SOURCE, K_OTHER };

// Keywords win over numbers and numbers over registered sources, so a source named irq or 12 can
// never come out as K_SOURCE.
token_kind classify(const char *t)
{
    static const struct {
        const char *word;
        token_kind kind;
    } keywords[] = {
        {"low_priority", K_LOW}, {"__low_priority", K_LOW}, {"high_priority", K_HIGH},
        {"__high_priority", K_HIGH}, {"irq", K_IRQ}, {"__irq", K_IRQ}, {"base", K_BASE},
        {"__base", K_BASE}, {"default", K_DEFAULT}, {"__default", K_DEFAULT}, {"(", K_LPAREN},
        {")", K_RPAREN},
    };
    for (const auto &k : keywords)
        if (strcmp(t, k.word) == 0)
            return k.kind;
    // The *t test keeps an empty token from counting as a number, since both lengths would be 0.
    if (*t && strspn(t, "0123456789") == strlen(t))
        return K_NUMBER;
    if (T.intsrcTab && hash_haskey(T.intsrcTab, t))
        return K_SOURCE;
    return K_OTHER;
}

// A decimal token as a number; false when it does not fit 32 bits.
bool token_number(const char *t, uint32_t *out)
{
    // Expects digits only, as classify has checked. The total is tested after each digit, so it
    // cannot wrap: 4294967296 reaches 429496729 * 10 + 6, exceeds 0xFFFFFFFF and fails with out
    // unwritten.
    uint64_t v = 0;
    for (; *t; t++) {
        v = v * 10 + (uint64_t)(*t - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *out = (uint32_t)v;
    return true;
}

std::vector<uint64_t> sorted_members(numset *s)
{
    std::vector<uint64_t> out;
    numset_iterBegin(s);
    while (numset_iterEnd(s, numset_iterHasNext(s)))
        out.push_back(numset_iterNext(s));
    std::sort(out.begin(), out.end());
    return out;
}

// Adds an IRQ to the open list; one already there is warning 2006.
uint32_t add_irq(intspec *spec, uint32_t irq, const char *token)
{
    if (numset_contains(spec->irqs, irq)) {
        alert_msg_once(2006, token);
        return 14;
    }
    numset_add(spec->irqs, irq);
    spec->irq_count++;
    return 0;
}

// Handles tokens outside the gap between irq or base and its parenthesis, which isp_parse_token
// covers itself. A break means a misplaced keyword and leads to message 2000 and code 8 at the
// end.
uint32_t list_token(intspec *spec, token_kind kind, const char *token)
{
    uint32_t state = spec->_state;
    uint32_t n = 0;
    switch (kind) {
    case K_LOW:
    case K_HIGH: {
        if (state != ISP_STATE_START)
            break;
        bool low = kind == K_LOW;
        // The opposite priority is tested before a repeat, so parsing sets at most one flag. After
        // low_priority, a high_priority token gives 17 and leaves high_priority at 0; a second
        // low_priority gives 5.
        if (low ? spec->high_priority : spec->low_priority) {
            alert_msg_once(2002);
            return 17;
        }
        if (low ? spec->low_priority : spec->high_priority) {
            alert_msg_once(2003, ATTR, token);
            return low ? 5 : 6;
        }
        (low ? spec->low_priority : spec->high_priority) = 1;
        return 0;
    }
    case K_IRQ:
    case K_BASE:
        if (state != ISP_STATE_START)
            break;
        // Counts restart with each list while the sets keep earlier members. After irq(5), an
        // empty irq() without default has count 0 and draws 2004 although irqs still holds 5.
        if (kind == K_IRQ) {
            spec->_state = ISP_STATE_IRQ;
            spec->irq_count = 0;
        } else {
            spec->_state = ISP_STATE_BASE;
            spec->base_count = 0;
        }
        if (!T.checking)
            alert_msg(2013, kind == K_IRQ ? "irq" : "base", ATTR);
        return 0;
    case K_DEFAULT:
        if (state != ISP_STATE_IRQ_LIST)
            break;
        if (!T.checking)
            return 0;
        if (spec->is_default) {
            alert_msg_once(2003, ATTR, token);
            return 7;
        }
        spec->is_default = 1;
        return 0;
    case K_LPAREN:
        alert_msg_once(2001, ATTR);
        return 9;
    case K_RPAREN:
        if (state == ISP_STATE_BASE_LIST) {
            spec->_state = ISP_STATE_START;
            if (T.checking && spec->base_count == 0) {
                alert_msg_once(2005);
                return 16;
            }
            return 0;
        }
        if (state == ISP_STATE_IRQ_LIST) {
            spec->_state = ISP_STATE_START;
            if (T.checking && spec->irq_count == 0 && !spec->is_default) {
                alert_msg_once(2004);
                return 13;
            }
            return 0;
        }
        alert_msg_once(2001, ATTR);
        return 10;
    case K_NUMBER: {
        bool fits = token_number(token, &n);
        if (state == ISP_STATE_BASE_LIST) {
            // The minimum itself is accepted, and T.min_base is 0 until isp_setMinBase runs. A
            // number that overflowed leaves n at 0, so fits has to be tested as well.
            if (!fits || n < T.min_base) {
                alert_msg_once(2011, token);
                return 20;
            }
            if (!T.checking)
                return 0;
            if (numset_contains(spec->isp_baseAddrs, n)) {
                alert_msg_once(2007, token);
                return 15;
            }
            numset_add(spec->isp_baseAddrs, n);
            spec->base_count++;
            return 0;
        }
        if (state == ISP_STATE_IRQ_LIST) {
            if (fits && numset_contains(spec->irqs, n)) {
                alert_msg_once(2006, token);
                return 14;
            }
            if (!T.checking)
                return 0;
            if (fits && numset_contains(T.irqSet, n))
                return add_irq(spec, n, token);
            alert_msg(2008, token);
            return 4;
        }
        alert_msg_once(2009, ATTR, token);
        return 12;
    }
    case K_SOURCE:
        if (state == ISP_STATE_IRQ_LIST) {
            if (!T.checking)
                return 0;
            // Entries are kept by number, so a name and its number are the same entry: with a
            // source at IRQ 9, listing both 9 and the name draws 2006.
            return add_irq(spec, isp_getINTSRC(token), token);
        }
        alert_msg_once(2010, token);
        return 11;
    case K_OTHER:
        if (state == ISP_STATE_IRQ_LIST && T.checking) {
            alert_msg(2008, token);
            return 3;
        }
        return 2;
    }
    // A keyword where it does not belong.
    alert_msg_once(2000, ATTR, token);
    return 8;
}

}  // namespace

intspec *isp_create(void)
{
    tables_init();
    intspec *s = static_cast<intspec *>(mem_alloc(sizeof(intspec)));
    s->irqs = numset_create();
    s->isp_baseAddrs = numset_create();
    s->unique = T.serial++;
    s->_state = ISP_STATE_START;
    return s;
}

void isp_destroy(intspec *spec)
{
    if (!spec)
        return;
    numset_destroy(spec->irqs);
    numset_destroy(spec->isp_baseAddrs);
    free(spec);
}

// Between irq or base and its list, only "(" is accepted; errors in that gap keep the state, so a
// later "(" still opens the list. Fed irq, (, 5 and ), the state goes from START to IRQ, to
// IRQ_LIST, stays there for 5, and returns to START.
uint32_t isp_parse_token(intspec *spec, const char *token)
{
    DB_ASSERT(spec->_state != ISP_STATE_FINISHED);
    if (!token)
        token = "";
    token_kind kind = classify(token);
    if (spec->_state == ISP_STATE_BASE || spec->_state == ISP_STATE_IRQ) {
        bool base = spec->_state == ISP_STATE_BASE;
        if (kind == K_LPAREN) {
            spec->_state = base ? ISP_STATE_BASE_LIST : ISP_STATE_IRQ_LIST;
            return 0;
        }
        if (kind == K_RPAREN) {
            alert_msg_once(2001, ATTR);
            return 10;
        }
        if ((kind == K_BASE && base) || (kind == K_IRQ && !base)) {
            alert_msg_once(2000, ATTR, token);
            return 8;
        }
        alert_msg(317);
        return 18;
    }
    return list_token(spec, kind, token);
}

uint32_t isp_finish(intspec *spec)
{
    uint32_t state = spec->_state;
    // Set before the checks, so a record that ends in an error is finished too, and a further
    // token trips the assertion in isp_parse_token.
    spec->_state = ISP_STATE_FINISHED;
    if (state == ISP_STATE_BASE_LIST || state == ISP_STATE_IRQ_LIST) {
        alert_msg_once(194);
        return 19;
    }
    if (state == ISP_STATE_BASE || state == ISP_STATE_IRQ) {
        alert_msg_once(317);
        return 18;
    }
    return 0;
}

int isp_isEmpty(const intspec *spec)
{
    // Looks at what was stored, not at the parsing state: a record whose list entries were dropped
    // for want of registered sources is empty unless it has a priority.
    return !spec || (!spec->low_priority && !spec->high_priority && !spec->is_default &&
                     numset_isEmpty(spec->irqs) && numset_isEmpty(spec->isp_baseAddrs));
}

uint32_t isp_compare(const intspec *l, const intspec *r)
{
    // An empty r matches anything, but an empty l is still compared with a filled r, so the order
    // of the arguments matters.
    if (l == r || !l || !r || isp_isEmpty(r))
        return ISP_CMP_OK;
    uint32_t bits = ISP_CMP_OK;
    if ((l->low_priority && r->high_priority) || (l->high_priority && r->low_priority))
        bits |= ISP_CMP_PRIORITY;
    if (!l->is_default != !r->is_default)
        bits |= ISP_CMP_DEFAULT;
    if (!numset_equal(l->irqs, r->irqs))
        bits |= ISP_CMP_IRQ;
    // Independent of the equality bit: {1, 2} against {2, 3} sets both, {1} against {1} just the
    // overlap bit, and {1} against {2} just the difference bit.
    if (numset_intersects(l->irqs, r->irqs))
        bits |= ISP_CMP_IRQ_INTR;
    if (!numset_equal(l->isp_baseAddrs, r->isp_baseAddrs))
        bits |= ISP_CMP_BASE;
    if (numset_intersects(l->isp_baseAddrs, r->isp_baseAddrs))
        bits |= ISP_CMP_BASE_INTR;
    return bits;
}

// Adds r's flags and members to l and leaves r alone. Neither may be inside a list or awaiting
// one, and conflicting priorities must be ruled out beforehand, or l would end up with both flags.
void isp_merge(intspec *l, const intspec *r)
{
    auto idle = [](const intspec *s) {
        return s->_state == ISP_STATE_START || s->_state == ISP_STATE_FINISHED;
    };
    DB_ASSERT(idle(l) && idle(r));
    DB_ASSERT(!(isp_compare(l, r) & ISP_CMP_PRIORITY));
    l->low_priority |= r->low_priority;
    l->high_priority |= r->high_priority;
    l->is_default |= r->is_default;
    numset_unionWith(l->irqs, r->irqs);
    numset_unionWith(l->isp_baseAddrs, r->isp_baseAddrs);
}

intspec *isp_copy(const intspec *spec)
{
    intspec *c = static_cast<intspec *>(mem_alloc(sizeof(intspec)));
    *c = *spec;
    // The struct assignment shares the sets with the original, so each is replaced by its own
    // copy; otherwise two isp_destroy calls would destroy the same set. unique and the state are
    // carried over.
    c->irqs = numset_copy(spec->irqs);
    c->isp_baseAddrs = numset_copy(spec->isp_baseAddrs);
    return c;
}

void isp_clearFlags(intspec *spec)
{
    spec->low_priority = 0;
    spec->high_priority = 0;
}

void isp_addINTSRC(uint32_t irq, const char *name)
{
    tables_init();
    const char *n = sc_intern(name);
    // The first registration of a name wins. A repeat with another number leaves the name's IRQ
    // alone, but that number still joins irqSet and is accepted in lists. The IRQ is held in the
    // value pointer itself.
    if (!hash_haskey(T.intsrcTab, n))
        HASH_INSERT(T.intsrcTab, const_cast<char *>(n), reinterpret_cast<void *>(static_cast<uintptr_t>(irq)));
    numset_add(T.irqSet, irq);
    T.checking = true;
}

int isp_hasINTSRC(const char *name)
{
    return T.intsrcTab && name && hash_haskey(T.intsrcTab, name);
}

uint32_t isp_getINTSRC(const char *name)
{
    // IRQ 0 is stored as a null value, so presence is tested by key and not by value.
    if (!isp_hasINTSRC(name)) {
        db_assert("isp_hasINTSRC(name)", __FILE__, __LINE__);
        return 0xFFFFFFFFu;
    }
    return (uint32_t)reinterpret_cast<uintptr_t>(hash_lookup(T.intsrcTab, name));
}

void isp_setMinBase(uint32_t address)
{
    DB_ASSERT(address != 0);
    T.min_base = address;
}

// The text is interned, so it outlives the local string. With sources registered, low_priority,
// IRQs 8 and 3, no base address and a minimum base of 8 give " low_priority irq ( 3  8 ) base ( 8
// ) ".
const char *isp_toString(const intspec *spec)
{
    std::string s = " ";
    if (spec->low_priority)
        s += "low_priority ";
    if (spec->high_priority)
        s += "high_priority ";
    auto numbers = [&s](numset *set) {
        for (uint64_t n : sorted_members(set))
            s += " " + std::to_string(n) + " ";
    };
    if (spec->is_default || !numset_isEmpty(spec->irqs)) {
        s += "irq (";
        if (spec->is_default)
            s += " default ";
        numbers(spec->irqs);
        s += ") ";
    }
    if (T.checking) {
        s += "base (";
        if (numset_isEmpty(spec->isp_baseAddrs))
            s += " " + std::to_string(T.min_base) + " ";
        else
            numbers(spec->isp_baseAddrs);
        s += ") ";
    }
    return sc_intern(s.c_str());
}

void isp_dump(const intspec *spec, const char *file, int line)
{
    if (!(debug_word & DB_TRACE))
        return;
    auto list = [](numset *set, const char *fmt) {
        std::vector<uint64_t> m = sorted_members(set);
        if (m.empty())
            return std::string(" <none>");
        std::string out;
        char buf[32];
        for (uint64_t n : m) {
            snprintf(buf, sizeof buf, fmt, (unsigned)n);
            out += buf;
        }
        return out;
    };
    tracef(file, line, "Interrupt Specifier: 0x%lx",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(spec)));
    tracef(file, line, "\tunique     : %u", spec->unique);
    tracef(file, line, "\tlo pri     : %d", spec->low_priority);
    tracef(file, line, "\thi pri     : %d", spec->high_priority);
    tracef(file, line, "\tdefault    : %d", spec->is_default);
    tracef(file, line, "\tIRQs       :%s", list(spec->irqs, " %u").c_str());
    tracef(file, line, "\tBase Addrs :%s", list(spec->isp_baseAddrs, " 0x%X").c_str());
}

void isp_reset(void)
{
    hash_destroy(T.intsrcTab);
    numset_destroy(T.irqSet);
    // Has to follow the two destroy calls: it drops the pointers to the destroyed tables, so
    // tables_init builds new ones at the next use. The minimum base, the checking flag and the
    // serial restart too, while existing records keep their own sets.
    T = isp_tables();
}
