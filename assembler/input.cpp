// Source input and include files.
#include "assembler/input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "assembler/hooks.h"
#include "support/memory.h"
#include "support/stringcache.h"
#include "assembler/xref.h"

namespace {

// One entry of the input stack. A file entry reads from stream and an in-memory one from its own
// text; free_rec releases both with the record. The saved fields are written when another input is
// pushed on top and read back by pop_input.
struct input_rec {
    input_kind kind;
    FILE *stream;
    char *text;               // in-memory copy (kinds 1, 2)
    size_t textpos;           // next unread byte of text
    uint64_t saved_line;      // physical line to resume with
    int saved_listing;
    const char *name;
};

// Everything the reader knows, in one object, so that input_reset can clear it by assigning a
// fresh one. The line buffer belongs to whichever input is on top; pushing or popping sets left to
// 0, which forces a new fill.
struct state {
    std::vector<input_rec *> stack;
    bool stack_made = false;
    std::vector<char> line;   // current line; the end-of-line slot holds 0
    size_t pos = 0, left = 0; // read position and characters left
    size_t line_start = 0;    // in-memory inputs: text offset of the line
    bool line_eol = false;    // the last slot of the line is its end
    const char *current_file = nullptr;
    const char *input_file = nullptr;
    const char *recorded_file = nullptr;
    // Messages can override this count through its setter, while physical_line has no setter.
    // pop_input sets both from the saved physical line, so an override ends when an include
    // returns.
    uint64_t current_line = 0;
    uint64_t physical_line = 0;
    uint64_t recorded_line = 0;
    // Taken after the line was read, so it is where the next line starts.
    long file_offset = 0;
    bool mark_volatile = false, mark_volsfr = false, mark_generated = false;
    int listing = 0;
    int list_expansions = 0;
    bool follow = false;
    std::vector<const char *> sources;
    size_t next_source = 0;
    size_t floor = 0;         // an in-memory input at this depth ends all input
};

state S;

input_rec *top() { return S.stack.empty() ? nullptr : S.stack.back(); }

void free_rec(input_rec *r)
{
    if (r->stream)
        std::fclose(r->stream);
    std::free(r->text);
    std::free(r);
}

// Reads the next line of the top input into the line buffer; false at its end.
bool fill_line(size_t *length)
{
    input_rec *t = top();
    if (!t)
        return false;
    if (t->kind == INPUT_FILE) {
        size_t len = 0, size = 0;
        char *l = read_line_ex(t->stream, &len, &size);
        if (!l)
            return false;
        // Copied by length, so zero bytes inside a line survive.
        S.line.assign(l, l + len);
        std::free(l);
        S.file_offset = std::ftell(t->stream);
    } else {
        const char *from = t->text + t->textpos;
        if (!*from)
            return false;
        // the byte after an escape is a parameter number and may have any
        // value, a newline's or a carriage return's included
        size_t len = 0;
        // An escape and its parameter are stepped over as a pair, so 7F 0A does not end the line.
        // An escape right before the terminating zero counts as one byte, which keeps the scan
        // inside the text.
        while (from[len] && from[len] != '\n')
            len += (unsigned char)from[len] == INPUT_ESCAPE && from[len + 1] ? 2 : 1;
        if (from[len] == '\n')
            ++len;
        S.line.assign(from, from + len);
        S.line_start = t->textpos;
        t->textpos += len;
    }
    size_t len = S.line.size();
    // "ab\r\n" becomes "ab\n", and the length drops from 4 to 3. In-memory lines stay byte for
    // byte as stored, because push_text_input turns a position in the line back into a text
    // offset.
    if (t->kind == INPUT_FILE && len >= 2 && S.line[len - 2] == '\r' && S.line[len - 1] == '\n') {
        S.line.erase(S.line.end() - 2);
        --len;
    }
    *length = len;
    return true;
}

// Compares by length because the line buffer has no terminating zero at this point.
bool line_contains(const char *what)
{
    size_t n = std::strlen(what);
    if (S.line.size() < n)
        return false;
    for (size_t i = 0; i + n <= S.line.size(); ++i)
        if (std::memcmp(&S.line[i], what, n) == 0)
            return true;
    return false;
}

// Makes a line ready; false at the end of all input.
bool refill()
{
    while (S.left == 0) {
        size_t len = 0;
        if (!fill_line(&len)) {
            // The input stays on the stack, so further reads also report the end until the floor
            // is changed. With a floor of 3, a macro at depth 3 stops here, while an argument at
            // depth 4 is still popped and reading goes on below it.
            if (S.floor && S.stack.size() <= S.floor && top() && top()->kind != INPUT_FILE)
                return false;
            if (!pop_input())
                return false;
            continue;
        }
        input_rec *t = top();
        S.mark_volatile = line_contains(";volatile");
        S.mark_volsfr = line_contains(";volsfr");
        S.mark_generated = line_contains(";#");
        bool has_nl = len > 0 && S.line[len - 1] == '\n';
        // Only file lines are counted, so statements from an expansion keep the line number of the
        // file line that was last read.
        if (t->kind == INPUT_FILE) {
            ++S.physical_line;
            ++S.current_line;
            // A generated line moves the recorded line on by one, whether or not it follows the
            // physical lines.
            if (S.mark_generated)
                ++S.recorded_line;
            else if (S.follow)
                S.recorded_line = S.current_line;
            if (!has_nl) {
                alert_msg(337);
                S.line.push_back('\n');
                has_nl = true;
            }
        } else if (t->kind == INPUT_MACRO && !has_nl) {
            // a body always ends its last line, so a statement never runs on
            // into the text after the expansion
            S.line.push_back('\n');
            has_nl = true;
        }
        // The newline slot becomes the 0 that lex_getc reports as the end of line: "abc\n" gives
        // four reads, a, b, c and 0. In an argument it becomes a space, since an argument must not
        // end the statement it stands in.
        if (has_nl)
            S.line.back() = t->kind == INPUT_ARG ? ' ' : '\0';
        // An argument has no end slot, so when its characters run out the next read pops it and
        // continues in the text it was pushed from.
        S.line_eol = has_nl && t->kind != INPUT_ARG;
        S.pos = 0;
        S.left = S.line.size();
    }
    return true;
}

bool at_eol_slot() { return S.line_eol && S.left == 1; }

// Expands parameter escapes at the read position of an in-memory line.
// False at the end of all input.
bool ready()
{
    // The hook can push the argument as a new input, so each substitution goes back to refill. An
    // argument that begins with an escape is expanded the same way, and an empty one is popped at
    // once.
    for (;;) {
        if (!refill())
            return false;
        input_rec *t = top();
        if (!t || t->kind == INPUT_FILE || (unsigned char)S.line[S.pos] != INPUT_ESCAPE || at_eol_slot())
            return true;
        ++S.pos;
        --S.left;
        int param = 0;
        // An escape with nothing after it on the line yields parameter 0 and leaves the end slot
        // unread, so the statement still ends.
        if (S.left > 0 && !at_eol_slot()) {
            param = (unsigned char)S.line[S.pos++];
            --S.left;
        }
        if (asm_macro_hooks_get()->subst_arg)
            asm_macro_hooks_get()->subst_arg(param);
    }
}

void xref_mark(const char *name)
{
    if (xref_is_open())
        xref_file_line(name);
}

}  // namespace

