// The assembly output line buffer of the code generators: text is collected
// until a line ends and then written in one piece after any pending psect
// directive. A carriage return joins a line to the next one, so that both go
// out together. Nothing is collected while output is suppressed.
#ifndef WEX_CODEGEN_SELECT_OUTBUF_H
#define WEX_CODEGEN_SELECT_OUTBUF_H

#include <string>

#include "codegen/front/backend.h"

// out_printf (backend.h) formats and appends without any length limit.
void out_putc(int c);
void out_newline(void);
// Takes the text written since the last line end out of the buffer.
std::string out_takeLine(void);
// Text written straight to the output between complete lines (psect
// directives, bank selections, reports). Lines still held in the buffer by a
// carriage return go out first, so the output keeps the order of the calls.
void out_direct(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The pending psect directive's own writer: the directive goes out at once,
// ahead of any lines the buffer still holds, which it belongs in front of.
void out_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
