// Psects of the baseline and mid-range target.
#include "codegen/zim/psect.h"

#include <cstring>
#include <set>
#include <string>

#include "codegen/front/backend.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/outbuf.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "support/alert.h"
#include "support/stringcache.h"
#include "support/vector.h"

// The row that constants go to when the string table is disabled: psect_choose and psect_emit both
// switch to it. psect_reset puts PK_STRTEXT back.
uint32_t strtab_kind = PK_STRTEXT;
// The first guards against a second table header, the second asks for a header even when there are
// no string or constant bytes, and the third adds code to the header's read routine for pointers
// that may also lead to RAM.
uint8_t strtab_headerDone, strtab_referenced, strtab_far;
uint8_t psect_absConst, psect_secConst;
uint8_t psect_reselect;

namespace {

struct row_text {
    const char *name;
    const char *flags;
};

// Indexed by the PK_ kinds, so the order must match their enumeration. "%u" is replaced by
// with_counter and the merge digit by flags_text. The rows with null flags get theirs in
// psect_choose.
const row_text kRows[PK_COUNT] = {
    {"", ""},
    {"text%u", "local,class=CODE,delta=2,merge=1"},
    {"text%u", "local,class=CODE,delta=2,merge=1,inline"},
    {"text%u", "local,class=CODE,delta=2,merge=1,inline,keep"},
    {"maintext", "global,class=CODE,delta=2,split=1"},
    {"maintext", "global,class=CODE,delta=2,merge=1,split=1"},
    {"abstext", "local,class=CODE,delta=2"},
    {"strings", "class=STRING,delta=2,noexec"},
    {"intentry", "class=CODE,delta=2"},
    {"intentry", "class=ENTRY,delta=2"},
    {"swtext%u", "local,class=CONST,delta=2"},
    {"jmp_tab", "class=ENTRY,delta=2"},
    {"jmp_tab", "class=ENTRY,delta=2"},
    {"strings", "class=STRING,delta=2,noexec"},
    {"absconst", "local,class=CODE,delta=2,noexec"},
    {"secconst", "global,class=CODE,delta=2,noexec"},
    {"functab", "class=ENTRY,delta=2"},
    {"stringtext", "class=STRCODE,delta=2,reloc=256,noexec"},
    {"stringtext%u", "class=ENTRY,delta=2,noexec"},
    {"stringtext%u", "class=STRCODE,delta=2,noexec"},
    {"absconst", "local,class=STRCODE,delta=2,noexec"},
    {"codecov_info_hdr", nullptr},
    {"codecov_info", nullptr},
};

// Working copy of kRows. psect_choose and space_classAttrs style changes need writable rows, so
// names and flags found here may differ from the constants until fill_table runs again.
psect_kind table[PK_COUNT];

// Choosing and writing are separate: psect_choose only records the selection here, and psect_emit
// writes it later, if at all. A selection replaced before that leaves no trace in the output.
psect_kind *pending;
symbol *pending_sym;
uint16_t pending_kind;
const psect_kind *last_written;
const char *last_name;
uint32_t last_counter;
uint32_t text_counter, strtext_counter, swtext_counter;
// Set at the end of a function and consumed by the next text selection, so the counter rises only
// when more text follows.
uint8_t new_text;
const char *abs_name = "";
symbol *jmptab_fn;
// The first line for a name carries its flags, and later ones give the name alone; this set tells
// the two apart.
std::set<std::string> *written_names;

void fill_table()
{
    for (uint32_t k = 0; k < PK_COUNT; k++) {
        table[k] = psect_kind{};
        table[k].p_name = kRows[k].name;
        table[k].p_flags = kRows[k].flags;
        table[k].p_kind = k ? 2 : 0;
        table[k].p_id = k;
    }
}

bool is_emid(void) { return (mode_word & M_ZIM14E) != 0; }
bool is_baseline(void) { return (mode_word & M_ZIM12) != 0; }
bool addr_used(const symbol *f) { return f && (f->s_track & 0x100); }
const char *section_name(const symbol *sym)
{
    return sym && sym->s_section ? static_cast<const lex_section *>(sym->s_section)->name : nullptr;
}

// A name format's counter: the first "%u" takes the number; any other text,
// a renamed psect's included, is copied as it stands.
const char *with_counter(const char *format, uint32_t n)
{
    const char *at = std::strstr(format, "%u");
    if (!at)
        return sc_intern(format);
    // "text%u" with 3 becomes "text3". The result is interned because last_name keeps the pointer
    // after this string is gone.
    std::string s(format, size_t(at - format));
    s += std::to_string(n);
    s += at + 2;
    return sc_intern(s.c_str());
}

// The flags with the digit after "merge=" replaced, and without a leading
// "local" unless the psect keeps its own name.
std::string flags_text(const char *flags, char merge, bool keep_local)
{
    std::string f = flags ? flags : "";
    const size_t m = f.find("merge=");
    if (m != std::string::npos && m + 6 < f.size())
        f[m + 6] = merge;
    // Erases the comma too when there is one: "local,class=CODE" becomes "class=CODE", while a
    // bare "local" becomes empty.
    if (!keep_local && f.compare(0, 5, "local") == 0)
        f.erase(0, f.size() > 5 && f[5] == ',' ? 6 : 5);
    return f;
}

// A range test, so the text kinds must stay next to each other in the enumeration.
bool is_textKind(uint32_t k) { return k >= PK_TEXT && k <= PK_ABSTEXT; }

bool has_minvqm(void)
{
    return (minvqm_mode & 2) ||
           (cur_function && cur_function->s_type && (typeQualMask(cur_function->s_type) & QUAL_MINVQM));
}

void write_header(const tnode *tree);

}    // namespace

