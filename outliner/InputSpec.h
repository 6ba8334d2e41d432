// Which objects and archive members take part in outlining, and which of
// their sections the linker removed.
#ifndef PA_INPUTSPEC_H
#define PA_INPUTSPEC_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pa {

struct InputSpec {
    std::string archive;  // empty for a plain object
    bool wholeArchive = false;
    std::set<std::string> members;          // wanted, when not the whole archive
    std::set<std::string> excludedMembers;  // not wanted, when the whole archive
    std::map<std::string, std::set<std::string>> memberRemovedSections;
    std::string objectPath;  // empty for an archive
    std::set<std::string> removedSections;

    bool isArchive() const { return !archive.empty(); }
};

using InputList = std::vector<InputSpec>;

// The linker's cross-reference table: symbol -> the files it names, in the
// linker's order. And the sections it removed, by file name as printed.
using XrefTable = std::map<std::string, std::vector<std::string>>;
using RemovedSections = std::map<std::string, std::vector<std::string>>;

// "archive(member)", "name.a" (a whole archive) or a plain object path.
InputSpec parseInputSpec(const std::string &name, const std::vector<std::string> &sections);
// Parses and merges into `inputs`. A plain object that cannot be opened is
// left out; repeats merge into the record of the first mention.
void addInputSpec(InputList &inputs, const std::string &name, const std::vector<std::string> &sections);
// Leaves out what the ignore names name (matching the end of paths).
void removeIgnoredInputs(InputList &inputs, const std::vector<std::string> &ignored);
InputList buildInputsFromFileList(const std::vector<std::string> &files);
InputList buildInputsFromCrossReference(const XrefTable &xref, const RemovedSections &removed);

}  // namespace pa

#endif
