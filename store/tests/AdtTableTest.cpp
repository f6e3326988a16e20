// The table file reader on a file the engine itself wrote, and the record lock and file rights
// as other processes see them.
#include "store/AdtTable.h"

#include "StoreTableFixture.h"
#include "platform/Failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vitrano::testing {
namespace {

using store::AdtTable;

TEST(StoreAdtTable, ReadsATableTheEngineWrote) {
    // The file comes from the test data folder given at build time and is read-only here.
    const AdtTable table(VITRANO_STORE_TEST_DATA "/test.adt");
    struct Expected {
        std::string name, type;
        unsigned offset, length;
        std::string value;
    };
    // Each offset is the previous offset plus the previous length, starting after a 5-byte record
    // prefix: 5+4=9, 9+50=59, 59+4=63, 63+50=113, 113+50=163. The last column ends at 213, the
    // record length. The first name is 128 characters long.
    const std::vector<Expected> expected = {{"test" + std::string(124, 'h'), "integer", 5, 4, "99"},
                                            {"test2", "character", 9, 50, "9999"},
                                            {"inc", "autoinc", 59, 4, "2"},
                                            {"kk", "cicharacter", 63, 50, ""},
                                            {"jhh", "cicharacter", 113, 50, ""},
                                            {"bh", "cicharacter", 163, 50, ""}};
    EXPECT_EQ(table.header().recordCount, 1u);
    EXPECT_EQ(table.header().recordLength, 213u);
    std::string record;
    // The record's index is 0, and its bytes are copied into record.
    ASSERT_EQ(table.firstActiveRecord(&record), 0u);
    ASSERT_EQ(table.columns().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const store::AdtColumn& column = table.columns()[i];
        EXPECT_EQ(column.name, expected[i].name);
        EXPECT_EQ(store::adtTypeName(column.type), expected[i].type);
        EXPECT_EQ(column.offset, expected[i].offset);
        EXPECT_EQ(column.length, expected[i].length);
        EXPECT_EQ(store::adtValueText(record, column), expected[i].value) << column.name;
        // A lookup by the upper-cased name must return the same column object, so the lookup
        // ignores case.
        EXPECT_EQ(&table.column(platform::asciiUpper(expected[i].name)), &column);
    }
}

// A child process that holds a lock on part of a file until the test ends it.
class LockingProcess {
public:
    // The child opens the file read-write, takes a write lock with the given fcntl command and
    // reports 'L' or 'E' through the ready pipe. It then blocks on the release pipe. The
    // constructor waits for that report, so when it returns the lock is held or has failed.
    LockingProcess(const std::filesystem::path& file, int command, off_t start, off_t length) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // The child closes the pipe ends it does not use. Otherwise its own copy of the
            // release write end would stop it from ever seeing end of file.
            close(ready[0]);
            close(release[1]);
            const int descriptor = open(file.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            const char result = descriptor >= 0 && fcntl(descriptor, command, &lock) == 0 ? 'L' : 'E';
            (void)!write(ready[1], &result, 1);
            char ignored;
            (void)!read(release[0], &ignored, 1);
            // _exit leaves the child without running the parent's exit handlers or gtest's
            // teardown.
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char result = 'E';
        // The lock counts as held only if exactly the byte 'L' arrives. A child that dies first
        // gives end of file, and locked_ stays false.
        locked_ = read(ready[0], &result, 1) == 1 && result == 'L';
        close(ready[0]);
    }
    // Closing release_ unblocks the child, and waitpid makes sure the lock is gone before the test
    // goes on.
    ~LockingProcess() {
        close(release_);
        waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

struct HeldLock {
    std::string name;
    int command;
    bool wholeFile;
};

class StoreRecordLockedElsewhere : public ::testing::TestWithParam<HeldLock>, public StoreTableFixture {};

// Another writer of this program holds the record (or something holds the whole file).
TEST_P(StoreRecordLockedElsewhere, AdvanceFailsAndTheDateStays) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    const std::string before = fileBytes(tablePath());
    auto table = openTable();
    {
        // A start and length of 0 lock the whole file in fcntl terms. Otherwise the lock covers
        // the one byte that writers lock for record 0.
        const LockingProcess other(tablePath(), GetParam().command,
                                   GetParam().wholeFile ? 0 : off_t(AdtTable::writerLockOffset(0)),
                                   GetParam().wholeFile ? 0 : 1);
        ASSERT_TRUE(other.locked());
        try {
            table->advanceNextBackupDate();
            FAIL() << "advanced a locked record";
        } catch (const platform::Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("Table1: Error 5035: record 1 of '"),
                      std::string::npos)
                << failure.what();
            EXPECT_NE(std::string(failure.what()).find("is locked by another program"), std::string::npos);
        }
        // The failed advance must leave the file and the date that is read exactly as they were.
        EXPECT_EQ(fileBytes(tablePath()), before);
        EXPECT_EQ(table->nextBackupDateText(), "10/12/2026");
    }
    // Once the other process has exited and its lock is gone, the same table object advances
    // normally.
    table->advanceNextBackupDate();
    EXPECT_EQ(table->nextBackupDateText(), "11/12/2026");
}

INSTANTIATE_TEST_SUITE_P(Store, StoreRecordLockedElsewhere,
                         ::testing::Values(HeldLock{"AnotherWritersProcessLock", F_SETLK, false},
                                           HeldLock{"AnotherWritersOpenFileLock", F_OFD_SETLK, false},
                                           HeldLock{"ProcessLockOnTheWholeFile", F_SETLK, true}),
                         [](const auto& info) { return info.param.name; });

// The writers' lock lies beyond the data: a lock the engine holds on the record's own bytes (on
// Windows it keeps others' reads of them out) never meets it, and neither does the check's handle.
class StoreRecordLock : public ::testing::Test, public StoreTableFixture {};

TEST_F(StoreRecordLock, LiesBeyondTheRecordBytes) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    const AdtWriter writer = storeTableWriter();
    auto table = openTable();
    {
        // This mimics the engine's open-file lock on the record's own bytes, dataOffset up to
        // dataOffset plus recordLength. The advance must still succeed because the writers' lock
        // lies elsewhere.
        const LockingProcess engine(tablePath(), F_OFD_SETLK, writer.dataOffset(), writer.recordLength());
        ASSERT_TRUE(engine.locked());
        table->advanceNextBackupDate();
    }
    EXPECT_EQ(table->nextBackupDateText(), "11/12/2026");
    // An offset above 2^40 lies far past the data of any table these tests write.
    EXPECT_GT(AdtTable::writerLockOffset(0), std::uint64_t{1} << 40);
}