psect_kind *psect_kindRow(uint32_t kind)
{
    // Fills the table on first use, which is why psect_choose calls this with 0 before it takes
    // addresses of rows.
    if (!table[PK_TEXT].p_name)
        fill_table();
    return kind < PK_COUNT ? &table[kind] : nullptr;
}

// Makes the next psect_emit write its line even if the psect is the same. The written names are
// kept, so flags aren't repeated.
void psect_forgetCurrent(void)
{
    last_written = nullptr;
    last_name = nullptr;
}

void psect_reset(void)
{
    fill_table();
    pending = nullptr;
    pending_sym = nullptr;
    pending_kind = 0;
    last_written = nullptr;
    last_name = nullptr;
    last_counter = text_counter = strtext_counter = swtext_counter = 0;
    new_text = 0;
    abs_name = "";
    jmptab_fn = nullptr;
    strtab_kind = PK_STRTEXT;
    strtab_headerDone = strtab_referenced = strtab_far = 0;
    psect_absConst = psect_secConst = 0;
    psect_reselect = 0;
    if (!written_names)
        written_names = new std::set<std::string>;
    written_names->clear();
}

void psect_setAbsConst(void) { psect_absConst = 1; }
void psect_setSecConst(void) { psect_secConst = 1; }

void psect_noteWritten(const char *name)
{
    if (!written_names)
        written_names = new std::set<std::string>;
    written_names->insert(name);
}
bool psect_wasWritten(const char *name) { return name && written_names && written_names->count(name) != 0; }
bool psect_kindWritten(const psect_kind *ps) { return ps && psect_wasWritten(ps->p_name); }

