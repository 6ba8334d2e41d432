// Placement rules and declaration checks of the baseline/mid-range target:
// which spaces accept a variable, absolute and linear placement, eeprom and
// bit objects, and the size of enumerations.
#include "codegen/zim/declcheck.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/alert.h"
#include "support/registry.h"
#include "support/vector.h"

namespace {

// Both IGNORE and REJECT lead space_acceptsSym down the same path, where a near qualifier has no
// say in the choice of a space.
enum : uint32_t { POLICY_IGNORE = 1, POLICY_REQUEST = 2, POLICY_REQUIRE = 4, POLICY_REJECT = 8 };
// Addresses from LINEAR_BASE up are linear ones. Offset 112 in a bank is the first byte that
// banked placement may not use, so an object reaching it must go linear.
enum : uint32_t { LINEAR_BASE = 0x2000, BANK_GPR_END = 112 };

bool emid() { return cur_chip && chip_isEMidrange(cur_chip); }
bool baseline() { return cur_chip && chip_isBaseline(cur_chip); }
uint64_t quals(const symbol *s) { return s->s_type ? typeQualMask(s->s_type) : 0; }
bool is_bit(const symbol *s) { return s->s_type && typeIsBit(s->s_type); }
bool is_bigram(const varspace *v) { return v && (v->v_flags & VS_BIGRAM); }
bool is_function(const symbol *s)
{
    const ctype *t = s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}

// Climbs from a member to the object that contains it. A member without an owner is returned as it
// is, and null gives null.
symbol *outer_object(symbol *s)
{
    while (s && (s->s_flags & SF_MEMBER) && s->s_owner)
        s = s->s_owner;
    return s;
}

// The address of an absolute object in bytes.
uint64_t byte_address(const symbol *s) { return is_bit(s) ? s->s_value / 8 : s->s_value; }

// Declared in a file of the installation's include directory (the
// compiler's own headers place objects without complaint).
bool from_include_dir(const symbol *s)
{
    const char *inc = reg_instdir(4);
    if (!inc || !*inc || !s->s_filename)
        return false;
    // The match ignores case and must end at a separator, so a directory whose name merely starts
    // with the include path does not count. Reading s_filename[n] stays in bounds because the
    // first n characters have already matched.
    const size_t n = std::strlen(inc);
    return strncasecmp(s->s_filename, inc, n) == 0 && (s->s_filename[n] == '/' || s->s_filename[n] == '\\');
}

// The ___BTEMP number of a basename, or -1.
int btemp_number(const symbol *s)
{
    const char *name = s->s_basename;
    if (!name || std::strncmp(name, "___BTEMP", 8) != 0 || !name[8])
        return -1;
    // The whole rest of the name must be a number from 0 to 43: "___BTEMP12" gives 12, while
    // "___BTEMP44" and "___BTEMP1x" give -1.
    char *end = nullptr;
    const long n = std::strtol(name + 8, &end, 10);
    return *end || n < 0 || n > 43 ? -1 : int(n);
}

varspace *first_bigram_space()
{
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *v = static_cast<varspace *>(vec_get(space_list, i));
        if (is_bigram(v))
            return v;
    }
    return nullptr;
}

// Moves an object that must live in linear memory there.
void place_linear(symbol *s)
{
    // A fixed address below LINEAR_BASE is a banked one and is translated, so that s_value is
    // linear from here on. SF_LINEARABS then replaces SF_ABSOLUTE, which keeps the object's fixed
    // position on record.
    if (s->s_flags & SF_ABSOLUTE) {
        s->s_flags = (s->s_flags & ~uint64_t(SF_ABSOLUTE)) | SF_LINEARABS;
        if (s->s_value < LINEAR_BASE)
            s->s_value = chip_bankedToLinear(cur_chip, uint32_t(s->s_value));
    }
    s->s_flags |= SF_LINEARMEM;
    linear_addObject(s);
    // Before the linear placement has run there are no final ranges to search, so the object only
    // gets the first BIGRAM space of the list. Afterwards the space is looked up by address, and
    // s_space stays as it was when none matches.
    if (!linear_placementDone()) {
        if (varspace *big = first_bigram_space())
            s->s_space = big;
        return;
    }
    const uint64_t lo = s->s_value, hi = lo + (s->s_type ? typeSize(s->s_type) : 0);
    vector *banked = linear_bankedSpaces();
    for (uint32_t i = 0; i < vec_size(banked); i++) {
        varspace *v = static_cast<varspace *>(vec_get(banked, i));
        if (v->v_base <= lo && uint64_t(v->v_base) + v->v_size > hi) {
            s->s_space = v;
            return;
        }
    }
}

