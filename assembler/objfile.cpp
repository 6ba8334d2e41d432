// The object-file writer. Every record is built in one of five fixed
// 512-byte buffers (u16 length, type byte, up to 509 data bytes) and written
// whole; the byte-code length of an expression is known before it is
// written, so that no entry is ever split between two records.
#include "assembler/objfile.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "support/alert.h"
#include "assembler/expr.h"
#include "assembler/options.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "support/set.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Statement kinds this module looks at.
enum : uint32_t {
    // Turns the laid-out psects into records of an object file, and serves the listing's .rlf file
    // with the same buffers. Code bytes gather in a TEXT buffer headed by psect name and address,
    // while relocations gather in a second buffer with offsets into that TEXT data, so the two are
    // flushed as a pair, text first. Symbols, absolute data and function information have buffers
    // of their own. Expressions become postfix byte code, measured by a counting walk before the
    // same walk writes them. Everything hangs on the single state O, so one output is open at a
    // time: obj_begin or rlf_open starts it, and an END record finishes it.
    K_DS = 293, K_ENDM = 297, K_EQU = 300, K_SET = 348, K_TITLE = 352, K_TEMP_LABEL = 416, K_LABEL = 421,
};

// Every level of byte code takes at least one byte, so no expression that
// fits a record is deeper than this; a deeper walk stops as too long.
const int MAX_DEPTH = OBJ_RECORD_SIZE;

// One record under construction. Bytes 0 and 1 are left for the length, which flush fills in, byte
// 2 is the type, and data starts at 3. The writers do no bounds check, so callers must ask fits or
// flush first.
struct recbuf {
    uint8_t b[OBJ_RECORD_SIZE];
    size_t pos = 0;           // write position
    size_t fixed = 0;         // end of the fixed fields (a flush needs data beyond)
    uint8_t type = 0;

    // Drops whatever the buffer held without writing it, so pending data must be flushed
    // beforehand.
    void prime(uint8_t t)
    {
        type = t;
        b[2] = t;
        pos = fixed = 3;
    }
    bool fits(size_t n) const { return pos + n <= OBJ_RECORD_SIZE; }
    void put(const void *p, size_t n)
    {
        std::memcpy(b + pos, p, n);
        pos += n;
    }
    void u8(uint8_t v) { b[pos++] = v; }
    // Low byte first: 0x1234 is stored as 34 12.
    void u16(uint32_t v)
    {
        u8((uint8_t)v);
        u8((uint8_t)(v >> 8));
    }
    // Takes 64 bits but keeps the low 32, so a negative offset goes out in two's complement: -2
    // becomes FE FF FF FF.
    void u32(uint64_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8((uint8_t)(v >> (8 * i)));
    }
    void str(const char *s) { put(s, std::strlen(s) + 1); }
};

struct obj_state {
    FILE *out = nullptr;
    recbuf text, reloc, sym, dabs, fninfo;
    asm_sym *psect = nullptr;           // heads TEXT records
    bool rlf = false;                   // the buffers carry .rlf records
    // Filled by note_written and read by write_object to find psects whose laid-out size goes
    // beyond their last byte.
    std::unordered_map<const asm_sym *, uint64_t> written_end;   // end of the last byte written per psect
    // Stops prime_text from repeating the message for each new record of the same psect. obj_reset
    // leaves it set.
    bool long_name_told = false;        // a psect name too long to head TEXT records
};
obj_state O;

const char *name_of(const asm_sym *s) { return s && s->name ? s->name : ""; }

// A name that no record can hold: names the longer of the two names in the
// record and the room the rest of the record leaves it (`fixed` bytes are
// taken by the other fields and the two NULs).
void name_too_long(const char *a, const char *b, size_t fixed)
{
    // For names of 600 and 10 characters with fixed = 8, 18 bytes are taken, so the message gives
    // 600 as the length and 491 as the room.
    size_t la = std::strlen(a), lb = std::strlen(b);
    const char *name = la >= lb ? a : b;
    size_t other = la >= lb ? lb : la;
    size_t taken = fixed + other;
    alert_msg(805, (unsigned)std::max(la, lb), (unsigned)(taken < OBJ_MAX_DATA ? OBJ_MAX_DATA - taken : 0), name);
}

// With no output stream the bytes are dropped silently, so callers need no test of their own.
void write_bytes(const void *p, size_t n)
{
    if (!O.out)
        return;
    if (std::fwrite(p, 1, n, O.out) != n)
        alert_msg(804);
}

// A record built outside the buffers (IDENT, FNCONF, SIGNAT, FNALIGN, ...).
void write_record(uint8_t type, const std::vector<uint8_t> &data)
{
    // The length counts the data alone, without these three bytes. It is not checked here, so a
    // caller with names of open length has to measure them first.
    uint8_t head[3] = {(uint8_t)data.size(), (uint8_t)(data.size() >> 8), type};
    write_bytes(head, 3);
    if (!data.empty())
        write_bytes(data.data(), data.size());
}

void vput_str(std::vector<uint8_t> &v, const char *s) { v.insert(v.end(), s, s + std::strlen(s) + 1); }
void vput_u16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void vput_u32(std::vector<uint8_t> &v, uint64_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((uint8_t)(x >> (8 * i)));
}

// Writes the buffer when it holds data beyond its fixed fields; either way
// it is emptied down to nothing.
void flush(recbuf &r)
{
    // A TEXT record holding just its address and name is dropped here, which is why write_object
    // sends its size records through write_record.
    if (r.pos > r.fixed) {
        size_t n = r.pos - 3;
        r.b[0] = (uint8_t)n;
        r.b[1] = (uint8_t)(n >> 8);
        write_bytes(r.b, r.pos);
    }
    // The type byte survives, so the symbol, DABS and FNINFO buffers can be filled again straight
    // away. An object TEXT buffer has lost its address and name and needs new_text_record first.
    r.pos = r.fixed = 3;
}

