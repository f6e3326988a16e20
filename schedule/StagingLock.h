#pragma once

#include "platform/SharedFile.h"

#include <memory>
#include <string>

namespace vitrano::schedule {

// Taken for a whole run on a file in the staging folder, so that two agents on one computer (two
// users logged in) never build or upload at the same time: the second waits for its next check.
// A staging folder where no lock can be taken leaves the run to fail where it would anyway.
class StagingLock {
public:
    explicit StagingLock(const std::string& stagingFolder);
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

    bool heldElsewhere() const { return heldElsewhere_; }

private:
    std::unique_ptr<platform::SharedFile> file_;
    std::unique_ptr<platform::SharedFileLock> lock_;
    bool heldElsewhere_ = false;
};

} // namespace vitrano::schedule
