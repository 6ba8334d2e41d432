// Expressions written as the intermediate code writes them, read through the
// expression reader and the tree builder, and typed trees printed back.
#ifndef WEX_TESTS_CGBUILD_HARNESS_H
#define WEX_TESTS_CGBUILD_HARNESS_H

#include <string>
#include <vector>

#include "tests/codegen/tree/cgtree_harness.h"
#include "codegen/front/exprread.h"

struct ctype;

namespace cgbuild {

// Tokens of a text held in memory.
struct text_source : exprsource {
    explicit text_source(std::string text, tnode *base_tree = nullptr);
    const char *nextToken() override;
    const char *restOfLine() override;
    bool atFileScope() override { return file_scope; }

    std::string text;
    size_t pos = 0;
    bool file_scope = false;    // as inside a function body
    std::string token;
    std::string line;
};

// A fresh pass (the tree harness's fixed symbols) that also keeps every
// message line written.
void fresh();
extern std::vector<std::string> lines;
// True when some message line holds the text.
bool said(const std::string &text);
// The numbers of the messages shown (the "(NNN)" of each line kept).
std::vector<unsigned> shown();

// getexpr over the text.
tnode *read(const std::string &text, tnode *base = nullptr);
// The tree in prefix form, every node followed by a back-quote and its type
// ("+`i a`i 1`l").
std::string typed(const tnode *tree);
// typed(), with the tree freed after.
std::string typed_freed(tnode *tree);
// Runs one stage over the tree of the text and prints the result typed:
//   "fold"   constant folding of the whole tree
//   "lower"  the lowering walks of statement preparation: calls assigned
//            with ":=" marked, members, calls and sizeof lowered, folded
//   "opt"    the tree optimiser alone
//   "prepare" the lowering walks, then the optimiser
std::string stage(const std::string &mode, const std::string &text);

// A type in the letters of the type strings ("*uc", "Vuc", "(i", "b").
std::string typeCode(const ctype *t);

}    // namespace cgbuild

#endif
