// Special-function registers and device queries.
#include "device/chip.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/memory.h"
#include "support/skiplist.h"
#include "support/stringcache.h"
#include "support/vector.h"

namespace {

// Folds letters to lower case before adding them, so names that nocase_cmp calls equal also hash
// alike; the two functions must change together. "Ab" and "ab" both give 2 * 97 + 98 = 292.
uint32_t nocase_hash(uint64_t key)
{
    uint32_t h = 0;
    for (const char *p = reinterpret_cast<const char *>(key); *p; p++)
        h = 2 * h + (uint32_t)(signed char)tolower((unsigned char)*p);
    return h;
}

int32_t nocase_cmp(uint64_t a, uint64_t b)
{
    return strcasecmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
}

// The skip lists take keys and values as 64-bit integers, so pointers are carried through them in
// this form and cast back after a lookup.
uint64_t key_of(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

// Formats and issues the message, then ends the run. Callers rely on it not returning: after a
// failed read_number the output variable is still unset.
[[noreturn]] void sfr_fatal(unsigned number, ...)
{
    va_list ap;
    va_start(ap, number);
    alert_vmsg(number, ap);
    va_end(ap);
    alert_exit(1);
}

// Parts of a value split at commas, empty parts skipped.
std::vector<std::string> split_parts(const char *value)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char *p = value;; p++) {
        // The terminating NUL is handled like a comma, so the last part is stored before the loop
        // ends. "A,,10" gives two parts, which means an empty part shifts the position of those
        // after it.
        if (*p == ',' || *p == '\0') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
            if (!*p)
                break;
        } else {
            cur += *p;
        }
    }
    return parts;
}