void prime_text()
{
    if (O.rlf) {
        O.text.prime(OBJ_LR_TEXT);
        return;
    }
    // The heading takes p_curr as it is now, so p_curr must already be the address of the next
    // byte to be added.
    O.text.prime(OBJ_TEXT);
    asm_sym *p = O.psect;
    const char *name = name_of(p);
    // A psect name that cannot head a record at all is an error; the record
    // keeps an empty name so that it stays well formed.
    if (std::strlen(name) + 1 + 4 > OBJ_MAX_DATA) {
        if (!O.long_name_told) {
            O.long_name_told = true;
            name_too_long(name, "", 5);
        }
        name = "";
    }
    O.text.u32(p ? p->s_psect.p_curr : 0);
    O.text.str(name);
    // Marks where the data begins. Relocation offsets count from here and not from the start of
    // the record.
    O.text.fixed = O.text.pos;
}

void prime_reloc() { O.reloc.prime(O.rlf ? OBJ_LR_RELOC : OBJ_RELOC); }

// Position of the next data byte within the current TEXT record. It goes stale after a restart, so
// it is read after the last possible restart_text.
uint16_t text_offset() { return (uint16_t)(O.text.pos - O.text.fixed); }

// ------------------------------------------------------------ byte code

// One walk serves both putcomplex and expr_code_length, so that the length
// computed beforehand is exactly what is written.
struct code_sink {
    recbuf *buf;              // null: count only
    uint32_t count = 0;
    // The mode also decides side effects: symbol_ref reports and changes flags when writing, not
    // when counting.
    bool counting() const { return buf == nullptr; }
    void u8(uint8_t v)
    {
        ++count;
        if (buf)
            buf->u8(v);
    }
    void u32(uint64_t v)
    {
        count += 4;
        if (buf)
            buf->u32(v);
    }
    void str(const char *s)
    {
        size_t n = std::strlen(s) + 1;
        count += (uint32_t)n;
        if (buf)
            buf->put(s, n);
    }
};

// Such a symbol has no value to write in its place, so it has to be named.
bool refers_to_itself(const asm_sym *s) { return s->value.v_rtype == VK_SYMBOL && s->value.v_ref == s; }

// The code is postfix, so the offset follows its operand and is then added. "text" with offset 5
// gives the kind, "text" with its NUL, VK_CONST, 05 00 00 00 and VK_ADD, 12 bytes in all. Offset 0
// adds nothing.
void offset_suffix(code_sink &k, int64_t offs)
{
    if (offs == 0)
        return;
    k.u8(VK_CONST);
    k.u32((uint64_t)offs);
    k.u8(VK_ADD);
}

bool is_unary(uint8_t kind) { return kind == 1 || kind == 2 || kind == 13 || kind == 14 || kind == 21 || kind == 23; }
bool is_binary(uint8_t kind) { return (kind >= 4 && kind <= 12) || kind == 15 || kind == 17 || kind == 22; }

// A symbol reference written by name; an undefined symbol that is neither
// global nor local is reported once and made global.
void symbol_ref(code_sink &k, uint8_t code, asm_sym *s, int64_t offs)
{
    k.u8(code);
    k.str(name_of(s));
    // Skipped while counting, since the length is taken before the expression is written and a
    // counting walk should leave the symbol as it was.
    if (!k.counting() && s && (s->flags & 0xA10) == SYM_UNDEFINED) {
        alert_msg(800, name_of(s));
        s->flags |= SYM_GLOBAL;
    }
    offset_suffix(k, offs);
}

void bad_operator(code_sink &k, unsigned code)
{
    if (k.counting())
        alert_msg(779, code);
    else
        alert_printf("Bad operator in putcomplex: %2.2X", code);
    // keeps the linker's stack balanced
    k.u8(VK_CONST);
    // Both modes emit the same five bytes, so the length counted earlier still holds.
    k.u32(0);
}

// Symbols whose values the walk is writing in place of their names; a
// value that leads back to one of them names it instead.
std::vector<const asm_sym *> expanding;

