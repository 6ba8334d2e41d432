// The paged listing, the relocatable listing and the symbol table pages.
#include "assembler/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assembler/emasm.h"
#include "assembler/encode.h"
#include "assembler/layout.h"
#include "assembler/objfile.h"
#include "assembler/options.h"
#include "assembler/parser.h"
#include "assembler/passes.h"
#include "assembler/stmt.h"
#include "assembler/sym.h"
#include "support/osdep.h"

namespace {

// Writes the program as numbered lines in pages and, alongside, a relocatable copy in which fields
// that depend on final addresses become relocation records. write_listing runs the steps:
// list_begin sets up the state L, list_body has the statements printed, list_symbols adds the
// symbol table and list_end detaches the outputs. While statements are encoded, the hooks collect
// the address and code words in L; list_line prints them beside the source text and clears them,
// so code must be reported before its line. emit serves both outputs, to_list and to_rlf one each.
constexpr uint32_t K_SET = 348;
constexpr int DEFAULT_WIDTH = 132;

// `width` is the size in bits of the field that takes the value; `nbytes` is the size of the
// printed word, two hexadecimal digits a byte.
struct code_word {
    uint64_t word;
    asm_value value;
    bool has_value;
    unsigned width;
    unsigned nbytes;
};

struct list_state {
    FILE *out = nullptr;
    bool rlf = false;
    uint64_t line_no = 0;
    // Zero means that no page has been started, so the next line writes a header first.
    int page_lines = 0;
    int page = 0;
    bool have_addr = false;
    asm_value addr{};
    std::vector<code_word> words;
    std::string time_text;
};
list_state L;

// The lower limit of 60 keeps the widths derived from this positive, such as the 32 columns
// list_line takes off for number and code.
int page_width() { return asm_opt.page_width >= 60 ? asm_opt.page_width : DEFAULT_WIDTH; }
bool paging() { return asm_opt.form_length > 0; }

std::string format(const char *fmt, va_list ap)
{
    // The measuring call uses up its argument list, so it gets a copy and `ap` stays fresh for the
    // real one.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string s((size_t)n + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize((size_t)n);
    return s;
}

void to_list(const std::string &s)
{
    if (L.out)
        std::fwrite(s.data(), 1, s.size(), L.out);
}

void to_rlf(const std::string &s)
{
    if (L.rlf)
        rlf_text(s.data(), s.size());
}

// Text that the listing and the relocatable listing share.
void emit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void emit(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    to_list(s);
    to_rlf(s);
}

std::string text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    return s;
}

int fill_for_page_number(const char *version)
{
    // Clamped because printf takes a negative width as left-justified. With width 132 and version
    // "1.0" the fill is 89.
    return std::max(0, page_width() - 40 - (int)std::strlen(version));
}

void page_header()
{
    const char *version = asm_opt.version_text ? asm_opt.version_text : "";
    ++L.page;
    if (paging())
        emit("\n\nTarvell Brindle WEX8 Assembler %s%*s %d\n", version, fill_for_page_number(version), "Page", L.page);
    else
        emit("\n\nTarvell Brindle WEX8 Assembler %s\n", version);
    const asm_parse_info *info = parse_info();
    // Pads or cuts the title so that the time ends near the right edge: at width 132 the title
    // gets 106 columns, then come a blank and 24 characters of time.
    int w = page_width() - 26;
    emit("%-*.*s %s\n%s\n", w, w, info && info->title ? info->title : "", L.time_text.c_str(),
         info && info->subtitle ? info->subtitle : "");
    // The header's own five line ends count towards the page.
    L.page_lines = 5;
}

void symbol_header()
{
    const char *version = asm_opt.version_text ? asm_opt.version_text : "";
    ++L.page;
    if (paging())
        emit("\n\nTarvell Technology ZIM18 Macro Assembler %s%*s %d\n", version, fill_for_page_number(version), "Page",
             L.page);
    else
        emit("\n\nTarvell Technology ZIM18 Macro Assembler %s\n", version);
    int w = page_width() - 26;
    emit("%-*.*s %s\n\n", w, w, "Symbol Table", L.time_text.c_str());
    L.page_lines = 5;
}

// One output line is complete.
void end_line()
{
    ++L.page_lines;
    // A form length of 66 ends the page after 62 lines. The next header waits until there is a
    // line to print, so no page holds a header alone.
    if (paging() && L.page_lines >= asm_opt.form_length - 4) {
        emit("\f");
        L.page_lines = 0;
    }
}

