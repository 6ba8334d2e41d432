// A small evaluator of expression trees over variables with values: the
// reference the optimiser's rewrites are checked against. Integer values of
// up to 8 bytes, signed and unsigned, with the type of each node; variables
// are identifiers whose values the caller sets and assignments change.
#ifndef WEX_TESTS_CODEGEN_OPT_TREE_EVAL_H
#define WEX_TESTS_CODEGEN_OPT_TREE_EVAL_H

#include <cstdint>
#include <map>
#include <optional>

struct tnode;
struct ctype;
struct symbol;

namespace treeeval {

// The values of the variables, as held in each one's type.
using memory = std::map<const symbol *, int64_t>;

// A value fitted to a type: cut to its size, sign-extended when signed; the
// truth-value types hold 0 or 1.
int64_t fit(int64_t value, const ctype *type);

// The value of the tree, fitted to its type; none for a tree the evaluator
// does not know (calls, indirection, floating values), that divides by
// zero or shifts by a negative count, or that negates the most negative
// signed value.
std::optional<int64_t> eval(const tnode *tree, memory &mem);

}    // namespace treeeval

#endif