// Emits operands before operators. VK_HERE and the expansion of symbols depend on the state at the
// time, so a length holds only while the current psect, its p_curr and the symbols stay as they
// were.
void code_walk(code_sink &k, const asm_value *v, int depth)
{
    if (!v) {
        bad_operator(k, 0);
        return;
    }
    // The cut-off works while counting only. A writing walk has no limit, so the length must have
    // been checked before it starts.
    if (k.counting() && (depth > MAX_DEPTH || k.count > OBJ_RECORD_SIZE)) {
        // longer than any record: the callers report it as too complex
        k.count += OBJ_RECORD_SIZE;
        return;
    }
    uint8_t kind = v->v_rtype;
    switch (kind) {
    case VK_ABS:
    case VK_CONST:
        k.u8(VK_CONST);
        k.u32((uint64_t)v->v_offs);
        return;
    case VK_PSECT:
    case VK_PSECT | VK_SEG:
        k.u8(kind);
        k.str(name_of(v->v_ref));
        offset_suffix(k, v->v_offs);
        return;
    // A defined symbol is replaced by its value, followed by the offset of this reference. With a
    // = b+1 and b = a+1, a reference to a expands a, then b, and then finds a already in progress,
    // so it writes the name a followed by 1, add, 1, add.
    case VK_SYMBOL: {
        asm_sym *s = v->v_ref;
        if (s && !(s->flags & SYM_UNDEFINED) && !refers_to_itself(s) &&
            std::find(expanding.begin(), expanding.end(), s) == expanding.end()) {
            expanding.push_back(s);
            code_walk(k, &s->value, depth + 1);
            expanding.pop_back();
            offset_suffix(k, v->v_offs);
            return;
        }
        symbol_ref(k, VK_SYMBOL, s, v->v_offs);
        return;
    }
    case VK_SYMBOL | VK_SEG:
        symbol_ref(k, kind, v->v_ref, v->v_offs);
        return;
    case VK_DEFINED:
        k.u8(VK_DEFINED);
        k.str(v->v_str ? v->v_str : "");
        offset_suffix(k, v->v_offs);
        return;
    case VK_HERE: {
        asm_sym *p = O.psect;
        uint64_t delta = p && p->s_psect.delta ? p->s_psect.delta : 1;
        // p_curr counts bytes while addresses count units of delta, with a delta of 0 taken as 1.
        // With p_curr 6, delta 2 and offset 1 the position is 4.
        int64_t pos = (int64_t)((p ? p->s_psect.p_curr : 0) / delta) + v->v_offs;
        // Without a psect, or in an absolute overlaid one, the position is already a final number
        // and needs no psect base.
        if (!p || is_abs_ovrld(p)) {
            k.u8(VK_CONST);
            k.u32((uint64_t)pos);
            return;
        }
        // Here the constant goes ahead of the psect. VK_ADD follows only if a constant was pushed,
        // so one value is left in either case.
        if (pos != 0) {
            k.u8(VK_CONST);
            k.u32((uint64_t)pos);
        }
        k.u8(VK_PSECT);
        k.str(name_of(p));
        if (pos != 0)
            k.u8(VK_ADD);
        return;
    }
    default:
        break;
    }
    if (is_unary(kind)) {
        code_walk(k, v->v_left, depth + 1);
        k.u8(kind);
        offset_suffix(k, v->v_offs);
        return;
    }
    if (is_binary(kind)) {
        // The right operand goes first, which leaves the left one on top of the stack when the
        // operator comes.
        code_walk(k, v->v_right, depth + 1);
        code_walk(k, v->v_left, depth + 1);
        k.u8(kind);
        offset_suffix(k, v->v_offs);
        return;
    }
    bad_operator(k, kind);
}

// Appends the buffer's pending entries and starts a fresh TEXT record at the
// current position.
void restart_text()
{
    // The new heading takes the current p_curr, so later offsets count from zero again. Nothing is
    // lost between the two calls, because p_curr already stands just past the buffered bytes.
    flush_text_record();
    new_text_record();
}

bool offset_fits(int64_t offs, unsigned width)
{
    // A negative offset does not fit any width, which sends a reference such as text-1 to byte
    // code in add_reloc.
    if (offs < 0)
        return false;
    // The width test comes first because shifting a 64-bit value by 64 is undefined. For width 8,
    // 255 fits and 256 does not.
    return width >= 64 || ((uint64_t)offs >> width) == 0;
}

// Keeps the highest end seen, since p_curr returns to 0 when a psect is entered again. It must run
// after p_curr has moved past the new bytes.
void note_written()
{
    if (O.psect && !O.rlf) {
        uint64_t &end = O.written_end[O.psect];
        if (O.psect->s_psect.p_curr > end)
            end = O.psect->s_psect.p_curr;
    }
}

// ------------------------------------------------------------ symbols

bool has_function_lists(asm_sym *s)
{
    return !set_isEmpty(s->fncall) || !set_isEmpty(s->fnarg) || !set_isEmpty(s->fnbreak) || !set_isEmpty(s->fnindir);
}

// Follows an alias chain (a value that names another defined symbol),
// adding offsets; the alias keeps the value found.
void settle_alias(asm_sym *s)
{
    asm_value v = s->value;
    // The step count ends the walk on a chain that loops without coming back to s. With a = b+2, b
    // = c+1 and c at text+0x10, the value passes through c+3 and ends as text+0x13.
    for (uint32_t steps = 0; steps < SYM_BUCKETS; ++steps) {
        if (v.v_rtype != VK_SYMBOL || !v.v_ref || v.v_ref == s)
            break;
        asm_sym *t = v.v_ref;
        // A target that stands for itself stays named in v. One whose value is not a symbol gives
        // the final answer, with the offsets gathered so far added to it.
        if (refers_to_itself(t) || t->value.v_rtype != VK_SYMBOL) {
            if (!refers_to_itself(t)) {
                int64_t offs = v.v_offs;
                v = t->value;
                v.v_offs += offs;
            }
            break;
        }
        int64_t offs = v.v_offs;
        v = t->value;
        v.v_offs += offs;
    }
    s->value = v;
}

void sym_entry(uint32_t value, uint16_t flags, const char *base, const char *name)
{
    // Four bytes of value, two of flags and the two NULs make the 8.
    size_t n = 8 + std::strlen(base) + std::strlen(name);
    if (O.sym.pos + n + 6 >= OBJ_RECORD_SIZE)
        flush(O.sym);
    // The buffer is empty by now if the entry is large, so a failure means that no record could
    // hold it.
    if (!O.sym.fits(n)) {
        name_too_long(name, base, 8);
        return;
    }
    O.sym.u32(value);
    O.sym.u16(flags);
    O.sym.str(base);
    O.sym.str(name);
}

void write_one_symbol(asm_sym *s, uint32_t flags)
{
    // Settling first lets an alias of a psect address go out as an ordinary symbol in that psect.
    if (s->value.v_rtype == VK_SYMBOL && s->value.v_ref != s)
        settle_alias(s);
    const asm_value &v = s->value;
    // Still naming another symbol after settling. The entry then carries the target's name where
    // the psect name would stand, and it is left out unless bit 16 is set.
    if (v.v_rtype == VK_SYMBOL && v.v_ref && v.v_ref != s) {
        if (!(flags & 16))
            return;
        sym_entry((uint32_t)v.v_offs, 24, name_of(v.v_ref), s->name);
        return;
    }
    // An empty base is written when the value is not relative to a psect.
    const char *base = v.v_rtype == VK_PSECT ? name_of(v.v_ref) : "";
    sym_entry((uint32_t)v.v_offs, (uint16_t)flags, base, s->name);
}

