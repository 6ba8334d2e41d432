/*
 * Turns an object file or archive into plain text, so that tests can search it for lines and the
 * fuzz harness can drive the same reads over arbitrary bytes. One loop visits the objects of the
 * file in turn, prints their relocations and sections and adds their records to a single shared
 * store. The records are printed after that loop, when all objects have been read.
 */
#include "tests/outliner/elf/elf_walk.h"

#include "outliner/ElfFile.h"

#include <fcntl.h>

#include <sstream>

namespace paelf {

std::string walkElf(const std::string &path, const std::vector<std::string> &ignoredFunctions)
{
    std::ostringstream out;
    pa::ElfFile file(path, O_RDONLY, 1);
    pa::FunctionRecordStore store;
    for (; file.object().name(); file.NextObject()) {
        const pa::ElfObject &o = file.object();
        out << "object " << *o.name() << " @" << o.memberOffset() << "\n";
        pa::createFunctionRecords({o, store, ignoredFunctions});
        for (auto it = o.relocations().begin(); !it.AtEnd(); ++it)
            out << "reloc sec " << it->relocationSection << " #" << it->entryNumber << " -> " << it->targetSection
                << " off " << it->offset << " type " << it->type << " sym " << it->symbolIndex << " add "
                << it->addend << "\n";
        for (const pa::ElfSectionRef &s : o.sections()) {
            const char *name = s.name();
            const auto data = o.GetData(s);
            out << "section " << s.index << " " << (name ? name : "<none>") << " type " << s.header.sh_type
                << " size " << data.size();
            // front() and back() need at least one byte, so a section without data prints neither.
            if (!data.empty())
                out << " first " << unsigned(data.front()) << " last " << unsigned(data.back());
            out << "\n";
        }
    }
    for (const auto &[code, r] : store.records)
        out << "record " << (r->name ? r->name : "<none>") << " " << code << " size " << r->size
            << (r->isFunction ? " func" : "") << (r->excluded ? " excluded" : "") << "\n";
    return out.str();
}

}  // namespace paelf