// Narrows the requested row to the one that suits the current function or symbol and makes it
// pending. A null row leaves the earlier selection as it was.
void psect_choose(symbol *sym, psect_kind *ps)
{
    if (!ps)
        return;
    psect_kindRow(0);
    // Only the low twelve bits hold the row number; the bits above carry PSECT_ flags.
    const uint32_t k = ps->p_id & 0xFFF;
    if (k == PK_TEXT && cur_function) {
        symbol *f = cur_function;
        // The number changes here rather than at the end of the function, so repeated selections
        // within one function share it.
        if (new_text) {
            text_counter++;
            new_text = 0;
        }
        const bool is_inline = f->s_type && (typeQualMask(f->s_type) & QUAL_INLINE) &&
                               !(f->s_flags & (SF_INLINED | SF_NOINLINE));
        // Coverage in RAM rules out the inline psects. The function is marked SF_NOINLINE, so
        // later selections no longer see it as inline.
        if (is_inline && codecov_ram) {
            alert_msg_once(2058, symName(f));
            f->s_flags |= SF_NOINLINE;
        } else if (is_inline)
            ps = &table[addr_used(f) ? PK_TEXT_INLINEKEEP : PK_TEXT_INLINE];
        else if (int_isISR(f))
            // The enhanced baseline's interrupt function jumps from its entry
            // to a body of its own, as on the other baseline kinds: whole,
            // it would have to fit the first half of page 0.
            ps = &table[is_emid() ? PK_INTENTRY : PK_TEXT];
        else if (f->s_flags & SF_ABSOLUTE) {
            ps = &table[PK_ABSTEXT];
            // psect_emit builds the psect's name from this, so it must be set together with the
            // row.
            abs_name = symBasename(f);
        } else if (f->s_flags & SF_MAINTEXT)
            ps = &table[is_emid() ? PK_MAINTEXT_E : PK_MAINTEXT];
    } else if ((k == PK_STRINGS || k == PK_STRINGS_B) && sym) {
        bool placed = false;
        // Only initialised objects in program memory get a place of their own; others fall through
        // to the string table or its replacement.
        if (sym->s_space && sym->s_space->v_space == 0 && (vec_size(sym->s_initlist) || sym->s_inittree)) {
            if (sym->s_flags & SF_ABSOLUTE) {
                ps = &table[is_emid() ? PK_ABSCONST_E : PK_ABSCONST];
                abs_name = symBasename(sym);
                placed = true;
            } else if (const char *sec = section_name(sym)) {
                ps = &table[PK_SECCONST];
                // Renames the shared row, which holds one section name at a time. Choosing another
                // section constant before this one is emitted would change the name for both.
                ps->p_name = sec;
                placed = true;
            }
        }
        if (!placed && !strtab_enabled() && (sym->s_datalist == const_list || (sym->s_flags & SF_STRLIT)))
            ps = &table[strtab_kind];
    } else if (k == PK_JMPTAB) {
        jmptab_fn = sym;
        ps = &table[PK_JMPTAB];
    } else if ((k == PK_CODECOV_HDR || k == PK_CODECOV) && !ps->p_flags)
        ps->p_flags = sc_printf("note,delta=1,reloc=1,abs,space=%u", 6u);
    pending = ps;
    pending_sym = sym;
    pending_kind = uint16_t(ps->p_id);
}

void psect_select(symbol *sym, psect_kind *ps) { psect_choose(sym, ps); }
uint32_t psect_pendingKind(void) { return pending ? pending_kind : 0; }
void psect_chooseKind(symbol *sym, uint32_t kind) { psect_choose(sym, psect_kindRow(kind)); }

void psect_flushPending(int, int force)
{
    // The pending selection survives when output is suppressed, so it can still be written later.
    if (suppress_output || summary_mode || !pending)
        return;
    psect_emit(nullptr, force != 0);
}

void psect_endFunction(void)
{
    last_counter = text_counter;
    if (!suppress_output)
        new_text = 1;
}