// Accepts digits of the given base alone, with an optional 0x in base 16. Empty text, a bare "0x",
// a stray character or a value above 32 bits gives false and leaves *out untouched.
bool read_number(const std::string &text, int base, uint32_t *out)
{
    const char *s = text.c_str();
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s += 2;
    if (!*s)
        return false;
    uint64_t v = 0;
    for (; *s; s++) {
        int c = (unsigned char)*s;
        int d;
        if (isdigit(c))
            d = c - '0';
        else if (base == 16 && isxdigit(c))
            d = tolower(c) - 'a' + 10;
        else
            return false;
        v = v * base + d;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // the 64-bit product cannot wrap.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    *out = (uint32_t)v;
    return true;
}

// Builds the mask in 64 bits and cuts it to 32, dropping bits pushed past bit 31. Width 3 at
// position 2 gives 7 << 2 = 0x1C. The two range tests keep the shift counts below 32, so oversized
// input cannot cause an undefined shift.
uint32_t field_mask(uint32_t bitpos, uint32_t width)
{
    uint64_t ones = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
    return bitpos >= 32 ? 0 : (uint32_t)(ones << bitpos);
}

const char *cur_file()
{
    return chipinfo_current_file();
}

int cur_line()
{
    return chipinfo_current_line();
}

// Alias records load once for the process; a chain longer than this is a loop.
const int MAX_ALIAS_DEPTH = 8;

// Builds the register and field tables of a record from its SFR and SFRFLD values, or, for an
// alias with a path, returns the table of the record it names. In the second case both records end
// up with the same pointer, so such a table may be destroyed just once.
sfrtab *build_sfrtab(chipinfo *ci, int depth)
{
    if (ci->c_alias) {
        if (const char *path = chip_alias_INI_path(ci)) {
            // The alias's table is stored after the recursive call returns, so records that name
            // each other would not find a finished table and would recurse without end; the depth
            // count detects this.
            if (depth >= MAX_ALIAS_DEPTH)
                chipinfo_error(ci, "ALIAS loop through %s", ci->c_alias);
            chipinfo *alias = chipinfo_get(path, ci->c_alias);
            if (!alias->c_chip.zim1x.sfrs)
                alias->c_chip.zim1x.sfrs = build_sfrtab(alias, depth + 1);
            return alias->c_chip.zim1x.sfrs;
        }
    }
    sfrtab *t = static_cast<sfrtab *>(mem_alloc(sizeof(sfrtab)));
    // Register names are matched regardless of case. The address list has numbers as keys and
    // passes no hash or compare function. The field list maps a name to a vector, because several
    // registers may have a field of the same name.
    t->sfrsNameTab = skiplist_create(nocase_hash, nocase_cmp, nullptr, __FILE__, __LINE__);
    t->sfrsAddrTab = skiplist_create(nullptr, nullptr, nullptr, __FILE__, __LINE__);
    t->fldsNameTab = skiplist_create(skiplist_strKeyHash, skiplist_strKeyCmp, nullptr, __FILE__, __LINE__);

    vector *sfr_values = chipinfo_get_values(ci, "SFR");
    if (!sfr_values)
        sfr_fatal(1015, "SFR", cur_file(), cur_line());
    vector *fld_values = chipinfo_get_values(ci, "SFRFLD");
    if (!fld_values)
        sfr_fatal(1015, "SFRFLD", cur_file(), cur_line());

    // prev is the last register created, and joined is the wide register whose parts are being
    // collected. joined_bits adds up the widths of the parts found so far.
    sfr *prev = nullptr, *joined = nullptr;
    uint32_t joined_bits = 0;
    for (uint32_t i = 0; i < vec_size(sfr_values); i++) {
        std::vector<std::string> parts = split_parts(static_cast<const char *>(vec_get(sfr_values, i)));
        if (parts.size() < 3)
            sfr_fatal(1016, "(s)", "SFR", cur_file(), cur_line());
        // Fewer than three parts is fatal above, while extra parts are reported as a consistency
        // failure and otherwise ignored.
        CHIP_CONSISTENCY(parts.size() == 3, "SFR value of three parts");
        const char *name = sc_intern(parts[0].c_str());
        uint32_t address, width;
        if (!read_number(parts[1], 16, &address))
            sfr_fatal(1021, sc_printf("SFR (%s) address (%s)", name, parts[1].c_str()), cur_file(), cur_line());
        if (!read_number(parts[2], 10, &width))
            sfr_fatal(1021, sc_printf("SFR (%s) bit-width (%s)", name, parts[2].c_str()), cur_file(), cur_line());
        // Further names and joined parts are recognised by comparing with the preceding register,
        // so entries sharing an address must be adjacent, with the wide register ahead of its
        // parts.
        CHIP_CONSISTENCY(!prev || prev->sfr_address <= address, "SFR values in address order");

        if (prev && prev->sfr_address == address && width == prev->sfr_width) {
            // A further name of the same register.
            if (!prev->sfr_names)
                prev->sfr_names = VEC_CREATE();
            vec_append(prev->sfr_names, const_cast<char *>(name));
            // The extra name leads to the existing object. The address list needs no entry, and
            // prev stays as it is so that more names can follow.
            skiplist_insert(t->sfrsNameTab, key_of(name), key_of(prev), __FILE__, __LINE__);
            continue;
        }
        // The names, kids, parent and fields members are not assigned here but are later tested
        // against null, so this code depends on mem_alloc returning zeroed memory.
        sfr *reg = static_cast<sfr *>(mem_alloc(sizeof(sfr)));
        reg->sfr_name = name;
        reg->sfr_address = address;
        reg->sfr_width = width;
        // Same address but narrower: a 16-bit register at 0x10 followed by an 8-bit one at 0x10
        // starts a join with joined_bits = 8. An 8-bit register at 0x11 then brings it to 16 and
        // completes it.
        if (prev && prev->sfr_address == address && width < prev->sfr_width) {
            // The first part of a joined register.
            prev->sfr_kids = VEC_CREATE();
            vec_append(prev->sfr_kids, reg);
            reg->sfr_parent = prev;
            joined = prev;
            joined_bits = width;
            sfrtab_insert(t, reg);
            prev = reg;
            continue;
        }
        if (joined) {
            // Membership goes by bit count, not by address. With 16 of 16 bits taken, a following
            // 8-bit register would make 24, so the join is closed and that register stands alone.
            if ((uint64_t)joined_bits + width > joined->sfr_width) {
                joined = nullptr;
                joined_bits = 0;
            } else {
                vec_append(joined->sfr_kids, reg);
                reg->sfr_parent = joined;
                joined_bits += width;
            }
        }
        sfrtab_insert(t, reg);
        prev = reg;
    }

    for (uint32_t i = 0; i < vec_size(fld_values); i++) {
        std::vector<std::string> parts = split_parts(static_cast<const char *>(vec_get(fld_values, i)));
        if (parts.size() < 4)
            sfr_fatal(1016, "(s)", "SFRFLD", cur_file(), cur_line());
        const char *name = sc_intern(parts[0].c_str());
        uint32_t address, bitpos, width;
        if (!read_number(parts[1], 16, &address))
            sfr_fatal(1021, sc_printf("SFRFLD (%s) address (%s)", name, parts[1].c_str()), cur_file(), cur_line());
        if (!read_number(parts[2], 10, &bitpos))
            sfr_fatal(1021, sc_printf("SFRFLD (%s) bit-position (%s)", name, parts[2].c_str()), cur_file(),
                      cur_line());
        if (!read_number(parts[3], 10, &width))
            sfr_fatal(1021, sc_printf("SFRFLD (%s) bit-width (%s)", name, parts[3].c_str()), cur_file(), cur_line());

        // Fields are attached by address, which is why the register loop has to finish first.
        sfr *owner = reinterpret_cast<sfr *>(skiplist_lookup(t->sfrsAddrTab, address));
        CHIP_CONSISTENCY(owner != nullptr, "SFRFLD address holds a register");
        if (!owner)
            continue;   // a field of no register cannot be looked up through one
        // A joined register and its first part share an address. If the lookup yields the joined
        // one, the field is filed under the first part, which exists because sfr_kids is created
        // together with its first entry.
        if (sfr_isJoined(owner))
            owner = static_cast<sfr *>(vec_get(owner->sfr_kids, 0));

        if (!owner->sfr_fields) {
            owner->sfr_fields = static_cast<sfr_fieldtab *>(mem_alloc(sizeof(sfr_fieldtab)));
            owner->sfr_fields->fields =
                skiplist_create(skiplist_strKeyHash, skiplist_strKeyCmp, nullptr, __FILE__, __LINE__);
        }
        // Duplicates are judged within one register. An identical repeat is skipped, one with a
        // different address, position or width is reported, and the same name in another register
        // is a separate field.
        sfrfld *old = reinterpret_cast<sfrfld *>(skiplist_lookup(owner->sfr_fields->fields, key_of(name)));
        if (old) {
            if (old->fld_address != address || old->fld_bitpos != bitpos || old->fld_width != width)
                chipinfo_error(ci, "invalid duplicate SFRFLD (%s)", name);
            continue;
        }
        sfrfld *f = static_cast<sfrfld *>(mem_alloc(sizeof(sfrfld)));
        f->fld_owner = owner;
        f->fld_name = name;
        f->fld_bitpos = bitpos;
        f->fld_width = width;
        f->fld_address = address;
        f->fld_mask = field_mask(bitpos, width);
        skiplist_insert(owner->sfr_fields->fields, key_of(name), key_of(f), __FILE__, __LINE__);
        // Collects fields of the same name across registers in the order of the SFRFLD values;
        // chip_findSFRField depends on this order when it takes the first.
        vector *same = reinterpret_cast<vector *>(skiplist_lookup(t->fldsNameTab, key_of(name)));
        if (!same) {
            same = VEC_CREATE();
            skiplist_insert(t->fldsNameTab, key_of(name), key_of(same), __FILE__, __LINE__);
        }
        vec_append(same, f);
    }
    return t;
}

// Builds the table on first use and keeps it in the record, so later lookups cost no parsing. The
// lookup functions below go through here and may therefore end the run on a malformed record.
sfrtab *table_of(chipinfo *ci)
{
    if (!ci->c_chip.zim1x.sfrs)
        ci->c_chip.zim1x.sfrs = make_sfrtab(ci);
    return ci->c_chip.zim1x.sfrs;
}

}  // namespace