// Entries collect across calls and are written when the next one would not fit, the rest by
// write_end_record.
void fninfo_entry(const std::vector<uint8_t> &e)
{
    if (O.fninfo.pos + e.size() >= OBJ_RECORD_SIZE)
        flush(O.fninfo);
    if (!O.fninfo.fits(e.size())) {
        alert_msg(804);
        return;
    }
    O.fninfo.put(e.data(), e.size());
}

void fninfo_names(uint8_t kind, const char *a, const char *b)
{
    std::vector<uint8_t> e{kind};
    vput_str(e, a);
    if (b)
        vput_str(e, b);
    if (e.size() > OBJ_MAX_DATA) {
        // The fixed bytes are the kind plus one NUL for each name.
        name_too_long(a, b ? b : "", b ? 3 : 2);
        return;
    }
    fninfo_entry(e);
}

// FNALIGN names are cut so that one name with the group number always fits
// a record.
const size_t FNALIGN_NAME_MAX = OBJ_MAX_DATA - 2 - 1;

// Reads the groups with repeated names removed, joins groups that have a name in common, and
// writes the remaining groups numbered from 0.
void write_fnalign_records()
{
    const asm_parse_info *info = parse_info();
    if (!info || !info->fnalign)
        return;
    std::vector<std::vector<const char *>> groups;
    for (uint32_t i = 0; i < vec_size(info->fnalign); ++i) {
        vector *names = static_cast<vector *>(vec_get(info->fnalign, i));
        std::vector<const char *> g;
        for (uint32_t j = 0; j < vec_size(names); ++j) {
            const char *n = name_of(static_cast<asm_sym *>(vec_get(names, j)));
            bool dup = false;
            for (const char *m : g)
                dup = dup || std::strcmp(m, n) == 0;
            if (!dup)
                g.push_back(n);
        }
        groups.push_back(g);
    }
    auto shares = [](const std::vector<const char *> &a, const std::vector<const char *> &b) {
        for (const char *x : a)
            for (const char *y : b)
                if (std::strcmp(x, y) == 0)
                    return true;
        return false;
    };
    // Starts over after each merge, because the enlarged group may now overlap one it was already
    // compared with. {a,b}, {c}, {b,c} first becomes {a,b,c}, {c} and then the single group
    // {a,b,c}.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < groups.size() && !merged; ++i)
            for (size_t j = i + 1; j < groups.size() && !merged; ++j)
                if (shares(groups[i], groups[j])) {
                    for (const char *n : groups[j])
                        if (!shares(groups[i], {n}))
                            groups[i].push_back(n);
                    groups.erase(groups.begin() + (long)j);
                    merged = true;
                }
    }
    uint32_t number = 0;
    for (const auto &g : groups) {
        std::vector<uint8_t> rec;
        vput_u16(rec, number);
        for (const char *n : g) {
            size_t len = std::min(std::strlen(n), FNALIGN_NAME_MAX);
            // True when the name and its NUL would take the record past OBJ_MAX_DATA. The size
            // test avoids writing a record with a number and no names. The continuation repeats
            // the same group number.
            if (len + 1 >= OBJ_MAX_DATA + 1 - rec.size() && rec.size() > 2) {
                write_record(OBJ_FNALIGN, rec);
                rec.clear();
                vput_u16(rec, number);
            }
            rec.insert(rec.end(), n, n + len);
            rec.push_back(0);
        }
        write_record(OBJ_FNALIGN, rec);
        ++number;
    }
}

// ------------------------------------------------------------ psect code

bool is_end_of_label(const asm_stmt *s)
{
    // Compares the first eight characters without regard to case, so "__END_OF_main" matches too.
    return s->op_label && s->op_label->name && strncasecmp(s->op_label->name, "__end_of", 8) == 0;
}

}  // namespace

// ------------------------------------------------------------ public

void obj_reset(void)
{
    O.out = nullptr;
    O.psect = nullptr;
    O.rlf = false;
    O.written_end.clear();
    O.text.prime(OBJ_TEXT);
    O.reloc.prime(OBJ_RELOC);
    O.sym.prime(OBJ_SYM);
    O.dabs.prime(OBJ_DABS);
    O.fninfo.prime(OBJ_FNINFO);
}

// The TEXT buffer has no heading yet after this. write_ident_record must come next, as it writes
// the first record and then heads the buffer.
void obj_begin(FILE *out)
{
    obj_reset();
    O.out = out;
    O.psect = sym_unnamed_psect();
}

asm_sym *obj_current_psect(void) { return O.psect; }

void obj_set_current_psect(asm_sym *psect)
{
    // Selecting the current psect again keeps its position. A real change restarts the new psect
    // at 0, and the heading is built after that because it records p_curr.
    if (psect == O.psect)
        return;
    flush_text_record();
    O.psect = psect;
    if (psect)
        psect->s_psect.p_curr = 0;
    new_text_record();
}

// Relocations refer to offsets in the TEXT record just before them, so text is written first.
// Afterwards the buffers have no heading, and new_text_record is needed before more code is added.
void flush_text_record(void)
{
    flush(O.text);
    flush(O.reloc);
}

void new_text_record(void)
{
    prime_text();
    prime_reloc();
}

// Must be called in the same state as the putcomplex it measures for, because VK_HERE depends on
// the current psect position.
uint32_t expr_code_length(const asm_value *value)
{
    code_sink k{nullptr};
    code_walk(k, value, 0);
    return k.count;
}

// Appends to the relocation buffer without a room check or an end mark. The caller tests the
// length first and adds the closing byte itself.
void putcomplex(const asm_value *value)
{
    code_sink k{&O.reloc};
    code_walk(k, value, 0);
}

