// Macro processor. Definitions are read character by character from the
// input layer; parameter and LOCAL names live only in the definition being
// read, so they never enter the symbol table.
#include "assembler/macro.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "support/alert.h"
#include "assembler/hooks.h"
#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/ops.h"
#include "support/stringcache.h"
#include "assembler/sym.h"

namespace {

enum : int { T_ENDM = 297, T_IRP = 317, T_IRPC = 321, T_LOCAL = 327, T_MACRO = 332, T_PSECT = 343, T_REPT = 346 };

enum macro_kind : int { MK_NAMED = 0, MK_REPT = 4, MK_IRP = 5, MK_IRPC = 6 };

struct macro_def {
    macro_kind kind = MK_NAMED;
    const char *name = nullptr;
    bool has_body = false;
    std::string body;
    unsigned nlocals = 0;
    unsigned nparams = 0;
    uint64_t counter = 0;         // rept: repetitions left; irp, irpc: current element
    std::string chars;            // irpc
    std::vector<std::string> elements;   // irp
};

struct frame {
    macro_def *def;
    std::vector<std::string> args;
    std::vector<std::string> locals;
};

struct macro_state {
    std::unordered_map<const asm_sym *, std::unique_ptr<macro_def>> named;
    std::vector<frame> frames;
    unsigned local_counter = 0;   // numbers the generated LOCAL names; never reset within a run
};
macro_state M;

const asm_macro_hooks HOOKS = {macro_expand, macro_end_pass, macro_subst_arg};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_letter(int c) { return (lex_char_class(c) & (CC_UPPER | CC_LOWER)) != 0; }
bool is_digit(int c) { return (lex_char_class(c) & CC_DIGIT) != 0; }

void skip_blanks()
{
    while (is_blank(lex_peekc()))
        lex_getc();
}

// The character after the next one on the current line.
int peek2()
{
    const char *rest = input_rest_of_line();
    return rest[0] ? (unsigned char)rest[1] : 0;
}

// The rest of a word whose first character was read.
std::string read_word(int first, bool stop_at_escape)
{
    std::string w(1, (char)first);
    for (int c = lex_peekc(); is_letter(c) || is_digit(c) || c == '@'; c = lex_peekc()) {
        if (c == '@' && stop_at_escape && is_digit(peek2()))
            break;
        w += (char)lex_getc();
    }
    return w;
}

// The keyword token of a word, 0 when it is no keyword. A name that begins
// with one underscore is never a keyword.
int keyword_of(const std::string &w)
{
    if (w.size() > 1 && w[0] == '_' && w[1] != '_')
        return 0;
    std::string lower = w;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    const ops_row *row = ops_find(lower.c_str());
    return row ? row->token : 0;
}

// The words that open or close a body, or declare LOCAL names: they cannot
// name a parameter. Any other word can, operand words such as "a" and "b"
// included.
bool is_structural(int tok)
{
    return tok == T_MACRO || tok == T_ENDM || tok == T_REPT || tok == T_IRP || tok == T_IRPC || tok == T_LOCAL;
}

int index_of(const std::vector<std::string> &names, const std::string &w)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == w)
            return (int)i;
    return -1;
}

// The names of the definition being read.
struct definition {
    std::vector<std::string> params;
    std::vector<std::string> locals;
    unsigned highest = 0;         // highest parameter number an "@" escape used
    bool bad = false;             // the header had error 109
};

// Parameter names up to the end of the header's list. irp and irpc take one.
void read_param_names(definition &d, bool single)
{
    for (;;) {
        skip_blanks();
        int c = lex_peekc();
        if (c <= 0 || c == ';' || c == ')')
            return;
        if (c == ',') {
            lex_getc();
            continue;
        }
        lex_getc();
        std::string w = is_letter(c) ? read_word(c, false) : std::string(1, (char)c);
        if (!is_letter(c) || is_structural(keyword_of(w))) {
            alert_msg(109);
            d.bad = true;
            return;
        }
        d.params.push_back(w);
        if (single) {
            skip_blanks();
            if (lex_peekc() == ',')
                lex_getc();
            return;
        }
    }
}

// The names of a "local" line, to its end or its comment.
void read_local_names(definition &d)
{
    for (;;) {
        skip_blanks();
        int c = lex_peekc();
        if (c <= 0 || c == ';')
            return;
        lex_getc();
        if (c == ',')
            continue;
        if (!is_letter(c)) {
            alert_msg(797);
            return;
        }
        std::string w = read_word(c, false);
        if (index_of(d.params, w) >= 0) {
            alert_msg(798);
            continue;
        }
        if (is_structural(keyword_of(w))) {
            alert_msg(797);
            return;
        }
        if (index_of(d.locals, w) < 0 && d.locals.size() < 127)
            d.locals.push_back(w);
    }
}

void drop_trailing_blanks(std::string &body, size_t from)
{
    while (body.size() > from && is_blank((unsigned char)body.back()))
        body.pop_back();
}

