// Linker mode: the version check, the analysis link and its reports, and
// the final link on the rewritten working copies.
#ifndef PA_LINKERDRIVER_H
#define PA_LINKERDRIVER_H

#include "outliner/InputSpec.h"

#include <string>
#include <vector>

namespace pa {

class FileManager;

// Inputs the compiler plugin took over, and the objects it added.
struct PluginFiles {
    std::vector<std::string> claimed;
    std::vector<std::string> added;
};

bool parseCrossReferenceTable(const std::string &out, XrefTable &xref);
bool parseOutputFilename(const std::string &out, std::string &name);
void parseLinkerMessages(const std::string &err, RemovedSections &removed, PluginFiles &plugin,
                         std::string &otherMessages);
std::vector<std::string> buildFinalLinkCommand(const std::vector<std::string> &linkerCommand,
                                               const PluginFiles &plugin,
                                               const std::vector<std::string> &rewritten,
                                               const FileManager &files);

}  // namespace pa

#endif