// Emits a field of nbytes bytes whose other bits are already in base, where width is the number of
// bits the value may take. A constant is folded into base, a plain psect or undefined symbol gets
// a relocation by name with its offset in the bytes, and anything else gets byte code with base
// left as it was.
void add_reloc(uint64_t base, const asm_value *value, unsigned nbytes, unsigned width)
{
    // base has 64 bits, so there are no more than eight bytes to give.
    if (nbytes > 8)
        nbytes = 8;
    // Makes room for the whole field before its offset is taken, so it is not split between
    // records.
    if (O.text.pos + nbytes >= OBJ_RECORD_SIZE)
        restart_text();
    if (value && width) {
        if (!value_is_const(value)) {
            uint8_t kind = value->v_rtype & (uint8_t)~VK_SEG;
            asm_sym *ref = value->v_ref;
            bool simple = (kind == VK_PSECT || (kind == VK_SYMBOL && ref && (ref->flags & SYM_UNDEFINED))) &&
                          offset_fits(value->v_offs, width);
            // Whole-byte widths are stored in bytes, others in bits with 0xC0 added. A psect
            // reference of 16 bits gives 0x10 + 2 = 0x12, and one of 12 bits gives 0x10 + 12 +
            // 0xC0 = 0xDC. The size shares the byte with the kind, hence the limit of 15 below.
            unsigned kind_bits = simple ? (kind == VK_PSECT ? 0x10 : 0x20) : 0x30;
            unsigned size = width % 8 == 0 ? width / 8 : width;
            if (size > 15)
                alert_msg(808);
            uint8_t type = (uint8_t)(kind_bits + size + (width % 8 == 0 ? 0 : 0xC0));
            // The extra byte is the name's NUL or the zero that ends the byte code.
            size_t body = simple ? std::strlen(name_of(ref)) + 1 : expr_code_length(value) + 1;
            if (!simple && body - 1 + 2 > 508) {
                alert_msg(839);
            } else if (2 + 1 + body > OBJ_MAX_DATA) {
                if (simple)
                    name_too_long(name_of(ref), "", 4);
                else
                    alert_msg(839);
            } else {
                // The relocation buffer can fill before the text does. Both restart together, and
                // the offset is read afterwards so that it belongs to the new TEXT record.
                if (!O.reloc.fits(3 + body))
                    restart_text();
                O.reloc.u16(text_offset());
                O.reloc.u8(type);
                if (simple) {
                    O.reloc.str(name_of(ref));
                    // The named form bypasses symbol_ref, so an undefined symbol is reported and
                    // made global here in the same way.
                    if (kind == VK_SYMBOL && (ref->flags & 0xA10) == SYM_UNDEFINED) {
                        alert_msg(800, name_of(ref));
                        ref->flags |= SYM_GLOBAL;
                    }
                } else {
                    putcomplex(value);
                    O.reloc.u8(0);
                }
            }
            // The named form has no place for an offset, so it travels in the field itself. Byte
            // code already contains it, and adding it here would count it twice.
            if (simple)
                base += (uint64_t)value->v_offs & (width >= 64 ? ~0ULL : ((1ULL << width) - 1));
        } else {
            int64_t offs = value->v_offs;
            uint64_t mask = width >= 64 ? ~0ULL : ((1ULL << width) - 1);
            // Negative constants pass without a message: -1 in 8 bits is stored as 0xFF. For 8
            // bits, 256 is reported and its low bits, 0, are stored. The UINT32_MAX test keeps the
            // cast for is_sfr_common from cutting the number.
            if (offs >= 0 && !offset_fits(offs, width) && !(offs <= UINT32_MAX && is_sfr_common((uint32_t)offs)))
                alert_msg(1352, (unsigned long long)offs, (int)width);
            base += (uint64_t)offs & mask;
        }
    }
    if (!O.text.fits(nbytes)) {
        // only a psect name that fills the record leaves no room
        alert_msg(804);
    } else {
        // Low byte first, so base 0x1234 in two bytes goes out as 34 12.
        for (unsigned i = 0; i < nbytes; ++i)
            O.text.u8((uint8_t)(base >> (8 * i)));
    }
    // Moved after the relocation is written, since VK_HERE must yield the start of this field. It
    // also advances when the bytes found no room, which keeps later addresses in step.
    if (O.psect)
        O.psect->s_psect.p_curr += nbytes;
    note_written();
}

void add_range_check(const asm_value *a, const asm_value *b, const char *message)
{
    // Two constants already in order need no check at link time. Constants in the wrong order are
    // written out like other expressions.
    if (value_is_const(a) && value_is_const(b) && a->v_offs <= b->v_offs)
        return;
    size_t mlen = std::strlen(message);
    uint32_t ca = expr_code_length(a), cb = expr_code_length(b);
    // The same limit as OBJ_MAX_DATA on n below, which counts one byte more.
    if (mlen + ca + cb + 5 > 508) {
        alert_msg(801);
        return;
    }
    size_t n = 2 + 1 + 1 + mlen + 1 + ca + cb + 1;
    // Done before text_offset, because a restart sets the offset back to zero.
    if (!O.reloc.fits(n))
        restart_text();
    O.reloc.u16(text_offset());
    O.reloc.u8(0x30);
    O.reloc.u8(19);
    O.reloc.str(message);
    putcomplex(a);
    putcomplex(b);
    O.reloc.u8(18);
}

// Borrows the relocation buffer for a record of another type. Pending text and relocations are
// flushed first, as prime would discard them, and the buffers are headed again for code
// afterwards.
void write_cond_expr(const asm_value *cond)
{
    uint32_t len = expr_code_length(cond);
    if (len + 1 > OBJ_MAX_DATA) {
        alert_msg(839);
        return;
    }
    flush_text_record();
    O.reloc.prime(OBJ_COND_EXPR);
    putcomplex(cond);
    O.reloc.u8(0);
    flush_text_record();
    new_text_record();
}

