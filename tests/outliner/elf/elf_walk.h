// Reads everything the outlining pass reads of a file, through the reader,
// and describes it as text: one line per object, section, record and entry.
#ifndef PA_TESTS_ELF_WALK_H
#define PA_TESTS_ELF_WALK_H

#include <string>
#include <vector>

namespace paelf {

std::string walkElf(const std::string &path, const std::vector<std::string> &ignoredFunctions = {});

}  // namespace paelf

#endif
