// The operator table of the expression trees: token texts, flag words and the
// token lookup. It depends on nothing, so the rule-table generator compiles it
// as well and reads operators exactly as the intermediate-code reader does.
#include "codegen/front/tree.h"

#include <cstring>

// Numbers the expression operators and gives, for each number, the way the operator is written and
// its flag word. treeopLookup turns a token into an index, and that index then selects the row of
// dopetab, so both tables must keep the same length and row order. The lookup is a binary search
// and needs the first TREEOP_TOKENS texts in ascending strcmp order; the run up to "~" at index 78
// is sorted so, while RECIP and the names after it are not.
const char *const treeop_text[TREEOP_COUNT] = {
    "",      "!",      "!=",    "#",      "#T",    "$",       "$U",     "$UE",        "%",      "&",
    "&&",    "&U",     "(",     "(.",     "(1",    "(2",      "(3",     "(4",         ")",      "*",
    "*U",    "+",      "++",    "+U",     ",",     "-",       "--",     "->",         "-U",     ".",
    "..",    "/",      ":",     ":=",     ":U",    ":UE",     ":s",     ";",          ";;",     "<",
    "<<",    "<=",     "=",     "=%",     "=&",    "=*",      "=+",     "=-",         "=/",     "=<<",
    "==",    "=>>",    "=^",    "=|",     ">",     ">=",      ">>",     "?",          "@",      "[;",
    "[\\",   "[a",     "[c",    "[e",     "[f",    "[i",      "[n",     "[p",         "[s",     "[t",
    "[u",    "[v",     "[x",    "^",      "{",     "|",       "||",     "}",          "~",      "RECIP",
    "TYPE",  "ID",     "CONST", "FCONST", "REG",   "INAREG",  "BITFIELD", "CALLARGS", "CALLZAP", "CALLRESULT",
    ";(",    "Literal", "<<>=", ">><=",   "Push",  "Pushsp",
};

// Row i belongs to treeop_text[i], so a new operator goes into both tables at the same place;
// index 21, for instance, is "+" with the word 0x12849.
const uint64_t dopetab[TREEOP_COUNT] = {
    0xC,     0x627,   0x68,    0x4,     0x14,    0xC208,  0xC004,  0xC004,  0x408,   0x12C48,    // 0-9
    0x4328,  0x4,     0xC008,  0x4004,  0x4004,  0x4004,  0x4004,  0x4004,  0xC004,  0x12848,    // 10-19
    0x4,     0x12849, 0x8008,  0x4,     0xC008,  0x10808, 0x8008,  0x208,   0x807,   0x8,        // 20-29
    0x30,    0x10408, 0x4008,  0x8008,  0xC004,  0xC004,  0x4004,  0x108,   0xC,     0x28,       // 30-39
    0x10888, 0x28,    0x8008,  0x8008,  0x8808,  0x8808,  0x8808,  0x8808,  0x8008,  0x8888,     // 40-49
    0x68,    0x8088,  0x8808,  0x8808,  0x28,    0x28,    0x10488, 0x4308,  0xC004,  0x8030,     // 50-59
    0xC008,  0xC,     0xC,     0xC,     0xC,     0xC,     0xC,     0xC,     0xC,     0xC,        // 60-69
    0xC,     0xC,     0xC,     0x12C48, 0xC,     0x12C48, 0x4328,  0xC,     0x807,   0x4,        // 70-79
    0x0,     0x2,     0x10,    0x10,    0x2,     0x4004,  0x4,     0xC004,  0xC004,  0xC000,     // 80-89
    0x4108,  0x0,     0x8008,  0x8008,  0xC004,  0xC000,                                         // 90-95
};

int treeopLookup(const char *text)
{
    // Names from index TREEOP_TOKENS on lie outside the search and are not found even when spelled
    // exactly.
    int lo = 0, hi = int(TREEOP_TOKENS) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(text, treeop_text[mid]);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The -1 for an unknown token must be tested for before the result indexes a table.
    return -1;
}
