// The symbolic-debug file of -D: bracketed records for variables, functions,
// structures and enumerations, tied to source positions by line records.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "codegen/front/backend.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/osdep.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {
// Debug records are appended as text to one open file, and sdbPrintf drops its output while none
// is open, so callers need no test of their own. A variable goes through sdbVar, which first has
// sdbStruct describe the structure its type leads to, then writes its own record with the type
// string built by type_items. The last file and line written are shared state that decides whether
// sdbLine has to write a position. A map from tag serial to place of description keeps structures
// from being repeated. sdbOpen creates that map with the file and sdbClose drops both.
FILE *sdb_file;
const char *sdb_path;
const char *last_file;
// Kept as 16 bits: a line above 32767 never compares equal, so it always
// gets a fresh line record (the debugger's readers expect that).
int16_t last_line;

struct tag_entry {
    const symbol *fn;    // function the description was written in (none: outside)
    uint32_t level;
};
// Lives exactly as long as the file is open; sdbStruct uses it after testing sdb_file alone, so
// the two must be set and cleared together.
std::unordered_map<uint32_t, tag_entry> *described;

bool is_reentrant(const symbol *s) { return s && (s->s_track & TR_REENTRANT); }

void type_items(const symbol *sym, ctype *t);
}    // namespace

// A second open, summary mode or a null path leaves things as they are. When the file cannot be
// created, message 461 is given and sdb_file stays null, which turns the later record calls into
// no-ops.
void sdbOpen(const char *path)
{
    if (sdb_file || summary_mode || !path)
        return;
    sdb_file = std::fopen(path, "w");
    if (!sdb_file) {
        alert_msg(461, "symbol (SDB)", path);
        return;
    }
    sdb_path = sc_intern(path);
    // With no last file, the first position record is sure to carry a file name.
    last_file = nullptr;
    last_line = 0;
    delete described;
    described = new std::unordered_map<uint32_t, tag_entry>;
}

bool sdbIsOpen(void) { return sdb_file != nullptr; }

void sdbClose(void)
{
    if (sdb_file)
        std::fclose(sdb_file);
    sdb_file = nullptr;
    delete described;
    described = nullptr;
}

