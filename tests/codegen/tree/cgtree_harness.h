// Test harness for expression trees: a fresh pass with a fixed set of
// symbols, trees read from prefix text, and trees printed back as prefix text.
//
// Prefix text: tokens separated by blanks, each operator followed by its
// operands (left, then right), then its arguments.
//   operator   an operator's text ("+", "*U", "->", "(", ";", "CALLARGS" ...),
//              optionally followed by 'N (N argument trees follow the operands)
//              and by `T (the node's type, a type string such as "uc", "*i")
//   5  -3  0x80    a CONST (type "l" unless `T follows: "200`uc")
//   1.5            an FCONST of type "d"
//   a              an ID of a fixed (or defined) symbol, made by nodeId (the
//                  symbol's own name has a leading underscore: "_a")
//   R5             a REG node for register 5 (type "i" unless `T follows)
//   TYPE`uc        a TYPE node
//   BITFIELD=w,o   a BITFIELD over the next operand; the member has width w
//                  and offset o
// Without `T an operator node is typed by its flag word: the left operand's
// type, the int type, the truth-value type or void; "*U" takes the type the
// operand points to, "&U" a pointer to the operand's type, "->" the type of
// its TYPE operand.
#ifndef WEX_TESTS_CGTREE_HARNESS_H
#define WEX_TESTS_CGTREE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

struct tnode;
struct symbol;
struct memspace;

namespace cgtree {

// Starts a fresh pass: settings, symbol tables, basic types and spaces, the
// tree state (no pointer graph, main-line level, no use diagnostics) and the
// fixed symbols:
//   a b c   int (2 bytes, signed), extern, in DATA
//   u       unsigned int          uc   unsigned char     sc  signed char
//   lg      long (4 bytes)        ll   8-byte signed     d   double
//   p q     pointer to int
//   vs      volatile unsigned char at absolute address 0x0C (an SFR)
//   f       function returning int (not reentrant)
//   g       function returning int, reentrant
//   loc     int auto of f         prm  int parameter of f
// A device's memory description (spacesDescribeDevice) gives the pass the
// device's spaces.
void fresh_pass(memspace *desc = nullptr);

// Defines (or redefines) a symbol that trees can name: type string, storage
// class (STG_*), first flag word bits to add.
symbol *define(const char *name, const char *type_string, uint32_t storage, uint64_t flags = 0);
// A fixed or defined symbol; none for an unknown name.
symbol *sym(const char *name);

// The tree of a prefix text; none (and last_error set) for bad text.
tnode *parse(const std::string &text);
extern std::string last_error;

// The tree as prefix text (operators, leaves, 'N for argument lists; no
// types). Handles any depth.
std::string print(const tnode *tree);

// Numbers of the messages raised since fresh_pass.
extern std::vector<unsigned> raised;

}    // namespace cgtree

#endif
