#include "outliner/PAException.h"

#include <libelf.h>

namespace pa {

PAException::PAException(const std::string &message, const char *file, int32_t line, const char *function)
    : std::runtime_error(message), file_(file ? file : ""), line_(line), function_(function ? function : "")
{
}

PAException::~PAException() = default;

ElfErrorExn::ElfErrorExn(const std::string &message, const char *file, int32_t line, const char *function)
    : PAException(message, file, line, function), elfError_(elf_errno())
{
}

ElfErrorExn::~ElfErrorExn() = default;

std::string ElfErrorExn::elfErrorText() const
{
    // Number 0 would make libelf describe whatever error is pending now, not
    // the one this exception was made for; the layer's own checks carry 0.
    if (elfError_ == 0)
        return "no libelf error";
    const char *text = elf_errmsg(elfError_);
    return text ? text : "unknown libelf error";
}

std::ostream &printPAException(std::ostream &os, const PAException &e)
{
    return os << e.file() << '@' << e.line() << ": " << e.function() << ": " << e.what();
}

std::ostream &printElfErrorExn(std::ostream &os, const ElfErrorExn &e)
{
    return printPAException(os, e) << " (" << e.elfErrorText() << ')';
}

}  // namespace pa
