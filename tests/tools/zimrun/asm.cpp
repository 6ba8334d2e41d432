// The assembler of zimrun: reads the dialect (labels, equ and set, psects,
// macros, conditionals, data, the instructions and pseudo-instructions of
// the device's core) into psects of items whose operands stay expressions
// until link time. Anything it does not understand is an error naming the
// line.
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/zimrun/expr.h"
#include "tests/tools/zimrun/isa.h"
#include "tests/tools/zimrun/zimrun.h"

namespace zimrun {

// Linear search by exact, case-sensitive name. The result is an index, which stays valid when the
// vector grows, and -1 means there is no such psect.
int Program::findPsect(const std::string &name) const
{
    for (size_t i = 0; i < psects.size(); i++)
        if (psects[i].name == name)
            return (int)i;
    return -1;
}

namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // plain char can hold for bytes above 0x7F.
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// ------------------------------------------------------------------ tokens

struct Tok {
    // End is the default kind, so an empty Tok doubles as the "no more tokens" answer of peek().
    enum T { End, Name, Num, Float, Str, Punct, Dollar } t = End;
    std::string s;       // name, string text or punctuation
    int64_t v = 0;
    double f = 0;
};

bool word_start(char c)
{
    return std::isalpha((unsigned char)c) || c == '_' || c == '?' || c == '$';
}

// Digits and '@' may continue a word but not start one. Macro parameters are matched against whole
// words cut by this rule.
bool word_char(char c)
{
    return std::isalnum((unsigned char)c) || c == '_' || c == '?' || c == '$' || c == '@';
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)std::tolower((unsigned char)c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // 99 is above every radix in use, so the range test in read_digits rejects a character that is
    // no digit at all.
    return 99;
}

int64_t read_digits(const std::string &d, int radix, const SrcLoc &loc)
{
    if (d.empty())
        throw Error(loc.text() + ": invalid number");
    uint64_t v = 0;
    for (char c : d) {
        int x = digit_value(c);
        if (x >= radix)
            throw Error(loc.text() + ": digit out of range in number \"" + d + "\"");
        // Plain positional accumulation: "1F" in radix 16 gives 1*16+15 = 31. The sum is unsigned
        // so that a number too long for 64 bits wraps instead of being undefined behaviour.
        v = v * (uint64_t)radix + (uint64_t)x;
    }
    return (int64_t)v;
}

// Reads one number that starts at s[i] and leaves i just past it. Prefixes are tried first, then
// the digits are gathered and a suffix picks the radix: "17h" is 23, "17q" is 15, and "17" alone
// is decimal.
Tok scan_number(const std::string &s, size_t &i, const SrcLoc &loc)
{
    Tok t;
    t.t = Tok::Num;
    size_t start = i;
    if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        std::string d;
        while (i < s.size() && std::isxdigit((unsigned char)s[i]))
            d += s[i++];
        t.v = read_digits(d, 16, loc);
        return t;
    }
    // "0B0h" is hexadecimal, not a binary "0b0" followed by "h"
    size_t hexEnd = i;
    while (hexEnd < s.size() && std::isxdigit((unsigned char)s[hexEnd]))
        hexEnd++;
    const bool hexSuffix = hexEnd < s.size() && (s[hexEnd] == 'h' || s[hexEnd] == 'H');
    // A binary digit must follow the 0b, otherwise the text goes on to the general scan below.
    if (!hexSuffix && s[i] == '0' && i + 2 < s.size() && (s[i + 1] == 'b' || s[i + 1] == 'B') &&
        (s[i + 2] == '0' || s[i + 2] == '1')) {
        i += 2;
        std::string d;
        while (i < s.size() && (s[i] == '0' || s[i] == '1'))
            d += s[i++];
        t.v = read_digits(d, 2, loc);
        return t;
    }
    std::string d;
    bool isfloat = false;
    // The radix is known only at the suffix, so all hexadecimal digits are collected here. A sign
    // is taken only after an 'e' that follows purely decimal text, which keeps "1.5e-3" together
    // yet splits "12-3" into three tokens.
    while (i < s.size()) {
        char c = s[i];
        if (std::isxdigit((unsigned char)c)) {
            d += c;
            i++;
        } else if (c == '.' && std::isdigit((unsigned char)s[start])) {
            isfloat = true;
            d += c;
            i++;
        } else if ((c == '+' || c == '-') && !d.empty() && (d.back() == 'e' || d.back() == 'E') &&
                   d.find_first_not_of("0123456789.eE") == std::string::npos) {
            isfloat = true;
            d += c;
            i++;
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'h' || s[i] == 'H')) {
        i++;
        t.v = read_digits(d, 16, loc);
        return t;
    }
    if (i < s.size() && (s[i] == 'o' || s[i] == 'O' || s[i] == 'q' || s[i] == 'Q')) {
        i++;
        t.v = read_digits(d, 8, loc);
        return t;
    }
    // A word character directly after the digits means a malformed number, not a number followed
    // by a name, so "12xy" is an error.
    if (i < s.size() && word_char(s[i]))
        throw Error(loc.text() + ": invalid number \"" + s.substr(start, i - start + 1) + "\"");
    // A point or a signed exponent is what makes a float. "1e3" has neither, so it goes on to the
    // decimal read and fails on the 'e'.
    if (isfloat || (d.find_first_of("eE") != std::string::npos && d.find_first_not_of("0123456789.eE+-") == std::string::npos &&
                    d.find('.') != std::string::npos)) {
        t.t = Tok::Float;
        t.f = std::strtod(d.c_str(), nullptr);
        return t;
    }
    // The case of the last letter matters: a lower-case b or f is refused here, while an
    // upper-case B marks a binary number below.
    if (!d.empty() && (d.back() == 'f' || d.back() == 'b'))
        throw Error(loc.text() + ": temporary label references are not supported: \"" + d + "\"");
    // "101B" drops its suffix and is read in radix 2, giving 5.
    if (!d.empty() && d.back() == 'B') {
        t.v = read_digits(d.substr(0, d.size() - 1), 2, loc);
        return t;
    }
    t.v = read_digits(d, 10, loc);
    return t;
}

