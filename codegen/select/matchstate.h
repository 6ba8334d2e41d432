// State that statement code generation and the matcher share.
#ifndef WEX_CODEGEN_SELECT_MATCHSTATE_H
#define WEX_CODEGEN_SELECT_MATCHSTATE_H

#include <cstdint>
#include <string>

struct matrix;
struct tnode;

// Failure memo: (node serial, goal, available, reserved, wanted) interned ->
// failure code 1..7 or an interned conflict set.
extern matrix *cg_memo;
// Set once a match went deeper than the limit: the statement is given up.
extern uint8_t cg_matchAbandoned;
void match_resetDepth(void);

// The node's local label ("%llu", with "_level" above interrupt level 1),
// numbered on first use.
std::string node_labelText(tnode *node);

#endif