void write_ident_record(const char *machine)
{
    std::vector<uint8_t> d{0, 1, 2, 3, 0, 1};
    vput_str(d, machine ? machine : "none");
    d.push_back(3);
    d.push_back(11);
    write_record(OBJ_IDENT, d);
    // Gives the TEXT buffer its first heading, since obj_begin set the psect without building one.
    new_text_record();
    O.dabs.prime(OBJ_DABS);
    O.fninfo.prime(OBJ_FNINFO);
    O.sym.prime(OBJ_SYM);
}

void write_fnconf_record(const char *a, const char *b, const char *c, uint32_t size)
{
    std::vector<uint8_t> d;
    vput_str(d, a ? a : "");
    vput_str(d, b ? b : "");
    vput_str(d, c ? c : "");
    vput_u16(d, size);
    if (d.size() > OBJ_MAX_DATA) {
        // the longest of the three decides
        const char *x = a ? a : "", *y = b ? b : "", *z = c ? c : "";
        const char *shorter = std::strlen(y) >= std::strlen(z) ? z : y;
        // 5 is the three NULs and the two size bytes. The shortest of the last two names counts as
        // taken room, and the other two compete for the blame.
        name_too_long(x, std::strlen(y) >= std::strlen(z) ? y : z, 5 + std::strlen(shorter));
        return;
    }
    write_record(OBJ_FNCONF, d);
}

void write_psect_records(void)
{
    vector *order = psect_with_order();
    for (uint32_t i = 0; i < vec_size(order); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(order, i));
        const asm_psect_part &pp = p->s_psect;
        const char *name = name_of(p);
        const char *cls = pp.cls ? name_of(pp.cls) : "";
        const char *with = pp.with ? name_of(pp.with) : "";
        size_t nlen = std::strlen(name), clen = std::strlen(cls), wlen = std::strlen(with);
        // 15 is the XPSECT record's 12 bytes of numbers and three NULs. A psect that fails here
        // gets none of its records.
        if (15 + nlen + clen + wlen > OBJ_MAX_DATA) {
            const char *longer = clen >= wlen ? cls : with;
            name_too_long(name, longer, 15 + std::min(clen, wlen));
            continue;
        }
        std::vector<uint8_t> d;
        vput_u16(d, (uint32_t)(p->flags & 0x14F0));
        vput_str(d, name);
        write_record(OBJ_PSECT, d);

        // Left out when these fields are all zero or null, so a plain psect has just its PSECT
        // record.
        if (pp.size || pp.reloc || pp.p_space || pp.delta || pp.cls || pp.with) {
            d.clear();
            vput_u32(d, pp.size);
            vput_u16(d, (uint32_t)pp.reloc);
            vput_u16(d, 0);
            d.push_back(pp.p_space);
            d.push_back(pp.delta);
            vput_u16(d, 0);
            vput_str(d, name);
            vput_str(d, cls);
            vput_str(d, with);
            write_record(OBJ_XPSECT, d);
        }
        if (pp.limit) {
            d.clear();
            vput_u16(d, pp.limit);
            d.insert(d.end(), 14, 0);
            vput_str(d, name);
            write_record(OBJ_PSECTLIM, d);
        }
        if (is_abs_ovrld(p) || pp.lowest != 0) {
            d.clear();
            d.push_back(13);
            vput_u16(d, (uint32_t)(p->flags & 0x04F0));
            vput_u32(d, pp.lowest);
            vput_u32(d, pp.laid_size);
            d.push_back(pp.p_space);
            d.push_back(pp.delta);
            vput_str(d, name);
            vput_str(d, cls);
            write_record(OBJ_PSECTBOUND, d);
        }
    }
    vec_destroy(order);
}

// Walks the symbol table twice: first for the symbol entries, then for what hangs on them.
// Signatures are written at once, while function information waits in its buffer and may therefore
// follow later signatures.
void write_sym_records(void)
{
    // first pass: the symbols themselves
    for (uint32_t b = 0; b < SYM_BUCKETS; ++b)
        for (asm_sym *s = sym_bucket_head(b); s; s = s->hash_link) {
            bool fninfo = (s->flags & (SYM_FNADDR | SYM_FNROOT | SYM_FNSIZE)) || has_function_lists(s);
            // A name with function information must be in the file for that information to refer
            // to, so a non-global one is marked local. The mark also lets it through the second
            // pass.
            if (!(s->flags & SYM_GLOBAL) && fninfo)
                s->flags |= SYM_LOCAL;
            if (!(s->flags & (SYM_GLOBAL | SYM_LOCAL)))
                continue;
            if (s->flags & (SYM_PSECT | 0x1000 | SYM_CLASS | SYM_DABS))
                continue;
            bool local = (s->flags & SYM_LOCAL) != 0;
            bool in_use = (s->flags & SYM_FNROOT) || s->refcount != 0 || has_function_lists(s);
            uint32_t flags;
            // An undefined name that nothing refers to is left out. A defined one is written even
            // when unused.
            if (!in_use) {
                if (s->flags & SYM_UNDEFINED)
                    continue;
                flags = local ? 7 : (uint32_t)(s->flags & 31);
            } else if (s->flags & SYM_UNDEFINED) {
                flags = local ? 6 : 22;
            } else {
                flags = local ? 7 : (uint32_t)(s->flags & 31);
            }
            write_one_symbol(s, flags);
        }
    // Puts the symbol entries out ahead of the signature records, which bypass the buffer.
    flush(O.sym);

    // second pass: signatures, function information, alignment groups
    for (uint32_t b = 0; b < SYM_BUCKETS; ++b)
        for (asm_sym *s = sym_bucket_head(b); s; s = s->hash_link) {
            if (!(s->flags & (SYM_GLOBAL | SYM_LOCAL)) || (s->flags & SYM_DABS))
                continue;
            const char *name = name_of(s);
            if (s->flags & SYM_FNADDR)
                fninfo_names(4, name, nullptr);
            if (s->flags & SYM_SIGNAT) {
                std::vector<uint8_t> d;
                vput_u16(d, s->signature);
                vput_str(d, name);
                if (d.size() <= OBJ_MAX_DATA)
                    write_record(OBJ_SIGNAT, d);
                else
                    name_too_long(name, "", 3);
            }
            if (s->flags & SYM_FNROOT)
                fninfo_names(6, name, nullptr);
            struct list {
                set *items;
                uint8_t kind;
            } lists[] = {{s->fncall, 1}, {s->fnarg, 2}, {s->fnbreak, 9}};
            for (const list &l : lists) {
                if (set_isEmpty(l.items))
                    continue;
                set_iterBegin(l.items);
                while (set_iterHasNext(l.items)) {
                    // The set stores plain numbers, which are symbol pointers in these three
                    // lists. In fnindir below they are written as 16-bit values.
                    asm_sym *t = reinterpret_cast<asm_sym *>((uintptr_t)set_iterNext(l.items));
                    fninfo_names(l.kind, name, name_of(t));
                }
            }
            if (!set_isEmpty(s->fnindir)) {
                set_iterBegin(s->fnindir);
                while (set_iterHasNext(s->fnindir)) {
                    std::vector<uint8_t> e{3};
                    vput_str(e, name);
                    vput_u16(e, (uint32_t)set_iterNext(s->fnindir));
                    fninfo_entry(e);
                }
            }
            if (s->flags & SYM_FNSIZE) {
                std::vector<uint8_t> e{5};
                vput_str(e, name);
                vput_u32(e, s->size1);
                vput_u32(e, s->size2);
                fninfo_entry(e);
            }
        }
    write_fnalign_records();
}

