// Numbered messages and the message database.
//
// The built-in database is parsed straight from the text compiled into the
// program and is always the main table: types and levels come from it. An
// external message file (the installation's, or one a user names) only
// supplies texts, and only texts whose printf conversions are the built-in
// text's, so a foreign file can neither retype a message nor make the
// formatting read arguments the caller did not pass.
#include "support/alert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "support/flavour.h"
#include "support/memory.h"
#include "support/osdep.h"
#include "support/registry.h"

namespace {

// Highest number accepted from a database or a disable list. It also bounds the tables, which are
// indexed by number, to 10001 records.
const unsigned MAX_NUMBER = 10000;
const size_t LINE_MAX_CHARS = 8191;   // line buffer 8192 bytes
const size_t TEXT_BUF = 512;
const char *const MSGFILE_NAME = "en_msgs.txt";
const char *const BUILTIN_NAME = "(built-in message database)";
const char *const DEFAULT_TEXT = "An error, warning or message was generated, but no description is available";
// Indexed by layout_class, as FORMAT_ENV is; the three must keep the same order.
const char *const DEFAULT_FORMATS[3] = {
    "%f: %l: (%n) %s (error)", "%f: %l: (%n) %s (warning)", "%f: %l: %s"};
const char *const FORMAT_ENV[3] = {"KVT_ERR_FORMAT", "KVT_WARN_FORMAT", "KVT_MSG_FORMAT"};

enum layout_class { CLASS_ERROR = 0, CLASS_WARNING = 1, CLASS_MESSAGE = 2 };

// A default record marks a gap in the numbering. The text pointer borrows from g_texts and does
// not own its string, and level carries meaning only for warnings.
struct record {
    bool present = false;
    uint32_t type = ALERT_T_UNKNOWN;
    const char *text = nullptr;
    int32_t level = 0;
};
using table = std::vector<record>;   // indexed by message number

// Everything the message functions remember between calls, apart from the text store and line
// buffers below. The initialisers double as the values alert_reset goes back to.
struct state {
    // Separate from initialised because alert_typed and alert_text need the formats but must work
    // without reading the database.
    bool formats_ready = false;
    bool initialised = false;
    unsigned errors = 0, warnings = 0;
    unsigned limit = 20;
    int threshold = 0;
    bool werror = false;
    bool use_formats = false;
    std::string formats[3];
    // The position is held as the caller's own pointers and read when a message is laid out, so a
    // line counter that advances needs no new call, but the pointed-to data has to stay alive.
    const char *file = nullptr;
    const unsigned *line = nullptr;
    const char *const *col_start = nullptr;
    const char *const *col_cur = nullptr;
    bool nls = false;
    int saved_errno = 0;
    alert_output_hook out_hook = nullptr;
    alert_output_hook trace_hook = nullptr;
    alert_pre_hook pre_hook = nullptr;
    alert_exit_hook exit_hook = nullptr;
    const char *app = WEX_DEFAULT_APP_NAME;
    // A stack of message states; only the last frame is consulted. PUSH copies it and POP returns
    // to the one below.
    std::vector<std::unordered_map<unsigned, int>> frames;
    // Messages already issued by the "once" functions, keyed by number, line and file name.
    std::set<std::tuple<unsigned, unsigned, std::string>> once;
    table main_table, text_table;
    bool have_text_table = false;
    std::string last_file;
    int highest = -1;
    bool cont_pending = false;
};

state S;
// A deque leaves existing elements in place when it grows. In a vector, short strings would move
// together with their characters and the record pointers would dangle.
std::deque<std::string> g_texts;   // texts of every table read; stable addresses
char g_line[LINE_MAX_CHARS + 1];
size_t g_line_len;
char g_cont[LINE_MAX_CHARS + 1];
size_t g_cont_len;

// ---- line buffer -------------------------------------------------------

void line_clear() { g_line_len = 0; g_line[0] = 0; }

// Cuts silently at the end of the buffer. It relies on len never exceeding LINE_MAX_CHARS, which
// keeps room from wrapping and leaves one byte for the terminator.
void buf_append(char *buf, size_t &len, const char *s, size_t n)
{
    size_t room = LINE_MAX_CHARS - len;
    if (n > room)
        n = room;
    std::memcpy(buf + len, s, n);
    len += n;
    buf[len] = 0;
}

void line_append(const char *s) { buf_append(g_line, g_line_len, s, std::strlen(s)); }
void line_putc(char c) { buf_append(g_line, g_line_len, &c, 1); }

void buf_vformat(char *buf, size_t &len, const char *fmt, va_list ap)
{
    size_t room = LINE_MAX_CHARS - len;
    // vsnprintf returns the length the full text would have had. With room for 100 characters and
    // a result of 250, len may grow only by 100; a negative result adds nothing.
    int n = std::vsnprintf(buf + len, room + 1, fmt, ap);
    if (n > 0)
        len += (size_t)n > room ? room : (size_t)n;
    buf[len] = 0;
}

// Appends the newline and hands the finished line on.
void write_buf(char *buf, size_t &len)
{
    // A full buffer gives up its last character so the newline still fits: length 8191 becomes
    // 8190, the newline goes to index 8190 and the terminator to 8191.
    if (len >= LINE_MAX_CHARS)
        len = LINE_MAX_CHARS - 1;
    buf[len++] = '\n';
    buf[len] = 0;
    // The trace hook sees each line in addition to the normal output, while an output hook
    // replaces stderr.
    if (S.trace_hook)
        S.trace_hook(buf);
    if (S.out_hook) {
        S.out_hook(buf);
    } else {
        std::fputs(buf, stderr);
        std::fflush(stderr);
    }
}

void write_line() { write_buf(g_line, g_line_len); }

// ---- formats -----------------------------------------------------------

void init_formats()
{
    if (S.formats_ready)
        return;
    for (int i = 0; i < 3; ++i) {
        const char *env = std::getenv(FORMAT_ENV[i]);
        S.formats[i] = env ? env : DEFAULT_FORMATS[i];
    }
    S.formats_ready = true;
}

// ---- printf conversion signatures ----------------------------------------

// The argument kinds a printf format consumes, one letter per argument, or
// false when the format holds something we never pass on (%n, positional
// arguments, unknown conversions).
bool conversion_signature(const char *fmt, std::string &sig)
{
    // Two formats with equal signatures can take the same argument list. "%-5d %s" gives "is",
    // "%*.*f" gives "iif" and "%lu" gives "l". Signed and unsigned conversions share a letter, as
    // they read an argument of the same size.
    sig.clear();
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // Neither consumes an argument: "%%" is a literal, and "%m" is replaced by expand before
        // printf sees the text.
        if (*p == '%' || *p == 'm')
            continue;
        if (*p == 0)
            return true;   // a trailing "%" prints nothing and reads nothing
        while (*p && std::strchr("-+ #0'", *p))
            ++p;
        if (*p == '*') {
            // A width given as "*" is an int argument of its own and comes before the value, hence
            // its own letter.
            sig += 'i';
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                ++p;
            // In "%1$s" the digits were read as a width, and the "$" now shows them to be an
            // argument position.
            if (*p == '$')
                return false;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                sig += 'i';
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
        }
        char size = 0;   // 0 int, 'l', 'L' (long long), 'z', 'j', 't', 'D' (long double)
        // Arguments of h and hh are promoted to int when passed, so they need no size letter.
        if (*p == 'h') {
            ++p;
            if (*p == 'h')
                ++p;
        } else if (*p == 'l') {
            ++p;
            size = 'l';
            if (*p == 'l') {
                ++p;
                size = 'L';
            }
        } else if (*p == 'q') {
            ++p;
            size = 'L';
        } else if (*p == 'z' || *p == 'j' || *p == 't') {
            size = *p++;
        } else if (*p == 'L') {
            ++p;
            size = 'D';
        }
        switch (*p) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
            if (size == 'D')
                return false;
            sig += size ? size : 'i';
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            // A float is passed as double and "l" changes nothing here, so "%f" and "%lf" agree;
            // only long double differs.
            sig += size == 'D' ? 'D' : 'f';
            break;
        case 's':
            sig += size == 'l' ? 'w' : 's';
            break;
        case 'p':
            sig += 'p';
            break;
        default:   // %n and anything unknown
            return false;
        }
        if (*p == 0)
            return true;
    }
    return true;
}