// An offset into an abs or ovrld psect is already final and is printed like a constant.
bool relocatable(const asm_value *v)
{
    if (value_is_const(v))
        return false;
    return !(v->v_rtype == VK_PSECT && psect_is_absolute(v->v_ref));
}

// A relocatable address gets an apostrophe in the listing; the other output gets a relocation
// record in place of the digits.
void put_address()
{
    bool reloc = relocatable(&L.addr);
    std::string shown = text(" %4.4llX%c ", (unsigned long long)L.addr.v_offs, reloc ? '\'' : ' ');
    to_list(shown);
    if (!reloc) {
        to_rlf(shown);
        return;
    }
    to_rlf(" ");
    if (L.rlf)
        rlf_reloc(0, 4, 6, &L.addr);
    to_rlf("  ");
}

// Writes one code word; the result is the columns it took.
int put_word(const code_word &w)
{
    int digits = (int)(2 * w.nbytes);
    uint64_t shown = w.word;
    bool reloc = false;
    if (w.has_value) {
        // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined.
        uint64_t mask = w.width >= 64 ? ~UINT64_C(0) : (UINT64_C(1) << w.width) - 1;
        // Shows the word with its field filled in: word 0x1200 with width 8 and offset 0x134
        // prints as 1234.
        shown += (uint64_t)w.value.v_offs & mask;
        reloc = relocatable(&w.value);
    }
    if (digits < 16)
        shown &= (UINT64_C(1) << (4 * digits)) - 1;
    std::string hex = text("%*.*llX", digits, digits, (unsigned long long)shown);
    to_list(hex + (reloc ? "' " : " "));
    if (!reloc) {
        to_rlf(hex + " ");
    } else {
        // Whole-byte fields are coded as a byte count, others as the bit count with 0xC0 set: 16
        // bits give 2, 12 bits give 0xCC.
        unsigned code = w.width % 8 == 0 ? w.width / 8 : (w.width | 0xC0);
        // The word goes out without the offset, which travels in the value; sending the sum would
        // count it twice.
        if (L.rlf)
            rlf_reloc((uint32_t)w.word, code, (unsigned)digits, &w.value);
        to_rlf("  ");
    }
    return digits + (reloc ? 1 : 0) + 1;
}

// ------------------------------------------------------------ encoder hooks

void on_code_word(uint64_t word, const asm_value *value, unsigned width, unsigned nbytes)
{
    // The value is copied, so the caller's object need not last until the line is printed.
    code_word w{word, value ? *value : asm_value{}, value != nullptr, width, nbytes};
    L.words.push_back(w);
}

void on_address(asm_stmt *s, const asm_value *address)
{
    L.have_addr = true;
    if (s->op_type == K_SET)
        L.addr = resolve_operand(&s->op_arg2.value, s, true);   // the value it sets
    else
        L.addr = *address;
}

void on_new_section()
{
    if (L.rlf)
        rlf_new_section("Tarvell ZIM18");
}

const emobj_listing_hooks HOOKS = {on_code_word, on_address, on_new_section};

bool listed_symbol(const asm_sym *s)
{
    if (s->refcount == 0)
        return false;
    // Only these combinations of the masked flags are listed. None contains 0x100 or 0x8000, the
    // psect and class namespaces, so such names stay out of the table.
    switch (s->flags & 0x19B10) {
    case 0x0: case 0x10: case 0x210: case 0x800: case 0xA00: case 0x10000: case 0x10010: case 0x10200:
    case 0x10210:
        return true;
    default: return false;
    }
}

}  // namespace

const char *list_time_text(void)
{
    std::time_t t;
    std::tm tm{};
    const char *fixed = std::getenv("SOURCE_DATE_EPOCH");
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good value.
    errno = 0;
    long long secs = fixed && *fixed ? std::strtoll(fixed, &end, 10) : -1;
    // Empty text, trailing characters as in "12x", a negative number or an overflow all fall back
    // to the current local time.
    if (fixed && *fixed && end && !*end && errno == 0 && secs >= 0) {
        t = (std::time_t)secs;
        gmtime_r(&t, &tm);
    } else {
        t = (std::time_t)os_time();
        localtime_r(&t, &tm);
    }
    // The next call overwrites this buffer, which is why list_begin keeps a copy.
    static char buf[64];
    if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm) == 0)
        buf[0] = '\0';
    return buf;
}