void write_dabs_records(void)
{
    const asm_parse_info *info = parse_info();
    if (!info || !info->dabs)
        return;
    for (uint32_t i = 0; i < vec_size(info->dabs); ++i) {
        const asm_dabs *d = static_cast<const asm_dabs *>(vec_get(info->dabs, i));
        const char *name = d->name ? name_of(d->name) : "";
        size_t len = std::strlen(name);
        // One byte of space, two 4-byte numbers and the NUL make 10 beside the name.
        if (O.dabs.pos + len + 10 >= OBJ_RECORD_SIZE)
            flush(O.dabs);
        if (!O.dabs.fits(len + 10)) {
            name_too_long(name, "", 10);
            continue;
        }
        O.dabs.u8((uint8_t)d->space);
        O.dabs.u32(d->address);
        O.dabs.u32(d->size);
        O.dabs.str(name);
    }
    flush(O.dabs);
}

// Writes one psect's statements in order through emobj and adds file and line entries to the
// symbol buffer for debugging. Unlike obj_set_current_psect it restarts even if the psect is
// already current.
void write_psect_code(asm_sym *psect)
{
    // a psect always starts its own TEXT record at position 0
    flush_text_record();
    O.psect = psect;
    psect->s_psect.p_curr = 0;
    new_text_record();
    asm_psect *rec = psect->s_psect.record;
    if (!rec)
        return;
    uint32_t delta = psect->s_psect.delta ? psect->s_psect.delta : 1;
    // Line information is confined to executable psects in space 0.
    bool lines = psect->s_psect.p_space == 0 && !psect->s_psect.noexec;
    const char *last_file = nullptr;
    uint64_t last_line = 0;
    for (asm_stmt *s = rec->head.op_next; s && s->op_type != 0; s = s->op_next) {
        // Affects the file and line entries alone. emobj is still called for these statements.
        bool skip = (s->op_flags & SF_SKIPPED) || s->op_type == K_ENDM || s->op_type == K_TITLE ||
                    s->op_type == K_TEMP_LABEL ||
                    (s->op_type == K_LABEL && (psect->s_psect.noexec || is_end_of_label(s)));
        if (!skip && lines && s->op_line != 0) {
            const char *file = s->op_file ? s->op_file : "";
            if (!last_file || std::strcmp(file, last_file) != 0) {
                last_file = file;
                // Forces a line entry after a change of file, even if the new file happens to be
                // at the same line number as the old one.
                last_line = 0;
                const char *shown = library_mode() ? source_path_for_debug(file) : file;
                sym_entry(library_mode() ? 1 : 0, 5, "", shown ? shown : "");
            }
            // Several statements from one line share one entry. The excluded kinds do not set
            // last_line, so a later statement on the same line still gets its entry.
            if (s->op_line != last_line && s->op_type != K_DS && s->op_type != K_EQU && s->op_type != K_SET) {
                last_line = s->op_line;
                char num[24];
                std::snprintf(num, sizeof num, "%llu", (unsigned long long)s->op_line);
                // op_addr is divided by delta to give an address in the psect's own units: 6 with
                // delta 2 becomes 3.
                sym_entry((uint32_t)(s->op_addr / delta), 4, name_of(psect), num);
            }
        }
        emobj(s, 0);
    }
}