// Returns the table without storing it in the record given; table_of does that. Records reached
// through an alias do get theirs stored on the way.
sfrtab *make_sfrtab(chipinfo *record)
{
    return build_sfrtab(record, 0);
}

// Enters the register under its main name and its address. Both must be set beforehand, and the
// name must outlive the table because the key is the pointer itself.
void sfrtab_insert(sfrtab *table, sfr *reg)
{
    skiplist_insert(table->sfrsNameTab, key_of(reg->sfr_name), key_of(reg), __FILE__, __LINE__);
    skiplist_insert(table->sfrsAddrTab, reg->sfr_address, key_of(reg), __FILE__, __LINE__);
}

// Accepts null. The record's own pointer to the table is not cleared here, so the caller must drop
// it, along with those of records sharing the table through an alias.
void sfrtab_destroy(sfrtab *table)
{
    if (!table)
        return;
    skiplist_destroy(table->sfrsNameTab);
    skiplist_destroy(table->sfrsAddrTab);
    skiplist_destroy(table->fldsNameTab);
    free(table);
}

sfr *chip_findSFR(chipinfo *record, const char *name)
{
    return reinterpret_cast<sfr *>(skiplist_lookup(table_of(record)->sfrsNameTab, key_of(name)));
}

sfr *chip_findSFRAt(chipinfo *record, uint32_t address)
{
    return reinterpret_cast<sfr *>(skiplist_lookup(table_of(record)->sfrsAddrTab, address));
}

