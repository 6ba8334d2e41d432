// Statement preparation.
#include "codegen/front/prepare.h"

#include "codegen/front/fold.h"
#include "codegen/front/lower.h"
#include "codegen/front/optimise.h"
#include "codegen/front/tree.h"

tnode *treePrepare(tnode *tree)
{
    if (!tree)
        return nullptr;
    tree = treeWalk(WALK_POST, nullptr, tree, markCallAssignVisitor, 0, 0, 0);
    tree = treeWalk(WALK_POST, nullptr, tree, membVisitor, 0, 0, 0);
    tree = treeWalk(WALK_POST, nullptr, tree, foldVisitor, 0, 0, 0);
    return treeOptimise(tree);
}