// Copies source text up to the "endm" that closes the definition. Parameter
// and LOCAL names become escapes; the text grows as needed.
std::string read_macro_body(definition &d)
{
    skip_line();
    // a definition begun in an expansion ends with that expansion's text:
    // reading on would end the pass and feed the repeated text to it
    size_t saved_floor = input_floor();
    input_set_floor(input_text_depth());
    std::string body;
    body.reserve(256);
    int level = 1;
    bool psect_on_line = false;
    size_t line_start = 0;
    // the end of all input leaves no file to name: report at the last line read
    const char *last_file = *input_current_file() ? input_current_file() : input_file_name();
    uint64_t last_line = input_current_line();
    for (;;) {
        int c = lex_getc();
        if (c < 0) {
            input_set_current_file(last_file);
            input_set_current_line(last_line);
            alert_msg(791);
            if (!input_text_depth())
                input_set_current_file("");
            break;
        }
        last_file = input_current_file();
        last_line = input_current_line();
        if (c == 0) {
            body += '\n';
            line_start = body.size();
            psect_on_line = false;
            continue;
        }
        if (c == INPUT_ESCAPE)
            continue;             // a stray escape byte would expand as an argument later
        if (c == '"') {
            body += '"';
            for (int n = lex_peekc(); n > 0; n = lex_peekc()) {
                lex_getc();
                if (n == INPUT_ESCAPE)
                    continue;
                body += (char)n;
                if (n == '\\' && lex_peekc() == '"') {
                    body += (char)lex_getc();
                    continue;
                }
                if (n == '"')
                    break;
            }
            continue;
        }
        if (c == ';') {
            bool quiet = lex_peekc() == ';';
            if (quiet)
                drop_trailing_blanks(body, line_start);
            else
                body += ';';
            for (int n = lex_peekc(); n > 0; n = lex_peekc()) {
                lex_getc();
                if (!quiet && n != INPUT_ESCAPE)
                    body += (char)n;
            }
            continue;
        }
        if (level == 1 && c == '&') {
            if (lex_peekc() == '&')
                body += (char)lex_getc();
            continue;
        }
        if (level == 1 && c == '@' && is_digit(lex_peekc())) {
            unsigned n = (unsigned)(lex_getc() - '0') + 1;
            body += (char)INPUT_ESCAPE;
            body += (char)n;
            d.highest = std::max(d.highest, n);
            continue;
        }
        if (is_digit(c)) {
            body += (char)c;
            for (int n = lex_peekc(); is_letter(n) || is_digit(n); n = lex_peekc())
                body += (char)lex_getc();
            continue;
        }
        if (!is_letter(c)) {
            body += (char)c;
            continue;
        }
        std::string w = read_word(c, level == 1);
        int i;
        if ((i = index_of(d.params, w)) >= 0 && i < 127) {
            body += (char)INPUT_ESCAPE;
            body += (char)(i + 1);
            continue;
        }
        if ((i = index_of(d.locals, w)) >= 0) {
            body += (char)INPUT_ESCAPE;
            body += (char)(0x80 + i + 1);
            continue;
        }
        int tok = keyword_of(w);
        if (tok == T_MACRO || tok == T_REPT || tok == T_IRP || tok == T_IRPC) {
            ++level;
        } else if (tok == T_ENDM) {
            if (--level == 0) {
                drop_trailing_blanks(body, line_start);
                skip_line();
                break;
            }
        } else if (tok == T_LOCAL && !psect_on_line) {
            // the line declares names and is not part of the body
            read_local_names(d);
            body.resize(line_start);
            skip_line();
            continue;
        } else if (tok == T_PSECT) {
            psect_on_line = true;
        }
        body += w;
    }
    input_set_floor(saved_floor);
    return body;
}

// Reads a definition's header and body into `m`; false after error 109.
bool define(macro_def *m)
{
    macro_init();
    definition d;
    if (m->kind != MK_REPT)
        read_param_names(d, m->kind != MK_NAMED);
    if (m->kind == MK_IRPC && !d.bad) {
        std::string arg;
        read_macro_arg(&arg);
        m->chars = sc_trim(arg.c_str());
    } else if (m->kind == MK_IRP && !d.bad) {
        std::string arg;
        while (read_macro_arg(&arg))
            m->elements.push_back(sc_trim(arg.c_str()));
    }
    std::string body = read_macro_body(d);
    if (d.bad)
        return false;
    if (m->kind == MK_NAMED && m->has_body && m->body != body)
        alert_msg(1260, m->name);
    m->body = std::move(body);
    m->has_body = true;
    m->nparams = std::max((unsigned)d.params.size(), d.highest);
    m->nlocals = (unsigned)d.locals.size();
    return true;
}

// Refuses an expansion beyond the stack's room: the invocation is dropped to
// the end of its line, so a macro that invokes itself ends with an error.
bool room_for_expansion()
{
    if (M.frames.size() < MACRO_MAX_FRAMES)
        return true;
    alert_msg(773);
    while (lex_peekc() > 0)
        lex_getc();
    return false;
}

