/*
 * Makes a fresh directory, fills it with one copy per input object or chosen archive member, and
 * maps paths between inputs and copies. The constructor does all the copying: each copy gets a
 * name from claim, is noted in `made_` and is then written by copyContents, and only a finished
 * copy enters `entries_`. What exists on disk is tracked by `made_` and `dirMade_`, so removeAll
 * can clear up after a failed start as well as at destruction.
 */
#include "outliner/FileManager.h"

#include "outliner/ElfFile.h"
#include "outliner/PAException.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace pa {

namespace {

size_t lastSeparator(const std::string &path) { return path.find_last_of("/\\"); }

std::string baseName(const std::string &path)
{
    const size_t p = lastSeparator(path);
    return p == std::string::npos ? path : path.substr(p + 1);
}

// A member name becomes one path component: separators cannot lead out.
std::string neutralised(std::string name)
{
    for (char &c : name)
        if (c == '/' || c == '\\')
            c = '_';
    return name;
}

// Failures while the copies are made carry the name of the step.
[[noreturn]] void failCopy(const std::string &message, int line)
{
    throw PAException(message, __FILE__, line, "createTempFiles");
}

}  // namespace

std::string FileManager::GetDirectory(const std::string &path)
{
    if (path.empty())
        PA_THROW("Empty filename given to find parent directory");
    // For a file right under the root, such as `/x.o`, the result is empty; the slash the
    // constructor adds makes it the root again.
    const size_t p = lastSeparator(path);
    return p == std::string::npos ? "." : path.substr(0, p);
}

std::string FileManager::GetTempFileName(const std::string &path) const { return tempDir_ + "/" + baseName(path); }

FileManager::FileManager(const InputList &inputs, const std::string &outputFile, const std::string &suffix)
    : inputs_(inputs), baseDir_(outputFile.empty() ? "." : GetDirectory(outputFile))
{
    tempDir_ = baseDir_ + "/__pa_temp_" + (suffix.empty() ? std::to_string(::getpid()) : suffix);
    try {
        createTempFiles();
    } catch (...) {
        // No manager is left to clean up after a failed start.
        removeAll();
        throw;
    }
}

FileManager::~FileManager()
{
    if (!keep)
        removeAll();
}

void FileManager::removeAll()
{
    // Files go first because rmdir removes only an empty directory. Failures are ignored, which
    // also covers a name noted in `made_` whose file was never created.
    for (const std::string &f : made_)
        ::unlink(f.c_str());
    if (dirMade_)
        ::rmdir(tempDir_.c_str());  // stays when something else was put there
    made_.clear();
}

std::string FileManager::claim(std::string name)
{
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    // Three inputs named `a.o` become `a.o`, `2_a.o` and `3_a.o`. Each candidate is checked too,
    // so if an input really called `2_a.o` came earlier, the next free number is used.
    std::string candidate = name;
    for (unsigned n = 2; usedNames_.count(candidate); ++n)
        candidate = std::to_string(n) + "_" + name;
    usedNames_.insert(candidate);
    return tempDir_ + "/" + candidate;
}

void FileManager::createTempFiles()
{
    // The directory must be new and ours alone: never one that was there
    // before (another user's, or a symbolic link), never group-readable.
    if (::mkdir(tempDir_.c_str(), 0700) != 0) {
        // Only a taken name leads to the second attempt; a missing or unwritable parent fails at
        // once.
        if (errno != EEXIST)
            PA_THROW("Could not create directory '" + tempDir_ + "'");
        std::string pattern = tempDir_ + "_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            PA_THROW("Could not create directory '" + tempDir_ + "'");
        // mkdtemp has filled in the pattern in place. The new name must be stored before claim
        // builds any path from `tempDir_`.
        tempDir_ = pattern;
    }
    // Set only now, so that a failed start does not remove a directory that was already there.
    dirMade_ = true;

    uint32_t n = 0;
    for (const InputSpec &spec : inputs_) {
        ++n;
        if (spec.isArchive())
            copyArchive(spec, n);
        else
            copyObject(spec);
    }
}

