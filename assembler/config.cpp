// CONFIG programming and the configuration-word psects.
#include "assembler/config.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "support/alert.h"
#include "device/cfgdata.h"
#include "assembler/expr.h"
#include "support/memory.h"
#include "assembler/input.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {

// Statement type tokens for the two statements emit builds. The text writer in emasm.cpp prints
// 262 as db, dw or ddw by its op_code, and 339 as org.
enum : uint32_t { K_DATA = 262, K_ORG = 339 };

enum pseudo_kind { ON_OFF, THREE_STATE };

// One row per pseudo-setting. The row's position is also its index into C.values, so PSEUDO and
// the P_ enumeration below must keep the same order.
struct pseudo_setting {
    const char *name;
    pseudo_kind kind;
    int initial;
};

// Three-state values: off 0, auto 1, always 2; on/off: 0 or 1.
const pseudo_setting PSEUDO[] = {
    {"default_configs", THREE_STATE, 1},
    {"default_idlocs", THREE_STATE, 0},
    {"pad_punits", ON_OFF, 0},
    {"apply_mask", ON_OFF, 1},
    {"ignore_cmsgs", ON_OFF, 1},
};
// P_COUNT must equal the number of rows in PSEUDO, because the constructor and find_pseudo both
// loop up to it.
enum { P_DEFAULT_CONFIGS, P_DEFAULT_IDLOCS, P_PAD_PUNITS, P_APPLY_MASK, P_IGNORE_CMSGS, P_COUNT };

// All state of the CONFIG handling. The used marks feed the "auto" defaults, config and idloc are
// filled in by psect_for on first need, and the found_ fields carry the result of cfg_classify to
// the caller that asked for it.
struct cfg_psect_state {
    int values[P_COUNT];
    bool config_used = false;
    bool idloc_used = false;
    asm_sym *config = nullptr;
    asm_sym *idloc = nullptr;
    bool codecov = false;
    cfg_word *found_word = nullptr;
    cfg_setting *found_setting = nullptr;
    int found_pseudo = -1;

    cfg_psect_state()
    {
        for (int i = 0; i < P_COUNT; ++i)
            values[i] = PSEUDO[i].initial;
    }
};
cfg_psect_state C;

// Hands the pseudo-setting on to the device data. It is called before each lookup in cfg_classify
// and again after a pseudo-setting was programmed, so a change takes effect at once.
void apply_ignore_cmsgs() { cfg_set_ignore_cmsgs(C.values[P_IGNORE_CMSGS]); }

// The comparison ignores case. A miss gives -1, which cfg_classify tests as "not a
// pseudo-setting".
int find_pseudo(const char *name)
{
    for (int i = 0; i < P_COUNT; ++i)
        if (strcasecmp(name, PSEUDO[i].name) == 0)
            return i;
    return -1;
}

void mark_used(uint32_t address)
{
    if (is_configmem(address))
        C.config_used = true;
    else
        C.idloc_used = true;
}

// flag makes cfg_make_psects write the whole unit that holds the word; state tells program_address
// which comments to put before the value.
void mark_given(cfg_word *w, uint32_t state)
{
    w->flag = 1;
    w->state = state;
}

const char *hex_value(uint64_t v) { return sc_printf("0x%llX", (unsigned long long)v); }

asm_sym *psect_for(uint32_t address)
{
    bool id = is_useridmem(address);
    // A reference, so that the symbol entered below is stored in C and later calls return the same
    // psect. A psect is entered only when something is emitted into it.
    asm_sym *&slot = id ? C.idloc : C.config;
    if (!slot) {
        slot = sym_enter(id ? "idloc" : "config", SYM_PSECT | SYM_GLOBAL | SYM_ABS | SYM_OVRLD);
        slot->s_psect.noexec = 1;
        slot->s_psect.delta = 1;
        slot->s_psect.p_space = id ? 5 : 4;
        slot->s_psect.cls = sym_enter(id ? "IDLOC" : "CONFIG", SYM_CLASS);
        psect_record(slot);
    }
    return slot;
}

asm_stmt *append(asm_sym *psect, uint32_t type)
{
    asm_stmt *s = new_stmt();
    asm_psect *rec = psect_record(psect);
    // The record's tail ends the list, so inserting after its predecessor makes s the last
    // statement.
    insert_stmt_after(rec->tail.op_prev, s);
    s->op_type = type;
    return s;
}

