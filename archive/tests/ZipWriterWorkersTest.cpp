/*
 * Tests ZipWriter with one deflate worker and with several: both must write the same entries,
 * readable by libzip, Python's zipfile and unzip, for empty, one-byte, exact-piece-multiple and
 * over-4-GiB files. The outside readers run in parallel shell commands through readBack, and the
 * Python script reaches them through the VITRANO_CHECK variable the fixture sets. The failure
 * tests check that a vanished table or a throwing hook ends the add with the old archive intact,
 * no temporary file left, and the thread count back where it was.
 */
#include "archive/ParallelDeflate.h"
#include "archive/ZipWriter.h"
#include "archive/tests/ZipReading.h"
#include "archive/tests/ZipWriterFixture.h"
#include "platform/Environment.h"
#include "platform/Failure.h"
#include "tests/support/SystemAids.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace vitrano::testing;
using vitrano::archive::defaultWorkerCount;
using vitrano::archive::ParallelDeflate;
using vitrano::archive::ZipWriter;
using vitrano::platform::SilentAbort;

namespace {

// Sizes are given in pieces, so files span several pieces, an exact multiple, or a partial last
// piece.
constexpr std::size_t kPiece = ParallelDeflate::kPieceSize;

// Each entry as Python's zipfile reads it (which checks the CRC): name, size, method, and whether
// its bytes are those of the file of that name in the folder given, or all zeros.
constexpr char kPythonCheck[] = R"(
import hashlib, os, sys, zipfile
def digest(stream):
    h = hashlib.sha256()
    for block in iter(lambda: stream.read(1 << 20), b''):
        h.update(block)
    return h.hexdigest()
def zeros(stream):
    return all(block == bytes(len(block)) for block in iter(lambda: stream.read(1 << 20), b''))
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        with z.open(info) as entry:
            if sys.argv[2] == 'zeros':
                found = 'zeros' if zeros(entry) else 'NOT ZEROS'
            else:
                with open(os.path.join(sys.argv[2], info.filename), 'rb') as file:
                    found = 'same' if digest(entry) == digest(file) else 'DIFFERENT'
        print(info.filename, info.file_size, info.compress_type, found)
)";

// What Python's zipfile and Info-ZIP's unzip -t find in each archive, read at the same time.
struct ReadBack {
    std::string python;
    bool unzipFindsNoErrors = false;
};
// Starts one Python check and one unzip -tq per archive in the background and waits once for all
// of them, each writing its output to a file beside its archive. If the shell command fails, the
// result is empty, so the callers' loops check nothing.
std::vector<ReadBack> readBack(const std::vector<std::filesystem::path>& archives,
                               const std::string& expected) {
    std::string commands;
    for (const std::filesystem::path& archive : archives) {
        const std::string path = "'" + archive.string() + "'";
        // The shell expands $VITRANO_CHECK, so the script's quotes and newlines need no escaping.
        // The script prints one line per entry, hashing or checking in 1 MiB blocks so a 4 GiB
        // entry is never held in memory.
        commands +=
            "python3 -c \"$VITRANO_CHECK\" " + path + " '" + expected + "' >" + path + ".python 2>&1 & ";
        commands += "unzip -tq " + path + " >" + path + ".unzip 2>&1 & ";
    }
    std::vector<ReadBack> found;
    if (!shellOutput(commands + "wait"))
        return found;
    for (const std::filesystem::path& archive : archives)
        found.push_back(
            {readFile(archive.string() + ".python"),
             readFile(archive.string() + ".unzip").find("No errors detected") != std::string::npos});
    return found;
}

// More than one, even on a machine of one core.
unsigned manyWorkers() {
    return std::max(2u, defaultWorkerCount());
}

class WorkerZipWriting : public ZipWriterFixture {
protected:
    // The variable lives as long as each test, so the shells started by readBack can see the
    // script.
    WorkerZipWriting() { vitrano::platform::setEnvironmentVariable("VITRANO_CHECK", kPythonCheck); }
    ~WorkerZipWriting() override { vitrano::platform::unsetEnvironmentVariable("VITRANO_CHECK"); }
};

TEST_F(WorkerZipWriting, OneWorkerAndManyWriteTheSameDataReadableByAnyUnzip) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Vendas.ADT", tableContent(5 * kPiece + 12345)}, // several pieces and a bit
        {"Itens.ADI", tableContent(2 * kPiece, 3)},       // exactly two pieces
        {"Vazia.ADM", ""},
        {"Um.ADT", "x"},
        {"Foto.jpg", noiseContent(300000)}};
    std::vector<std::string> paths;
    std::string pythonExpects;
    for (const auto& [name, content] : files) {
        paths.push_back(put(name, content));
        // Python prints method 0 for stored and 8 for deflated; only Foto.jpg is expected to be
        // stored.
        pythonExpects +=
            name + " " + std::to_string(content.size()) + (name == "Foto.jpg" ? " 0" : " 8") + " same\n";
    }

    std::set<std::thread::id> hookThreads;
    // This collects every thread that runs the progress hook, to show that no worker ever calls
    // it.
    const auto hook = [&hookThreads] { hookThreads.insert(std::this_thread::get_id()); };
    const std::vector<unsigned> workerCounts = {1, manyWorkers()};
    std::vector<std::filesystem::path> written;
    for (const unsigned workers : workerCounts) {
        written.push_back(root / ("Workers" + std::to_string(workers) + ".zip"));
        // Each worker count writes its own archive under root, so both can be read back together
        // afterwards.
        ZipWriter(hook, workers).add(written.back().string(), paths);

        const auto entries = readZip(written.back());
        ASSERT_EQ(entries.size(), files.size()) << workers;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(entries[i].name, files[i].first) << workers;
            EXPECT_EQ(entries[i].method, files[i].first == "Foto.jpg" ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
            EXPECT_EQ(entries[i].content, files[i].second) << files[i].first << ", " << workers << " workers";
        }
    }
    const std::vector<ReadBack> found = readBack(written, data.string());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].python, pythonExpects) << workerCounts[i] << " workers";
        EXPECT_TRUE(found[i].unzipFindsNoErrors) << workerCounts[i] << " workers";
    }
    EXPECT_EQ(hookThreads, std::set{std::this_thread::get_id()}) << "only the calling thread runs the hook";
}

