/*
 * Turns file names from a list or from the linker's cross-reference into merged input records, one
 * per object path or archive. Both builders pass each name through addInputSpec, which parses it
 * and merges it into the list in order of first mention. Ignored names are parsed the same way but
 * only edit existing records, so they must be applied after the list is built.
 */
#include "outliner/InputSpec.h"

#include <algorithm>
#include <fstream>

namespace pa {

InputSpec parseInputSpec(const std::string &name, const std::vector<std::string> &sections)
{
    InputSpec r;
    if (name.find('(') != std::string::npos && !name.empty() && name.back() == ')') {
        // The last bracket is taken, so the archive path may itself contain brackets. For
        // "libx.a(foo.o)" p is 6 and the length 13, which leaves 13 - 6 - 2 = 5 characters,
        // "foo.o".
        const size_t p = name.rfind('(');
        const std::string member = name.substr(p + 1, name.size() - p - 2);
        r.archive = name.substr(0, p);
        r.members.insert(member);
        // Without sections no entry is made, so a later mention of the member can still supply its
        // set.
        if (!sections.empty())
            r.memberRemovedSections[member] = std::set<std::string>(sections.begin(), sections.end());
        return r;
    }
    if (name.ends_with(".a")) {
        r.archive = name;
        r.wholeArchive = true;
        return r;
    }
    r.objectPath = name;
    r.removedSections = std::set<std::string>(sections.begin(), sections.end());
    return r;
}

void addInputSpec(InputList &inputs, const std::string &name, const std::vector<std::string> &sections)
{
    InputSpec r = parseInputSpec(name, sections);
    if (!r.isArchive()) {
        // Names the linker lists that are no files are not inputs.
        if (!std::ifstream(r.objectPath, std::ios::binary).is_open())
            return;
        const bool known = std::any_of(inputs.begin(), inputs.end(), [&](const InputSpec &x) {
            return !x.isArchive() && x.objectPath == r.objectPath;
        });
        // A repeated object is dropped, and the removed sections of its first mention stay.
        if (!known)
            inputs.push_back(std::move(r));
        return;
    }
    auto x = std::find_if(inputs.begin(), inputs.end(), [&](const InputSpec &i) { return i.archive == r.archive; });
    if (x == inputs.end()) {
        inputs.push_back(std::move(r));
        return;
    }
    for (auto &[member, removed] : r.memberRemovedSections)
        x->memberRemovedSections.emplace(member, removed);  // an existing entry keeps its set
    // A whole archive already covers its members, so further member names are not recorded. The
    // change from named members to whole archive goes one way.
    if (!x->wholeArchive) {
        if (r.wholeArchive)
            x->wholeArchive = true;
        else
            x->members.insert(r.members.begin(), r.members.end());
    }
}

void removeIgnoredInputs(InputList &inputs, const std::vector<std::string> &ignored)
{
    for (const std::string &g : ignored) {
        // Every path ends with the empty text; an empty name ignores nothing.
        if (g.empty())
            continue;
        const InputSpec r = parseInputSpec(g, {});
        if (!r.isArchive()) {
            // Matching is by the end of the text, so "b.o" matches "dir/b.o" and also "ab.o".
            std::erase_if(inputs,
                          [&](const InputSpec &x) { return !x.isArchive() && x.objectPath.ends_with(r.objectPath); });
        } else if (r.wholeArchive) {
            std::erase_if(inputs, [&](const InputSpec &x) { return x.isArchive() && x.archive.ends_with(r.archive); });
        } else {
            auto x = std::find_if(inputs.begin(), inputs.end(),
                                  [&](const InputSpec &i) { return i.isArchive() && i.archive.ends_with(r.archive); });
            if (x == inputs.end())
                continue;
            const std::string &member = *r.members.begin();
            // A whole archive has no list to shorten, so the member is recorded as an exception.
            // Otherwise its name is erased, and the record stays even if no members are left.
            if (x->wholeArchive)
                x->excludedMembers.insert(member);
            else
                x->members.erase(member);
        }
    }
}

InputList buildInputsFromFileList(const std::vector<std::string> &files)
{
    InputList inputs;
    for (const std::string &f : files)
        addInputSpec(inputs, f, {});
    return inputs;
}

InputList buildInputsFromCrossReference(const XrefTable &xref, const RemovedSections &removed)
{
    // Gives names without removed sections something to refer to, so that the choice below copies
    // no vector.
    static const std::vector<std::string> none;
    InputList inputs;
    for (const auto &[symbol, files] : xref) {
        for (const std::string &f : files) {
            // The lookup needs the file name exactly as the cross-reference spells it.
            auto it = removed.find(f);
            addInputSpec(inputs, f, it != removed.end() ? it->second : none);
        }
    }
    return inputs;
}

}  // namespace pa