// An ORG to the address and one data element; the comment lines waiting
// (add_comment_line) go with the ORG.
void emit(uint32_t address, uint32_t value, unsigned width)
{
    asm_sym *p = psect_for(address);
    asm_stmt *org = append(p, K_ORG);
    // The address goes into op_num as well as the operand; the text writer prints org from op_num.
    org->op_num = address;
    org->op_arg1.mode = AM_LITERAL;
    org->op_arg1.value = value_const(address);
    asm_stmt *data = append(p, K_DATA);
    // The width in bytes selects the directive: 1 is written as db, 2 as dw.
    data->op_code = (uint16_t)width;
    asm_data *d = static_cast<asm_data *>(mem_alloc(sizeof(asm_data)));
    // Clearing the element leaves its next pointer null, which ends the data list after this one
    // value.
    std::memset(d, 0, sizeof *d);
    d->value = value_const(value);
    data->op_data = d;
}

void comment(const char *text) { add_comment_line(text); }

// Words per unit, byte distance between words and the unit's alignment.
struct prog_unit {
    uint32_t words, delta, align;
};

// Configuration bytes are written in pairs, so the unit of address 0x300001 starts at 0x300000 and
// covers both bytes. An ID location is a unit of its own: one two-byte word when its mask exceeds
// 0xFF, otherwise one byte.
prog_unit unit_for(const cfg_word *w)
{
    if (!is_useridmem(w->address))
        return {2, 1, 2};
    if (w->mask > 0xFF)
        return {1, 2, 2};
    return {1, 1, 1};
}

// State 2 asks for defaults unconditionally; state 1 asks for them only if cfg_classify has met a
// name belonging to the same kind of memory.
bool default_wanted(uint32_t a)
{
    auto wanted = [](int v, bool used) { return v == 2 || (v == 1 && used); };
    if (is_configmem(a))
        return wanted(C.values[P_DEFAULT_CONFIGS], C.config_used);
    if (is_useridmem(a))
        return wanted(C.values[P_DEFAULT_IDLOCS], C.idloc_used);
    return false;
}

void describe_into_comments(const cfg_word *w)
{
    vector *lines = cfg_describe_word(w);
    for (uint32_t i = 0; i < vec_size(lines); ++i)
        comment(static_cast<const char *>(vec_get(lines, i)));
    vec_destroy(lines);
}

void emit_word(const cfg_word *w, uint32_t a) { emit(a, w->value, w->mask > 0xFF ? 2 : 1); }

// Writes one address of a unit. Comments are queued before emit is called, because the ORG it
// creates takes the waiting lines.
void program_address(uint32_t a)
{
    cfg_word *x = cfg_find_register_by_address(a);
    if (!x) {
        // The unit covers an address the device data does not define. With padding on it is filled
        // with one 0xFF byte, otherwise it is left out.
        if (C.values[P_PAD_PUNITS]) {
            comment("; Padding undefined space");
            emit(a, 0xFF, 1);
        }
        return;
    }
    bool named = vec_size(x->names) != 0;
    comment(sc_printf(";Config register %s%s@ 0x%lX", named ? cfg_get_register_name(x) : "", named ? " " : "",
                      (unsigned long)a));
    switch (x->state) {
    case CFG_WORD_WHOLE:
        comment(";\tusing specified literal value");
        emit_word(x, a);
        break;
    case CFG_WORD_SETTINGS:
        describe_into_comments(x);
        emit_word(x, a);
        break;
    default:
        // Reached for a word no directive programmed, for example the partner of a programmed
        // byte. The message is limited to words that have settings.
        if (cfg_num_settings(x))
            alert_msg(1311, (unsigned)a);
        // Padding also forces the default value here, so that a visited unit has no gap.
        if (default_wanted(a) || C.values[P_PAD_PUNITS]) {
            comment(";\tunspecified, using default values");
            describe_into_comments(x);
            emit_word(x, a);
        } else {
            // No ORG follows, so these lines stay waiting and go with the next one emitted, or are
            // dropped at the end of cfg_make_psects.
            comment(";\tunspecified, skipping");
        }
        break;
    }
}