void sdbPrintf(const char *fmt, ...)
{
    DB_ASSERT(fmt);
    if (!sdb_file || !fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(sdb_file, fmt, ap);
    va_end(ap);
}

void sdbHeader(void)
{
    if (!sdb_file)
        return;
    sdbPrintf("[d version %u.%u ]\n", 1u, 1u);
    sdbPrintf("[d chip %s ]\n", chip_name ? chip_name : "");
    sdbPrintf("[d frameptr %d ]\n", int(frameptr_fsr1()));
}

// A new file gives a quote, the line and the name; a new line in the same file gives the quote and
// line alone; an unchanged position gives nothing.
void sdbLine(const char *file, unsigned line)
{
    DB_ASSERT(file && line);
    if (!sdb_file || !file)
        return;
    if (last_file && std::strcmp(file, last_file) == 0) {
        if (int(line) != int(last_line))
            sdbPrintf("\"%u\n", line);
    } else {
        const char *abs = sc_absPath(file);
        // The absolute form is used where it names an existing file, otherwise the name goes out
        // as it was given.
        sdbPrintf("\"%u %s\n", line, abs && file_exists(abs) ? abs : file);
    }
    last_file = sc_intern(file);
    last_line = int16_t(line);
}

void sdbCurLine(void)
{
    if (sdb_file && cur_file && *cur_file)
        sdbLine(cur_file, cur_line);
}

void sdbLineSync(void)
{
    // One line past the last record is pulled back onto it: with 41 recorded, a current line of 42
    // becomes 41, and sdbCurLine then writes nothing in the same file.
    if (int(cur_line) == int(last_line) + 1)
        cur_line = unsigned(int(last_line));
}

namespace {
// The items of one symbol's type, outermost level first; each pointer level
// names the class of its own pointer node.
void type_items(const symbol *sym, ctype *t)
{
    // A ten-element array of pointers to a type named int gives a backquote, then [10]*.N int and
    // a blank, N being the id of the pointer node.
    sdbPrintf("`");
    ptrnode *node = sym ? sym->s_point : nullptr;
    const symbol *owner = sym;
    uint64_t quals = 0;    // of the qualified level just above
    for (; t; t = t->t_sub) {
        if (t->t_item == T_PTR) {
            sdbPrintf("*.%d", int(pointPtrId(node)));
            // Node and owner advance with the type, so a function type reached through a pointer
            // takes its reentrancy and prototype from the symbol of that pointer level, not from
            // the variable.
            node = node ? pointCopyOf(node, 1) : nullptr;
            owner = node ? pointSymOf(node) : nullptr;
            quals = 0;
        } else if (t->t_item == T_FTN) {
            // R is left out when the qualified level directly above already carries the reentrant
            // qualifier.
            if (is_reentrant(owner) && !(quals & QUAL_REENTRANT))
                sdbPrintf("R");
            sdbPrintf("(");
            // What follows a function level is its return type, so the pointer nodes continue from
            // the prototype symbol if there is one.
            const symbol *proto = owner && owner->s_proto ? owner->s_proto : owner;
            node = proto ? proto->s_point : nullptr;
            owner = proto;
        } else if (t->t_item == T_ARRAY) {
            sdbPrintf("[%u]", t->t_dim);
            quals = 0;
        } else if (t->t_item == T_QUALIFIED) {
            quals = t->t_qual;
            for (unsigned i = 0; i < qual_table_count; i++) {
                const uint64_t m = qual_table[i].mask;
                // A qualifier made of several bits needs them all set before its letter is
                // printed.
                if (m && (t->t_qual & m) == m)
                    sdbPrintf("%c", qual_table[i].letter);
            }
        } else {
            break;
        }
    }
    // The loop stopped at the base type or ran out; with no tag and no name just the closing blank
    // is written.
    const char *name = "";
    if (t && (t->t_item == T_STRUCT || t->t_item == T_ENUM) && t->t_tag)
        name = t->t_tag->s_basename;
    else if (t && t->t_name)
        name = t->t_name;
    sdbPrintf("%s ", name);
}

ctype *strip_derived(ctype *t)
{
    while (t && (t->t_item == T_PTR || t->t_item == T_FTN || t->t_item == T_ARRAY || t->t_item == T_QUALIFIED))
        t = t->t_sub;
    return t;
}

// Brings the position back to the current source line after a description may have moved it to a
// tag's line.
void closing_line(void)
{
    if (sdb_file && cur_file && *cur_file)
        sdbLine(cur_file, cur_line);
}

void struct_body(ctype *t, symbol *sym);
}    // namespace

void sdbType(symbol *sym)
{
    if (sdb_file && sym)
        type_items(sym, sym->s_type);
}

// Leads from any type to the structure below its pointers, arrays, functions and qualifiers; for
// other types just the position is written.
void sdbStruct(ctype *type, symbol *sym)
{
    if (!sdb_file)
        return;
    ctype *t = strip_derived(type);
    if (!t || t->t_item != T_STRUCT || !t->t_tag) {
        closing_line();
        return;
    }
    DB_ASSERT(sym);
    if (!sym) {
        closing_line();
        return;
    }
    const uint32_t serial = t->t_tag->s_serial;
    const uint32_t level = sym->s_level;
    auto it = described->find(serial);
    // An entry made outside a function is final. One made inside is renewed in another function,
    // or when it came from a deeper block: described at level 3 and wanted at level 2 it is
    // written again, at level 4 it is not.
    bool write = false;
    if (it == described->end()) {
        (*described)[serial] = tag_entry{cur_function, level};
        write = true;
    } else if (it->second.fn && (it->second.fn != cur_function || it->second.level > level)) {
        it->second = tag_entry{cur_function, level};
        write = true;
    }
    // The entry is in the map before the body is written, so two structures that point to each
    // other end the recursion: the inner call finds the outer tag noted.
    if (write)
        struct_body(t, sym);
    closing_line();
}

namespace {
void struct_body(ctype *t, symbol *sym)
{
    symbol *tag = t->t_tag;
    // Outside a function, or for the function's own symbol, the tag's position goes out without a
    // member list.
    if (!cur_function || sym == cur_function) {
        if (tag->s_filename && tag->s_line)
            sdbLine(tag->s_filename, tag->s_line);
        return;
    }
    const uint32_t n = vec_size(t->t_list);
    // Structures used by members are described before this record opens, as a record inside its
    // brackets would split it. A pointer to the structure itself is skipped.
    for (uint32_t i = 0; i < n; i++) {
        auto *m = static_cast<symbol *>(vec_get(t->t_list, i));
        ctype *b = strip_derived(m->s_type);
        if (b && b->t_item == T_STRUCT && b != t)
            sdbStruct(m->s_type, sym);
    }
    const bool is_union = (tag->s_flags & SF_UNIONTAG) || (t->t_flags & TF_UNION);
    // For serial 12, named point, with two 2-byte ints x and y, this opens [s S12 point 4 and the
    // members end in 1 x 2 0 and 1 y 2 2: name, size, offset.
    sdbPrintf("[%c S%u %s %u ", is_union ? 'u' : 's', tag->s_serial,
              tag->s_realname ? tag->s_realname : tag->s_basename, typeSize(t));
    for (uint32_t i = 0; i < n; i++) {
        auto *m = static_cast<symbol *>(vec_get(t->t_list, i));
        type_items(m, m->s_type);
        sdbPrintf("1 %s %u %lld ", m->s_realname ? m->s_realname : m->s_basename, typeSize(m->s_type),
                  static_cast<long long>(m->s_offset));
        if (m->s_isbitfield)
            sdbPrintf(":%d:%d ", int(m->s_bitwidth), int(m->s_bitoffset));
        sdbPrintf("\n");
    }
    sdbPrintf("]\n");
}

// Both register flags must be set; the pair of storage and register-memory flags together
// overrules them, one of that pair alone does not.
bool held_in_register(const symbol *s)
{
    return (s->s_track & (TR_REGVAR | TR_INREG)) == (TR_REGVAR | TR_INREG) &&
           (s->s_track & (TR_STORAGE | TR_REGMEM)) != (TR_STORAGE | TR_REGMEM);
}

bool is_function(const symbol *s)
{
    const ctype *t = s->s_type ? typeUnqual(s->s_type) : nullptr;
    return t && t->t_item == T_FTN;
}
}    // namespace

void sdbVar(symbol *sym, bool with_line)
{
    if (!sdb_file || !sym)
        return;
    const bool placed = (sym->s_track & (TR_STORAGE | TR_REGVAR | TR_INREG)) || sym->s_storage > 3;
    if (!placed || (sym->s_flags & SF_HELPER) || !symIsReferencedData(sym))
        return;
    symSetMsgPosIfKnown(sym);
    // Comes before the variable's own record is opened, since it may write whole records and a
    // position.
    sdbStruct(sym->s_type, sym);
    sym->s_flags |= SF_SDBWRITTEN;
    if (with_line)
        sdbCurLine();
    const bool fn = is_function(sym);
    DB_ASSERT(!fn || symCallName(sym));
    sdbPrintf("[v %s ", fn ? symCallName(sym) : sym->s_basename);
    sdbPrintf("%s ", symName(sym));
    type_items(sym, sym->s_type);
    sdbPrintf(" 1 ");
    if (sym->s_storage == STG_AUTO) {
        sdbPrintf((sym->s_flags & SF_PARAMALIAS) ? "p " : "%c ", 'a');
    } else {
        DB_ASSERT(sym->s_storage < 6);
        // The storage class picks its letter by position; class 3 gives r and has its register
        // printed below.
        sdbPrintf("%c ", sym->s_storage < 6 ? "tpares"[sym->s_storage] : '?');
    }
    sdbPrintf("%u ", typeSize(sym->s_type));
    switch (sym->s_storage) {
    case STG_PARAM:
    case STG_AUTO:
        if (held_in_register(sym))
            sdbPrintf("%s ]\n", reg_name(sym->s_reg));
        else
            sdbPrintf("%lld ]\n", static_cast<long long>(sym->s_offset));
        break;
    case 3:
        sdbPrintf("%s ]\n", reg_name(sym->s_reg));
        break;
    case STG_EXTERN:
        if (sym->s_flags & SF_ABSOLUTE)
            sdbPrintf("@%llu ]\n", static_cast<unsigned long long>(sym->s_value));
        else if (held_in_register(sym))
            sdbPrintf("%s ]\n", reg_name(sym->s_reg));
        else
            sdbPrintf("0 ]\n");
        break;
    case STG_STATIC: {
        const char *label = sym->s_basename;
        // One leading underscore is dropped, so __x becomes _x; a label with nothing left is
        // written as 0.
        if (label && label[0] == '_')
            label++;
        sdbPrintf("%s ]\n", label && *label ? label : "0");
        break;
    }
    default:
        sdbPrintf("]\n");
        break;
    }
}

void sdbVarPlaced(symbol *sym)
{
    if (!sdb_file || !sym)
        return;
    symSetMsgPosIfKnown(sym);
    sdbCurLine();
    sdbVar(sym, false);
}

void sdbSymbol(symbol *sym, int kind)
{
    switch (kind) {
    case 1:
        sdbVar(sym, true);
        break;
    case 0:
        if (sym && sym->s_passreg) {
            // A parameter that arrives in a register is described there.
            const uint32_t reg = sym->s_reg;
            const uint64_t track = sym->s_track;
            // The parameter is made to look register-held for one call so that held_in_register
            // answers true; register and flags are put back afterwards, or later users would take
            // the arrival register for its home.
            sym->s_reg = sym->s_passreg;
            sym->s_track = (sym->s_track | TR_REGVAR | TR_INREG) & ~uint64_t(TR_REGMEM);
            sdbVar(sym, true);
            sym->s_reg = reg;
            sym->s_track = track;
        } else {
            sdbVar(sym, true);
        }
        break;
    case 2:
    case 3:
        sdbVar(sym, false);
        break;
    default:
        DB_ASSERT(!"bad sdbSymbol kind");
        break;
    }
}

void sdbEnum(void *tag_symbol)
{
    auto *tag = static_cast<symbol *>(tag_symbol);
    if (!sdb_file || !tag)
        return;
    DB_ASSERT(tag->s_class == SDECL || tag->s_class == EDECL);
    closing_line();
    if (tag->s_class != EDECL)
        return;
    ctype *t = typeUnqual(tag->s_type);
    sdbPrintf("[e %s %s", tag->s_basename, symName(tag));
    if (t) {
        // The underlying type is found by the enumeration's size and arithmetic kind, and is left
        // out of the record when no basic type matches.
        const ctype *b = typeFindBasic(t->t_size, t->t_arith);
        if (b && b->t_name)
            sdbPrintf(" `%s", b->t_name);
    }
    sdbPrintf("\n");
    for (uint32_t i = 0; t && i < vec_size(t->t_list); i++) {
        auto *c = static_cast<symbol *>(vec_get(t->t_list, i));
        const char *name = symEnumeratorName(c);
        sdbPrintf("%s %lld\n", name ? name : c->s_basename, static_cast<long long>(int64_t(c->s_value)));
    }
    sdbPrintf("]\n");
}
