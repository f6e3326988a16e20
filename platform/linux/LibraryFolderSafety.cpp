#include "platform/LibraryFolderSafety.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vitrano::platform {
namespace {

// Whoever besides root and this user may change path; nothing when no one. A path that cannot be
// looked at is left to the loader, which names why.
std::optional<std::string> othersWhoMayChange(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (status.st_mode & S_IWOTH)
        return path.string() + " may be written by every user";
    if (status.st_mode & S_IWGRP)
        return path.string() + " may be written by its group (" + std::to_string(status.st_gid) + ")";
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return path.string() + " belongs to another user (" + std::to_string(status.st_uid) + ")";
    return std::nullopt;
}

} // namespace

std::optional<std::string> libraryChangeableByOthers(const std::string& path) {
    std::error_code error;
    // The file a link leads to is the one loaded, from the folder it lies in.
    std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    if (auto whom = othersWhoMayChange(file.parent_path()))
        return whom;
    return othersWhoMayChange(file);
}

} // namespace vitrano::platform
