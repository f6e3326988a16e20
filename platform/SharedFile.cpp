#include "platform/SharedFile.h"

namespace vitrano::platform {
namespace {

const char* openingFailure(SharedFile::Access access) {
    switch (access) {
    case SharedFile::Access::ReadOnly:
        return "cannot be opened for reading";
    case SharedFile::Access::ReadWrite:
        return "cannot be opened for reading and writing";
    case SharedFile::Access::Replace:
        break;
    }
    return "cannot be created";
}

} // namespace

// A file to be created cannot be missing: its absence is one more reason it could not be opened.
void SharedFile::failOpening(Access access, int error, bool missing, bool directory) const {
    if (missing && !creates(access))
        throw Failure("Error 7041: the file '" + path_ + "' was not found");
    if (directory)
        failNotRegular();
    fail(openingFailure(access), error);
}

void SharedFile::failNotRegular() const {
    throw Failure("Error 7008: '" + path_ + "' is not a regular file");
}

void SharedFile::fail(const std::string& what, int error) const {
    throw Failure("Error 7008: the file '" + path_ + "' " + what + ": " + systemReason(error));
}

} // namespace vitrano::platform