vector *chip_findSFRFields(chipinfo *record, const char *field)
{
    return reinterpret_cast<vector *>(skiplist_lookup(table_of(record)->fldsNameTab, key_of(field)));
}

// Picks the first field of that name when several registers have one; use sfr_findField when the
// register matters.
sfrfld *chip_findSFRField(chipinfo *record, const char *field)
{
    return static_cast<sfrfld *>(vec_get(chip_findSFRFields(record, field), 0));
}

// Searches the register's own fields. Those at the address of a joined register were filed under
// its first part, so ask that part, not the joined register. Null is returned for a null register
// or one without fields.
sfrfld *sfr_findField(const sfr *reg, const char *field)
{
    if (!reg || !reg->sfr_fields)
        return nullptr;
    return reinterpret_cast<sfrfld *>(skiplist_lookup(reg->sfr_fields->fields, key_of(field)));
}

int sfr_isJoined(const sfr *reg)
{
    return reg->sfr_kids != nullptr;
}

int sfr_isJoinedPart(const sfr *reg)
{
    return reg->sfr_parent != nullptr;
}

int sfr_sameJoin(const sfr *a, const sfr *b)
{
    return a == b || !a || !b || a->sfr_kids == b->sfr_kids;
}

// ---------------------------------------------------------------- device queries

static uint32_t arch_bits(const chipinfo *ci)
{
    return ci && ci->c_arch ? (uint32_t)ci->c_arch->bits : 0;
}

static const zim1x_chip &fam(const chipinfo *ci)
{
    return ci->c_chip.zim1x;
}

// A range of 0 to 0 stands for an absent one, so a range consisting of address 0 alone cannot be
// expressed.
static bool is_set(const memrange &r)
{
    return r.lo != 0 || r.hi != 0;
}

// Both ends are inclusive. The is_set test keeps address 0 from matching an absent range.
static bool holds(const memrange &r, uint32_t address)
{
    return is_set(r) && address >= r.lo && address <= r.hi;
}

// The i-th range of a list; null past its end (a device file may give none).
static const memrange *range_at(const vector *list, uint32_t i)
{
    return i < vec_size(list) ? static_cast<const memrange *>(vec_get(list, i)) : nullptr;
}

// Queries of one class asked of the other are consistency failures; the rule
// still answers.
static void want_zim1x(const chipinfo *ci)
{
    CHIP_CONSISTENCY(isZIM(ci), "isZIM(ci)");
}

static void want_zim18(const chipinfo *ci)
{
    CHIP_CONSISTENCY(isZIM18(ci), "isZIM18(ci)");
}

