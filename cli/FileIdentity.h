// What the commands check about the files they are given before any work: an input must be a
// regular file (or, for the importer, a folder), and no output may be the same file as an input
// or as another output. Files are compared by device and inode, never by name.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The file a path names (symbolic links followed); false when it does not exist.
bool identityOf(const std::string& path, FileIdentity* identity);

// Checks that path is a regular file (or a folder when folderAllowed), without opening it, so a
// named pipe or a device never blocks the caller. On refusal returns false with a reason such as
// "is a named pipe, not a regular file" or strerror's text.
bool checkInputPath(const std::string& path, bool folderAllowed, std::string* reason);

// Outputs that would overwrite an input, or two outputs that are one file. An output that does not
// exist yet is identified by its folder's identity and its name. Returns the message for the first
// clash ("-o 'a.png' is the same file as the input 'a.png'"), or an empty string. Character devices
// (/dev/null) are written in place and never clash.
struct NamedPath {
    std::string role;  // "-o", "--raw", "the input"
    std::string path;
};
std::string findFileClash(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs);
