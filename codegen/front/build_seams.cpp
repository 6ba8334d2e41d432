// The least of the neighbours that the tree builder calls, until each of them
// stands. Weak, so that the owning module's definitions take their place.
#include <cstdio>
#include <map>

#include "codegen/front/buildseams.h"
#include "support/hash.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"




