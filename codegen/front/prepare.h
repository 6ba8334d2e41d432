// Statement preparation: the lowering walks and the optimiser over a tree
// before it is lowered into simple statements.
#ifndef WEX_CODEGEN_FRONT_PREPARE_H
#define WEX_CODEGEN_FRONT_PREPARE_H

struct tnode;

// Calls assigned with ":=" marked, members, calls and sizeof lowered,
// constants folded, then optimised; none for none.
tnode *treePrepare(tnode *tree);

#endif