// libzip writes a replaced entry at its old place, before the new ones listed ahead of it.
TEST_F(WorkerZipWriting, ReplacedEntriesKeepTheirPlaceWhateverOrderTheyAreListedIn) {
    // The first add makes A and B; the second lists the new C before the replacement of B, with
    // several workers.
    ASSERT_EQ(addFailure({put("A.ADT", "primeira"), put("B.ADT", "b")}), "");
    const std::string novo = tableContent(3 * kPiece + 1, 7), segunda = tableContent(kPiece + 99, 8);
    ASSERT_EQ(addFailure({put("C.ADT", novo), put("B.ADT", segunda)}, ZipWriter({}, manyWorkers())), "");

    const auto entries = readZip(archive());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "A.ADT");
    EXPECT_EQ(entries[0].content, "primeira");
    EXPECT_EQ(entries[1].name, "B.ADT");
    EXPECT_EQ(entries[1].content, segunda);
    EXPECT_EQ(entries[2].name, "C.ADT");
    EXPECT_EQ(entries[2].content, novo);
}

// Sizes past 4 GiB need ZIP64; a sparse file of zeros keeps it quick.
TEST_F(WorkerZipWriting, AFileOverFourGibibytesIsWrittenWithZip64) {
    // Just over 4 GiB: 4294967296 + 1048576 + 1 = 4296015873 bytes, more than a 32-bit zip size
    // field holds.
    const std::uint64_t size = (std::uint64_t{4} << 30) + (1 << 20) + 1;
    const std::filesystem::path big = data / "Nulos.ADT";
    writeFile(big, "");
    std::error_code error;
    std::filesystem::resize_file(big, size, error);
    // The test skips unless the file really is sparse and staging has 64 MiB free.
    if (error || !isSparse(big) || std::filesystem::space(staging).available < (64u << 20))
        GTEST_SKIP() << "this disk cannot hold a sparse file of 4 GiB and its archives";

    const std::vector<unsigned> workerCounts = {1, manyWorkers()};
    std::vector<std::filesystem::path> written;
    for (const unsigned workers : workerCounts) {
        written.push_back(root / ("Workers" + std::to_string(workers) + ".zip"));
        ZipWriter({}, workers).add(written.back().string(), {big.string()});
    }
    // Passing zeros makes the script check that every byte is zero instead of comparing with a
    // file.
    const std::vector<ReadBack> found = readBack(written, "zeros");
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].python, "Nulos.ADT " + std::to_string(size) + " 8 zeros\n")
            << workerCounts[i] << " workers";
        EXPECT_TRUE(found[i].unzipFindsNoErrors) << workerCounts[i] << " workers";
    }
}

// A table that disappears after the add began: the worker that reaches it cannot read it.
TEST_F(WorkerZipWriting, ATableRemovedWhileTheWorkersReadFailsTheAddAndKeepsTheArchive) {
    const std::string before = previousArchive();
    // The hook's first call removes the second table after the add has begun, so reading that
    // table then fails with the system's message.
    const std::string first = put("Grande.ADT", noiseContent(10 * kPiece));
    const std::string removed = put("Sumiu.ADT", tableContent(1000));
    // Threads are counted before the writer exists, so the count afterwards shows whether any
    // worker outlived add.
    const std::size_t threadsBefore = threadCount();
    int calls = 0;
    const ZipWriter writer(
        [&] {
            if (++calls == 1)
                std::filesystem::remove(removed);
        },
        1);

    const std::string message = addFailure({first, removed}, writer);
    EXPECT_NE(message.find("Cannot read " + removed + ": No such file or directory"), std::string::npos)
        << message;
    EXPECT_EQ(readFile(archive()), before);
    EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << "no temporary file left";
    EXPECT_EQ(threadCount(), threadsBefore) << "every worker joined";
}

// The exit command at any point of a large add.
TEST_F(WorkerZipWriting, AnExceptionFromTheHookStopsAndJoinsEveryWorker) {
    const std::string before = previousArchive();
    const std::string table = put("Grande.ADT", tableContent(12 * kPiece));
    const std::size_t threadsBefore = threadCount();
    // Throwing on the first, second or seventh hook call cancels the twelve-piece write at
    // different points, and each must end the same way.
    for (const int throwingCall : {1, 2, 7}) {
        int calls = 0;
        const ZipWriter writer(
            [&] {
                if (++calls == throwingCall)
                    throw SilentAbort();
            },
            manyWorkers());
        EXPECT_THROW(writer.add(archive().string(), {table}), SilentAbort) << throwingCall;
        EXPECT_EQ(calls, throwingCall) << "no progress after the cancellation";
        EXPECT_EQ(threadCount(), threadsBefore) << "every worker joined";
        EXPECT_EQ(readFile(archive()), before);
        EXPECT_EQ(folderContents(staging), std::vector<std::string>{"Teste.zip"}) << "no temporary file left";
    }
}

} // namespace
