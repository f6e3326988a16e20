/*
 * Opens the lock file and tries to take a one-byte lock on it for the object's lifetime.
 * heldElsewhere is true only when the file opened but the lock was not held.
 */
#include "schedule/StagingLock.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <fstream>

namespace vitrano::schedule {

StagingLock::StagingLock(const std::string& stagingFolder) {
    const std::string path = platform::joinPath(stagingFolder, "BackupVitrano.lock");
    std::ofstream(platform::fsPath(path), std::ios::app); // made when missing, never truncated
    try {
        file_ = std::make_unique<platform::SharedFile>(path, platform::SharedFile::Access::ReadWrite);
    } catch (const platform::Failure&) {
        // A lock file that cannot be opened leaves heldElsewhere false, so the run goes ahead.
        return;
    }
    lock_ = std::make_unique<platform::SharedFileLock>(*file_, 0, 1);
    heldElsewhere_ = !lock_->held();
}

} // namespace vitrano::schedule
