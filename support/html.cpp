/*
 * Writes an HTML report through one file-wide state, S, which holds the page and contents streams,
 * the current class, the table position and an owed blank. html_open starts the page;
 * html_frameset turns it into a frameset and moves all further output to a body file. html_reopen
 * resumes such a pair later, and html_close stores the label count that html_reopen reads back.
 * Page text passes through out(), which drops it when no page is open. Headings up to the contents
 * depth also get a numbered anchor and a linked contents line.
 */
#include "support/html.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "support/memory.h"
#include "support/osdep.h"
#include "support/stringcache.h"
#include "support/wexdebug.h"

namespace {

// column counts the cells already written in the current row; once it equals columns, the next
// cell starts a new row.
struct table_state {
    uint32_t columns = 0;
    uint32_t column = 0;
};

struct html_state {
    FILE *page = nullptr;
    FILE *toc = nullptr;
    std::string dir;              // empty when the path had no directory part
    bool has_dir = false;
    std::string base;             // page name; the body's name once framed
    std::string toc_name;
    std::string stylesheet;
    bool has_stylesheet = false;
    bool framed = false;
    // Number of the next anchor. It must survive between html_close and html_reopen, or new
    // anchors would repeat old numbers.
    int32_t label = 0;
    int toc_depth = 0;
    std::string cls;
    // Set when html_putc writes a substitute for a newline, blank or angle bracket. The next
    // ordinary character then gets a space in front, which also ends an entity written without a
    // semicolon.
    bool pending_blank = false;
    bool in_table = false;
    table_state cur;
    // States of the enclosing tables while a nested one is open; cur is the innermost.
    std::vector<table_state> stack;
    int bar_height = 0;
};

html_state S;

// Each input character is handled once, so the ampersand of an inserted entity is not escaped
// again. Null counts as empty text.
std::string escaped(const char *text)
{
    std::string r;
    for (const char *p = text ? text : ""; *p; p++) {
        switch (*p) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += *p; break;
        }
    }
    return r;
}

// Moves the heap string of str_vprintf into a std::string, so callers have nothing to free.
std::string vformat(const char *fmt, va_list ap)
{
    char *s = str_vprintf(fmt, ap);
    std::string r = s;
    std::free(s);
    return r;
}

void out(const std::string &text)
{
    if (S.page)
        std::fputs(text.c_str(), S.page);
}

void flush_blank()
{
    if (S.pending_blank)
        out(" ");
    S.pending_blank = false;
}

// A file of the report's directory. The table of contents needs a directory
// part; the body falls back to its bare name in the current directory.
std::string in_report_dir(const std::string &name)
{
    return S.has_dir ? S.dir + "/" + name : name;
}

// A failed open is reported and gives null. Callers carry on, because out() and the contents code
// both test their stream.
FILE *open_or_warn(const std::string &path, const char *mode)
{
    FILE *f = std::fopen(path.c_str(), mode);
    if (!f)
        alert_text("0", "Could not open file %s", path.c_str());
    return f;
}

void head_lines()
{
    out("<HTML>\n");
    out("<HEAD>\n");
}

void stylesheet_line()
{
    if (S.has_stylesheet)
        out("<LINK rel=stylesheet href=\"" + escaped(S.stylesheet.c_str()) + "\" type=\"text/css\">\n");
}

// Splits "out/r.html" into the directory "out" and the base "r.html"; a bare "r.html" leaves
// has_dir false.
void set_paths(const char *path)
{
    char *d = path_dirname(path);
    S.has_dir = d != nullptr;
    S.dir = d ? d : "";
    std::free(d);
    S.base = path_basename(path);
}

// ref and text are escaped here, but extra is inserted as ready-made attributes; null adds none.
std::string link_markup(const char *ref, const char *extra, const char *text)
{
    return "<a class=\"" + escaped(S.cls.c_str()) + "\" HREF=\"" + escaped(ref) + "\"" + (extra ? extra : "") + ">" +
           escaped(text) + "</A>";
}

std::string image_markup(const char *path, const char *title)
{
    std::string r = "<img class=\"" + escaped(S.cls.c_str()) + "\" src=\"file://" + escaped(path) + "\"";
    if (title)
        r += " title=\"" + escaped(title) + "\"";
    return r + " border = \"0\">";
}

// Uses the current label without advancing it, so html_toc_entry can link to the same number and
// then count up.
void anchor_label()
{
    out("<a name=\"" + std::to_string(S.label) + "\">");
}

}  // namespace

const char *html_escape(const char *text) { return sc_intern(escaped(text).c_str()); }

FILE *html_open(const char *path, const char *title, const char *title_suffix, const char *stylesheet)
{
    // Resets the state without closing streams, so a report still open must go through html_close
    // first.
    S = html_state();
    if (!path || !(S.page = std::fopen(path, "w")))
        alert_text("F", "Could not open file %s", path ? path : "");
    set_paths(path);
    S.has_stylesheet = stylesheet != nullptr;
    S.stylesheet = stylesheet ? stylesheet : "";
    head_lines();
    if (title)
        out("<TITLE>" + escaped(title) + escaped(title_suffix) + "</TITLE>\n");
    stylesheet_line();
    out("</HEAD>\n<BODY>\n");
    return S.page;
}