// ---------------------------------------------------------------- line reader

char *read_line_ex(FILE *in, size_t *length, size_t *size)
{
    size_t cap = 150, len = 0;
    char *buf = static_cast<char *>(mem_alloc(cap));
    int c;
    while ((c = std::getc(in)) != EOF) {
        // Keeps one byte free for the terminating zero: at 149 characters the buffer of 150 grows
        // to 300 before the next one is stored.
        if (len + 1 >= cap) {
            char *grown = static_cast<char *>(mem_alloc(cap + 150));
            std::memcpy(grown, buf, len);
            std::free(buf);
            buf = grown;
            cap += 150;
        }
        buf[len++] = (char)c;
        if (c == '\n')
            break;
    }
    if (len == 0) {
        std::free(buf);
        return nullptr;
    }
    buf[len] = 0;
    if (length)
        *length = len;
    if (size)
        *size = cap;
    return buf;
}

char *read_line(FILE *in) { return read_line_ex(in, nullptr, nullptr); }
char *read_line_len(FILE *in, size_t *length) { return read_line_ex(in, length, nullptr); }

// ---------------------------------------------------------------- sources

void input_set_sources(char **names, size_t count)
{
    // Nothing is opened here; the first read finds the stack empty, and pop_input then opens the
    // first source.
    S.sources.clear();
    for (size_t i = 0; i < count; ++i)
        S.sources.push_back(sc_intern(names[i]));
    S.next_source = 0;
}

