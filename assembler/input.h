// Source input: the stack of inputs the scanner reads (command-line sources
// one after another, include files, in-memory macro texts), the current
// position for messages and listings, and the per-line comment marks.
#ifndef WEX_ASSEMBLER_INPUT_H
#define WEX_ASSEMBLER_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum input_kind : uint32_t {
    INPUT_FILE = 0,
    INPUT_MACRO = 1,          // macro or repetition body
    INPUT_ARG = 2,            // macro argument text
};

// The escape byte of stored macro bodies: followed by a parameter number.
enum : int { INPUT_ESCAPE = 0x7F };

// Command-line sources, taken in order by the input layer.
void input_set_sources(char **names, size_t count);
const char *next_source_file(void);

int open_include(const char *name);     // 1 pushed, 0 failed (error 140)
int pop_input(void);                    // 1 reading goes on, 0 end of all input
void push_text_input(const char *text, input_kind kind);
int read_source_line(void);

int lex_getc(void);                     // 0..255; 0 end of line; -1 end of all input
int lex_peekc(void);
void skip_line(void);
// The unread rest of the current line (without its end), for look-ahead.
const char *input_rest_of_line(void);
input_kind input_top_kind(void);        // INPUT_FILE when nothing is open
size_t input_depth(void);
// The depth of the innermost macro text (1 is the bottom input), 0 for none.
size_t input_text_depth(void);
// While a floor is set, the end of the in-memory input at that depth reads
// as the end of all input instead of ending its expansion pass: a macro
// definition that starts in an expansion stays inside it. 0 removes it.
size_t input_floor(void);
void input_set_floor(size_t depth);

// Position state.
const char *input_current_file(void);   // name messages use
const char *input_file_name(void);      // the file being read
void input_set_current_file(const char *name);
uint64_t input_current_line(void);
void input_set_current_line(uint64_t line);
uint64_t input_physical_line(void);
uint64_t input_recorded_line(void);
void input_set_recorded_line(uint64_t line);
const char *input_recorded_file(void);
void input_set_recorded_file(const char *name);
long input_file_offset(void);
// Marks of the current line.
bool input_line_volatile(void);         // ";volatile"
bool input_line_volsfr(void);           // ";volsfr"
bool input_line_generated(void);        // ";#": written by the code generator
// Listing state (on/off) as the input layer saves and restores it.
int input_listing_state(void);
void input_set_listing_state(int on);
// Whether macro expansions are listed; the listing of a pushed text follows it.
void input_set_list_expansions(int on);
// Option -V: the recorded line follows the physical line.
void input_set_follow_lines(int on);

// Forgets every input and position (for tests and a fresh run).
void input_reset(void);

// The unbounded line reader: the whole next line including its newline (the
// last line may lack one); null at end of file when nothing was read. The
// caller frees the line.
char *read_line_ex(FILE *in, size_t *length, size_t *size);
char *read_line(FILE *in);
char *read_line_len(FILE *in, size_t *length);

#endif
