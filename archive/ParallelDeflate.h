#pragma once

#include "archive/DeflatePiece.h"
#include "archive/PieceReader.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vitrano::archive {

// A file to deflate, with the size its entry announces; a file found shorter gives fewer bytes,
// one found longer gives only that many.
struct FileToDeflate {
    std::string path;
    std::uint64_t size = 0;
};

// Deflates files on worker threads at background priority. Each file is cut into pieces of
// kPieceSize, read in order and compressed in parallel, so that one large table keeps every core
// busy; the consumer takes them back in order of file and piece. Workers run only a few pieces
// ahead of the consumer, which bounds the memory whatever the size of the files.
class ParallelDeflate {
public:
    // Large enough that a piece's fresh start costs next to nothing in size; small enough that a
    // worker asked to stop finishes its piece soon.
    static constexpr std::size_t kPieceSize = 2 << 20;

    // Starts the workers (at least one).
    ParallelDeflate(std::vector<FileToDeflate> files, unsigned workers);
    // Stops the workers at their next piece and joins them.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The next piece, which must belong to `file`, waiting for it at most `patience`; nothing when
    // it is not ready by then. Throws the failure a worker met (Failure for a file that cannot be
    // read).
    std::optional<DeflatedPiece> take(std::size_t file, std::chrono::milliseconds patience);
    // Throws the failure a worker met, if one did.
    void rethrowFailure();

private:
    // A piece to read: which file, how many bytes, whether it is the file's last.
    struct Claim {
        std::size_t index = 0;
        std::size_t file = 0;
        std::size_t length = 0;
        bool last = false;
    };

    void work();
    // Under mutex_: the next piece to read, once the workers are not too far ahead; nothing when
    // there is none or the work has ended.
    std::optional<Claim> claim(std::unique_lock<std::mutex>& lock);
    void stop();

    const std::vector<FileToDeflate> files_;
    const std::size_t piecesAhead_;

    // Held while claiming and reading a piece, so that pieces are read in the order claimed.
    std::mutex readMutex_;
    PieceReader reader_;

    std::mutex mutex_;
    std::condition_variable roomAhead_;
    std::condition_variable pieceDone_;
    std::size_t nextFile_ = 0;
    std::uint64_t nextOffset_ = 0;
    std::size_t claimed_ = 0;
    std::size_t taken_ = 0;
    std::map<std::size_t, DeflatedPiece> done_;
    std::exception_ptr failure_;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
};

} // namespace vitrano::archive