const char *next_source_file(void)
{
    if (S.next_source >= S.sources.size())
        return nullptr;
    return S.sources[S.next_source++];
}

// On failure the stack and the position stay as they were. On success the unread rest of the
// current line is dropped, and the counts start at 0 because refill raises them before a line is
// used.
int open_include(const char *name)
{
    FILE *f = std::fopen(name, "r");
    if (!f) {
        int err = errno;
        errno = err;
        alert_msg(140, top() ? "include" : "", name);
        return 0;
    }
    name = sc_intern(name);
    xref_mark(name);
    if (input_rec *t = top()) {
        t->saved_line = S.physical_line;
        t->saved_listing = S.listing;
    }
    input_rec *r = static_cast<input_rec *>(mem_alloc(sizeof(input_rec)));
    r->kind = INPUT_FILE;
    r->stream = f;
    r->name = name;
    S.stack.push_back(r);
    S.current_file = S.input_file = name;
    S.recorded_line = S.current_line = S.physical_line = 0;
    S.left = 0;
    return 1;
}

// Ends the top input and resumes the one below; with no input left it opens the next command-line
// source. It therefore also starts the very first source.
int pop_input(void)
{
    if (!S.stack_made)
        S.stack_made = true;
    if (input_rec *t = top()) {
        S.stack.pop_back();
        S.left = 0;
        if (t->kind != INPUT_FILE) {
            bool was_macro = t->kind == INPUT_MACRO;
            free_rec(t);
            // The finished record is already off the stack, so text pushed by the hook lands
            // directly on the input below.
            if (was_macro && asm_macro_hooks_get()->end_pass)
                asm_macro_hooks_get()->end_pass();
            if (input_rec *n = top())
                S.listing = n->saved_listing;
            return 1;
        }
        free_rec(t);
        if (input_rec *n = top()) {
            S.current_line = S.physical_line = n->saved_line;
            if (S.follow)
                S.recorded_line = n->saved_line;
            S.current_file = S.input_file = n->name;
            S.listing = n->saved_listing;
            xref_mark(n->name);
            return 1;
        }
    }
    S.current_file = sc_intern("");
    // A source that cannot be opened is reported; the others are still read.
    while (const char *src = next_source_file()) {
        S.recorded_file = src;
        if (open_include(src))
            return 1;
    }
    return 0;
}

// The text is copied, so the caller keeps its own. A file below resumes at its next line, whereas
// an in-memory input resumes in the middle of its line.
void push_text_input(const char *text, input_kind kind)
{
    if (input_rec *t = top()) {
        t->saved_line = S.physical_line;
        t->saved_listing = S.listing;
        // the rest of the current line is read again after the pushed text
        if (S.left > 0 && t->kind != INPUT_FILE)
            t->textpos = S.line_start + S.pos;
    }
    input_rec *r = static_cast<input_rec *>(mem_alloc(sizeof(input_rec)));
    r->kind = kind;
    size_t n = text ? std::strlen(text) : 0;
    r->text = static_cast<char *>(mem_alloc(n + 1));
    if (n)
        std::memcpy(r->text, text, n);
    r->name = S.input_file;
    S.stack.push_back(r);
    // An expansion is listed only if its surroundings are; the saved state comes back when the
    // text is popped.
    S.listing = S.listing && S.list_expansions;
    S.left = 0;
}

