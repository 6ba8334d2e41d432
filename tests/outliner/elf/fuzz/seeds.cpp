// Writes the starting corpus of the fuzz harness: objects and archives like
// the tests' fixtures.
#include "tests/outliner/elf/elf_builder.h"

#include <iostream>

using namespace paelf;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: pa_elf_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    ElfBuilder b;
    const uint32_t text = b.code(".text", {0x0000, 0x940e, 0x0000, 0x9508, 0xf7f1, 0x9508});
    b.section(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, {1, 2, 3});
    // Relocations name symbols by index although the symbols are added later: the first b.symbol
    // call gives 1, so 3 is __prologue_saves__.
    b.relocs(text, {{2, 18, 3, 0}, {8, 4, 1, -2}});
    const uint32_t textB = b.code(".text.b", {0x0000, 0x9508});
    b.relocs(textB, {{0, 3, 2, 0}}, false);
    // A relocation table without entries, as a case of its own.
    b.relocs(textB, {});
    // ELF wants local symbols ahead of global ones in the table, so this one comes first.
    b.symbol({"", uint16_t(text), 0, 0, STT_SECTION, STB_LOCAL});
    b.symbol({"main", uint16_t(text), 0x101, 8});
    b.symbol({"__prologue_saves__", uint16_t(text), 8, 4, STT_NOTYPE});
    b.symbol({"x", uint16_t(textB), 0, 4, STT_OBJECT});
    b.write(dir + "/object.o");

    ElfBuilder small;
    const uint32_t t = small.code(".text", {0x0000, 0x9508});
    small.symbol({"f", uint16_t(t), 0, 4});
    small.write(dir + "/small.o");

    // Needs both files written above. The name of 20 characters does not fit the 16-byte name
    // field of an archive header, and notes is not an object.
    writeArchive(dir + "/archive.a", {{"object.o", readBytes(dir + "/object.o")},
                                      {"a_long_member_name.o", readBytes(dir + "/small.o")},
                                      {"notes", {'n', '\n'}}});
    return 0;
}
