/*
 * Collects assembly text in one growing buffer and sends it to stdout once a newline arrives.
 * out_printf, out_putc and out_newline feed append, which calls write_lines on a newline;
 * write_lines first lets psect_flushPending act, then writes the held text and moves the
 * unfinished tail down. out_direct pushes held complete lines out before its own text, while
 * out_raw bypasses the buffer. The suppress_output flag silences these writers, and a failed write
 * ends the run.
 */
#include "codegen/select/outbuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alert.h"
#include "support/memory.h"

uint8_t suppress_output;

namespace {

char *buf;
uint32_t len, cap;
bool flushing;   // the buffer is being written: direct text goes straight out

// A short or failed write would leave a truncated assembly file behind.
[[noreturn]] void write_failed()
{
    alert_msg(2110);
    alert_exit(1);
}

void write_out(const char *p, size_t n)
{
    if ((n && std::fwrite(p, 1, n, stdout) != n) || std::ferror(stdout))
        write_failed();
}

void write_formatted(const char *fmt, va_list ap)
{
    int n = std::vfprintf(stdout, fmt, ap);
    if (n < 0 || std::ferror(stdout))
        write_failed();
}

void grow()
{
    char *bigger = static_cast<char *>(mem_alloc(size_t(cap) + 256));
    if (len)
        std::memcpy(bigger, buf, len);
    std::free(buf);
    buf = bigger;
    cap += 256;
}

// Writes the buffer up to and including its last line end.
void write_lines(uint32_t upto)
{
    // Set before psect_flushPending, so that an out_direct call made from there does not enter
    // write_lines again on the same text.
    flushing = true;
    psect_flushPending(0, 0);
    write_out(buf, upto);
    flushing = false;
    std::memmove(buf, buf + upto, len - upto);
    len -= upto;
}

void append(int c)
{
    if (len == cap)
        grow();
    if (c == '\r') {
        // Stored as a line end but not flushed: "a\rb\n" leaves as two lines in one write.
        buf[len++] = '\n';
        return;
    }
    buf[len++] = char(c);
    if (c == '\n')
        write_lines(len);
}

} // namespace

void out_printf(const char *fmt, ...)
{
    if (suppress_output)
        return;
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The first vsnprintf uses up ap, so a text of 512 bytes or more needs this copy for its
    // second pass.
    va_copy(again, ap);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    const char *text = local;
    char *big = nullptr;
    if (n >= int(sizeof local)) {
        big = static_cast<char *>(mem_alloc(size_t(n) + 1));
        std::vsnprintf(big, size_t(n) + 1, fmt, again);
        text = big;
    }
    va_end(again);
    for (int i = 0; i < n; i++)
        append(static_cast<unsigned char>(text[i]));
    std::free(big);
}

void out_putc(int c)
{
    if (!suppress_output)
        append(c);
}

void out_newline(void)
{
    if (!suppress_output)
        append('\n');
}

std::string out_takeLine(void)
{
    uint32_t from = len;
    while (from && buf[from - 1] != '\n')
        from--;
    std::string line(buf + from, len - from);
    len = from;
    return line;
}

void out_direct(const char *fmt, ...)
{
    if (suppress_output)
        return;
    if (!flushing) {
        uint32_t upto = len;
        while (upto && buf[upto - 1] != '\n')
            upto--;
        if (upto)
            write_lines(upto);
    }
    va_list ap;
    va_start(ap, fmt);
    write_formatted(fmt, ap);
    va_end(ap);
}

void out_raw(const char *fmt, ...)
{
    if (suppress_output)
        return;
    va_list ap;
    va_start(ap, fmt);
    write_formatted(fmt, ap);
    va_end(ap);
}