void list_begin(FILE *list, bool rlf_open)
{
    L = list_state();
    L.out = list;
    L.rlf = rlf_open;
    L.time_text = list_time_text();
}

void list_line(const char *txt)
{
    ++L.line_no;
    const char *p = txt;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A line that starts with ";;" is printed without the address and code columns, and words
    // collected for it are dropped.
    bool code_column = !(p[0] == ';' && p[1] == ';');
    size_t len = std::strlen(txt);
    if (len > 0 && txt[len - 1] == '\n')
        --len;
    const size_t chunk = (size_t)(page_width() - 32);
    size_t pos = 0, next_word = 0;
    bool first = true;
    // Runs at least once so that an empty line still gets its number. At width 132 a text of 250
    // characters takes three lines of 100, 100 and 50, the later ones marked "+".
    do {
        if (L.page_lines == 0)
            page_header();
        if (first)
            emit("%6llu%c", (unsigned long long)L.line_no, ' ');
        else
            emit("      %c", '+');
        if (code_column) {
            if (first && L.have_addr)
                put_address();
            else
                emit("       ");
            int column = 13;
            for (; next_word < L.words.size(); ++next_word)
                column += put_word(L.words[next_word]);
            if (column < 32)
                emit("%*s", 32 - column, "");
        } else {
            next_word = L.words.size();
        }
        size_t n = std::min(len - pos, chunk);
        emit("%.*s\n", (int)n, txt + pos);
        pos += n;
        end_line();
        first = false;
    } while (pos < len || next_word < L.words.size());
    // Cleared so that a following line without code does not show this one's address and words
    // again.
    L.words.clear();
    L.have_addr = false;
}

void list_body(void)
{
    // Both callbacks must be in place before the statements are printed, and are removed
    // afterwards so that later encoding no longer reaches L.
    emasm_set_list_line(list_line);
    emobj_set_listing_hooks(&HOOKS);
    emasm_psects(1);
    emobj_set_listing_hooks(nullptr);
    emasm_set_list_line(nullptr);
}

void list_symbols(void)
{
    if (paging() && L.page_lines != 0)
        emit("\f");
    L.page_lines = 0;
    symbol_header();
    const int longest = (int)std::min<size_t>(sym_longest_name(), 4096);
    const int width = page_width();
    int length = 0;
    bool entries = false;
    for (uint32_t b = 0; b < SYM_BUCKETS; ++b) {
        for (asm_sym *s = sym_bucket_head(b); s; s = s->hash_link) {
            if (!listed_symbol(s))
                continue;
            // A new row starts only if this one has an entry, so a name wider than the page is
            // still printed. With names of 8 characters and width 132, seven entries fit.
            if (entries && length + longest + 7 > width) {
                emit("\n");
                end_line();
                length = 0;
                entries = false;
            }
            if (L.page_lines == 0)
                symbol_header();
            const char *name = s->name ? s->name : "";
            if (relocatable(&s->value)) {
                std::string head = text("%*.*s ", longest, longest, name);
                to_list(head + text("%6.6llX%c ", (unsigned long long)s->value.v_offs,
                                    (s->flags & SYM_UNDEFINED) ? '*' : ' '));
                to_rlf(head);
                if (L.rlf)
                    rlf_reloc(0, 4, 4, &s->value);
                to_rlf("  ");
            } else {
                emit("%*.*s %6.6llX%c ", longest, longest, name, (unsigned long long)s->value.v_offs,
                     (s->flags & SYM_UNDEFINED) ? '*' : ' ');
            }
            // Name, blank, six digits, mark and blank.
            length += longest + 9;
            entries = true;
        }
    }
    emit("\n");
    end_line();
    if (paging() && L.page_lines != 0)
        emit("\f");
}

void list_end(void)
{
    if (L.out)
        std::fflush(L.out);
    L.out = nullptr;
    L.rlf = false;
}

void write_listing(FILE *list, FILE *rlf)
{
    // The record output must be open before list_begin, because L.rlf lets text and relocations
    // through to it, and it is closed only after list_end has switched that off.
    if (rlf)
        rlf_open(rlf);
    list_begin(list, rlf != nullptr);
    list_body();
    if (list)
        std::fflush(list);
    print_summary_comments(1);
    list_symbols();
    list_end();
    if (rlf)
        rlf_close();
}

void list_reset(void) { L = list_state(); }