// Splits a line into tokens; the comment is dropped.
std::vector<Tok> tokenize(const std::string &s, const SrcLoc &loc)
{
    // Each test below relies on the ones before it: strings are cut out before anything inside
    // them can be read as a comment, and the meanings of '$' and '%' are settled before the word
    // and punctuation rules see them.
    std::vector<Tok> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            i++;
            continue;
        }
        // Either quote character may open a string and the same one must close it. There are no
        // escapes, so a string cannot contain its own delimiter.
        if (c == '"' || c == '\'') {
            size_t j = s.find(c, i + 1);
            if (j == std::string::npos)
                throw Error(loc.text() + ": unterminated string");
            Tok t;
            t.t = Tok::Str;
            t.s = s.substr(i + 1, j - i - 1);
            out.push_back(t);
            i = j + 1;
            continue;
        }
        // A '$' with no word character after it is the current location; with one it begins a
        // hexadecimal number or a name.
        if (c == '$' && !(i + 1 < s.size() && (std::isxdigit((unsigned char)s[i + 1]) || word_char(s[i + 1])))) {
            Tok t;
            t.t = Tok::Dollar;
            out.push_back(t);
            i++;
            continue;
        }
        if (c == '$' && i + 1 < s.size() && std::isxdigit((unsigned char)s[i + 1])) {
            // "$1F" is a hexadecimal number unless it runs on as a word.
            size_t j = i + 1;
            while (j < s.size() && std::isxdigit((unsigned char)s[j]))
                j++;
            // When the digits run on, as in "$1Fz", nothing is consumed here and the word rule
            // below takes the whole text as a name.
            if (j >= s.size() || !word_char(s[j])) {
                Tok t;
                t.t = Tok::Num;
                t.v = read_digits(s.substr(i + 1, j - i - 1), 16, loc);
                out.push_back(t);
                i = j;
                continue;
            }
        }
        if (c == '%' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
            size_t j = i + 1;
            while (j < s.size() && (s[j] == '0' || s[j] == '1'))
                j++;
            Tok t;
            t.t = Tok::Num;
            t.v = read_digits(s.substr(i + 1, j - i - 1), 2, loc);
            out.push_back(t);
            i = j;
            continue;
        }
        // Numbers must begin with a decimal digit: "0FFh" is 255, but "FFh" is scanned as a name.
        if (std::isdigit((unsigned char)c)) {
            out.push_back(scan_number(s, i, loc));
            continue;
        }
        if (word_start(c)) {
            size_t j = i;
            while (j < s.size() && word_char(s[j]))
                j++;
            Tok t;
            t.t = Tok::Name;
            t.s = s.substr(i, j - i);
            out.push_back(t);
            i = j;
            continue;
        }
        // Two-character operators are matched first so that "<<" does not become two "<". "++" is
        // not listed and arrives as two "+" tokens, which the moviw and movwi parsing depends on.
        static const char *const two[] = {"<<", ">>", "<=", ">=", "<>", nullptr};
        Tok t;
        t.t = Tok::Punct;
        bool done = false;
        for (const char *const *p = two; *p; p++)
            if (s.compare(i, 2, *p) == 0) {
                t.s = *p;
                i += 2;
                done = true;
                break;
            }
        if (!done) {
            if (!std::strchr("()[],:+-*/&|^~<>=#!", c))
                throw Error(loc.text() + ": unexpected character '" + std::string(1, c) + "'");
            t.s = std::string(1, c);
            i++;
        }
        out.push_back(t);
    }
    return out;
}

// ------------------------------------------------------------------ source

struct Macro {
    std::vector<std::string> params;
    // Body lines are kept as raw text and are not tokenized until a call, so errors in them show
    // up only when the macro is used.
    std::vector<std::string> body;
    SrcLoc loc;
};

// A line with the place to name in its errors. For an expanded macro line that place is the call,
// not the definition.
struct Line {
    std::string text;
    SrcLoc loc;
};

// One entry for each open if. An elsif or else branch may become active only while taken is still
// false and the code around the if is active itself.
struct Cond {
    bool active;      // this branch is assembled
    bool taken;       // some branch was taken
    bool parentActive;
};

// Turns source lines into items and symbols of a Program. feed hands each line to process, which
// deals with macro bodies, conditionals and the processor line and passes the rest to statement.
// The token cursor, the location and the current psect are shared by all the parsing methods, so
// code that starts another line or token list must save what it still needs.
class Assembler {
public:
    Assembler(Program &p, const Device &d, const AsmOptions &o) : prog(p), dev(d), opt(o) {}
    void run_file(const std::string &path, const SrcLoc *from);
    void run_text(const std::string &text, const std::string &name);
    void finish(const std::string &name) const
    {
        // The open macro is reported first because it swallows all the lines after it, including
        // any endif, so a missing endif may be just a consequence.
        if (!collecting.empty())
            throw Error(macros.at(collecting).loc.text() + ": macro \"" + collecting + "\" has no endm");
        if (!conds.empty())
            throw Error(name + ": if with no endif");
    }

private:
    Program &prog;
    const Device &dev;
    const AsmOptions &opt;
    std::map<std::string, Macro> macros;
    // Drained completely before the next line is read from the input.
    std::deque<Line> pending;      // lines of macro expansions
    std::vector<Cond> conds;
    // Kept as an index because a reference into prog.psects is lost when a new psect is added.
    int cur = -1;                  // current psect
    bool ended = false;
    // Counts the expansions in progress, both statement macros and macros used as functions, and
    // is capped at 64 to stop endless recursion.
    int depth = 0;

    // token cursor
    std::vector<Tok> toks;
    size_t pos = 0;
    SrcLoc loc;

    void feed(std::istream &in, const std::string &name);
    void process(const Line &ln);
    void statement();
    // Looking at the innermost entry is enough, since each one took the state of its surroundings
    // into account when it was opened.
    bool active() const { return conds.empty() || conds.back().active; }

    // Reading past the last token gives an End token, so callers can look ahead without checking
    // the length. The reference dies when toks is replaced.
    const Tok &peek(size_t k = 0) const
    {
        static const Tok end;
        return pos + k < toks.size() ? toks[pos + k] : end;
    }
    bool at_end() const { return pos >= toks.size(); }
    bool is_punct(const char *p, size_t k = 0) const { return peek(k).t == Tok::Punct && peek(k).s == p; }
    // The source word is lowered but w is not, so w must be passed in lower case.
    bool is_word(const char *w, size_t k = 0) const { return peek(k).t == Tok::Name && lower(peek(k).s) == w; }
    void expect_punct(const char *p)
    {
        if (!is_punct(p))
            fail(std::string("expected '") + p + "'");
        pos++;
    }
    void expect_end()
    {
        if (!at_end())
            fail("unexpected text after the operands");
    }
    [[noreturn]] void fail(const std::string &what) const { throw Error(loc.text() + ": " + what); }

    ExprP expr();
    ExprP term();
    std::optional<int64_t> const_value(const ExprP &e) const;
    int64_t constant(const ExprP &e, const char *what) const;
    std::string name_operand();