// ---- reading a database ----------------------------------------------------

void malformed(unsigned lineno, const char *file)
{
    // Goes through alert_typed, which does not need the database, so it can be used while the
    // database is still being read.
    alert_typed(3, "M", "Malformed error information on line %u, in file %s\n", lineno, file);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Parses one database text held in memory into a table. Whole lines are read,
// however long.
table parse_db(const char *data, size_t len, const char *name, int &highest)
{
    // A line holds a number, blanks, a type field, one separator and the text. "12 3 some text"
    // becomes message 12, a warning of level 3. Blank lines and lines starting with "#" are passed
    // over but still count for line numbers; a malformed line is reported and parsing goes on.
    table t;
    unsigned lineno = 0;
    size_t pos = 0;
    while (pos < len) {
        size_t end = pos;
        while (end < len && data[end] != '\n')
            ++end;
        std::string line(data + pos, end - pos);
        pos = end + 1;
        ++lineno;
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // the number field
        size_t i = 0;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        std::string numfield = line.substr(0, i);
        long num = 0;
        {
            const char *q = numfield.c_str();
            bool neg = *q == '-';
            if (*q == '-' || *q == '+')
                ++q;
            // Stops adding digits once the value is past MAX_NUMBER, so a long digit string cannot
            // overflow and is still rejected by the range test below.
            while (*q >= '0' && *q <= '9' && num <= (long)MAX_NUMBER)
                num = num * 10 + (*q++ - '0');
            if (neg)
                num = -num;
        }
        while (i < line.size() && is_blank(line[i]))
            ++i;
        size_t tstart = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        std::string typefield = line.substr(tstart, i - tstart);
        // the text begins after the one character that ends the type field
        bool has_text = i < line.size() && i + 1 < line.size();
        if (typefield.empty() || !has_text || num < 0 || num > (long)MAX_NUMBER) {
            malformed(lineno, name);
            continue;
        }
        record r;
        r.present = true;
        char c = typefield[0];
        if (c == 'F' || c == 'f') {
            r.type = ALERT_T_FATAL;
        } else if (c == 'E' || c == 'e') {
            r.type = ALERT_T_ERROR;
        } else if (c == 'M' || c == 'm') {
            r.type = ALERT_T_MESSAGE;
        } else if ((c >= '0' && c <= '9') || c == '-') {
            // The whole field is the level here, while for the letter types only the first
            // character is looked at.
            r.type = ALERT_T_WARNING;
            r.level = (int32_t)std::strtol(typefield.c_str(), nullptr, 10);
        } else {
            malformed(lineno, name);   // stored all the same, with type 0
        }
        g_texts.emplace_back(line.substr(i + 1));
        r.text = g_texts.back().c_str();
        // Grows the table to reach this number; skipped numbers become records that are not
        // present. A number that occurs twice keeps its last entry.
        if (t.size() <= (size_t)num)
            t.resize((size_t)num + 1);
        t[(size_t)num] = r;
        highest = (int)num;
    }
    return t;
}

// Takes the texts of an external table that fit the built-in ones.
table filter_texts(const table &ext)
{
    // The result keeps the external numbering, with rejected entries left as gaps for which lookup
    // falls back to the built-in text.
    table t(ext.size());
    std::string a, b;
    for (size_t n = 0; n < ext.size(); ++n) {
        if (!ext[n].present || n >= S.main_table.size() || !S.main_table[n].present)
            continue;
        // Order matters as well as kind: "%s %d" has signature "si" and "%d %s" has "is", so
        // swapping them would make printf read a pointer as a number. A text whose signature
        // cannot be determined is refused.
        if (!conversion_signature(ext[n].text, a) || !conversion_signature(S.main_table[n].text, b) || a != b)
            continue;
        t[n] = ext[n];
    }
    return t;
}

// A read error gives false even if some data had arrived, so a partial file is not parsed.
bool read_file(const std::string &path, std::string &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Reads an external message file as the text table.
bool load_external(const std::string &path)
{
    std::string data;
    if (!read_file(path, data))
        return false;
    // Starts from the current value, which survives if the file has no usable line.
    int highest = S.highest;
    table ext = parse_db(data.data(), data.size(), path.c_str(), highest);
    // Needs the main table to be loaded already, and replaces an earlier text table instead of
    // merging with it.
    S.text_table = filter_texts(ext);
    S.have_text_table = true;
    S.highest = highest;
    S.last_file = path;
    return true;
}

bool exists(const std::string &path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// The installation's message file: in its data directory, else in the "dat"
// directory beside the program's own directory. A copy in the current
// directory is not taken: the database must not change with wherever a build
// happens to run.
std::string locate_msgfile()
{
    const char *inst = reg_mkpath(PATH_KIND_DAT, MSGFILE_NAME);
    if (inst && exists(inst))
        return inst;
    // The returned string belongs to this function, so it is copied and freed at once.
    char *self = os_progname();
    if (!self)
        return std::string();
    std::string dir(self);
    std::free(self);
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    dir.erase(slash);
    // Removes trailing slashes and dots, so "/opt/x/bin/." counts as "/opt/x/bin" and the search
    // continues at "/opt/x/dat".
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '.'))
        dir.pop_back();
    size_t up = dir.find_last_of('/');
    // When the directory has no parent part, as in "bin", the parent is the current directory.
    std::string p = (up == std::string::npos ? std::string(".") : dir.substr(0, up)) + "/dat/" + MSGFILE_NAME;
    return exists(p) ? p : std::string();
}

void init()
{
    if (S.initialised)
        return;
    // Set before any parsing: a hook triggered by a malformed line may call back into this module,
    // and init then returns at once.
    S.initialised = true;
    init_formats();
    int highest = -1;
    // The built-in table has to come first, because external texts are compared with it.
    S.main_table = parse_db(reinterpret_cast<const char *>(wex_msgdb_text), wex_msgdb_text_len, BUILTIN_NAME, highest);
    S.highest = highest;
    S.last_file = BUILTIN_NAME;
    std::string ext = locate_msgfile();
    // The result is ignored; if the file cannot be read, the built-in texts remain in use.
    if (!ext.empty())
        load_external(ext);
}

// ---- message states ----------------------------------------------------

std::unordered_map<unsigned, int> &top_frame()
{
    // Creates the bottom frame on first use, so callers can rely on one being there. The reference
    // may become invalid when another frame is pushed.
    if (S.frames.empty())
        S.frames.emplace_back();
    return S.frames.back();
}

int state_of(unsigned number)
{
    auto &f = top_frame();
    auto it = f.find(number);
    return it == f.end() ? ALERT_S_NONE : it->second;
}

bool lookup(unsigned number, alert_info *out)
{
    // These defaults stand for an unknown number, which is thus issued as an error with a generic
    // text. The caller learns from the return value that nothing was found.
    out->type = ALERT_T_ERROR;
    out->number = number;
    out->text = DEFAULT_TEXT;
    out->level = 0;
    bool found = number < S.main_table.size() && S.main_table[number].present;
    if (found) {
        const record &r = S.main_table[number];
        out->type = r.type;
        out->text = r.text;
        out->level = r.level;
        // Only the text is taken from the external table; type and level stay built-in.
        if (S.have_text_table && number < S.text_table.size() && S.text_table[number].present)
            out->text = S.text_table[number].text;
    }
    switch (state_of(number)) {
    case ALERT_S_DISABLED:
        // Errors are left alone by this state; ALERT_S_OFF silences them too, but not fatal
        // messages.
        if (out->type == ALERT_T_MESSAGE || out->type == ALERT_T_WARNING)
            out->type = ALERT_T_SUPPRESSED;
        break;
    case ALERT_S_DEMOTE:
        if (out->type == ALERT_T_ERROR) {
            out->type = ALERT_T_WARNING;
            // Gives the demoted error exactly the threshold level, so the "below threshold" test
            // in dropped does not remove it.
            out->level = S.threshold;
        }
        break;
    case ALERT_S_PROMOTE:
        if (out->type == ALERT_T_WARNING)
            out->type = ALERT_T_ERROR;
        break;
    case ALERT_S_OFF:
        if (out->type != ALERT_T_FATAL)
            out->type = ALERT_T_SUPPRESSED;
        break;
    default:
        break;
    }
    return found;
}

// ---- formatting --------------------------------------------------------

const char *errno_text() { return S.saved_errno ? std::strerror(S.saved_errno) : ""; }

// Copies a text into the expansion buffer with each "%m" replaced by the
// system error text. A conversion that does not fit whole is left out, so a
// cut never leaves half a conversion behind.
void expand(const char *text, char *out, size_t cap)
{
    // Works on whole units, a plain character or a complete conversion, because the result is used
    // as a printf format afterwards.
    size_t len = 0;
    auto put = [&](const char *s, size_t n) -> bool {
        // Keeps one byte back for the terminator.
        if (len + n >= cap)
            return false;
        std::memcpy(out + len, s, n);
        len += n;
        return true;
    };
    for (const char *p = text; *p;) {
        if (*p != '%') {
            if (!put(p, 1))
                break;
            ++p;
            continue;
        }
        if (p[1] == 'm') {
            // the error text is data, not format
            bool ok = true;
            // A percent sign in the system's text is doubled, or the later vsnprintf would read it
            // as a conversion.
            for (const char *e = errno_text(); *e && ok; ++e)
                ok = *e == '%' ? put("%%", 2) : put(e, 1);
            if (!ok)
                break;
            p += 2;
            continue;
        }
        const char *q = p + 1;
        if (*q == '%') {
            ++q;
        } else {
            // Runs to the conversion letter, so something like "%-10ld" is copied in one piece. If
            // no letter follows, the scan ends at the terminator and the rest is copied as it is.
            while (*q && !std::strchr("diouxXcsSpneEfFgGaAmC%", *q))
                ++q;
            if (*q)
                ++q;
        }
        if (!put(p, (size_t)(q - p)))
            break;
        p = q;
    }
    out[len] = 0;
}

layout_class class_of_type(uint32_t type)
{
    if (type == ALERT_T_FATAL || type == ALERT_T_ERROR)
        return CLASS_ERROR;
    if (type == ALERT_T_MESSAGE)
        return CLASS_MESSAGE;
    return CLASS_WARNING;
}

void put_number(long v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%ld", v);
    line_append(b);
}

// Both pointers and what they point to must be set before the column can be computed.
bool has_columns() { return S.col_start && S.col_cur && *S.col_start && *S.col_cur; }

const char *pos_file() { return S.file && *S.file ? S.file : nullptr; }

// Lays out one message into the line buffer and writes it.
void format_and_write(unsigned number, layout_class cls, const char *text, va_list ap)
{
    static char expbuf[TEXT_BUF];
    static char textbuf[TEXT_BUF];
    // Only the fixed layout puts the number in front of the text; a user format places it with
    // "%n".
    size_t tlen = 0;
    if (!S.use_formats && cls != CLASS_MESSAGE)
        tlen = (size_t)std::snprintf(textbuf, sizeof textbuf, "(%u) ", number);
    expand(text, expbuf, sizeof expbuf);
    // at most 510 characters including the prefix
    va_list aq;
    va_copy(aq, ap);
    // For message 42 the prefix "(42) " takes 5 characters, so the size passed is 506 and up to
    // 505 characters follow, 510 in all.
    std::vsnprintf(textbuf + tlen, TEXT_BUF - 1 - tlen, expbuf, aq);
    va_end(aq);

    const char *file = pos_file();
    if (!S.use_formats) {
        if (file) {
            line_append(S.nls ? "Non line specific message" : file);
            line_append(": ");
        }
        if (S.line && !S.nls) {
            put_number((long)*S.line);
            line_append(": ");
        }
        line_append(textbuf);
        if (cls == CLASS_WARNING)
            line_append(" (warning)");
    } else {
        const std::string &fmt = S.formats[cls];
        // The layout letters are interpreted here and not by printf, so percent signs in the
        // finished message text are plain data.
        for (size_t i = 0; i < fmt.size(); ++i) {
            if (fmt[i] != '%') {
                line_putc(fmt[i]);
                continue;
            }
            // A lone "%" at the end of the format is dropped.
            if (++i >= fmt.size())
                break;
            switch (fmt[i]) {
            case 'f':
                if (S.nls)
                    line_append("Non line specific message");
                else if (file)
                    line_append(file);
                break;
            case 'l':
                if (!S.nls && S.line)
                    put_number((long)*S.line);
                break;
            case 'c':
                // The distance from the start of the line to the cursor, so the first column is 0.
                if (has_columns())
                    put_number((long)(*S.col_cur - *S.col_start));
                break;
            case 'n': put_number((long)number); break;
            case 's': line_append(textbuf); break;
            case 'a': line_append(alert_get_appname()); break;
            case 'm': line_append(errno_text()); break;
            // An unknown letter stands for itself, which also makes "%%" print one percent sign.
            default: line_putc(fmt[i]); break;
            }
        }
    }
    write_line();
}

[[noreturn]] void too_many_errors()
{
    // Issued with type "M", so reporting the limit does not count as another error and come back
    // here.
    alert_typed(1, "M", "too many errors (%u)", S.errors);
    alert_exit(1);
}

// Counts an error against the limit; ends the program past it.
void count_error()
{
    // With a limit of 20, errors 1 to 20 are issued. The next one finds 20 already counted, raises
    // the count to 21 and ends the program with the limit message in place of its own text. A
    // limit of 0 stops at the first error.
    bool over = S.errors >= S.limit;
    ++S.errors;
    if (over)
        too_many_errors();
}

int issue(unsigned number, const alert_info &info, va_list ap)
{
    // Runs before the line is cleared, because a hook that prints something uses the same line
    // buffer.
    if (S.pre_hook)
        S.pre_hook(number);
    line_clear();
    if (info.type == ALERT_T_ERROR)
        count_error();
    else if (info.type == ALERT_T_WARNING)
        ++S.warnings;
    format_and_write(number, class_of_type(info.type), info.text, ap);
    // Leaves only after the text has been written.
    if (info.type == ALERT_T_FATAL)
        alert_exit(1);
    return 1;
}

bool dropped(const alert_info &info)
{
    // The threshold applies to warnings alone: level 2 is dropped at threshold 3, and level 3 is
    // kept.
    return info.type == ALERT_T_SUPPRESSED || (info.type == ALERT_T_WARNING && info.level < S.threshold);
}

int vmsg(unsigned number, va_list ap, bool nls)
{
    // Taken first, as init reads files and may change errno before "%m" is expanded.
    S.saved_errno = errno;
    init();
    alert_info info;
    lookup(number, &info);
    if (dropped(info))
        return 0;
    // Restored afterwards, so an outer message that is still being issued keeps its own setting.
    bool saved = S.nls;
    S.nls = nls;
    int r = issue(number, info, ap);
    S.nls = saved;
    return r;
}

int vmsg_once(unsigned number, va_list ap, bool nls)
{
    int saved_errno = errno;
    // Runs before the key is built, so a position set by the hook is the one remembered. It also
    // runs for repeats that are then dropped.
    if (S.pre_hook)
        S.pre_hook(number);
    init();
    auto key = std::make_tuple(number, S.line ? *S.line : 0u, std::string(S.file ? S.file : ""));
    if (S.once.count(key))
        return 0;
    alert_info info;
    lookup(number, &info);
    // A message that is dropped is not remembered, so it can still appear once after the threshold
    // or its state has changed.
    if (!dropped(info))
        S.once.insert(key);
    // vmsg saves errno again, so the caller's value is put back after init and the lookup.
    errno = saved_errno;
    return vmsg(number, ap, nls);
}

int type_level(const char *type)
{
    // "3" gives level 3 and "-2" gives -2; letters and null fall through to 10, so they pass any
    // threshold up to 10.
    if (type && ((type[0] >= '0' && type[0] <= '9') || (type[0] == '-' && type[1] >= '0' && type[1] <= '9')))
        return (int)std::strtol(type, nullptr, 10);
    return 10;
}

bool type_is(const char *type, char c)
{
    return type && (type[0] == c || type[0] == c - 'A' + 'a');
}

// Issues a message whose type and text come from the caller, without touching the database. That
// makes it usable during parsing and when memory has run out.
int vtyped(unsigned number, const char *type, const char *fmt, va_list ap, bool pre)
{
    init_formats();
    int level = type_level(type);
    bool fatal = type_is(type, 'F');
    // Counted before the threshold test, so an error hidden by a threshold above 10 still adds to
    // the total.
    if (type_is(type, 'E'))
        count_error();
    // A fatal message is never dropped: the program must not go on after it.
    if (!fatal && S.threshold > level)
        return 0;
    if (pre && S.pre_hook)
        S.pre_hook(number);
    line_clear();
    // A numeric or null type gets the warning layout.
    layout_class cls = (fatal || type_is(type, 'E')) ? CLASS_ERROR : type_is(type, 'M') ? CLASS_MESSAGE : CLASS_WARNING;
    format_and_write(number, cls, fmt, ap);
    if (fatal)
        alert_exit(1);
    return 1;
}

void install_oom_hook()
{
    mem_setOutOfMemoryHook([] {
        // No database lookup here: reading it would need memory.
        alert_typed(296, "F", "out of memory");
    });
}

// Its constructor installs the hook during static initialisation. It stands after S in this file,
// so S is already constructed by then.
struct oom_installer {
    oom_installer() { install_oom_hook(); }
} g_oom_installer;

}  // namespace

