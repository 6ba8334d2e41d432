// The expression readers: prefix expressions from a token source straight
// into typed trees (getexpr), and statements kept as node sequences in prefix
// order rebuilt into trees (seqToTree). Every operator node goes through
// buildtree.
#ifndef WEX_KOR_EXPRREAD_H
#define WEX_KOR_EXPRREAD_H

#include <cstdint>

struct tnode;
struct vector;

// Where expression tokens come from. The intermediate-code reader's input
// stream derives from it; the tests read texts held in memory.
struct exprsource {
    // The tree whose parts path tokens ("L", "R", "N", "J...N") name; none
    // outside the back end's rewrite texts.
    tnode *base = nullptr;

    virtual ~exprsource();
    // The next token (a pushed-back token first), names already encoded;
    // null at the end of the input.
    virtual const char *nextToken() = 0;
    // The rest of the current line without its line end (the text of an
    // in-line assembly record); null at the end of the input.
    virtual const char *restOfLine() = 0;
    // Reads a declaration record met inside an expression ("[c", "[s", "[u"
    // or "[v", by operator number) in place. False when this source cannot:
    // the expression reader then ends the pass with "expression error".
    virtual bool readRecord(unsigned op);
    // The switch kind of a new switch node; the reader's pending "switch"
    // pragma setting is consumed here. Default: 1 ("simple").
    virtual uint64_t takeSwitchKind();
    // True outside function bodies: an assembly comment there is written to
    // the output at once. Default: no function is being compiled.
    virtual bool atFileScope();
};

// The comment that the next statement built carries (interned, or none).
// The in-line assembly reader fills it; the statement reader attaches it.
extern const char *pending_comment;

// The operator number 0..78 of an intermediate-code token (binary search over
// the sorted operator names), or -1.
int exprOpLookup(const char *token);

// One token of an expression as a node: an operator node (the void type when
// the builder types it, no operands yet), or a leaf. Tokens that yield no node
// (an in-line assembly comment, a record read in place, a bad operator after
// message 730) are passed over and the next token is taken. None at the end
// of the input.
tnode *exprMakeNode(const char *token, exprsource *in);

// The typed tree of the next expression of the source. None when the input
// ends inside the expression (message 714; what was read is freed).
tnode *getexpr(exprsource *in);

// Rebuilds a tree from a node sequence (the nodes stay the sequence's). None
// when the sequence is empty or ends inside an operator.
tnode *seqToTree(vector *seq);
// The same from the entry at which the sequence's running iteration stands.
tnode *seqToTreeStep(vector *seq);

#endif