void write_end_record(void)
{
    // The line entries from write_psect_code are still waiting in this buffer.
    flush(O.sym);
    flush_text_record();
    if (asm_opt.listing) {
        std::vector<uint8_t> d;
        vput_str(d, asm_opt.rlf_file ? asm_opt.rlf_file : "");
        vput_str(d, asm_opt.listing_file ? asm_opt.listing_file : "");
        if (d.size() <= OBJ_MAX_DATA)
            write_record(OBJ_LISTRELOC, d);
        else
            name_too_long(asm_opt.rlf_file ? asm_opt.rlf_file : "", asm_opt.listing_file ? asm_opt.listing_file : "", 2);
    }
    const asm_parse_info *info = parse_info();
    if (info && info->has_start) {
        asm_value v;
        // Works on a copy, so the evaluation and the replacement below leave the parser's value as
        // it was.
        copyexpr(&v, &info->start);
        eval_expr(&v);
        if (!value_is_const(&v)) {
            // A start at main+2, with main at text+0x10, is rewritten as text+0x12, so the record
            // names the psect and not the symbol.
            if (v.v_rtype == VK_SYMBOL && v.v_ref && !(v.v_ref->flags & SYM_UNDEFINED) &&
                v.v_ref->value.v_rtype == VK_PSECT) {
                int64_t offs = v.v_offs;
                v = v.v_ref->value;
                v.v_offs += offs;
            }
            if (v.v_rtype != VK_PSECT)
                alert_msg(802);
            const char *name = (v.v_rtype == VK_PSECT || v.v_rtype == VK_SYMBOL) ? name_of(v.v_ref) : "";
            std::vector<uint8_t> d;
            vput_u32(d, (uint64_t)v.v_offs);
            vput_str(d, name);
            if (d.size() <= OBJ_MAX_DATA)
                write_record(OBJ_START, d);
            else
                name_too_long(name, "", 5);
        }
    }
    // The END record must be the last one, so the remaining function information goes out first.
    flush(O.fninfo);
    write_record(OBJ_END, {0, 0});
    // The stream may hold back data, so a full disk can show up here rather than in write_bytes.
    if (O.out && std::fflush(O.out) != 0)
        alert_msg(804);
}

// Fixes the order of records: identification, psects, symbols, absolute data, code, sizes, end.
// The caller keeps ownership of the stream and closes it.
void write_object(FILE *out)
{
    if (!out)
        return;
    obj_begin(out);
    define_inlined_names();
    write_ident_record(chip_name());
    const asm_parse_info *info = parse_info();
    if (info && info->has_fnconf)
        write_fnconf_record(info->fnconf[0], info->fnconf[1], info->fnconf[2], info->fnconf_size);
    write_psect_records();
    write_sym_records();
    write_dabs_records();
    vector *order = psect_with_order();
    for (uint32_t i = 0; i < vec_size(order); ++i)
        write_psect_code(static_cast<asm_sym *>(vec_get(order, i)));
    // The last psect's code must be out before the size records below.
    flush_text_record();
    for (uint32_t i = 0; i < vec_size(order); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(order, i));
        uint64_t size = p->s_psect.laid_size;
        auto it = O.written_end.find(p);
        uint64_t end = it == O.written_end.end() ? 0 : it->second;
        // A TEXT record with an address and no data states the full size. If 0x20 bytes were laid
        // out and the last byte written ends at 0x18, it stands at 0x20. Spaces 1 and 2 get one
        // regardless.
        if (size > end || p->s_psect.p_space == 1 || p->s_psect.p_space == 2) {
            // Rounds up to an even size: 5 becomes 6 and 6 stays.
            if (p->s_psect.p_space == 0 && p->s_psect.reloc == 2)
                size = (size + 1) & ~(uint64_t)1;
            std::vector<uint8_t> d;
            vput_u32(d, size);
            vput_str(d, name_of(p));
            // A name too long for this record has already been reported by prime_text, so it is
            // passed over quietly.
            if (d.size() <= OBJ_MAX_DATA)
                write_record(OBJ_TEXT, d);
        }
    }
    vec_destroy(order);
    write_end_record();
    O.out = nullptr;
}

// ------------------------------------------------------------ .rlf

void rlf_open(FILE *rlf)
{
    obj_reset();
    O.out = rlf;
    // Set after obj_reset, which clears it, and before rlf_new_section, which does nothing without
    // it.
    O.rlf = true;
    rlf_new_section("Tarvell ZIM18");
}

void rlf_new_section(const char *machine)
{
    if (!O.rlf)
        return;
    // Text of the previous section belongs before the new IDENT record.
    flush_text_record();
    std::vector<uint8_t> d{0, 1, 2, 3, 0, 1};
    vput_str(d, machine);
    d.push_back(3);
    d.push_back(11);
    write_record(OBJ_IDENT, d);
    new_text_record();
}

void rlf_close(void)
{
    flush_text_record();
    write_record(OBJ_END, {0, 0});
    if (O.out && std::fflush(O.out) != 0)
        alert_msg(804);
    O.out = nullptr;
    // Turns later rlf_text and rlf_new_section calls into no-ops. The stream itself is left for
    // the caller to close.
    O.rlf = false;
}

// Spreads the text over as many records as it needs. With an empty buffer, 1200 characters are
// split into 509, 509 and 182, and the last part stays buffered for the next call.
void rlf_text(const char *text, size_t len)
{
    if (!O.rlf)
        return;
    while (len > 0) {
        if (O.text.pos >= OBJ_RECORD_SIZE)
            flush(O.text);
        size_t room = OBJ_RECORD_SIZE - O.text.pos;
        size_t n = len < room ? len : room;
        O.text.put(text, n);
        text += n;
        len -= n;
    }
}

void rlf_reloc(uint32_t base, unsigned size_code, unsigned digits, const asm_value *value)
{
    // the field sits exactly where its characters belong: text so far first
    flush(O.text);
    uint32_t len = expr_code_length(value);
    // Seven bytes of fields and the closing zero make the 8. An expression that is too long leaves
    // no field, though the text before it has been written.
    if (len + 8 > OBJ_MAX_DATA) {
        alert_msg(839);
        return;
    }
    O.reloc.prime(OBJ_LR_RELOC);
    O.reloc.u32(base);
    O.reloc.u8(0);
    O.reloc.u8((uint8_t)('0' + size_code));
    O.reloc.u8((uint8_t)(digits & 0x0F));
    putcomplex(value);
    O.reloc.u8(0);
    // Written at once, so that text added next follows the field in the file.
    flush(O.reloc);
}