// ---- issuing -------------------------------------------------------------

int alert_vmsg(unsigned n, va_list ap) { return vmsg(n, ap, false); }
int alert_vmsg_nls(unsigned n, va_list ap) { return vmsg(n, ap, true); }
int alert_vmsg_once(unsigned n, va_list ap) { return vmsg_once(n, ap, false); }
int alert_vmsg_nls_once(unsigned n, va_list ap) { return vmsg_once(n, ap, true); }

// Generates the variadic form of each va_list function, keeping va_start and va_end in the same
// function as the language requires.
#define ALERT_VARIADIC(name, vname)           \
    int name(unsigned n, ...)                 \
    {                                         \
        va_list ap;                           \
        va_start(ap, n);                      \
        int r = vname(n, ap);                 \
        va_end(ap);                           \
        return r;                             \
    }
ALERT_VARIADIC(alert_msg, alert_vmsg)
ALERT_VARIADIC(alert_msg_nls, alert_vmsg_nls)
ALERT_VARIADIC(alert_msg_once, alert_vmsg_once)
ALERT_VARIADIC(alert_msg_nls_once, alert_vmsg_nls_once)

int alert_typed(unsigned number, const char *type, const char *fmt, ...)
{
    S.saved_errno = errno;
    va_list ap;
    va_start(ap, fmt);
    int r = vtyped(number, type, fmt, ap, false);
    va_end(ap);
    return r;
}