void apply_parsed_items()
{
    const asm_parse_info *info = parse_info();
    if (!info || !info->config)
        return;
    // The current position is saved because the loop overwrites it for each item; it is put back
    // at the end.
    const char *file = input_current_file();
    uint64_t line = input_current_line();
    for (uint32_t i = 0; i < vec_size(info->config); ++i) {
        const asm_config_item *item = static_cast<const asm_config_item *>(vec_get(info->config, i));
        // each item's messages name its own directive
        input_set_current_file(item->file);
        input_set_current_line(item->line);
        // An item with a word has a name on its right side; a null word means the number counts.
        if (item->word)
            cfg_prog_with_name(item->setting, item->word);
        else
            cfg_prog_with_value(item->setting, item->number);
    }
    input_set_current_file(file);
    input_set_current_line(line);
}

}  // namespace

// Words are tried first, then settings, then pseudo-settings, so an earlier kind hides a later one
// of the same name. The found_ fields are cleared on each call and must be read before the next.
// The used mark is set by the name alone, even if the value is rejected afterwards.
int cfg_classify(const char *name)
{
    apply_ignore_cmsgs();
    C.found_word = nullptr;
    C.found_setting = nullptr;
    C.found_pseudo = -1;
    int result = CFGK_UNKNOWN;
    if (cfg_word *w = cfg_find_register_by_name(name)) {
        C.found_word = w;
        mark_used(w->address);
        result = CFGK_WORD;
    } else if (cfg_setting *s = cfg_find_setting(name)) {
        C.found_setting = s;
        if (s->word)
            mark_used(s->word->address);
        result = CFGK_SETTING;
    } else if ((C.found_pseudo = find_pseudo(name)) >= 0) {
        result = CFGK_PSEUDO;
    }
    if (debug_word)
        tracef(__FILE__, __LINE__, result == CFGK_WORD      ? "%s is REG"
                                   : result == CFGK_UNKNOWN ? "%s is UNKNOWN"
                                                            : "%s is SETTING",
               name);
    return result;
}

// A right-hand name fits only a setting or a pseudo-setting; a whole word takes the default case
// and gets message 1363.
void cfg_prog_with_name(const char *what, const char *with)
{
    if (debug_word)
        tracef(__FILE__, __LINE__, "[%s] = [%s]", what, with);
    switch (cfg_classify(what)) {
    case CFGK_SETTING:
        if (cfg_program_setting_value(C.found_setting, with)) {
            if (C.found_setting->word)
                mark_given(C.found_setting->word, CFG_WORD_SETTINGS);
        } else {
            alert_msg(1363, what, with);
        }
        return;
    case CFGK_PSEUDO: {
        const pseudo_setting &p = PSEUDO[C.found_pseudo];
        int v = -1;
        if (p.kind == ON_OFF) {
            if (strcasecmp(with, "on") == 0)
                v = 1;
            else if (strcasecmp(with, "off") == 0)
                v = 0;
        } else {
            if (strcasecmp(with, "always") == 0)
                v = 2;
            else if (strcasecmp(with, "auto") == 0)
                v = 1;
            else if (strcasecmp(with, "off") == 0)
                v = 0;
        }
        // An unknown state name leaves the previous value in place.
        if (v < 0)
            alert_msg_once(1361);
        else
            C.values[C.found_pseudo] = v;
        apply_ignore_cmsgs();
        return;
    }
    default:
        alert_msg(1363, what, with);
        return;
    }
}

