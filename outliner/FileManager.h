// The working copies: every input object and every wanted archive member is
// copied into a fresh private directory; the pass reads and rewrites only
// those copies, and they are removed at the end unless kept.
#ifndef PA_FILEMANAGER_H
#define PA_FILEMANAGER_H

#include "outliner/InputSpec.h"

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace pa {

struct FileEntry {
    std::string tempPath;
    std::string inputPath;  // empty for an archive member's copy
    std::set<std::string> removedSections;
};

class FileManager {
public:
    // Creates the directory beside `outputFile` (the current directory when it
    // is empty), named "__pa_temp_" and `suffix` (the process id when empty),
    // and copies every input into it. The directory is always new: when the
    // name is taken, a fresh one with a unique tail is made instead.
    FileManager(const InputList &inputs, const std::string &outputFile, const std::string &suffix);
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    // The directory part of a path ("." without one).
    static std::string GetDirectory(const std::string &path);
    // The working-copy path for an input path: the directory and its base name.
    std::string GetTempFileName(const std::string &path) const;
    // Copies `size` bytes from `in` into the new file `temp`.
    static void copyContents(std::istream &in, uint32_t size, const std::string &temp);

    // Working copy made from `input` / input of a working copy; empty if none.
    std::string GetTempFile(const std::string &input) const;
    std::string GetInputFile(const std::string &temp) const;

    const std::vector<FileEntry> &entries() const { return entries_; }
    const std::string &directory() const { return tempDir_; }

    bool keep = false;

private:
    void createTempFiles();
    void copyObject(const InputSpec &spec);
    void copyArchive(const InputSpec &spec, uint32_t fileNumber);
    // `name` made unique inside the directory; only clashes are renamed.
    std::string claim(std::string name);
    void removeAll();

    const InputList &inputs_;
    std::string baseDir_;
    std::string tempDir_;
    bool dirMade_ = false;
    std::vector<FileEntry> entries_;
    std::set<std::string> usedNames_;
    std::vector<std::string> made_;  // every file created, for the removal
};

}  // namespace pa

#endif