// Writes the pending selection in stages: settle the row, work out the name, skip it if that psect
// is already current, then write either the bare name or the full definition with its label. The
// string table's header may follow the definition.
void psect_emit(const tnode *tree, bool force)
{
    if (!pending)
        return;
    // Without a string table, later constants leave the strings psect once its header is out; the
    // enhanced mid-range has no such header and switches at once.
    if (!strtab_enabled() && (strtab_headerDone || is_emid()) && (pending_kind & 0xFFF) == PK_STRINGS)
        psect_choose(pending_sym, &table[strtab_kind]);
    const uint32_t K = pending_kind & 0xFFF;
    uint32_t N = text_counter;
    if (K == PK_SWTEXT || K == strtab_kind) {
        // Returns before a number is used up, so staying in the same psect doesn't start a new
        // one.
        if (!force && pending == last_written)
            return;
        N = K == PK_SWTEXT ? ++swtext_counter : ++strtext_counter;
    }
    if ((K == PK_ABSCONST || K == PK_SECCONST || K == PK_ABSCONST_E) && !strtab_headerDone && !is_emid()) {
        // The string table's psect and header come before any placed constant.
        psect_kind *saved = pending;
        symbol *saved_sym = pending_sym;
        const uint16_t saved_kind = pending_kind;
        if (!suppress_output && !summary_mode) {
            pending = &table[is_baseline() ? PK_STRINGS_B : PK_STRINGS];
            pending_sym = nullptr;
            pending_kind = uint16_t(pending->p_id);
            // Calls itself once with the strings row pending. That row doesn't meet the condition
            // above, so the recursion ends there.
            psect_emit(tree, force);
        }
        // The nested call may choose another row when it writes the header, so all three values
        // are put back.
        pending = saved;
        pending_sym = saved_sym;
        pending_kind = saved_kind;
    }
    const char *name;
    char merge = '0';
    bool own_name = false, from_section = false;
    // An absolute function or constant foo gets the psect foo_text.
    if (K == PK_ABSTEXT || K == PK_ABSCONST || K == PK_ABSCONST_E)
        name = sc_printf("%s%s", abs_name, "_text");
    else if (K == PK_JMPTAB) {
        name = psectMapName("jmp_tab");
        // Each function gets a jump table psect of its own, unless its address is used or the
        // device is a baseline one; those share the plain name.
        if (jmptab_fn && !addr_used(jmptab_fn) && !is_baseline())
            name = sc_printf("%s_%s", name, symBasename(jmptab_fn));
    } else {
        const char *mapped = psectMapName(pending->p_name);
        own_name = psectIsRenameTarget(pending->p_name);
        // A psect that is the target of a renaming may be merged and keeps its "local"; the others
        // are written with merge=0.
        merge = own_name ? '1' : '0';
        name = with_counter(mapped, N);
    }
    if (K != PK_JMPTAB && K != PK_STRINGS && K != PK_STRINGS_B && K != PK_SECCONST && K != PSECT_IDATA) {
        // A section given in the source replaces the computed name, except for interrupt
        // functions, which must stay in the psect chosen for them.
        if (const char *sec = section_name(pending_sym); sec && !int_isISR(pending_sym)) {
            name = sec;
            from_section = true;
        }
    }
    if (!*name)    // the empty row names no psect
        return;
    // The text counter is compared too, so a new function gets its line even where the name is
    // unchanged.
    if (!force && pending == last_written && last_name && std::strcmp(name, last_name) == 0 &&
        text_counter == last_counter)
        return;
    if ((pending->p_id & 0x201a) == 0x2000)
        return;
    last_written = pending;
    last_name = name;
    last_counter = text_counter;
    // Has to be asked before the name is noted, or the first definition would look like a
    // repetition.
    const bool again = psect_wasWritten(name);
    psect_noteWritten(name);
    psect_reselect = 0;
    if (again) {
        out_raw("psect\t%s\n", name);
        return;
    }
    // No definition is written for this kind, but its name is already noted, so the next selection
    // writes the bare name.
    if ((pending_kind & 0x4fffu) == (uint32_t(PSECT_BIGRAM) | PSECT_DATA))
        return;
    std::string line = std::string("psect\t") + name;
    const std::string flags = flags_text(pending->p_flags, merge, own_name && !from_section);
    if (!flags.empty())
        line += "," + flags;
    // Function text in text3 with group 1 gives "psect text3,class=CODE,delta=2,merge=0,group=1",
    // with a tab after the first word.
    if (is_textKind(K) && cur_function)
        line += ",group=" + std::to_string(cur_function->s_group);
    if (K != PK_FUNCTAB && has_minvqm())
        line += ",minvqm";
    if (codecov_ram && cur_function && is_textKind(K) && !(cur_function->s_flags & SF_LIBRARY))
        line += ",codecov";
    out_raw("%s\n", line.c_str());
    if (is_textKind(K) && cur_function)
        out_raw("global __p%s\n__p%s:\t;psect for function %s\n", name, name, symBasename(cur_function));
    else
        out_raw("global __p%s\n__p%s:\n", name, name);
    const bool string_kind = K == PK_STRINGS || K == PK_STRINGS_B || K == PK_STRTEXT || K == PK_STRTEXT_B ||
                             K == PK_STRTEXT_E;
    // The header needs something to serve: string or constant bytes, or a reference to the table.
    // The enhanced mid-range doesn't get one.
    if (string_kind && !is_emid() && (std::strcmp(name, pending->p_name) == 0 || from_section) &&
        (strings_size + const_size != 0 || strtab_referenced) && !strtab_headerDone)
        write_header(tree);
}