class StoreReadOnlyTable : public ::testing::Test, public StoreTableFixture {};

// Run by an unprivileged user (root writes read-only files regardless), in a child process. The
// check reads the date from a read-only table; only the advance needs to write.
TEST_F(StoreReadOnlyTable, ReadsButTheAdvanceFailsAndTheFileStays) {
    writeStoreRecord("Loja", "1", "10/12/2026");
    const std::string before = fileBytes(tablePath());
    // Read permission only, for owner, group and others.
    std::filesystem::permissions(tablePath(), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
    int message[2];
    ASSERT_EQ(pipe(message), 0);
    // The uid used for nobody, so that a test run as root still meets the file's permissions.
    const uid_t nobody = 65534;
    const pid_t child = fork();
    if (child == 0) {
        close(message[0]);
        std::string outcome;
        // The uid is switched only when running as root. Otherwise the child keeps the test's own
        // user.
        if (geteuid() == 0 && setuid(nobody) != 0)
            outcome = "cannot leave root";
        else
            try {
                auto table = openTable();
                outcome = "read " + table->nextBackupDateText() + "; ";
                table->advanceNextBackupDate();
                outcome += "advanced";
            } catch (const platform::Failure& failure) {
                outcome += failure.what();
            }
        (void)!write(message[1], outcome.data(), outcome.size());
        _exit(0);
    }
    // The parent closes its write end so that the read loop sees end of file when the child exits.
    close(message[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = read(message[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(got));
    close(message[0]);
    waitpid(child, nullptr, 0);
    // A match at position 0 means the outcome starts with the successful read of the date.
    EXPECT_EQ(outcome.rfind("read 10/12/2026; ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("Table1: Error 7008: the file '"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("cannot be opened for reading and writing: Permission denied"), std::string::npos)
        << outcome;
    // The refused advance must leave the table untouched.
    EXPECT_EQ(fileBytes(tablePath()), before);
}

} // namespace
} // namespace vitrano::testing
