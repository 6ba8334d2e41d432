// Test tool: parses a tuk-pa command line and prints the values, one per
// line, so that tests see exactly what the parser kept.
#include "outliner/Application.h"

#include <iostream>

namespace {

void list(const char *name, const std::vector<std::string> &values)
{
    for (const auto &v : values)
        std::cout << name << "=" << v << "\n";
}

}  // namespace

int main(int argc, char **argv)
{
    pa::PAOptions o;
    const int status = pa::Application::parseCommandLine(argc, argv, o);
    std::cout << "status=" << status << "\n";
    if (status >= 0)
        return status;
    list("ignore", o.ignoredFiles);
    list("ignore-function", o.ignoredFunctions);
    list("debug", o.debugScopes);
    list("arch", o.archOptions);
    std::cout << "standalone=" << o.standalone << "\n"
              << "keep=" << o.keep << "\n"
              << "diagnostics=" << o.diagnostics() << "\n";
    list("command", o.linkerCommand);
    return 0;
}