void cfg_prog_with_value(const char *what, uint64_t value)
{
    if (debug_word)
        tracef(__FILE__, __LINE__, "[%s] = [0x%llX]", what, (unsigned long long)value);
    switch (cfg_classify(what)) {
    case CFGK_WORD: {
        cfg_word *w = C.found_word;
        cfg_program_register(w, (unsigned long)value);
        if (cfg_num_settings(w)) {
            mark_given(w, CFG_WORD_SETTINGS);
            // Bits outside the mask take their defaults. With mask 0x0F, default 0xF5 and a
            // programmed value of 0x03, the result is 0x03 | 0xF0 = 0xF3.
            w->value |= w->defvalue & ~w->mask;
        } else {
            mark_given(w, CFG_WORD_WHOLE);
        }
        return;
    }
    case CFGK_SETTING:
        if (cfg_program_setting_literal(C.found_setting, (unsigned long)value)) {
            if (C.found_setting->word)
                mark_given(C.found_setting->word, CFG_WORD_SETTINGS);
        } else {
            alert_msg(1363, what, hex_value(value));
        }
        return;
    case CFGK_PSEUDO: {
        const pseudo_setting &p = PSEUDO[C.found_pseudo];
        // A number cannot choose "auto": for a three-state setting 0 means off and any other
        // number, 1 included, means always.
        C.values[C.found_pseudo] = p.kind == ON_OFF ? value != 0 : (value != 0 ? 2 : 0);
        apply_ignore_cmsgs();
        return;
    }
    default:
        alert_msg(1363, what, hex_value(value));
        return;
    }
}

// Gives two lines per setting: its name, then its value with the way it was chosen. The caller
// destroys the returned vector.
vector *cfg_describe_word(const cfg_word *word)
{
    vector *lines = VEC_CREATE();
    vector *settings = cfg_get_settings(word);
    for (uint32_t i = 0; i < vec_size(settings); ++i) {
        const cfg_setting *s = static_cast<const cfg_setting *>(vec_get(settings, i));
        const char *name = cfg_get_setting_name(s);
        vec_append(lines, const_cast<char *>(sc_printf(";\t%s", name)));
        const char *line;
        if (s->how == CFG_NAME && s->prog_value)
            line = sc_printf(";\t%s = %s, %s", name, cfg_get_value_name(s->prog_value),
                             s->prog_value->description ? s->prog_value->description : "");
        else if (s->how == CFG_LITERAL)
            line = sc_printf(";\t%s = 0x%lX, user specified literal", name, s->prog_literal);
        else
            line = sc_printf(";\t%s = 0x%lX, unprogrammed default", name,
                             cfg_value_to_literal(s, word->defvalue & s->mask));
        vec_append(lines, const_cast<char *>(line));
    }
    return lines;
}

// All items are applied before anything is emitted, so a pseudo-setting affects every word
// wherever it stands in the source.
void cfg_make_psects(void)
{
    apply_parsed_items();
    if (!cfg_is_ready())
        return;
    cfg_sort_registers();
    cfg_rewind();
    // words are visited in address order; a unit consumes the words it covers
    std::vector<cfg_word *> words;
    while (cfg_word *w = cfg_next_register())
        words.push_back(w);
    std::vector<bool> consumed(words.size(), false);
    for (size_t i = 0; i < words.size(); ++i) {
        if (consumed[i])
            continue;
        cfg_word *w = words[i];
        prog_unit u = unit_for(w);
        uint64_t start = w->address - w->address % u.align;
        uint64_t end = start + (uint64_t)u.words * u.delta;
        bool given = false;
        // One programmed word is enough to have the whole unit written, so all words are searched,
        // including those before i.
        for (size_t j = 0; j < words.size(); ++j)
            if (words[j]->address >= start && words[j]->address < end && words[j]->flag)
                given = true;
        for (uint64_t a = start; a < end; a += u.delta) {
            // Later words inside the unit are marked so that the outer loop does not write them a
            // second time.
            for (size_t j = i + 1; j < words.size(); ++j)
                if (words[j]->address == a)
                    consumed[j] = true;
            if (given || default_wanted((uint32_t)a))
                program_address((uint32_t)a);
        }
    }
    drop_pending_comments();
}

// The mark is only ever set here; cfg_psects_reset clears it. Both names need the note and psect
// flags to count.
bool codecov_classify(const asm_sym *psect)
{
    bool note = psect && (psect->flags & SYM_NOTE) && (psect->flags & SYM_PSECT) && psect->name;
    if (note && std::strcmp(psect->name, "codecov_info") == 0) {
        C.codecov = true;
        return true;
    }
    bool hdr = note && std::strcmp(psect->name, "codecov_info_hdr") == 0;
    if (hdr)
        C.codecov = true;
    return hdr;
}

bool codecov_present(void) { return C.codecov; }

void note_coverage_psect(asm_sym *psect) { codecov_classify(psect); }

void cfg_psects_reset(void) { C = cfg_psect_state(); }