    Psect &psect();
    void add(Item it);
    // An item of one operator and its one operand (a selector's parameter).
    void add_op(Item::Kind kind, std::string op, ExprP arg, uint32_t param = 0)
    {
        Item it;
        it.kind = kind;
        it.op = std::move(op);
        it.param = param;
        it.args.push_back(std::move(arg));
        add(std::move(it));
    }
    uint32_t here() const { return cur < 0 ? 0 : prog.psects[(size_t)cur].size; }
    void define_label(const std::string &name);
    void define_value(const std::string &name, ExprP e, bool isSet);
    void psect_directive();
    void instruction(const std::string &mn, const OpInfo &op);
    void pseudo(const std::string &mn);
    void data_directive(const std::string &kw);
    void macro_define(const std::string &name);
    void macro_call(const std::string &name);
    std::vector<std::string> split_args(const std::string &text) const;
    int fsr_operand();
    void include(const std::string &file);

    std::string raw;               // current line text
    // While this is not empty, process stores lines in that macro instead of assembling them.
    std::string collecting;        // macro whose body is being read
};

// Tries to work an expression out during assembly. Only symbols with a value are followed, each
// through its own expression; a label or an undefined name gives no result, because its address is
// not known before the link.
std::optional<int64_t> Assembler::const_value(const ExprP &e) const
{
    return expr_eval(e, [&](const Expr &leaf) -> std::optional<int64_t> {
        if (leaf.kind != Expr::Sym)
            return std::nullopt;
        auto it = prog.symbols.find(leaf.name);
        // The resolving mark breaks cycles. After "x equ x+1" with x not yet defined, the value of
        // x refers to x itself; the second visit finds the mark and gives up instead of recursing
        // forever.
        if (it == prog.symbols.end() || it->second.kind != Symbol::Value || it->second.resolving)
            return std::nullopt;
        // The cast is only for the mark, which is cleared again once the value has been computed.
        auto &s = const_cast<Symbol &>(it->second);
        s.resolving = true;
        auto v = const_value(s.value);
        s.resolving = false;
        return v;
    });
}

// Used where the value decides the layout or the parsing and therefore cannot wait for the link.
int64_t Assembler::constant(const ExprP &e, const char *what) const
{
    auto v = const_value(e);
    if (!v)
        fail(std::string(what) + " must be a constant");
    return *v;
}

Psect &Assembler::psect()
{
    if (cur < 0)
        fail("code or data before the first psect directive");
    return prog.psects[(size_t)cur];
}

void Assembler::add(Item it)
{
    Psect &p = psect();
    it.loc = loc;
    // The offset is the psect's size before this item is counted; the size is then advanced so
    // that the next item or label lands behind it.
    it.offset = p.size;
    p.size += it.size;
    p.items.push_back(std::move(it));
}

// expr: terms joined by binary operators of one precedence, left to right.
ExprP Assembler::expr()
{
    // With no precedence, "2+3*4" is (2+3)*4 = 20. Parentheses are the only way to group
    // otherwise.
    ExprP e = term();
    for (;;) {
        const Tok &t = peek();
        int op = -1;
        if (t.t == Tok::Punct) {
            static const std::map<std::string, int> ops = {
                {"+", OP_ADD}, {"-", OP_SUB}, {"*", OP_MUL}, {"/", OP_DIV}, {"&", OP_AND}, {"|", OP_OR},
                {"^", OP_XOR}, {"<<", OP_SHL}, {">>", OP_SHR}, {"=", OP_EQ}, {"<>", OP_NE}, {"<", OP_LT},
                {"<=", OP_LE}, {">", OP_GT}, {">=", OP_GE}};
            auto it = ops.find(t.s);
            if (it != ops.end())
                op = it->second;
        } else if (t.t == Tok::Name) {
            static const std::map<std::string, int> words = {
                {"and", OP_AND}, {"mod", OP_MOD}, {"shl", OP_SHL}, {"shr", OP_SHR}, {"rol", OP_ROL},
                {"ror", OP_ROR}, {"eq", OP_EQ}, {"ne", OP_NE}, {"lt", OP_LT}, {"le", OP_LE}, {"gt", OP_GT},
                {"ge", OP_GE}};
            auto it = words.find(lower(t.s));
            if (it != words.end())
                op = it->second;
        }
        // A token that is no binary operator ends the expression without an error. Callers must
        // check what follows, by expect_end or by expecting a certain punctuation mark.
        if (op < 0)
            return e;
        pos++;
        e = expr_bin(op, e, term());
    }
}

