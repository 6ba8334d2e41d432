/*
 * Runs the assembler's passes in-process on a source text and gathers what the encoder emits, one
 * record per statement. The encoder reports through two listing hooks: on_word adds bytes to
 * pending, and on_address completes that record and moves it to the vector behind sink. Messages
 * collect separately in captured until take_numbers drains them. All of this is file-level state,
 * so only one assembly can run at a time.
 */
#include "tests/assembler/encode/fixture.h"

#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "assembler/emasm.h"
#include "assembler/encode.h"
#include "assembler/input.h"
#include "assembler/layout.h"
#include "assembler/lexutil.h"
#include "assembler/ops.h"
#include "assembler/options.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "assembler/util.h"
#include "support/vector.h"

namespace {

std::vector<std::string> captured;
// Drops the line's last character, so the line must not be empty.
void capture(const char *line) { captured.emplace_back(line, std::strlen(line) - 1); }

encoded pending;
std::vector<encoded> *sink;

// Adds a constant operand into the low width bits of the base word. The mask keeps a negative
// value out of the opcode bits: -1 with width 8 adds 0xFF. Width 64 is handled apart because a
// shift by 64 is undefined.
void on_word(uint64_t word, const asm_value *value, unsigned width, unsigned nbytes)
{
    uint64_t w = word;
    if (value) {
        if (value_is_const(value)) {
            uint64_t mask = width >= 64 ? ~0ull : (1ull << width) - 1;
            w += (uint64_t)value->v_offs & mask;
        } else if (width) {
            pending.relocatable = true;
        }
    }
    // Low byte first: 0xEF34 in two bytes becomes 34 EF.
    for (unsigned i = 0; i < nbytes; ++i)
        pending.bytes.push_back((uint8_t)(w >> (8 * i)));
}

// Closes the record, so it has to come after the statement's words. A statement that emitted none
// still gets a record, with empty bytes.
void on_address(asm_stmt *s, const asm_value *)
{
    pending.line = s->op_line;
    pending.kind = s->op_type;
    pending.addr = s->op_addr;
    pending.size = s->op_size;
    sink->push_back(pending);
    pending = encoded{};
}

const emobj_listing_hooks HOOKS = {on_word, on_address, nullptr};

}  // namespace

std::vector<uint16_t> encoded::words() const
{
    std::vector<uint16_t> w;
    // An odd last byte is left out: three bytes give one word.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        w.push_back((uint16_t)(bytes[i] | (bytes[i + 1] << 8)));
    return w;
}

void EncodeTest::SetUp()
{
    alert_reset();
    alert_set_formats("%n %s", "%n %s", "%n %s");
    alert_use_formats(1);
    alert_set_output_hook(capture);
    captured.clear();
}

void EncodeTest::TearDown()
{
    emobj_set_listing_hooks(nullptr);
    input_reset();
    alert_set_output_hook(nullptr);
}

std::vector<encoded> EncodeTest::assemble(const std::string &text, const run_settings &settings)
{
    // Tests assemble several sources in one body, so the reset belongs here and not in SetUp.
    input_reset();
    lex_reset();
    sfr_reset();
    asm_cmode_reset();
    ops_set_core_mask(0);
    asm_settings_reset();
    parser_reset();
    emasm_reset();
    asm_opt.optimise = settings.optimise;
    asm_opt.no_trans = settings.no_trans;
    asm_opt.xinst = settings.xinst;
    asm_opt.errata = settings.errata;
    std::string ini = std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc-18.ini";
    chipinfo *chip = chipinfo_get(ini.c_str(), settings.device.c_str());
    asm_set_chip(chip);
    sfr_init(chip);
    asm_opt.device = chip ? sc_intern(settings.device.c_str()) : nullptr;

    std::string path = dir.file("t.as");
    wextest::write_file(path, text);
    char *names[] = {const_cast<char *>(path.c_str())};
    sym_init();
    lex_set_radix(10);
    tlab_init();
    input_set_sources(names, 1);
    yyparse();
    drop_pending_comments();
    // Overrides a request for optimisation in the settings.
    if (asm_opt.xinst)
        asm_opt.optimise = false;
    vector *psects = sym_psects();
    for (uint32_t i = 0; i < vec_size(psects); ++i)
        resolve_conditionals(static_cast<asm_sym *>(vec_get(psects, i)));
    // Sizes cover every psect before any encoding, since a branch may refer forward.
    size_all_psects();

    std::vector<encoded> out;
    // Points at a local, so the hooks must be removed before returning.
    sink = &out;
    pending = encoded{};
    emobj_set_listing_hooks(&HOOKS);
    for (uint32_t i = 0; i < vec_size(psects); ++i) {
        asm_sym *p = static_cast<asm_sym *>(vec_get(psects, i));
        asm_psect *rec = p->s_psect.record;
        if (psect_is_empty(rec))
            continue;
        // A statement of type zero ends the list.
        for (asm_stmt *s = psect_first(rec); s->op_type; s = s->op_next)
            emobj(s, 1);
    }
    emobj_set_listing_hooks(nullptr);
    return out;
}

std::vector<uint16_t> EncodeTest::code_words(const std::string &text, const run_settings &settings)
{
    std::vector<uint16_t> w;
    for (const encoded &e : assemble(text, settings))
        for (uint16_t x : e.words())
            w.push_back(x);
    return w;
}

// Relies on the formats from SetUp putting the number first; text without one yields 0.
std::vector<unsigned> EncodeTest::take_numbers()
{
    std::vector<unsigned> out;
    for (const std::string &m : captured)
        out.push_back((unsigned)std::strtoul(m.c_str(), nullptr, 10));
    captured.clear();
    return out;
}