int alert_text(const char *type, const char *fmt, ...)
{
    // Saved before anything else can change errno. This function also runs the pre hook, unlike
    // alert_typed, and issues its text under number 0.
    S.saved_errno = errno;
    va_list ap;
    va_start(ap, fmt);
    int r = vtyped(0, type, fmt, ap, true);
    va_end(ap);
    return r;
}

// Writes plain text with no number, position, counting or threshold; the newline is added by
// write_line.
int alert_vprintf(const char *fmt, va_list ap)
{
    S.saved_errno = errno;
    line_clear();
    buf_vformat(g_line, g_line_len, fmt, ap);
    write_line();
    return 1;
}

int alert_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = alert_vprintf(fmt, ap);
    va_end(ap);
    return r;
}

int alert_continue(int flag, const char *fmt, ...)
{
    // Kept apart from the message line, so a message issued between two
    // pieces does not wipe the pending continuation.
    if (!S.cont_pending) {
        // A new continuation starts with a tab. Later pieces are appended until a call with a
        // nonzero flag writes the line and lets the next one start afresh.
        g_cont_len = 0;
        buf_append(g_cont, g_cont_len, "\t", 1);
    }
    va_list ap;
    va_start(ap, fmt);
    buf_vformat(g_cont, g_cont_len, fmt, ap);
    va_end(ap);
    S.cont_pending = true;
    if (flag) {
        write_buf(g_cont, g_cont_len);
        S.cont_pending = false;
    }
    return 1;
}