ExprP Assembler::term()
{
    // A copy, not a reference: the macro case below replaces toks while t is still needed for its
    // messages.
    const Tok t = peek();
    switch (t.t) {
    case Tok::End:
        fail("missing operand");
    case Tok::Num:
        pos++;
        return expr_num(t.v);
    case Tok::Float: {
        pos++;
        // A float literal becomes the integer that has the bit pattern of its single-precision
        // value, so 1.0 turns into 0x3F800000.
        float f = (float)t.f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return expr_num(bits);
    }
    case Tok::Str:
        pos++;
        // Only a one-character string can be a number. It is sign-extended, so a character byte of
        // 0xFF gives -1 here, unlike the bytes of longer strings in db and dw.
        if (t.s.size() != 1)
            fail("bad character constant \"" + t.s + "\"");
        return expr_num((signed char)t.s[0]);
    case Tok::Dollar:
        pos++;
        if (cur < 0)
            fail("$ before the first psect directive");
        // The location is fixed now, as psect and offset, so items added later do not move it.
        return expr_loc(cur, here());
    case Tok::Punct:
        if (t.s == "(") {
            pos++;
            ExprP e = expr();
            expect_punct(")");
            return e;
        }
        if (t.s == "-") {
            pos++;
            // The sign must be applied before the conversion to bits, because OP_NEG would negate
            // the pattern as an integer. -1.0 becomes 0xBF800000.
            if (peek().t == Tok::Float) {
                float f = -(float)peek().f;
                pos++;
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                return expr_num(bits);
            }
            // A unary operator takes a single term, so "-2+3" is (-2)+3 = 1.
            return expr_un(OP_NEG, term());
        }
        if (t.s == "+") {
            pos++;
            return term();
        }
        if (t.s == "~") {
            pos++;
            return expr_un(OP_NOT, term());
        }
        fail("unexpected '" + t.s + "' in expression");
    case Tok::Name: {
        std::string w = lower(t.s);
        static const std::map<std::string, int> funcs = {
            {"low", OP_LOW}, {"high", OP_HIGH}, {"highword", OP_HIGHWORD}, {"float24", OP_FLOAT24},
            {"normalize32", OP_NORM32}, {"not", OP_NOT}};
        auto f = funcs.find(w);
        // A symbol of the same spelling takes priority over the function. The function covers one
        // term only: "low x+1" is (low x)+1, and "low(x+1)" needs the parentheses.
        if (f != funcs.end() && !prog.symbols.count(t.s)) {
            pos++;
            return expr_un(f->second, term());
        }
        pos++;
        auto m = macros.find(t.s);
        if (m != macros.end()) {
            // A macro whose body is one expression, used like a function.
            std::vector<std::string> args;
            if (is_punct("(")) {
                int level = 0;
                std::string cur_arg;
                pos++;
                // Rebuild the argument texts from the raw line is not possible
                // after tokenizing, so arguments are taken as expressions.
                std::vector<ExprP> vals;
                for (;;) {
                    if (is_punct(")") && level == 0) {
                        pos++;
                        break;
                    }
                    // Arguments are parsed in the caller's context, before any placeholder of this
                    // call exists.
                    vals.push_back(expr());
                    if (is_punct(",")) {
                        pos++;
                        continue;
                    }
                    expect_punct(")");
                    break;
                }
                (void)cur_arg;
                const Macro &mac = m->second;
                if (vals.size() != mac.params.size())
                    fail("macro \"" + t.s + "\" takes " + std::to_string(mac.params.size()) + " arguments");
                std::string body;
                // Blank lines are skipped, and exactly one line of text may remain to serve as the
                // expression.
                for (const std::string &l : mac.body)
                    if (l.find_first_not_of(" \t") != std::string::npos) {
                        if (!body.empty())
                            fail("macro \"" + t.s + "\" is not an expression");
                        body = l;
                    }
                // Substitute each parameter by a unique placeholder symbol
                // bound to the argument's expression.
                if (++depth > 64)
                    fail("macro expansion too deep");
                // The body is parsed by the same expr(), which works on toks and pos, so the
                // caller's tokens are set aside and put back afterwards.
                std::vector<Tok> saved = toks;
                size_t savedPos = pos;
                toks = tokenize(body, loc);
                for (Tok &x : toks)
                    if (x.t == Tok::Name)
                        for (size_t k = 0; k < mac.params.size(); k++)
                            if (x.s == mac.params[k])
                                x.s = "\x01" + std::to_string(depth) + "_" + std::to_string(k);
                // The \x01 prefix cannot clash with a source name, as tokenize rejects that
                // character. The depth in the name keeps the parameters of nested calls apart.
                for (size_t k = 0; k < vals.size(); k++) {
                    Symbol s;
                    s.name = "\x01" + std::to_string(depth) + "_" + std::to_string(k);
                    s.kind = Symbol::Value;
                    s.value = vals[k];
                    prog.symbols[s.name] = s;
                }
                pos = 0;
                ExprP e = expr();
                if (!at_end())
                    fail("macro \"" + t.s + "\" is not an expression");
                // The placeholders can go at once: term() returned the argument expressions
                // themselves, so e holds no reference to the names.
                for (size_t k = 0; k < vals.size(); k++)
                    prog.symbols.erase("\x01" + std::to_string(depth) + "_" + std::to_string(k));
                toks = saved;
                pos = savedPos;
                depth--;
                return e;
            }
            fail("macro \"" + t.s + "\" used in an expression without arguments");
        }
        auto it = prog.symbols.find(t.s);
        // The expression is copied in at the point of use. After "n set 1", a use of n keeps 1
        // even when a later "n set 2" changes it for the lines below.
        if (it != prog.symbols.end() && it->second.kind == Symbol::Value)
            return it->second.value;   // equ and set give their value
        // Anything else, labels included, stays symbolic. The reference is recorded with its place
        // so that it can be resolved after the whole source has been read.
        prog.references.push_back({t.s, loc});
        return expr_sym(t.s, loc);
    }
    }
    fail("bad expression");
}

std::string Assembler::name_operand()
{
    if (peek().t != Tok::Name)
        fail("expected a name");
    return toks[pos++].s;
}

void Assembler::define_label(const std::string &name)
{
    // A label is a psect plus an offset, so there is nothing to attach it to before the first
    // psect.
    if (cur < 0)
        fail("label \"" + name + "\" before the first psect directive");
    // The entry may exist already without a definition, for instance from a global directive. It
    // is filled in rather than replaced, which keeps its global flag.
    Symbol &s = prog.symbols[name];
    if (s.kind != Symbol::Undefined)
        fail("symbol \"" + name + "\" defined more than once (first at " + s.loc.text() + ")");
    s.name = name;
    s.kind = Symbol::Label;
    s.psect = cur;
    s.offset = here();
    s.loc = loc;
}

// Records an equ or set. A set may replace an earlier equ or set value, but nothing here may
// replace a label or a name bound by dabs.
void Assembler::define_value(const std::string &name, ExprP e, bool isSet)
{
    Symbol &s = prog.symbols[name];
    if (s.kind == Symbol::Label || (s.kind == Symbol::Value && s.dabs))
        fail("symbol \"" + name + "\" defined more than once (first at " + s.loc.text() + ")");
    // Two equ lines for one name are accepted if both are constants of equal value: 5 and 5 pass,
    // 5 and 6 fail, and so does a pair that cannot be evaluated yet.
    if (s.kind == Symbol::Value && !isSet && !s.isSet) {
        auto a = const_value(s.value), b = const_value(e);
        if (!a || !b || *a != *b)
            fail("symbol \"" + name + "\" defined more than once (first at " + s.loc.text() + ")");
    }
    s.name = name;
    s.kind = Symbol::Value;
    s.value = std::move(e);
    s.isSet = isSet;
    s.loc = loc;
}

// Cuts macro arguments at top-level commas, so "a,(b,c)" gives "a" and "(b,c)". Quoted text is
// copied whole, which protects commas and semicolons in it, and an empty place between two commas
// counts as an empty argument.
std::vector<std::string> Assembler::split_args(const std::string &text) const
{
    std::vector<std::string> out;
    std::string a;
    int level = 0;
    bool any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == ';')
            break;
        if (c == '\'' || c == '"') {
            size_t j = text.find(c, i + 1);
            // With no closing quote the rest of the text belongs to this argument.
            if (j == std::string::npos)
                j = text.size() - 1;
            a += text.substr(i, j - i + 1);
            i = j;
            any = true;
            continue;
        }
        if (c == '(' || c == '[')
            level++;
        if (c == ')' || c == ']')
            level--;
        if (c == ',' && level == 0) {
            out.push_back(a);
            a.clear();
            continue;
        }
        a += c;
        any = true;
    }
    if (any || !out.empty())
        out.push_back(a);
    for (std::string &s : out) {
        size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    }
    return out;
}

