// Input and output checks by device and inode.
#include "FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Decides from stat results, without opening a file, whether a path can serve as an input and
// whether two paths lead to one file. checkInputPath judges a single path and words a refusal
// through kindOf. findFileClash turns the outputs into keys once with keyOf, compares them with
// the inputs' identities and then with one another. Because stat follows symbolic links and hard
// links share an inode, such aliases count as the same file.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

// An output's identity: the file itself when it exists, else its folder plus its name.
struct OutputKey {
    FileIdentity file;
    bool exists = false;
    bool characterDevice = false;
    std::string name;  // only when it does not exist
};

// Gives no key when neither the path nor its folder can be examined; findFileClash then leaves
// that output out of its comparisons.
std::optional<OutputKey> keyOf(const std::string& path) {
    OutputKey key;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        key.file = {info.st_dev, info.st_ino};
        key.exists = true;
        key.characterDevice = S_ISCHR(info.st_mode);
        return key;
    }
    // A name without a slash belongs to ".", "/a.png" to "/" (the cut would leave an empty
    // folder), and "out/a.png" to "out" with the name "a.png".
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0             ? std::string("/")
                                                        : path.substr(0, slash);
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    key.file = {info.st_dev, info.st_ino};
    key.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return key;
}

}  // namespace

bool identityOf(const std::string& path, FileIdentity* identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    *identity = {info.st_dev, info.st_ino};
    return true;
}

bool checkInputPath(const std::string& path, bool folderAllowed, std::string* reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    if (S_ISREG(info.st_mode) || (folderAllowed && S_ISDIR(info.st_mode))) return true;
    if (reason) {
        *reason = std::string("is ") + kindOf(info.st_mode) +
                  (folderAllowed ? ", not a regular file or a folder" : ", not a regular file");
    }
    return false;
}

std::string findFileClash(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs) {
    std::vector<std::optional<OutputKey>> keys;
    for (const NamedPath& output : outputs) keys.push_back(keyOf(output.path));
    for (size_t o = 0; o < outputs.size(); ++o) {
        // An output that does not exist yet cannot be one of the inputs, so its folder key is not
        // compared here.
        if (!keys[o] || !keys[o]->exists || keys[o]->characterDevice) continue;
        for (const NamedPath& input : inputs) {
            FileIdentity identity;
            if (identityOf(input.path, &identity) && identity == keys[o]->file) {
                return outputs[o].role + " '" + outputs[o].path + "' is the same file as " +
                       input.role + " '" + input.path + "'";
            }
        }
    }
    for (size_t a = 0; a < outputs.size(); ++a) {
        for (size_t b = a + 1; b < outputs.size(); ++b) {
            if (!keys[a] || !keys[b] || keys[a]->characterDevice) continue;
            // Comparing exists first keeps a folder's identity from being matched with a file's.
            // For existing files both names are empty, so device and inode decide.
            if (keys[a]->exists == keys[b]->exists && keys[a]->file == keys[b]->file &&
                keys[a]->name == keys[b]->name) {
                return outputs[a].role + " '" + outputs[a].path + "' and " + outputs[b].role +
                       " '" + outputs[b].path + "' are the same file";
            }
        }
    }
    return {};
}