// Needs an open page. For "out/r.html" the contents go to "toc_r.html" and the body to
// "main_r.html", both in "out".
void html_frameset(int toc_depth)
{
    DB_ASSERT(S.page != nullptr);
    // Stored ahead of the early return, so a call after html_reopen, which resets the depth to 0,
    // still sets it.
    S.toc_depth = toc_depth;
    // A second call must not turn the body page into a frameset as well.
    if (S.toc || S.framed || !S.page)
        return;
    S.toc_name = "toc_" + S.base;
    if (S.has_dir)
        S.toc = open_or_warn(in_report_dir(S.toc_name), "w");
    else
        alert_text("0", "Could not open file %s", S.toc_name.c_str());
    if (S.toc) {
        // The three digits start at offset 14, where html_close overwrites them, so the text
        // before them must keep its length.
        std::fputs("<!-- labelCnt:000: -->\n", S.toc);
        std::fputs("<i>Table of Contents</i><br>\n", S.toc);
    }
    // Renamed before the frames are written, because both the frame source and later contents
    // links must name the body file.
    S.base = "main_" + S.base;
    out("<frameset rows=\"15%,85%\">");
    out("<frame name =\"toc\" src=\"" + escaped(S.toc_name.c_str()) + "\" />");
    out("<frame name =\"main\" src=\"" + escaped(S.base.c_str()) + "\" />");
    out("</frameset>");
    out("</HTML>\n");
    // This closes the stream that html_open returned; a caller that kept that pointer must not use
    // it afterwards.
    std::fclose(S.page);
    S.framed = true;
    S.page = open_or_warn(in_report_dir(S.base), "w");
    head_lines();
    stylesheet_line();
    out("</HEAD>\n<BODY>\n");
}

// Takes the path once given to html_open, since the "toc_" and "main_" prefixes are added again
// here.
void html_reopen(const char *path)
{
    if (!path)
        return;
    S = html_state();
    set_paths(path);
    S.framed = true;
    S.toc_name = "toc_" + S.base;
    S.base = "main_" + S.base;
    S.page = open_or_warn(in_report_dir(S.base), "a");
    // Mode "r+" lets the count be read and later overwritten in place; append mode would force
    // each write to the end.
    if (S.has_dir)
        S.toc = open_or_warn(in_report_dir(S.toc_name), "r+");
    else
        alert_text("0", "Could not open file %s", S.toc_name.c_str());
    if (!S.toc)
        return;
    char line[50];
    if (std::fgets(line, sizeof line, S.toc)) {
        const char *colon = std::strchr(line, ':');
        // strtol skips leading blanks and stops at the second colon, so a stored " 12:" yields 12.
        if (colon)
            S.label = static_cast<int32_t>(std::strtol(colon + 1, nullptr, 10));
    }
    // New entries belong after the old ones, and an update stream needs a reposition between
    // reading and writing.
    std::fseek(S.toc, 0, SEEK_END);
}

void html_close(void)
{
    if (S.page) {
        out("</BODY>\n</HTML>\n");
        std::fclose(S.page);
        S.page = nullptr;
    }
    if (S.toc) {
        std::fseek(S.toc, 14, SEEK_SET);
        std::fprintf(S.toc, "%3d", S.label);
        std::fclose(S.toc);
        S.toc = nullptr;
    }
    S.stack.clear();
    S.in_table = false;
}

void html_set_class(const char *cls) { S.cls = cls ? cls : ""; }
void html_clear_class(void) { S.cls.clear(); }

void html_toc_entry(int level, const char *text)
{
    S.pending_blank = false;
    if (!S.toc)
        return;
    std::string line = " ";
    // Level 1 is not indented; level 3 gets two nbsp entities.
    for (int i = 1; i < level; i++)
        line += "&nbsp";
    line += " ";
    std::string ref = S.base + "#" + std::to_string(S.label);
    line += link_markup(ref.c_str(), "target=\"main\"", text);
    std::fprintf(S.toc, "%s<br>\n", line.c_str());
    S.label++;
}

void html_heading(int level, const char *text)
{
    // Decided once, so a heading gets its anchor and its contents line together or neither.
    bool listed = S.toc && level <= S.toc_depth;
    if (listed)
        anchor_label();
    out("<h" + std::to_string(level) + " class=\"" + escaped(S.cls.c_str()) + "\">" + escaped(text) + "</h" +
        std::to_string(level) + ">\n");
    if (listed)
        html_toc_entry(level, text);
}

void html_anchor(const char *name)
{
    out("<a name=\"" + escaped(name) + "\">");
    S.pending_blank = false;
}

