// Images of a link: Intel HEX of program memory and the symbol map.
#ifndef WEX_TESTS_TOOLS_ZIM18RUN_IMAGE_H
#define WEX_TESTS_TOOLS_ZIM18RUN_IMAGE_H

#include <string>

namespace z18 {

struct Linked;

// Program-space bytes as Intel HEX: 16 data bytes a record, an extended
// linear address record whenever the upper address half changes, the end
// record last.
std::string intel_hex(const Linked &l);

// The psects (name, class, space, address, size) and the symbols (name,
// address, size, space), one per line, in address order.
std::string symbol_map(const Linked &l);

}  // namespace z18

#endif
