// The outliner's two failure types and their one-line printed form.
#ifndef PA_PAEXCEPTION_H
#define PA_PAEXCEPTION_H

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pa {

// A failure of the outliner, carrying where it was raised.
class PAException : public std::runtime_error {
public:
    PAException(const std::string &message, const char *file, int32_t line, const char *function);
    ~PAException() override;

    const std::string &file() const { return file_; }
    int32_t line() const { return line_; }
    const std::string &function() const { return function_; }

private:
    std::string file_;
    int32_t line_;
    std::string function_;
};

// A failure of the ELF layer. The message names the failing libelf call (or
// the layer's own check); libelf's error number is taken when it is made.
class ElfErrorExn : public PAException {
public:
    ElfErrorExn(const std::string &message, const char *file, int32_t line, const char *function);
    ~ElfErrorExn() override;

    int32_t elfError() const { return elfError_; }
    // libelf's text for the stored error number.
    std::string elfErrorText() const;

private:
    int32_t elfError_;
};

// "file@line: function: message", without a line end.
std::ostream &printPAException(std::ostream &os, const PAException &e);
// The same, followed by " (" libelf's error text ")".
std::ostream &printElfErrorExn(std::ostream &os, const ElfErrorExn &e);

}  // namespace pa

// Raise with the caller's source position and function name.
#define PA_THROW(msg) throw ::pa::PAException((msg), __FILE__, __LINE__, __func__)
#define PA_THROW_ELF(msg) throw ::pa::ElfErrorExn((msg), __FILE__, __LINE__, __func__)

#endif