int chip_isZIM12(const chipinfo *ci) { return chipinfo_isArch(ci, 0x01); }
int chip_isZIM12E(const chipinfo *ci) { return chipinfo_isArch(ci, 0x02); }
int chip_isZIM12IE(const chipinfo *ci) { return chipinfo_isArch(ci, 0x04); }
int chip_isZIM14(const chipinfo *ci) { return chipinfo_isArch(ci, 0x08); }
int chip_isZIM14E(const chipinfo *ci) { return chipinfo_isArch(ci, 0x10); }
int chip_isZIM14EX(const chipinfo *ci) { return chipinfo_isArch(ci, 0x20); }
int chip_isBaseline(const chipinfo *ci) { return chipinfo_isArch(ci, CHIP_ARCH_BASELINE); }
int chip_isEBaseline(const chipinfo *ci) { return chipinfo_isArch(ci, CHIP_ARCH_EBASELINE); }
int chip_isMidrange(const chipinfo *ci) { return chipinfo_isArch(ci, CHIP_ARCH_MIDRANGE); }
int chip_isEMidrange(const chipinfo *ci) { return chipinfo_isArch(ci, CHIP_ARCH_EMIDRANGE); }
int chip_supportsIVT(const chipinfo *ci) { return chipinfo_isArch(ci, CHIP_ARCH_IVT); }

// Outside ZIM18, a device has interrupts if it has an architecture bit other than 0x01 and 0x02. A
// device without architecture data has no bits and so answers 0.
int chip_hasInterrupts(const chipinfo *ci)
{
    if (isZIM18(ci))
        return 1;
    return (arch_bits(ci) & ~0x03u) != 0;
}

int chip_supportsReset(const chipinfo *ci)
{
    return isZIM18(ci) ? 1 : chipinfo_isArch(ci, CHIP_ARCH_EMIDRANGE);
}

int chip_supportsTrap(const chipinfo *ci)
{
    return chip_supportsReset(ci);
}

// Joins three bytes into one address: upper 0x01, high 0x02 and low 0x03 give 0x010203. A device
// without the record gives 0.
uint32_t chip_ivtBase(const chipinfo *ci)
{
    const chip_ivtbase *b = fam(ci).ivtbase;
    return b ? (b->upper_byte << 16 | b->high_byte << 8 | b->low_byte) : 0;
}

// Outside ZIM18 the answer is 0 for architectures 0x01 and 0x02, which chip_hasInterrupts reports
// as having none, and 4 for the rest. ZIM18 uses the table base when vectored and 8 otherwise.
uint32_t chip_intVectorAddr(const chipinfo *ci)
{
    if (!isZIM18(ci))
        return chipinfo_isArch(ci, 0x03) ? 0 : 4;
    return chip_supportsIVT(ci) ? chip_ivtBase(ci) : 8;
}

uint32_t chip_ivtEntryKind(const chipinfo *ci, uint32_t entry)
{
    if (isZIM18(ci))
        return 2;
    if (entry == 0)
        return 3;
    if (entry <= 3)
        return 2;
    CHIP_CONSISTENCY(0, "entry <= 3");
    return 0;
}

// Without a source table the result is 0xFFFFFFFF, so rule that value out before using the result
// as a loop bound.
uint32_t chip_maxIRQ(const chipinfo *ci)
{
    const chip_intsrc_table *t = fam(ci).intsrc;
    return t ? t->maxirq : 0xFFFFFFFFu;
}

// A missing table is a consistency failure just for vectored devices; others may lack one. A null
// result means no source, which is what chip_hasIntSrc tests.
static const chip_intsrc *intsrc_at(const chipinfo *ci, uint32_t irq)
{
    const chip_intsrc_table *t = fam(ci).intsrc;
    if (!t) {
        CHIP_CONSISTENCY(!chip_supportsIVT(ci), "vectored device has interrupt sources");
        return nullptr;
    }
    return static_cast<const chip_intsrc *>(vec_get(t->sources, irq));
}

const char *chip_intSrcName(const chipinfo *ci, uint32_t irq)
{
    const chip_intsrc *s = intsrc_at(ci, irq);
    return s ? s->name : nullptr;
}