// ---- set-up and queries --------------------------------------------------

unsigned alert_set_error_limit(unsigned limit)
{
    init();
    unsigned old = S.limit;
    S.limit = limit;
    return old;
}

int alert_set_warnlevel(int level)
{
    int old = S.threshold;
    S.threshold = level;
    return old;
}

// Changes neither the type nor the counting of warnings; it only makes alert_has_errors answer
// true once one has been issued.
void alert_set_werror(int flag) { S.werror = flag != 0; }
void alert_use_formats(int on) { S.use_formats = on != 0; }

void alert_set_formats(const char *err, const char *warn, const char *msg)
{
    // The formats have to be set up first, or a later init_formats would overwrite the ones given
    // here.
    init();
    const char *given[3] = {err, warn, msg};
    for (int i = 0; i < 3; ++i)
        if (given[i] && !std::getenv(FORMAT_ENV[i]))
            S.formats[i] = given[i];
}

void alert_set_position(const char *file, const unsigned *line, const char *const *linestart,
                        const char *const *curpos)
{
    S.file = file;
    S.line = line;
    S.col_start = linestart;
    S.col_cur = curpos;
}

void alert_set_output_hook(alert_output_hook fn) { S.out_hook = fn; }
void alert_set_pre_hook(alert_pre_hook fn) { S.pre_hook = fn; }
alert_pre_hook alert_get_pre_hook(void) { return S.pre_hook; }
bool alert_has_errors(void) { return S.errors > 0 || (S.werror && S.warnings > 0); }
unsigned alert_error_count(void) { return S.errors; }
unsigned alert_warning_count(void) { return S.warnings; }

