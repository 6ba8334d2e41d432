// A place inside the input objects: which working copy, which archive
// member, which section, which byte (or entry).
#ifndef PA_ADDRESS_H
#define PA_ADDRESS_H

#include <compare>
#include <cstdint>
#include <ostream>

namespace pa {

struct Address {
    uint32_t file = 0;     // 1-based number of the working copy
    uint32_t object = 0;   // member offset inside its archive; 0 for a plain object
    uint32_t section = 0;  // ELF section index
    uint32_t offset = 0;   // byte offset in the section, or an entry / symbol number

    // Lexicographic on (file, object, section, offset), unsigned.
    friend auto operator<=>(const Address &, const Address &) = default;
    friend bool operator==(const Address &, const Address &) = default;
};

// "Address(file: 1, obj: 0, sec: 4, off: 16)".
std::ostream &printAddress(std::ostream &os, const Address &a);
inline std::ostream &operator<<(std::ostream &os, const Address &a) { return printAddress(os, a); }

}  // namespace pa

#endif