int chip_hasIntSrc(const chipinfo *ci, uint32_t irq)
{
    return intsrc_at(ci, irq) != nullptr;
}

// ORs the bank numbers together to get the bits that a bank number can use: 4 banks give 0|1|2|3 =
// 3, and 5 banks give 7. Architectures outside the two enhanced classes get 0.
uint32_t chip_bankMask(const chipinfo *ci)
{
    want_zim1x(ci);
    if (!chipinfo_isArch(ci, CHIP_ARCH_EMIDRANGE | CHIP_ARCH_EBASELINE))
        return 0;
    uint32_t mask = 0;
    for (uint32_t b = 0; b < fam(ci).banks; b++)
        mask |= b;
    return mask;
}

static uint32_t bank_size(const chipinfo *ci)
{
    want_zim1x(ci);
    uint32_t s = fam(ci).banksize;
    CHIP_CONSISTENCY(s != 0, "banksize != 0");
    // A device without a bank size has one bank; avoid dividing by zero.
    return s ? s : 0xFFFFFFFFu;
}

uint32_t chip_bankOf(const chipinfo *ci, uint32_t address)
{
    return address / bank_size(ci);
}

uint32_t chip_bankAddr(const chipinfo *ci, uint32_t bank)
{
    return fam(ci).banksize * bank;
}

// Rounds an address down to the start of its bank. With a bank size of 0x80, address 0x1A5 is in
// bank 3 and gives 0x180.
uint32_t chip_bankAddrOf(const chipinfo *ci, uint32_t address)
{
    return fam(ci).banksize * (address / bank_size(ci));
}

uint32_t chip_bankRangeLo(const chipinfo *ci, uint32_t i)
{
    const memrange *r = range_at(fam(ci).rambank, i);
    return r ? r->lo : 0;
}

// The general-purpose bytes of a bank end just below its common RAM, so common RAM starting at
// 0x70 gives 0x6F. Returns 0 when there is no such range.
uint32_t chip_bankRangeEnd(const chipinfo *ci, uint32_t i)
{
    const memrange *r = range_at(fam(ci).commonram, i);
    return r ? r->lo - 1 : 0;
}

// Cached per record, recomputed when asked about another one.
namespace {
// Holds one result and the record it belongs to. Records are told apart by address, not by
// content.
struct linear_cache {
    const chipinfo *ci = nullptr;
    uint32_t value = 0;
};
linear_cache max_common_cache, bank_size_cache, bank0_cache;
}  // namespace

// Must be called when a record is freed or changed. Otherwise a new record at the same address
// would be answered with the old one's values.
void chip_queries_forget(const chipinfo *record)
{
    for (linear_cache *c : {&max_common_cache, &bank_size_cache, &bank0_cache})
        if (c->ci == record)
            *c = linear_cache();
}

uint32_t chip_maxCommonAddr(const chipinfo *ci)
{
    if (max_common_cache.ci != ci) {
        uint32_t m = 0;
        for (uint32_t i = 0; i < vec_size(fam(ci).commonram); i++)
            if (range_at(fam(ci).commonram, i)->hi > m)
                m = range_at(fam(ci).commonram, i)->hi;
        max_common_cache = {ci, m};
    }
    return max_common_cache.value;
}

// The zero test keeps a device without common RAM from reaching bank_size, which would report a
// missing bank size.
uint32_t chip_maxCommonBank(const chipinfo *ci)
{
    uint32_t a = chip_maxCommonAddr(ci);
    return a ? a / bank_size(ci) : 0;
}

// Counts the general-purpose bytes per bank from the first bank: RAM from 0x20 and common RAM from
// 0x70 give 0x50. The conversions below apply this figure to all banks, so the banks must share
// one layout. It is 0 when either range is missing.
uint32_t chip_linearBankSize(const chipinfo *ci)
{
    if (bank_size_cache.ci != ci) {
        uint32_t v = 0;
        const memrange *c = range_at(fam(ci).commonram, 0), *r = range_at(fam(ci).rambank, 0);
        if (chip_isEMidrange(ci) && c && r)
            v = c->lo - r->lo;
        bank_size_cache = {ci, v};
    }
    return bank_size_cache.value;
}