void alert_msgdisable(const char *list)
{
    if (!list || !*list)
        return;
    // A list beginning with "0" disables all warnings and messages, and the rest of it is not
    // read.
    if (list[0] == '0') {
        alert_msgstate(0, ALERT_OP_DISABLE_ALL);
        return;
    }
    // "12,40:off" disables message 12 and turns 40 off entirely.
    const char *p = list;
    while (*p) {
        const char *end = std::strchr(p, ',');
        std::string item(p, end ? (size_t)(end - p) : std::strlen(p));
        p = end ? end + 1 : p + item.size();
        char *rest = nullptr;
        unsigned long n = std::strtoul(item.c_str(), &rest, 10);
        // Items without digits are skipped, as are numbers out of range. A negative number wraps
        // to a huge value in strtoul and fails the same test.
        if (rest == item.c_str() || n > MAX_NUMBER)
            continue;
        if (*rest == 0)
            alert_msgstate((unsigned)n, ALERT_S_DISABLED);
        else if (strcasecmp(rest, ":off") == 0)
            alert_msgstate((unsigned)n, ALERT_S_OFF);
    }
}

void alert_msgstate(unsigned number, unsigned op)
{
    auto &f = top_frame();
    switch (op) {
    case ALERT_S_NONE:
        f.erase(number);
        break;
    case ALERT_S_DISABLED: case ALERT_S_DEMOTE: case ALERT_S_PROMOTE: case ALERT_S_OFF:
        f[number] = (int)op;
        break;
    case ALERT_OP_PUSH: {
        // The new frame starts with the current states, so changes made after a PUSH are undone by
        // the matching POP. The copy is taken before push_back, which may move the frames that f
        // refers into.
        auto copy = f;
        S.frames.push_back(std::move(copy));
        break;
    }
    case ALERT_OP_POP:
        // The bottom frame stays, so a POP without a PUSH does nothing.
        if (S.frames.size() > 1)
            S.frames.pop_back();
        break;
    case ALERT_OP_DISABLE_ALL:
        // The loop reads types from the main table, which is empty until init has run.
        init();
        for (size_t n = 0; n < S.main_table.size(); ++n) {
            const record &r = S.main_table[n];
            if (r.present && (r.type == ALERT_T_MESSAGE || r.type == ALERT_T_WARNING))
                f[(unsigned)n] = ALERT_S_DISABLED;
        }
        break;
    case ALERT_OP_CLEAR:
        f.clear();
        break;
    default:
        break;
    }
}