// The data space that holds an absolute object's address range, or none.
varspace *space_holding(const symbol *s, uint64_t a, uint32_t size)
{
    const bool bit = is_bit(s);
    for (uint32_t i = 0; i < vec_size(space_list); i++) {
        varspace *v = static_cast<varspace *>(vec_get(space_list, i));
        // Bit objects match only spaces with one-bit units, and other objects only spaces with
        // wider units.
        if (v->v_space != 1 || (bit ? v->v_unitbits != 1 : v->v_unitbits <= 1))
            continue;
        if (v->v_base <= a && a + size <= uint64_t(v->v_base) + v->v_size)
            return v;
    }
    return nullptr;
}

// Finds the space for an object with a fixed address. A linear address is first folded back to its
// banked form, since the search compares against the ranges in space_list.
void place_absolute(symbol *s)
{
    const bool bit = is_bit(s);
    uint64_t a = byte_address(s);
    // A bit or untyped object counts as size 0, so only its start address is compared with the
    // spaces.
    const uint32_t size = bit || !s->s_type ? 0 : typeSize(s->s_type);
    uint32_t first = 0, last = 0;
    if (btemp_range(&first, &last) && a >= first && a <= last)
        alert_msg_once(1396, symName(s), "common", first, last);
    if (a >= LINEAR_BASE && (bit || size <= target_largestDataSpace())) {
        const uint64_t banked = chip_linearToBanked(cur_chip, uint32_t(a));
        // For bits s_value is a bit address, so the byte is scaled by 8 and the bit number kept:
        // banked byte 0x25 with bit 3 gives 0x12B.
        s->s_value = bit ? banked * 8 + (s->s_value & 7) : banked;
        a = banked;
    }
    if (varspace *v = space_holding(s, a, size)) {
        s->s_space = v;
        if (v->v_flags & VS_NOPLACE)
            s->s_track |= TR_KEEP;
        return;
    }
    // No data space holds the address. Helpers fall back to space_abs, objects from the installed
    // headers pass silently, and the rest are reported with s_space left unchanged.
    if (s->s_flags & SF_HELPER)
        s->s_space = space_abs;
    else if (!from_include_dir(s))
        alert_msg_once(1262, symName(s), "data");
}

}    // namespace

// Refuses only common memory (v_bank of -1); banked spaces are accepted for each symbol, whatever
// its qualifiers. Null arguments are refused.
bool space_acceptsSym(varspace *v, symbol *s)
{
    if (!v || !s)
        return false;
    const uint64_t q = quals(s);
    const bool common = v->v_bank == -1;
    if (addrqual_policy == POLICY_IGNORE || addrqual_policy == POLICY_REJECT) {
        if ((q & QUAL_MINVQM) && common)
            return false;
    } else if (common) {
        // This test must come before the minvqm_mode test: under REQUEST or REQUIRE a near object
        // may use common memory even when that mode closes it to the others.
        if (q & QUAL_NEAR)
            return true;
        if (q & QUAL_MINVQM)
            return false;
    }
    if (minvqm_mode & 2)
        return !common;
    return true;
}

// Besides answering, this may report errors and change the symbol: a far qualifier on a function
// is removed, so that a later call does not see it again.
int space_acceptsVar(varspace *v, symbol *s)
{
    if (!space_acceptsSym(v, s))
        return 0;
    const uint64_t q = quals(s);
    if (is_function(s) && (q & QUAL_FAR)) {
        alert_msg_once(1324, "far");
        s->s_type = typeUnqualify(s->s_type, QUAL_FAR);
    }
    if (q & QUAL_EEPROM) {
        if (s->s_storage == STG_AUTO)
            alert_msg_once(1406);
        if (is_bit(s))
            alert_msg_once(1407);
        // Eeprom objects fit only space number 3, and not at all on baseline devices. The test
        // below keeps the other objects out of that space.
        return v->v_space == 3 && !baseline();
    }
    if (v->v_space == 3)
        return 0;
    const uint32_t size = s->s_type ? typeSize(s->s_type) : 0;
    // Size decides between the two kinds of data space. If the largest ordinary space had 80
    // bytes, an 80-byte object would be kept out of BIGRAM spaces and an 81-byte one accepted only
    // there. Helpers count as small whatever their size.
    if (size <= target_largestDataSpace() || (s->s_flags & SF_HELPER))
        return !is_bigram(v);
    return is_bigram(v);
}