// Psect flags: class=, space=, delta=, reloc=, and the words this dialect
// writes; an unknown flag is an error.
void Assembler::psect_directive()
{
    std::string name = name_operand();
    // Naming a known psect again reopens it, and new items go on at its present size.
    int idx = prog.findPsect(name);
    if (idx < 0) {
        Psect p;
        p.name = name;
        p.first = loc;
        prog.psects.push_back(p);
        idx = (int)prog.psects.size() - 1;
    }
    cur = idx;
    Psect &p = prog.psects[(size_t)idx];
    while (is_punct(",")) {
        pos++;
        std::string flag = lower(name_operand());
        if (is_punct("=")) {
            pos++;
            if (flag == "class" || flag == "with") {
                std::string v = name_operand();
                if (flag == "class") {
                    // Later directives may leave the class out or repeat it, but may not change
                    // it. The same goes for space and delta below.
                    if (!p.cls.empty() && p.cls != v)
                        fail("psect \"" + name + "\" can only be in one class");
                    p.cls = v;
                }
                continue;
            }
            if (flag == "optim") {
                // The value of optim is no expression, so its tokens are skipped up to the next
                // comma.
                while (!at_end() && !is_punct(","))
                    pos++;
                continue;
            }
            int64_t v = constant(expr(), "psect flag value");
            if (v < 0)
                fail("psect flag \"" + flag + "\" must be a positive constant");
            if (flag == "space") {
                // A negative space means that none was given yet, because 0 is a valid space. For
                // delta, 0 itself plays that part.
                if (p.space >= 0 && p.space != v)
                    fail("psect flag \"space\" redefined");
                p.space = (int)v;
            } else if (flag == "delta") {
                if (p.delta && p.delta != v)
                    fail("psect flag \"delta\" redefined");
                p.delta = (uint32_t)v;
            } else if (flag == "reloc") {
                // A zero is stored as 1, so the alignment can be used as a divisor or multiple
                // without a special case.
                p.reloc = v ? (uint32_t)v : 1;
            } else if (flag == "size" || flag == "limit" || flag == "merge" || flag == "split" || flag == "group") {
                // layout hints that a single-module link does not need
            } else {
                fail("unknown psect flag \"" + flag + "\"");
            }
            continue;
        }
        if (flag == "abs")
            p.abs = true;
        else if (flag == "ovrld")
            p.ovrld = true;
        else if (flag == "bit")
            p.bit = true;
        else if (flag == "note")
            p.note = true;
        else if (flag == "global" || flag == "local" || flag == "pure" || flag == "common" || flag == "noexec" ||
                 flag == "inline" || flag == "keep" || flag == "lowdata" || flag == "minvqm" || flag == "codecov")
            ;
        else
            fail("unknown psect flag \"" + flag + "\"");
    }
    expect_end();
}

// Accepts the register name in either case, or a constant: 0 and 1 directly, with 4 standing for
// FSR0 and 6 for FSR1.
int Assembler::fsr_operand()
{
    if (peek().t == Tok::Name) {
        std::string w = lower(peek().s);
        if (w == "fsr0" || w == "fsr1") {
            pos++;
            return w[3] - '0';
        }
    }
    int64_t v = constant(expr(), "FSR number");
    if (v == 0 || v == 1)
        return (int)v;
    if (v == 4 || v == 6)
        return v == 4 ? 0 : 1;
    fail("FSR number must be 0 or 1");
}

// Parses the operands by the format of the instruction and leaves them as expressions. mn must
// already be lower case, since it is compared with lower-case names and stored as the item's
// operation.
void Assembler::instruction(const std::string &mn, const OpInfo &op)
{
    Item it;
    it.kind = Item::Insn;
    it.op = mn;
    switch (op.fmt) {
    case F_NONE:
        break;
    case F_FD:
    case F_F:
        it.args.push_back(expr());
        if (is_punct(",")) {
            pos++;
            // The words w and f are tested before any expression is read, so a symbol with one of
            // those names cannot serve as a destination here.
            if (is_word("w"))
                it.dest = 0, pos++;
            else if (is_word("f"))
                it.dest = 1, pos++;
            else {
                int64_t d = constant(expr(), "destination");
                if (d != 0 && d != 1)
                    fail("destination must be w, f, 0 or 1");
                it.dest = (int)d;
            }
            // Formats without a choice of destination may still be written with one: movwf accepts
            // f, refuses w, and clrf accepts neither.
            if (op.fmt == F_F && mn == "clrf")
                fail("clrf takes no destination");
            if (op.fmt == F_F && it.dest == 0)
                fail("movwf cannot have the destination w");
        }
        // A missing destination means the file register, the same as writing ",f".
        if (op.fmt == F_FD && it.dest < 0)
            it.dest = 1;
        break;
    case F_B:
        it.args.push_back(expr());
        expect_punct(",");
        it.args.push_back(expr());
        break;
    case F_K8:
    case F_CALL:
    case F_GOTO:
    case F_TRIS:
    case F_MOVLB:
    case F_MOVLP:
    case F_BRA:
        it.args.push_back(expr());
        break;
    case F_ADDFSR:
        it.fsr = fsr_operand();
        expect_punct(",");
        it.args.push_back(expr());
        break;
    // The modes are 0 for ++FSR, 1 for --FSR, 2 for FSR++, 3 for FSR-- and 4 for an offset. Only
    // mode 4 has an argument.
    case F_MOVIW:
    case F_MOVWI:
        if (is_punct("+") && is_punct("+", 1)) {
            pos += 2;
            it.fsr = fsr_operand();
            it.mode = 0;
        } else if (is_punct("-") && is_punct("-", 1)) {
            pos += 2;
            it.fsr = fsr_operand();
            it.mode = 1;
        } else if (is_punct("[")) {
            pos++;
            it.args.push_back(expr());
            expect_punct("]");
            it.fsr = fsr_operand();
            it.mode = 4;
        } else if (peek().t == Tok::Name && (lower(peek().s) == "fsr0" || lower(peek().s) == "fsr1")) {
            it.fsr = fsr_operand();
            if (is_punct("+") && is_punct("+", 1)) {
                pos += 2;
                it.mode = 2;
            } else if (is_punct("-") && is_punct("-", 1)) {
                pos += 2;
                it.mode = 3;
            } else {
                // A bare FSR name is the offset form with offset 0. "[k]FSR0" and "k[FSR0]" are
                // the other two spellings of the same mode.
                it.mode = 4;
                it.args.push_back(expr_num(0));
            }
        } else {
            it.args.push_back(expr());
            expect_punct("[");
            it.fsr = fsr_operand();
            expect_punct("]");
            it.mode = 4;
        }
        break;
    }
    // Checked before the item is added, so a line with trailing text leaves nothing in the psect.
    expect_end();
    add(std::move(it));
}

