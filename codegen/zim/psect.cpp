// Psect bookkeeping of the baseline and mid-range target.
#include "codegen/zim/psect.h"

#include <set>
#include <string>

#include "codegen/front/spaces.h"

static std::set<std::string> written_names;

void psect_resetWritten(void) { written_names.clear(); }
void psect_noteWritten(const char *name) { written_names.insert(name); }
bool psect_wasWritten(const char *name) { return name && written_names.count(name) != 0; }
bool psect_kindWritten(const psect_kind *ps) { return ps && psect_wasWritten(ps->p_name); }