void expand(macro_def *m)
{
    frame f{m, {}, {}};
    if (m->kind == MK_NAMED && m->nparams) {
        std::string arg;
        for (unsigned i = 0; i < m->nparams; ++i)
            f.args.push_back(read_macro_arg(&arg) ? arg : std::string());
        skip_line();
    } else if (m->kind == MK_IRP) {
        f.args.push_back(m->elements[m->counter]);
    } else if (m->kind == MK_IRPC) {
        f.args.emplace_back(1, m->chars[m->counter]);
    }
    for (unsigned i = 0; i < m->nlocals; ++i)
        f.locals.push_back(sc_printf("??%04u", M.local_counter++));
    M.frames.push_back(std::move(f));
    push_text_input(m->body.c_str(), INPUT_MACRO);
}

// Expands a repetition that was just read, or drops it.
void start_repetition(std::unique_ptr<macro_def> m, bool ok)
{
    bool any = m->kind == MK_REPT ? m->counter > 0 : m->kind == MK_IRP ? !m->elements.empty() : !m->chars.empty();
    // a body of blanks alone makes nothing however often it is repeated
    bool blank = m->body.find_first_not_of(" \t\f\n") == std::string::npos;
    if (!ok || !any || blank || !room_for_expansion())
        return;
    // owned by its frames from here; freed when the last pass ends
    expand(m.release());
}

}  // namespace

void macro_init(void) { asm_set_macro_hooks(&HOOKS); }

void macro_reset(void)
{
    for (frame &f : M.frames)
        if (f.def->kind != MK_NAMED)
            delete f.def;
    M = macro_state();
    asm_set_macro_hooks(nullptr);
}

void macro_define(asm_sym *macro)
{
    auto &slot = M.named[macro];
    if (!slot) {
        slot = std::make_unique<macro_def>();
        slot->name = macro->name;
    }
    if (define(slot.get()))
        macro->flags = (macro->flags | SYM_MACRO) & ~(uint64_t)SYM_UNDEFINED;
}

void macro_discard_definition(void)
{
    macro_def scratch;
    define(&scratch);
}

void irp_start(void)
{
    auto m = std::make_unique<macro_def>();
    m->kind = MK_IRP;
    bool ok = define(m.get());
    start_repetition(std::move(m), ok);
}

void irpc_start(void)
{
    auto m = std::make_unique<macro_def>();
    m->kind = MK_IRPC;
    bool ok = define(m.get());
    start_repetition(std::move(m), ok);
}

void rept_start(const asm_value *count)
{
    auto m = std::make_unique<macro_def>();
    m->kind = MK_REPT;
    if (!value_is_const(count) || count->v_offs < 0) {
        alert_msg(799);
        m->counter = 1;
    } else {
        m->counter = (uint64_t)count->v_offs;
    }
    bool ok = define(m.get());
    start_repetition(std::move(m), ok);
}

void macro_expand(asm_sym *macro)
{
    auto it = M.named.find(macro);
    if (it == M.named.end() || !it->second->has_body)
        return;
    if (room_for_expansion())
        expand(it->second.get());
}

void macro_end_pass(void)
{
    if (M.frames.empty())
        return;
    macro_def *m = M.frames.back().def;
    M.frames.pop_back();
    bool again = false;
    switch (m->kind) {
    case MK_IRP: again = ++m->counter < m->elements.size(); break;
    case MK_IRPC: again = ++m->counter < m->chars.size(); break;
    case MK_REPT: again = --m->counter > 0; break;
    case MK_NAMED: return;
    }
    if (again)
        expand(m);
    else
        delete m;
}

void macro_subst_arg(int escape)
{
    if (M.frames.empty())
        return;
    const frame &f = M.frames.back();
    const std::vector<std::string> &from = escape >= 0x80 ? f.locals : f.args;
    size_t i = (size_t)(escape >= 0x80 ? escape - 0x80 : escape);
    if (i >= 1 && i <= from.size())
        push_text_input(from[i - 1].c_str(), INPUT_ARG);
}

bool read_macro_arg(std::string *arg)
{
    arg->clear();
    skip_blanks();
    int c = lex_peekc();
    if (c <= 0 || c == ';')
        return false;
    int depth = 0;
    if (c == '<') {
        lex_getc();
        depth = 1;
    }
    for (;;) {
        c = lex_peekc();
        if (c <= 0) {
            if (depth > 0)
                alert_msg(793);
            break;
        }
        if (depth == 0 && c == ';')
            break;
        lex_getc();
        if (depth == 0 && c == ',')
            break;
        if (c == INPUT_ESCAPE)
            continue;
        if (c == '!') {
            int n = lex_peekc();
            if (n > 0) {
                lex_getc();
                if (n != INPUT_ESCAPE)
                    *arg += (char)n;
            }
            continue;
        }
        if (depth > 0 && c == '<') {
            ++depth;
        } else if (depth > 0 && c == '>') {
            if (--depth == 0)
                continue;
        }
        *arg += (char)c;
    }
    return true;
}

size_t macro_depth(void) { return M.frames.size(); }

const char *macro_body(const asm_sym *macro)
{
    auto it = M.named.find(macro);
    return it != M.named.end() && it->second->has_body ? it->second->body.c_str() : nullptr;
}