// Pseudo-instructions: their expansion depends on the device only, so every
// item has a fixed size before the link.
void Assembler::pseudo(const std::string &mn)
{
    // Emits the page selection for target. It never tests whether the page is selected already,
    // because that would make the size depend on addresses known only at the link.
    auto pagesel = [&](ExprP target) {
        if (dev.pageBits == 0)
            return;
        if (dev.core == Core::Enh14) {
            add_op(Item::Insn, "movlp", expr_un(OP_HIGH, target));
            return;
        }
        // Other cores get one item for each page bit. param carries the bit number, and the final
        // instruction depends on that bit of the target's address.
        for (uint32_t i = 0; i < dev.pageBits; i++) {
            add_op(Item::Insn, "@pagebit", target, i);
        }
    };
    if (mn == "nop2") {
        expect_end();
        // A goto to the address right after itself, so it changes nothing but the time spent.
        add_op(Item::Insn, "goto", expr_loc(cur, here() + 1));
        return;
    }
    ExprP target = expr();
    expect_end();
    if (mn == "pagesel") {
        pagesel(target);
    } else if (mn == "ljmp" || mn == "fcall") {
        pagesel(target);
        add_op(Item::Insn, mn == "ljmp" ? "goto" : "call", target);
        // The call leaves the target's page selected, so a second selection, for the place
        // directly after the call, brings back the caller's page.
        if (mn == "fcall")
            pagesel(expr_loc(cur, here()));
    } else if (mn == "banksel") {
        // With a single bank there is nothing to select and no code is emitted.
        if (dev.banks <= 1)
            return;
        // The bank is the address divided by the bank size: with banks of 128 bytes, 0x1A0 (416)
        // lies in bank 3. The division stays an expression because the address may be a label.
        ExprP bank = expr_bin(OP_DIV, target, expr_num(dev.bankSize));
        if (dev.core == Core::Enh14 || dev.enhancedBaseline) {
            add_op(Item::Insn, "movlb", bank);
            return;
        }
        for (uint32_t i = 0; i < dev.bankBits; i++) {
            add_op(Item::Insn, "@bankbit", bank, i);
        }
    }
}