uint32_t chip_linearBank0Lo(const chipinfo *ci)
{
    if (bank0_cache.ci != ci) {
        const memrange *r = range_at(fam(ci).rambank, 0);
        bank0_cache = {ci, chip_isEMidrange(ci) && r ? r->lo : 0};
    }
    return bank0_cache.value;
}

// Packs the general-purpose parts of the banks end to end. With bank size 0x80, RAM at 0x20, 0x50
// bytes per bank and linear base 0x2000, address 0xA5 is bank 1, offset 0x25, and gives 0x2000 +
// 0x50 + 0x25 - 0x20 = 0x2055. The address must lie in a general-purpose range.
uint32_t chip_bankedToLinear(const chipinfo *ci, uint32_t address)
{
    if (!chip_isEMidrange(ci))
        return address;
    uint32_t bank = address / bank_size(ci);
    return fam(ci).linearbase + bank * chip_linearBankSize(ci) + (address - bank * fam(ci).banksize) -
           chip_linearBank0Lo(ci);
}

// Inverse of chip_bankedToLinear: with the same figures, 0x2055 has offset 0x55, which is bank 1
// and byte 5, giving 0x80 + 0x20 + 5 = 0xA5. The address must not be below the linear base, or the
// unsigned subtraction wraps.
uint32_t chip_linearToBanked(const chipinfo *ci, uint32_t address)
{
    if (!chip_isEMidrange(ci))
        return address;
    uint32_t per_bank = chip_linearBankSize(ci);
    if (per_bank == 0)
        return address;   // no general-purpose bytes: nothing maps into linear memory
    uint32_t offset = address - fam(ci).linearbase;
    return (offset / per_bank) * fam(ci).banksize + chip_linearBank0Lo(ci) + offset % per_bank;
}

// Splits a block that is contiguous in linear memory into its banked ranges. With the same layout,
// 100 bytes from 0x20 give 0x20-0x6F (80 bytes) and 0xA0-0xB3 (20 bytes). The caller gets a new
// vector, empty when size is not positive; after a consistency failure it holds the ranges found
// so far.
vector *chip_linearRanges(const chipinfo *ci, uint32_t address, int32_t size)
{
    vector *out = VEC_CREATE();
    // Addresses below the linear base are taken to be banked already.
    if (chip_isEMidrange(ci) && address >= fam(ci).linearbase)
        address = chip_linearToBanked(ci, address);
    while (size > 0) {
        uint32_t bank = address / bank_size(ci);
        // Both range lists are indexed by bank number, so entry i must describe bank i.
        const memrange *c = range_at(fam(ci).commonram, bank);
        uint32_t last = c ? c->lo - 1 : 0;
        if (last < address) {
            // The block left the general-purpose ranges: nothing sound to cover.
            CHIP_CONSISTENCY(0, "block within general-purpose ranges");
            break;
        }
        // Worked out in 64 bits so that the inclusive count cannot wrap, then limited to the bytes
        // still wanted.
        uint64_t n = (uint64_t)last - address + 1;
        if (n > (uint64_t)size)
            n = (uint64_t)size;
        chip_add_range(out, address, address + (uint32_t)n - 1);
        size -= (int32_t)n;
        const memrange *next = range_at(fam(ci).rambank, bank + 1);
        address = next ? next->lo : 0;
        // Running out of banks matters just when bytes remain; a block ending exactly with the
        // last bank is complete.
        if (!next && size > 0) {
            CHIP_CONSISTENCY(0, "next bank has general-purpose RAM");
            break;
        }
    }
    return out;
}

// Requires both ends to be nonzero, which is stricter than is_set.
int chip_hasEEPROM(const chipinfo *ci)
{
    return fam(ci).eeprom.lo != 0 && fam(ci).eeprom.hi != 0;
}

int chip_isEEPROMAddr(const chipinfo *ci, uint32_t address)
{
    return chip_hasEEPROM(ci) && address >= fam(ci).eeprom.lo && address <= fam(ci).eeprom.hi;
}

