// HTML information file: one page, or a frameset of a table of contents
// ("toc_" + page name) and a body ("main_" + page name), with numbered
// headings, tables, bar charts, links and images. One report per program.
//
// Plain texts the module is given (headings, table-of-contents texts, link
// texts, the command-line arguments) and every attribute value are
// HTML-escaped. Formats of html_cell and html_printf are markup: callers
// pass outside texts through html_escape so that markup from html_*_text
// can still be placed in cells.
#ifndef WEX_COMMON_HTML_H
#define WEX_COMMON_HTML_H

#include <cstdint>
#include <cstdio>

// Creates the page (fatal "Could not open file" when it cannot).
FILE *html_open(const char *path, const char *title, const char *title_suffix, const char *stylesheet);
void html_frameset(int toc_depth);
void html_reopen(const char *path);
void html_close(void);

void html_set_class(const char *cls);
void html_clear_class(void);

void html_heading(int level, const char *text);
void html_toc_entry(int level, const char *text);
void html_anchor(const char *name);

void html_table_begin(uint32_t columns);
void html_table_end(void);
void html_cell(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void html_bar_begin(int width_percent, int bar_height);
void html_bar_cell(double width_percent, const char *colour);
void html_bar_end(void);

void html_br(void);
void html_putc(int c);
void html_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void html_nbsp(int n);
char *html_nbsp_string(int n);              // new heap string

void html_link(const char *ref, const char *extra, const char *text);
const char *html_link_text(const char *ref, const char *extra, const char *text);   // interned
void html_link_blank(const char *ref, const char *text);
const char *html_link_blank_text(const char *ref, const char *text);
void html_image(const char *path);
const char *html_image_text(const char *path);
void html_image_titled(const char *path, const char *title);
const char *html_image_titled_text(const char *path, const char *title);

void html_cmdline_section(char *const argv[], int argc, const char *tool);

// "&", "<", ">" and the double quote as entities (interned).
const char *html_escape(const char *text);

#endif