void Assembler::data_directive(const std::string &kw)
{
    // Fetched first, so any data directive before the first psect fails here.
    Psect &p = psect();
    if (kw == "ds") {
        // The size must be known now because the offsets of all later items and labels in the
        // psect depend on it.
        int64_t n = constant(expr(), "ds argument");
        expect_end();
        if (n < 0 || n > 0x100000)
            fail("ds argument must be a positive constant below 100000h");
        Item it;
        it.kind = Item::Space;
        it.size = (uint32_t)n;
        add(std::move(it));
        return;
    }
    if (kw == "fcf") {
        // A floating constant in the format of the program's float type,
        // read like any other constant (retlw entries, low byte first).
        bool neg = false;
        // fcf reads its number straight from the tokens, not through expr(), so it handles the
        // sign itself and accepts no arithmetic.
        if (is_punct("-"))
            neg = true, pos++;
        else if (is_punct("+"))
            pos++;
        double v;
        if (peek().t == Tok::Float)
            v = peek().f;
        else if (peek().t == Tok::Num)
            v = (double)peek().v;
        else
            fail("fcf needs a number");
        pos++;
        expect_end();
        float f = (float)(neg ? -v : v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        uint32_t n = 4;
        // The shorter format is derived from the 32-bit pattern and takes three entries instead of
        // four.
        if (prog.floatBits == 24) {
            bits = float24_of(bits);
            n = 3;
        }
        // One retlw for each byte: 1.0 as 0x3F800000 gives 00, 00, 80 and 3F in that order.
        for (uint32_t i = 0; i < n; i++) {
            add_op(Item::Insn, "retlw", expr_num((bits >> (8 * i)) & 0xFF));
        }
        return;
    }
    // db and dw: one address unit per item (program words hold one byte each).
    if (p.space == 1 || (p.space < 0 && p.delta == 1))
        fail(kw + " in a RAM psect: initial values there are never loaded");
    do {
        // A string is spread over one item per character. A one-character string goes to expr()
        // instead, so that it can be part of arithmetic such as 'A'+1.
        if (peek().t == Tok::Str && peek().s.size() != 1) {
            for (char c : peek().s) {
                add_op(Item::Data, kw, expr_num((unsigned char)c));
            }
            pos++;
        } else {
            add_op(Item::Data, kw, expr());
        }
        if (!is_punct(","))
            break;
        pos++;
    } while (true);
    expect_end();
}

void Assembler::include(const std::string &file)
{
    namespace fs = std::filesystem;
    // Search order: the directory of the including file, the include directories as given, then
    // the name as written. The first regular file wins.
    std::vector<std::string> tries;
    if (fs::path(file).is_absolute())
        tries.push_back(file);
    else {
        tries.push_back((fs::path(loc.file).parent_path() / file).string());
        for (const std::string &d : opt.includeDirs)
            tries.push_back((fs::path(d) / file).string());
        tries.push_back(file);
    }
    for (const std::string &t : tries)
        if (fs::is_regular_file(t)) {
            // A copy is needed because reading the file overwrites loc, while run_file still uses
            // this place in its errors.
            SrcLoc from = loc;
            run_file(t, &from);
            return;
        }
    // The device's register definitions for generated code: made from the
    // chip file when the installation has no file of that name.
    std::string base = lower(fs::path(file).filename().string());
    if (base == lower(dev.name) + ".cgen.inc") {
        std::ostringstream s;
        // Each register becomes an equ line with a decimal address, and the text then goes through
        // the normal line processing.
        for (const auto &[nm, a] : dev.sfrs)
            s << nm << "\tequ\t" << a << "\n";
        // The short alias is added only when the device does not define that name itself, as a
        // second equ with another value would be an error.
        if (!dev.sfrs.count("pc") && dev.sfrs.count("pcl"))
            s << "pc\tequ\t" << dev.sfrs.at("pcl") << "\n";
        if (dev.core == Core::Enh14) {
            if (!dev.sfrs.count("indf") && dev.sfrs.count("indf0"))
                s << "indf\tequ\t" << dev.sfrs.at("indf0") << "\n";
        }
        // run_text is used so that the generated text cannot end the source that includes it.
        run_text(s.str(), file);
        return;
    }
    fail("cannot open include file \"" + file + "\"");
}

void Assembler::macro_define(const std::string &name)
{
    Macro m;
    m.loc = loc;
    while (!at_end()) {
        m.params.push_back(name_operand());
        if (is_punct(","))
            pos++;
        else
            break;
    }
    expect_end();
    // Macros and symbols share one set of names, and a macro cannot be redefined.
    if (macros.count(name) || prog.symbols.count(name))
        fail("macro name \"" + name + "\" already used");
    macros[name] = m;
    // The body follows: the caller collects it.
    collecting = name;
}

void Assembler::macro_call(const std::string &name)
{
    const Macro &m = macros.at(name);
    // Arguments are the raw text after the macro's name.
    size_t at = raw.find(name);
    std::string rest = at == std::string::npos ? "" : raw.substr(at + name.size());
    std::vector<std::string> args = split_args(rest);
    // Too many arguments are an error, but missing ones are allowed and become empty text below.
    if (args.size() > m.params.size())
        fail("too many arguments to macro \"" + name + "\"");
    if (++depth > 64)
        fail("macro expansion too deep");
    std::vector<Line> lines;
    for (const std::string &b : m.body) {
        std::string out;
        size_t i = 0;
        while (i < b.size()) {
            // Substitution goes by whole words: a parameter n is replaced in "movlw n" but not
            // inside "nop". Quoted text and comments in the body are not exempt.
            if (word_start(b[i])) {
                size_t j = i;
                while (j < b.size() && word_char(b[j]))
                    j++;
                std::string w = b.substr(i, j - i);
                bool done = false;
                for (size_t k = 0; k < m.params.size(); k++)
                    if (w == m.params[k]) {
                        out += k < args.size() ? args[k] : "";
                        done = true;
                        break;
                    }
                if (!done)
                    out += w;
                i = j;
            } else {
                out += b[i++];
            }
        }
        lines.push_back({out, loc});
    }
    // The marker sits behind the lines of this expansion. Nested calls put their own lines in
    // front of it, so it is reached only once they are finished as well.
    lines.push_back({"\x02", loc});   // ends this expansion's depth
    // Pushed to the front in reverse, which keeps the lines in order and ahead of the rest of an
    // outer expansion.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        pending.push_front(*it);
}

void Assembler::statement()
{
    if (at_end())
        return;
    if (is_punct("#"))
        return;   // a line mark of a preprocessor
    // Several labels may stand on one line, with or without an instruction after them. All of them
    // get the same offset.
    while (peek().t == Tok::Name && is_punct(":", 1)) {
        define_label(peek().s);
        pos += 2;
    }
    if (at_end())
        return;
    if (peek().t != Tok::Name)
        fail("expected an instruction or a directive");
    // The second word is examined first, because in equ, set and macro lines the name being
    // defined comes before the keyword.
    if (peek(1).t == Tok::Name) {
        std::string second = lower(peek(1).s);
        if (second == "equ" || second == "set") {
            std::string name = peek().s;
            pos += 2;
            ExprP e = expr();
            expect_end();
            define_value(name, e, second == "set");
            return;
        }
        if (second == "macro") {
            std::string name = peek().s;
            pos += 2;
            macro_define(name);
            return;
        }
    }
    // Directives and instructions ignore case and use lw. Macros and labels are case-sensitive and
    // need the word as written.
    const std::string word = peek().s;
    const std::string lw = lower(word);
    pos++;
    if (lw == "psect") {
        psect_directive();
    } else if (lw == "global" || lw == "public" || lw == "extrn" || lw == "local") {
        for (;;) {
            std::string n = name_operand();
            // Only marks the symbol and leaves its kind alone, so the definition may come before
            // or after this line. Names after local are checked but not recorded.
            if (lw != "local")
                prog.symbols[n].name = n, prog.symbols[n].global = true;
            if (!is_punct(","))
                break;
            pos++;
        }
        expect_end();
    } else if (lw == "dabs") {
        Reservation r;
        r.loc = loc;
        r.space = (int)constant(expr(), "DABS space");
        expect_punct(",");
        r.addr = (uint32_t)constant(expr(), "DABS address");
        expect_punct(",");
        r.size = (uint32_t)constant(expr(), "DABS size");
        if (is_punct(",")) {
            pos++;
            r.name = name_operand();
        }
        expect_end();
        // The name is optional. A repeated dabs may name the same symbol again only with the same
        // address; any other earlier definition is an error.
        if (!r.name.empty()) {
            Symbol &s = prog.symbols[r.name];
            if (s.kind != Symbol::Undefined && !(s.dabs && const_value(s.value) == (int64_t)r.addr))
                fail("symbol \"" + r.name + "\" defined more than once (first at " + s.loc.text() + ")");
            s.name = r.name;
            s.kind = Symbol::Value;
            s.value = expr_num(r.addr);
            // This mark makes define_value refuse a later equ or set of the name.
            s.dabs = true;
            s.dabsSize = r.size;
            s.loc = loc;
        }
        prog.dabs.push_back(r);
    } else if (lw == "ds" || lw == "db" || lw == "dw" || lw == "fcf") {
        data_directive(lw);
    } else if (lw == "org" || lw == "align") {
        int64_t n = constant(expr(), lw == "org" ? "org argument" : "align argument");
        expect_end();
        uint32_t at = here();
        // org gives an offset within the psect, and align rounds up to a multiple: at offset 5,
        // "align 4" gives (5+3)/4*4 = 8. An align of 0 leaves the location where it is.
        uint32_t to = lw == "org" ? (uint32_t)n : (n > 0 ? (uint32_t)((at + n - 1) / n * n) : at);
        if (n < 0 || to < at || to - at > 0x100000)
            fail(lw + " must move the location forwards, by less than 100000h");
        // The gap is filled with a Space item, so that items and size stay in step.
        if (to > at) {
            Item it;
            it.kind = Item::Space;
            it.size = to - at;
            add(std::move(it));
        }
    } else if (lw == "end") {
        // From here on process drops the remaining lines and feed stops reading.
        ended = true;
    } else if (lw == "include") {
        if (peek().t != Tok::Str)
            fail("include needs a quoted file name");
        std::string f = peek().s;
        pos++;
        expect_end();
        include(f);
    } else if (lw == "error") {
        fail("error directive: " + (peek().t == Tok::Str ? peek().s : std::string("")));
    } else if (lw == "radix") {
        // Numbers without a prefix or suffix are always read as decimal, so this is the only radix
        // that can be honoured.
        if (!is_word("dec"))
            fail("only the decimal radix is supported");
    } else if (lw == "pagewidth" || lw == "pagelength" || lw == "subtitle" || lw == "title" || lw == "opt" ||
               lw == "list" || lw == "nolist" || lw == "cond" || lw == "nocond" || lw == "expand" ||
               lw == "noexpand" || lw == "callstack" || lw == "asmopt" || lw == "file" || lw == "line" ||
               lw == "signat" || lw == "fncall" || lw == "fnroot" || lw == "fnconf" || lw == "fnsize" ||
               lw == "fnarg" || lw == "fnbreak" || lw == "fnindir" || lw == "fnaddr" || lw == "fnalign" ||
               lw == "config" || lw == "__maxram" || lw == "__badram" || lw == "__maxrom" || lw == "__badrom" ||
               lw == "messg") {
        // Listing, optimiser, call-graph and configuration directives: no code.
        pos = toks.size();
    } else if (const OpInfo *op = op_lookup(lw, dev)) {
        // The device's own instructions are looked up before macros, so a macro with the name of
        // one of them is never reached from here.
        instruction(lw, *op);
    } else if (lw == "ljmp" || lw == "fcall" || lw == "pagesel" || lw == "banksel" || lw == "nop2") {
        pseudo(lw);
    } else if (macros.count(word)) {
        macro_call(word);
    } else if (op_known(lw)) {
        // Tested after the macros, so a macro may supply an instruction that this device lacks.
        fail("instruction \"" + lw + "\" does not exist on this device");
    } else if (at_end()) {
        define_label(word);   // a name alone on its line is a label
    } else {
        fail("unknown instruction or directive \"" + word + "\"");
    }
}

void Assembler::process(const Line &ln)
{
    loc = ln.loc;
    raw = ln.text;
    // Must come before the tests below: the marker has to lower depth even while a macro body is
    // being collected or after end.
    if (raw == "\x02") {
        depth--;
        return;
    }
    // Body lines are stored unread until endm, so an if inside a macro is decided at each
    // expansion and not at the definition. The first endm closes the body; definitions do not nest
    // here.
    if (!collecting.empty()) {
        size_t b = raw.find_first_not_of(" \t");
        std::string first = b == std::string::npos ? "" : raw.substr(b);
        size_t e = first.find_first_of(" \t;");
        if (lower(first.substr(0, e)) == "endm") {
            collecting.clear();
            return;
        }
        macros[collecting].body.push_back(raw);
        return;
    }
    if (ended)
        return;
    {
        // The device name after "processor" is a word of any characters.
        std::istringstream w(raw);
        std::string first, second;
        w >> first >> second;
        // Handled before tokenizing, because a device name such as 16F1 would be read as a
        // malformed decimal number.
        if (lower(first) == "processor" && active()) {
            if (second.empty() || lower(second) != lower(dev.name))
                fail("processor " + second + " conflicts with the device " + dev.name);
            prog.processor = second;
            return;
        }
    }
    // Lines of an inactive branch are tokenized too, so even there an unclosed string or a stray
    // character is an error.
    toks = tokenize(raw, loc);
    pos = 0;
    if (!toks.empty() && toks[0].t == Tok::Name) {
        std::string w = lower(toks[0].s);
        if (w == "if" || w == "elsif" || w == "else" || w == "endif") {
            pos = 1;
            if (w == "if") {
                bool parent = active();
                bool v = parent && constant(expr(), "if condition") != 0;
                conds.push_back({v, v, parent});
            } else {
                if (conds.empty())
                    fail(w + " without if");
                Cond &c = conds.back();
                if (w == "elsif") {
                    bool v = !c.taken && c.parentActive && constant(expr(), "elsif condition") != 0;
                    c.active = v;
                    c.taken = c.taken || v;
                } else if (w == "else") {
                    // Setting taken as well keeps any later branch of the same if from becoming
                    // active.
                    c.active = c.parentActive && !c.taken;
                    c.taken = true;
                } else {
                    conds.pop_back();
                }
            }
            expect_end();
            return;
        }
    }
    if (!active())
        return;
    statement();
}

void Assembler::feed(std::istream &in, const std::string &name)
{
    std::string l;
    int n = 0;
    // Line numbers start at 1, and ended is checked before each read so that nothing after end is
    // fetched.
    while (!ended && std::getline(in, l)) {
        n++;
        process({l, {name, n}});
        // Expanding a macro only queues lines. Running the queue here, before the next read, puts
        // them in the place of the call.
        while (!pending.empty()) {
            Line x = pending.front();
            pending.pop_front();
            process(x);
        }
    }
}

void Assembler::run_file(const std::string &path, const SrcLoc *from)
{
    // Static, so it counts open files across all Assembler objects. That is why it must be lowered
    // again when an error passes through; otherwise later runs would start with a smaller limit.
    static int nesting = 0;
    std::ifstream in(path);
    if (!in)
        throw Error((from ? from->text() + ": " : std::string()) + "cannot open \"" + path + "\"");
    // Stops a file that includes itself, directly or through others.
    if (nesting > 16)
        throw Error((from ? from->text() + ": " : std::string()) + "includes nested too deeply");
    nesting++;
    try {
        feed(in, path);
    } catch (...) {
        nesting--;
        throw;
    }
    nesting--;
}

void Assembler::run_text(const std::string &text, const std::string &name)
{
    std::istringstream in(text);
    // An end directive in the text stops only that text: the earlier state is put back so that the
    // surrounding source goes on.
    bool wasEnded = ended;
    feed(in, name);
    ended = wasEnded;
}

}  // namespace

