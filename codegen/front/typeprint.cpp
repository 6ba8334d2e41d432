// The type printer: a type as text, appended piece by piece to one buffer.
#include "codegen/front/typeprint.h"

#include <cstdio>
#include <cstring>

#include "codegen/front/sym.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

char type_text[TYPE_TEXT_SIZE];
unsigned type_pos;

// A piece that does not fit, with its NUL, in what remains is dropped whole,
// so an overlong text is cut at a piece boundary.
bool fits(const char *piece) { return std::strlen(piece) + 1 <= TYPE_TEXT_SIZE - type_pos; }

void put(const char *piece)
{
    if (!fits(piece))
        return;
    size_t n = std::strlen(piece);
    std::memcpy(type_text + type_pos, piece, n + 1);
    type_pos += unsigned(n);
}

const char *qualifier_word(uint64_t q)
{
    for (unsigned i = 1; qual_table[i].name; i++)
        if (qual_table[i].mask == q)
            return qual_table[i].name;
    switch (q) {
    case 0x400000: return "const";
    case 0x2: return "volatile";
    case 0x4: return "far";
    case 0x8: return "near";
    case 0x10: return "interrupt";
    default: return nullptr;
    }
}

// The name of a basic type after an optional "unsigned " prefix: the C word
// for the letter at index i, else the whole name.
const char *integer_word(const char *name, unsigned i)
{
    if (std::strlen(name) > i) {
        switch (name[i]) {
        case 'c': return "char ";
        case 'i': return "int ";
        case 'l': return "long ";
        case 'o': return "long long ";
        case 's': return "short ";
        default: break;
        }
    }
    return name;
}

void print_basic(const ctype *t)
{
    const char *name = t->t_name ? t->t_name : "";
    switch (t->t_arith) {
    case ARITH_NONE: put("void "); break;
    case ARITH_SIGNED: put(integer_word(name, 0)); break;
    case ARITH_UNSIGNED:
        put("unsigned ");
        put(integer_word(name, 1));
        break;
    case ARITH_FLOAT:
        if (std::strcmp(name, "f") == 0)
            put("float ");
        break;
    case ARITH_BIT:
        if (typeIsBit(t))
            put("bit ");
        break;
    default: put(name); break;
    }
}

// Nested parameter lists and element types recurse; a type nested deeper
// than any real declaration has long since filled the buffer.
enum { MAX_NESTING = 200 };
unsigned nesting;

void print_type(ctype *t)
{
    if (nesting >= MAX_NESTING)
        return;
    nesting++;
    for (;;) {
        if (!t) {
            put("(NOTYPE)");
            break;
        }
        if (t->t_item == T_PTR) {
            put("PTR ");
            t = t->t_sub;
        } else if (t->t_item == T_FTN) {
            put("FTN(");
            for (size_t i = 0; i < vec_size(t->t_list); i++) {
                print_type(static_cast<ctype *>(vec_get(t->t_list, i)));
                put(",");
            }
            if (t->t_flags & TF_VARIADIC)
                put("...");
            put(")");
            t = t->t_sub;
        } else if (t->t_item == T_ARRAY) {
            print_type(t->t_sub);
            char dim[16];
            std::snprintf(dim, sizeof dim, "[%u]", t->t_dim);
            put(dim);
            break;
        } else if (t->t_item == T_QUALIFIED) {
            uint64_t q = t->t_qual;
            if (q != QUAL_MINVQM) {
                if (const char *word = qualifier_word(q)) {
                    put(word);
                } else if (q & ~uint64_t(0x40001E)) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "Q_0%llo ", static_cast<unsigned long long>(q));
                    put(buf);
                }
            }
            put(" ");
            t = t->t_sub;
        } else if (t->t_item == T_BASIC) {
            print_basic(t);
            break;
        } else if (t->t_item == T_STRUCT) {
            put("struct ");
            const symbol *tag = t->t_tag;
            if (tag && tag->s_realname) {
                if (fits(tag->s_realname))
                    put(tag->s_realname);
                else if (tag->s_lexname && fits(tag->s_lexname))
                    put(tag->s_lexname);
                else if (t->t_name)
                    put(t->t_name);
            }
            break;
        } else if (t->t_item == T_ENUM) {
            put("enum ");
            if (t->t_name)
                put(t->t_name);
            break;
        } else {
            t = t->t_sub;
        }
    }
    nesting--;
}

}    // namespace

void typePrint(ctype *t) { print_type(t); }

const char *typeToString(ctype *t)
{
    type_pos = 0;
    type_text[0] = 0;
    typePrint(t);
    return type_text;
}