void html_table_begin(uint32_t columns)
{
    if (S.in_table)
        S.stack.push_back(S.cur);
    S.in_table = true;
    S.cur = table_state{columns, 0};
    out("<table class=\"" + escaped(S.cls.c_str()) + "\">\n");
}

void html_table_end(void)
{
    DB_ASSERT(S.in_table);
    if (!S.in_table)
        return;
    out("</td>");
    out("</table>\n");
    // Going back to the outer state restores its column count, so the next html_cell continues the
    // outer row.
    if (S.stack.empty()) {
        S.in_table = false;
        S.cur = table_state();
    } else {
        S.cur = S.stack.back();
        S.stack.pop_back();
    }
}

// Leaves its cell open so that links, images or a nested table can follow inside it. With two
// columns, the first call opens a row and a cell, the second closes that cell and opens another,
// and the third finds column equal to 2, closes the row and starts a new one.
void html_cell(const char *fmt, ...)
{
    S.pending_blank = false;
    if (S.cur.column == S.cur.columns) {
        out("</td></tr>\n");
        S.cur.column = 0;
    } else if (S.cur.column > 0) {
        out("</td>");
    }
    if (S.cur.column == 0)
        out("<tr>");
    va_list ap;
    va_start(ap, fmt);
    out("<td>" + vformat(fmt, ap));
    va_end(ap);
    S.cur.column++;
}

void html_bar_begin(int width_percent, int bar_height)
{
    S.bar_height = bar_height;
    out("<table border=\"0\" cellspacing=\"0\" width=\"" + std::to_string(width_percent) + "%\">\n");
    out("<tr>\n");
}

void html_bar_cell(double width_percent, const char *colour)
{
    char *pct = str_printf("%f", width_percent);
    out("<td bgcolor=\"" + escaped(colour) + "\" width=\"" + pct + "%\" height=\"" + std::to_string(S.bar_height) +
        "\"></td>\n");
    std::free(pct);
}

void html_bar_end(void) { out("</tr>\n</table>\n"); }

void html_br(void) { out("<br>\n"); }

// "a b" comes out as a, the nbsp entity, a space and b: the blank sets pending_blank and the b
// flushes it.
void html_putc(int c)
{
    switch (c) {
    case '\n': out("<BR>\n"); break;
    case ' ': out("&nbsp"); break;
    case '<': out("&lsaquo "); break;
    case '>': out("&rsaquo "); break;
    default:
        flush_blank();
        if (c == '&')
            out("&amp;");
        else if (c == '"')
            out("&quot;");
        else
            out(std::string(1, static_cast<char>(c)));
        // Returning here skips the assignment below, so an ordinary character leaves no blank
        // owed.
        return;
    }
    S.pending_blank = true;
}

void html_printf(const char *fmt, ...)
{
    // A format that starts with a conversion drops the owed blank instead of writing it.
    if (fmt[0] != '%')
        flush_blank();
    S.pending_blank = false;
    va_list ap;
    va_start(ap, fmt);
    out(vformat(fmt, ap));
    va_end(ap);
}

// Gives n - 1 entities between plain spaces, so n = 3 gives two. With after_pending an owed blank
// becomes a second leading space and is used up; html_nbsp_string leaves it untouched.
static std::string nbsp_text(int n, bool after_pending)
{
    std::string r = after_pending && S.pending_blank ? "  " : " ";
    if (after_pending)
        S.pending_blank = false;
    for (int i = 1; i < n; i++)
        r += "&nbsp";
    return r + " ";
}

void html_nbsp(int n) { out(nbsp_text(n, true)); }
char *html_nbsp_string(int n) { return str_printf("%s", nbsp_text(n, false).c_str()); }

// Clears the owed blank even though the link is just returned. Interning lets the pointer outlive
// the local string.
const char *html_link_text(const char *ref, const char *extra, const char *text)
{
    S.pending_blank = false;
    return sc_intern(link_markup(ref, extra, text).c_str());
}

void html_link(const char *ref, const char *extra, const char *text) { out(std::string(html_link_text(ref, extra, text)) + "\n"); }

const char *html_link_blank_text(const char *ref, const char *text) { return html_link_text(ref, " target=\"_blank\"", text); }
void html_link_blank(const char *ref, const char *text) { out(std::string(html_link_blank_text(ref, text)) + "\n"); }

const char *html_image_titled_text(const char *path, const char *title)
{
    S.pending_blank = false;
    return sc_intern(image_markup(path, title).c_str());
}

const char *html_image_text(const char *path)
{
    S.pending_blank = false;
    return sc_intern(image_markup(path, nullptr).c_str());
}

void html_image(const char *path) { out(html_image_text(path)); }
void html_image_titled(const char *path, const char *title) { out(html_image_titled_text(path, title)); }

void html_cmdline_section(char *const argv[], int argc, const char *tool)
{
    html_anchor("CLA");
    std::string title = std::string("Command Line Arguments for ") + (tool ? tool : "");
    html_heading(2, title.c_str());
    for (int i = 0; i < argc; i++)
        out("<code>" + escaped(argv[i]) + "</code><br>\n");
}