// An object too large for an ordinary space always qualifies. A smaller one qualifies only when it
// is absolute at a linear address and its banked form would run into offset 112 of the bank.
bool var_bigAbsOk(symbol *s)
{
    if (!emid() || (s->s_flags & SF_HELPER) || (quals(s) & QUAL_EEPROM))
        return false;
    const uint32_t size = s->s_type ? typeSize(s->s_type) : 0;
    if (size > target_largestDataSpace())
        return true;
    if (!(s->s_flags & SF_ABSOLUTE) || (s->s_space && (s->s_space->v_flags & VS_NOPLACE)))
        return false;
    const uint64_t a = byte_address(s);
    if (a < LINEAR_BASE)
        return false;
    const uint32_t banked = chip_linearToBanked(cur_chip, uint32_t(a));
    const uint32_t bank_size = cur_chip->c_chip.zim1x.banksize ? cur_chip->c_chip.zim1x.banksize : 128;
    // The last byte decides: offset 100 with 12 bytes ends at 111 and stays banked, with 13 bytes
    // it ends at 112 and goes linear. Signed arithmetic keeps a size of 0 at offset 0 from
    // wrapping to a huge value.
    return int64_t(banked % bank_size) + int64_t(size) - 1 >= int64_t(BANK_GPR_END);
}

bool sym_inAbsObject(const symbol *s)
{
    if (!s || !(s->s_flags & SF_MEMBER))
        return false;
    // The cast only serves the parameter type of outer_object, which writes nothing.
    const symbol *o = outer_object(const_cast<symbol *>(s));
    return o && o != s && (o->s_flags & SF_ABSOLUTE);
}

// Functions leave early for int_declFunc. For variables the checks come first, then const objects
// are sent to code space, and what remains may be placed in linear or banked memory.
void target_declVar(symbol *s)
{
    if (!s)
        return;
    if (is_function(s)) {
        int_declFunc(s);
        return;
    }
    if (btemp_number(s) >= 0)
        btemp_markUsed(s);
    const bool local = s->s_storage == STG_AUTO || symIsLocalStatic(s);
    if (is_bit(s) && s->s_storage == STG_AUTO)
        alert_msg(698);
    if (local && symHasAttr(s, "__address__"))
        alert_msg(1457, symName(s));
    if (symIsLocalStatic(s) && (quals(s) & QUAL_NEAR)) {
        alert_msg_once(1324, "near");
        s->s_type = typeUnqualify(s->s_type, QUAL_NEAR);
    }
    // Absolute address, const and section are read from the outermost object, because a member
    // instance takes its place from that object.
    symbol *obj = outer_object(s);
    const bool is_const = (quals(obj) & QUAL_CONST) != 0;
    if (s->s_space && s->s_space->v_space == 0) {
        if ((obj->s_flags & SF_ABSOLUTE) && is_const) {
            s->s_track |= TR_KEEP;
            psect_setAbsConst();
            const uint64_t a = obj->s_value;
            if (cur_chip && a != 0 && a > cur_chip->c_chip.zim1x.romsize)
                alert_msg_once(1262, symName(s), "code");
        } else if (!(obj->s_flags & SF_ABSOLUTE) && is_const && obj->s_section) {
            psect_setSecConst();
        }
    }
    if (s->s_storage > 3 && (quals(s) & QUAL_CONST)) {
        s->s_space = space_code;
        return;
    }
    // Linear placement is tried first; place_absolute would fold a small object's linear address
    // back into a bank even where the object does not fit before offset 112.
    if (emid() && var_bigAbsOk(s)) {
        place_linear(s);
        return;
    }
    // Without a device there is no memory to place an absolute object in.
    if (!(s->s_flags & SF_ABSOLUTE) || !cur_chip)
        return;
    place_absolute(s);
}

// Picks the smallest type of one or two bytes that holds the constants from lo to hi. A range of
// -1 to 127 takes one signed byte, -1 to 128 two, 0 to 255 one unsigned byte and 0 to 256 two.
// Ranges beyond 16 bits are reported and keep size 2.
void enum_setRange(void *enum_type, int64_t lo, int64_t hi)
{
    ctype *t = static_cast<ctype *>(enum_type);
    if (lo > hi) {    // no constants
        t->t_arith = ARITH_UNSIGNED;
        t->t_size = 1;
        return;
    }
    if (lo < 0) {
        t->t_arith = ARITH_SIGNED;
        t->t_size = lo >= -128 && hi < 128 ? 1 : 2;
        if (lo < -32768 || hi > 32767)
            alert_msg(700);
    } else {
        t->t_arith = ARITH_UNSIGNED;
        t->t_size = hi < 256 ? 1 : 2;
        if (hi >= 65536)
            alert_msg(700);
    }
}