void FileManager::copyObject(const InputSpec &spec)
{
    std::ifstream in(spec.objectPath, std::ios::binary);
    if (!in.is_open())
        failCopy("Could not open input file '" + spec.objectPath + "'", __LINE__);
    struct stat st {};
    if (::stat(spec.objectPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        failCopy("Input is not a regular file '" + spec.objectPath + "'", __LINE__);
    if (st.st_size == 0)
        failCopy("encountered the zero size file", __LINE__);
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX)
        failCopy("Input file is larger than 4 GiB '" + spec.objectPath + "'", __LINE__);
    const std::string temp = claim(baseName(spec.objectPath));
    // Noted before the file exists, so a copy that breaks off half way is removed too.
    made_.push_back(temp);
    copyContents(in, static_cast<uint32_t>(st.st_size), temp);
    entries_.push_back(FileEntry{temp, spec.objectPath, spec.removedSections});
}

void FileManager::copyArchive(const InputSpec &spec, uint32_t fileNumber)
{
    // Member `x.o` of `libfoo.a` ends up as `libfoo_a_x.o`.
    std::string base = baseName(spec.archive);
    if (base.ends_with(".a"))
        base.replace(base.size() - 2, 2, "_a");

    std::ifstream in(spec.archive, std::ios::binary);
    ElfFile archive(spec.archive, O_RDONLY, fileNumber);
    if (!in.is_open())
        failCopy("Could not open input file '" + spec.archive + "'", __LINE__);
    for (; archive.object().name(); archive.NextObject()) {
        const std::string &m = *archive.object().name();
        // Members are chosen by name, so several with the same name are all taken, and claim keeps
        // their copies apart.
        const bool wanted = spec.wholeArchive ? !spec.excludedMembers.count(m) : spec.members.count(m) != 0;
        if (!wanted)
            continue;
        // The stream reads the bytes while `archive` walks the members; its state flags are reset
        // so that the seek is not refused.
        in.clear();
        in.seekg(archive.currentObjectOffset());
        const uint32_t size = archive.currentObjectSize();
        if (size == 0)
            failCopy("encountered the zero size file", __LINE__);
        const std::string temp = claim(base + "_" + neutralised(m));
        made_.push_back(temp);
        copyContents(in, size, temp);
        auto removed = spec.memberRemovedSections.find(m);
        entries_.push_back(FileEntry{
            temp, "", removed != spec.memberRemovedSections.end() ? removed->second : std::set<std::string>{}});
    }
}

void FileManager::copyContents(std::istream &in, uint32_t size, const std::string &temp)
{
    // Created here and nowhere else: an existing name or a link is refused.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        PA_THROW("could not create temp file");
    // Copied in pieces, so a bogus member size cannot demand a huge buffer
    // before the short read shows it.
    std::vector<char> buffer(std::min<uint32_t>(size, 1u << 16));
    uint32_t left = size;
    bool writeFailed = false;
    while (left != 0 && !writeFailed) {
        const uint32_t piece = std::min<uint32_t>(left, static_cast<uint32_t>(buffer.size()));
        if (!in.read(buffer.data(), piece) || static_cast<uint32_t>(in.gcount()) != piece) {
            ::close(fd);
            PA_THROW("read from object file failed");
        }
        // write may take fewer bytes than asked, so the rest is sent from `done` onwards; an
        // interrupted call is repeated.
        for (uint32_t done = 0; done < piece;) {
            const ssize_t w = ::write(fd, buffer.data() + done, piece - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // Recorded instead of thrown, so that the close below still runs.
                writeFailed = true;
                break;
            }
            done += static_cast<uint32_t>(w);
        }
        left -= piece;
    }
    // close comes first in the condition so that it runs in either case; it can also report a
    // write error that came late.
    if (::close(fd) != 0 || writeFailed)
        PA_THROW("writing to temp object file failed");
}

std::string FileManager::GetTempFile(const std::string &input) const
{
    if (input.empty())  // archive members' copies have no input path
        return {};
    // An input listed twice yields its first copy.
    for (const FileEntry &e : entries_)
        if (e.inputPath == input)
            return e.tempPath;
    return {};
}

std::string FileManager::GetInputFile(const std::string &temp) const
{
    // The result is empty for a known copy of an archive member too, not only for an unknown path.
    for (const FileEntry &e : entries_)
        if (e.tempPath == temp)
            return e.inputPath;
    return {};
}

}  // namespace pa