// Fills the line buffer from the top input alone: at its end it returns 0 without popping, and
// line counts, marks and read position do not change.
int read_source_line(void)
{
    size_t len = 0;
    return fill_line(&len) ? 1 : 0;
}

int lex_getc(void)
{
    if (!ready())
        return -1;
    --S.left;
    return (unsigned char)S.line[S.pos++];
}

// At the end of a line this gives 0 without fetching the next one. Inside an argument it looks on
// into the text below, so a peek can pop inputs and expand parameters, though it consumes no
// ordinary character.
int lex_peekc(void)
{
    if (S.left == 0 && input_top_kind() != INPUT_ARG)
        return 0;
    if (!ready())
        return -1;
    return (unsigned char)S.line[S.pos];
}

void skip_line(void)
{
    if (input_top_kind() == INPUT_ARG) {
        // the line goes on in the text the argument was pushed from
        int c;
        do
            c = lex_getc();
        while (c > 0);
        return;
    }
    S.left = 0;
}

// The result lives in a static buffer that the next call overwrites. Parameter escapes appear in
// it unexpanded.
const char *input_rest_of_line(void)
{
    static std::string rest;
    rest.assign(S.line.data() + S.pos, S.left);
    size_t nul = rest.find('\0');
    if (nul != std::string::npos)
        rest.resize(nul);
    return rest.c_str();
}

input_kind input_top_kind(void) { return top() ? top()->kind : INPUT_FILE; }

// Depths count from 1: a file, a macro and an argument on top of it give 2.
size_t input_text_depth(void)
{
    for (size_t i = S.stack.size(); i > 0; --i)
        if (S.stack[i - 1]->kind == INPUT_MACRO)
            return i;
    return 0;
}

size_t input_floor(void) { return S.floor; }
void input_set_floor(size_t depth) { S.floor = depth; }
size_t input_depth(void) { return S.stack.size(); }

const char *input_current_file(void) { return S.current_file ? S.current_file : ""; }
const char *input_file_name(void) { return S.input_file ? S.input_file : ""; }
void input_set_current_file(const char *name) { S.current_file = sc_intern(name); }
uint64_t input_current_line(void) { return S.current_line; }
void input_set_current_line(uint64_t line) { S.current_line = line; }
uint64_t input_physical_line(void) { return S.physical_line; }
uint64_t input_recorded_line(void) { return S.recorded_line; }
void input_set_recorded_line(uint64_t line) { S.recorded_line = line; }
const char *input_recorded_file(void) { return S.recorded_file; }
void input_set_recorded_file(const char *name) { S.recorded_file = sc_intern(name); }
long input_file_offset(void) { return S.file_offset; }
bool input_line_volatile(void) { return S.mark_volatile; }
bool input_line_volsfr(void) { return S.mark_volsfr; }
bool input_line_generated(void) { return S.mark_generated; }
int input_listing_state(void) { return S.listing; }
void input_set_listing_state(int on) { S.listing = on; }
void input_set_list_expansions(int on) { S.list_expansions = on; }
void input_set_follow_lines(int on) { S.follow = on != 0; }

// The source list, floor and listing settings go too, but the macro hooks are held outside the
// state and stay installed.
void input_reset(void)
{
    for (input_rec *r : S.stack)
        free_rec(r);
    S = state();
    S.current_file = sc_intern("(command line)");
}

// ---------------------------------------------------------------- macro hooks

namespace {
const asm_macro_hooks NO_HOOKS = {nullptr, nullptr, nullptr};
// Never null, so callers test only the single hook they want to call.
const asm_macro_hooks *hooks = &NO_HOOKS;
}  // namespace

// Keeps the pointer and not a copy, so the table must outlive its use; null removes the hooks.
void asm_set_macro_hooks(const asm_macro_hooks *h) { hooks = h ? h : &NO_HOOKS; }
const asm_macro_hooks *asm_macro_hooks_get(void) { return hooks; }
