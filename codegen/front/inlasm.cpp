// In-line assembly records: the assembly text becomes a node whose text is
// written to the output unchanged; names the text uses are made known to the
// symbol table and to library scanning.
#include "codegen/front/inlasm.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/exprread.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "support/memory.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/wexdebug.h"

namespace {

// Tested before a comment is added, not after, so the joined text can pass it: 500 characters plus
// 100 give 600, and only later comments are dropped.
enum : size_t { PENDING_COMMENT_LIMIT = 512 };

// Runs of blanks separate tokens and no empty token is produced, which lets operand_entry_ok look
// at the first character without a length check.
std::vector<std::string> split_tokens(const char *text)
{
    std::vector<std::string> tokens;
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            p++;
        if (p > start)
            tokens.emplace_back(start, size_t(p - start));
    }
    return tokens;
}

// "!" and a text, or "i"/"o", "[...]", a non-empty "\"...\"" and a
// non-empty "(...)" that ends the entry.
bool operand_entry_ok(const std::string &e)
{
    // Each step finds a closing mark and expects the next opening mark right behind it. For
    // i[x]"r"(_a) the closing marks are found at 3, 6 and 10, and 10 is the last index of the 11
    // characters.
    if (e[0] == '!')
        return e.size() > 1;
    if (e[0] != 'i' && e[0] != 'o')
        return false;
    size_t p = 1;
    if (p >= e.size() || e[p] != '[')
        return false;
    size_t close = e.find(']', p + 1);
    if (close == std::string::npos)
        return false;
    p = close + 1;
    if (p >= e.size() || e[p] != '"')
        return false;
    close = e.find('"', p + 1);
    if (close == std::string::npos || close == p + 1)
        return false;
    p = close + 1;
    if (p >= e.size() || e[p] != '(')
        return false;
    close = e.find(')', p + 1);
    // The first ")" must be the last character, so an entry with nested parentheses is refused.
    return close != std::string::npos && close > p + 1 && close == e.size() - 1;
}

// The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
bool name_char(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

void note_asm_name(const std::string &name)
{
    // The interned text serves as the table's key, so it stays valid after the caller's string is
    // gone.
    const char *key = sc_intern(name.c_str());
    symbol *sym = symLookup(key);
    if (!asmref_tab)
        asmref_tab = HASH_CREATE(128, hash_string, hash_strcmp);
    // One entry per name: the first use stores the symbol's base name, or the name itself when no
    // symbol is known yet, and later uses only raise the count.
    if (auto *entry = static_cast<asmref_entry *>(hash_lookup(asmref_tab, key))) {
        entry->count++;
    } else {
        auto *e = static_cast<asmref_entry *>(mem_alloc(sizeof(asmref_entry)));
        *e = asmref_entry{sym ? symBasename(sym) : key, 1};
        HASH_INSERT(asmref_tab, const_cast<char *>(key), e);
    }
    // Done before the test for a symbol, so a name the symbol table does not know is still
    // recorded as a reference.
    extRefAdd(key);
    if (!sym)
        return;
    sym->s_track |= TR_KEEP;
    ctype *t = sym->s_type ? typeUnqual(sym->s_type) : nullptr;
    if (t && t->t_item == T_FTN) {
        // Saved and put back around the call, so that assigning the named function a level leaves
        // the current level as it was.
        uint32_t level = cur_intlevel;
        int_assignLevel(sym);
        cur_intlevel = level;
    }
}

// Names in the assembly text: runs that begin with "_", other than "_main".
void note_asm_names(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '_') {
            size_t start = i++;
            while (i < text.size() && name_char(text[i]))
                i++;
            std::string name = text.substr(start, i - start);
            if (name != "_main")
                note_asm_name(name);
        } else if (name_char(c) || c == '?') {
            // Skips the whole run, so an underscore inside a word does not start a name: "L_x1"
            // gives nothing, while "4+_buf" gives "_buf".
            while (i < text.size() && (name_char(text[i]) || text[i] == '?'))
                i++;
        } else {
            i++;
        }
    }
}

void note_comment(const char *text, exprsource *in)
{
    if (summary_mode)
        return;
    asm_comments = 1;
    if (in->atFileScope()) {
        // The record's line end was taken by the reader; the comment is a
        // line of its own in the output.
        out_printf("%s\n", text);
        return;
    }
    // Comments that follow one another are joined with nothing between them and wait in
    // pending_comment.
    if (!pending_comment)
        pending_comment = sc_intern(text);
    else if (std::strlen(pending_comment) < PENDING_COMMENT_LIMIT)
        pending_comment = sc_intern((std::string(pending_comment) + text).c_str());
}

}    // namespace

// A null result does not by itself mean an error: a comment record gives one too, after its text
// has been noted. Malformed assembly is reported but still gives a node.
tnode *asmStatement(exprsource *in)
{
    const char *text = in->restOfLine();
    if (debug_word) {
        db_printf("yylineno = %u\n", cur_line);
        db_printf("abuf = \"%s\"\n", text ? text : "");
        db_printf("abufsz = %u\n", text ? unsigned(std::strlen(text)) : 0u);
    }
    if (!text) {
        alert_msg_once(714);
        return nullptr;
    }
    if (text[0] == ';') {
        note_comment(text, in);
        return nullptr;
    }
    std::vector<std::string> tokens = split_tokens(text);
    std::string assembly;
    // Token 0 is the opening mark, so reading starts behind it. Without that mark the assembly
    // stays empty and the remaining tokens are checked as operand entries.
    size_t next = 1;
    if (!tokens.empty() && tokens[0] == "<\"") {
        bool closed = false;
        for (; next < tokens.size(); next++) {
            if (tokens[next] == "\">") {
                closed = true;
                next++;
                break;
            }
            // Tokens are joined by single spaces, so the original spacing is not kept: <" movf
            // _x,w "> becomes "movf _x,w " and then a newline.
            assembly += tokens[next];
            assembly += ' ';
        }
        if (!closed)
            alert_msg_once(714);
    } else {
        alert_msg_once(714);
    }
    // The entries are only checked for their form; the node carries the assembly text alone.
    for (; next < tokens.size(); next++)
        if (!operand_entry_ok(tokens[next]))
            alert_msg_once(714);
    tnode *n = nodeAlloc();
    n->t_op = INASM;
    n->t_type = type_void;
    n->t_text = sc_intern((assembly + "\n").c_str());
    note_asm_names(assembly);
    return n;
}

void asmLineOut(tnode *n)
{
    if (suppress_output || !n || !n->t_text)
        return;
    // Text that starts with ";" is written as it is. Other text gets a line marker first, unless
    // codecov_ram is set, and raises psect_reselect afterwards.
    if (n->t_text[0] != ';') {
        if (!codecov_ram)
            out_printf("# %d \"%s\"\n", int(cur_line), cur_file ? cur_file : "");
        out_printf("%s", n->t_text);
        psect_reselect = 1;
        return;
    }
    out_printf("%s", n->t_text);
}