int alert_get_msgstate(unsigned number) { return state_of(number); }

bool alert_is_msgnum(int number)
{
    init();
    // A range test only: a number inside the range may still be a gap without a text.
    return number >= 0 && number <= S.highest;
}

bool alert_load_msgfile(const char *path)
{
    init();
    if (!path)
        return false;
    // Naming the file that was loaded last succeeds without reading it again.
    if (S.last_file == path)
        return true;
    if (!exists(path))
        return false;
    return load_external(path);
}

void alert_open_msgfile(void)
{
    init();
    std::string path = locate_msgfile();
    // init has usually loaded this file already, in which case nothing is left to do.
    if (path.empty() || path == S.last_file)
        return;
    // Here a file that exists but cannot be read ends the program, whereas init carries on with
    // the built-in texts.
    if (!load_external(path)) {
        alert_printf("Could not open message file %s\n", path.c_str());
        alert_exit(1);
    }
}

const char *alert_get_msgfile(void)
{
    init();
    // The pointer refers to the stored string and stays valid only until another file is loaded or
    // the state is reset.
    return S.last_file.c_str();
}

bool alert_lookup(unsigned number, alert_info *out)
{
    init();
    return lookup(number, out);
}

// Stores the pointer without copying, so the name must outlive its use. Null is allowed and reads
// back as an empty string.
void alert_set_appname(const char *name) { S.app = name; }
const char *alert_get_appname(void) { return S.app ? S.app : ""; }

void alert_set_exit_hook(alert_exit_hook fn) { S.exit_hook = fn; }

void alert_exit(int status)
{
    alert_exit_hook hook = S.exit_hook;
    S.exit_hook = nullptr;   // a fatal message inside the hook must not loop
    if (hook)
        hook();
    std::fflush(stdout);
    std::exit(status);
}

void alert_set_trace_hook(alert_output_hook fn) { S.trace_hook = fn; }

void alert_reset(void)
{
    // Destroys the state and builds it anew at the same address, dropping hooks, counters, tables
    // and positions. The database is parsed again on next use.
    S.~state();
    new (&S) state();
    // Cleared only after the tables are gone, as their records point into these strings. Texts
    // obtained earlier through alert_lookup may no longer be used.
    g_texts.clear();
    line_clear();
    g_cont_len = 0;
}