namespace {

void write_header(const tnode *tree)
{
    // Set before anything is written, because psect_emit tests it and is called again further
    // down.
    strtab_headerDone = 1;
    btemp_used = 1;
    const bool in_use = strtab_enabled();
    out_raw("stringtab:\n\tglobal    __stringtab\n__stringtab:\n");
    out_raw(in_use ? ";\tString table - string pointers are 1 byte each\n"
                  : ";\tString table - string pointers are 2 bytes each\n");
    if (is_baseline()) {
        // Bit 7 of btemp+1 tells the two kinds of pointer apart: set means program memory and
        // jumps to stringcode, clear reads the byte through indf. The byte comes back in btemp,
        // since retlw overwrites w.
        if (strtab_far)
            out_raw("\tbtfsc\t(btemp+1),7\n\tljmp\tstringcode\n\tmovf\tindf,w\n\tincf\tfsr\n\tmovwf\t(btemp)\n\tretlw\t0\n");
        // The pointer is an index into the table: it is added to pc, which lands on a retlw
        // holding the character. fsr is stepped on for the next read.
        if (in_use) {
            out_raw("stringcode:\n\tclrf btemp\nstringdir:\nmovf fsr,w\nincf fsr\n");
            const uint32_t c = bank_countClass();
            // Keeps only the low c bits of fsr as the index: c = 5 gives a mask of 31. With 8 the
            // mask would be 255 and change nothing, so it is left out.
            if (c != 8)
                out_raw("\tandlw %u\n", (1u << c) - 1);
            out_raw("\taddwf\tpc\n");
        } else
            out_raw("stringcode:\nmovf btemp,w\n\tclrf btemp\n\tbcf status,5\n\tbtfsc (btemp+1),1\n\tbsf status,5\n"
                    "\tbcf status,6\n\tbtfsc (btemp+1),2\n\tbsf status,6\n\tmovwf pc\n");
    } else {
        // Here the RAM byte is returned in w. Bit 0 of btemp+1 is copied to status bit 7 for the
        // indirect read, and btemp+1 is raised when fsr wraps to 0.
        if (strtab_far)
            out_raw("\tbtfsc\t(btemp+1),7\n\tljmp\tstringcode\n\tbcf\tstatus,7\n\tbtfsc\t(btemp+1),0\n\tbsf\tstatus,7\n"
                    "\tmovf\tindf,w\n\tincf fsr\nskipnz\nincf btemp+1\n\treturn\n");
        // pclath must hold the table's high byte before the addition to pc. Without a table the
        // pointer itself is the address: its high byte goes to pclath with bit 7 removed, its low
        // byte to pc.
        if (in_use)
            out_raw("stringcode:stringdir:\nmovlw high(stringdir)\nmovwf pclath\nmovf fsr,w\nincf fsr\n\taddwf pc\n");
        else
            out_raw("stringcode:\n\tmovf btemp+1,w\nandlw 7Fh\nmovwf\tpclath\n\tmovf\tfsr,w\nincf fsr\nskipnz\n"
                    "incf btemp+1\n\tmovwf pc\n");
    }
    out_raw("\tglobal __stringbase\n__stringbase:\n");
    if (in_use) {
        // The table's first entry goes out directly: this runs while the
        // line buffer writes the line that made the psect current.
        out_raw("\tretlw\t0\n");
        if (!suppress_output && !summary_mode)
            psect_emit(tree, true);
    } else
        psect_choose(pending_sym, &table[strtab_kind]);
    out_raw("\tglobal    __end_of__stringtab\n__end_of__stringtab:\n");
}

}    // namespace

void space_classAttrs(lex_section *sec)
{
    if (!sec || !sec->space)
        return;
    varspace *s = sec->space;
    const uint32_t f = sec->kind;
    // Shared by the three cases below; a space without the psect in question is simply skipped.
    // The flags replace any the psect had before.
    auto eeprom = [](psect_kind *p) {
        if (!p)
            return;
        p->p_id |= PSECT_EEPROM;
        p->p_delta = 2;
        p->p_flags = sc_printf("space=%d,delta=%d,noexec", 3, 2);
    };
    if (f & 0x20) {
        // On the baseline, bit 0x100 makes no difference here: initial data goes to program memory
        // either way.
        if (is_baseline() || !(f & 0x100)) {
            if (s->v_idata) {
                s->v_idata->p_delta = 2;
                s->v_idata->p_flags = sc_printf(is_baseline() ? "class=ENTRY,space=%d,delta=%d,noexec"
                                                              : "class=CODE,space=%d,delta=%d,noexec",
                                                0, 2);
            }
        } else {
            // The number 3 is also what scan_target in the pointer code tests, so pointers to
            // objects of this space are sized as EEPROM pointers.
            s->v_space = 3;
            eeprom(s->v_idata);
            eeprom(s->v_data);
        }
    } else if (f == 0x101) {
        s->v_space = 3;
        eeprom(s->v_bss);
    } else if (f == 0x140) {
        s->v_space = 3;
        eeprom(s->v_nv);
    }
}

// No other space may take a space's place.
int space_noAttrs(symbol *, varspace *) { return 0; }