// The presence test matters because an absent range of 0 to 0 would otherwise count as one byte.
uint32_t chip_EEPROMSize(const chipinfo *ci)
{
    return chip_hasEEPROM(ci) ? fam(ci).eeprom.hi - fam(ci).eeprom.lo + 1 : 0;
}

// ZIM18 describes common RAM as a single range, the other devices as a list with entries per bank.
int chip_hasCommonRAM(const chipinfo *ci)
{
    if (isZIM18(ci))
        return is_set(fam(ci).common);
    return vec_size(fam(ci).commonram) > 0;
}

int chip_hasUserID(const chipinfo *ci)
{
    return is_set(isZIM18(ci) ? fam(ci).useridmem : fam(ci).idloc);
}

int chip_isUserIDAddr(const chipinfo *ci, uint32_t address)
{
    return holds(isZIM18(ci) ? fam(ci).useridmem : fam(ci).idloc, address);
}

// On ZIM18 the range must span more than one address; elsewhere a nonzero end is enough.
int chip_hasConfigMem(const chipinfo *ci)
{
    if (isZIM18(ci))
        return fam(ci).cfgmem.lo < fam(ci).cfgmem.hi;
    return is_set(fam(ci).config);
}

int chip_isConfigAddr(const chipinfo *ci, uint32_t address)
{
    if (!chip_hasConfigMem(ci))
        return 0;
    const memrange &r = isZIM18(ci) ? fam(ci).cfgmem : fam(ci).config;
    return address >= r.lo && address <= r.hi;
}

int chip_hasExtMem(const chipinfo *ci)
{
    return isZIM18(ci) && fam(ci).extmem.lo < fam(ci).extmem.hi;
}

// romsize is a count, so the last address is one less: 0x800 gives 0x7FF. It must be nonzero, or
// the subtraction wraps to 0xFFFFFFFF.
uint32_t chip_maxROMAddr(const chipinfo *ci)
{
    if (isZIM18(ci))
        return chip_hasExtMem(ci) ? fam(ci).extmem.hi : fam(ci).romend;
    return fam(ci).romsize - 1;
}

// Looks for a capital J anywhere in the device name, so the answer depends on how the name is
// spelled in the record.
int chip_isJPart(const chipinfo *ci)
{
    return isZIM18(ci) && ci->c_name && strchr(ci->c_name, 'J') != nullptr;
}

// Answers 0 outside ZIM18 even if the device has common RAM, since that is kept in the commonram
// list.
int chip_isCommonAddr(const chipinfo *ci, uint32_t address)
{
    if (!isZIM18(ci))
        return 0;
    return holds(fam(ci).common, address);
}

int chip_isSfrCommonAddr(const chipinfo *ci, uint32_t address)
{
    if (!isZIM18(ci))
        return 0;
    return holds(fam(ci).sfrcommon, address);
}

int chip_isAccessAddr(const chipinfo *ci, uint32_t address)
{
    return chip_isCommonAddr(ci, address) || chip_isSfrCommonAddr(ci, address);
}

// Banks here are 256 bytes, so the bank is the address without its low byte: 0x0500 gives 5. A 0
// may mean bank 0, an absent range or a device of the other class.
uint32_t chip_commonBank(const chipinfo *ci)
{
    want_zim18(ci);
    return isZIM18(ci) ? fam(ci).common.lo >> 8 : 0;
}

uint32_t chip_sfrCommonBank(const chipinfo *ci)
{
    want_zim18(ci);
    return isZIM18(ci) ? fam(ci).sfrcommon.lo >> 8 : 0;
}

// Compares offsets within a bank by the low bytes of the range: 0xF60 to 0xFFF accepts offsets
// 0x60 to 0xFF. This holds for a range that stays inside one 256-byte bank.
int chip_isSfrCommonOffset(const chipinfo *ci, uint32_t offset)
{
    if (!isZIM18(ci))
        return 0;
    uint32_t lo = fam(ci).sfrcommon.lo & 0xFF, hi = fam(ci).sfrcommon.hi & 0xFF;
    return (lo != 0 || hi != 0) && offset >= lo && offset <= hi;
}