// Adds one file to prog. Symbols and psects pile up there from call to call, while macros, open
// conditionals and the current psect belong to the local Assembler and are gone afterwards.
void assemble_file(Program &prog, const Device &dev, const std::string &path, const AsmOptions &opt)
{
    Assembler a(prog, dev, opt);
    a.run_file(path, nullptr);
    a.finish(path);
}

void assemble_text(Program &prog, const Device &dev, const std::string &text, const std::string &name,
                   const AsmOptions &opt)
{
    // A new Assembler for each text, so the text must open its own psect before any code or label.
    Assembler a(prog, dev, opt);
    a.run_text(text, name);
    a.finish(name);
}

// Builds the reset code as source text. The reset psect holds just a jump to start, which lies in
// a psect of its own and goes on to start_initialization when there is data to set up, or directly
// to _main.
std::string startup_source(const Device &dev, bool hasInit)
{
    (void)dev;
    std::string s;
    s += "\tpsect\treset_vec,class=CODE,delta=2\n";
    s += "\tglobal\tstart\n";
    // ljmp includes the page selection, so start may be placed in any page.
    s += "\tljmp\tstart\n";
    s += "\tpsect\tpowerup,class=CODE,delta=2\n";
    s += "start:\n";
    s += hasInit ? "\tljmp\tstart_initialization\n" : "\tljmp\t_main\n";
    return s;
}

}  // namespace zimrun
