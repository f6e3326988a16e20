/*
 * Reads each file a piece at a time and deflates the pieces on several workers, handing them to
 * one consumer in the order they were claimed. Claiming and reading happen together under
 * readMutex_, so pieces come off disk in claim order; compression runs outside any lock, and
 * finished pieces wait in done_ by index. take hands out only the piece numbered taken_, and claim
 * keeps claimed_ at most piecesAhead_ beyond it.
 */
#include "archive/ParallelDeflate.h"

#include "platform/Failure.h"
#include "platform/ScopeExit.h"
#include "platform/Thread.h"

#include <algorithm>

namespace vitrano::archive {

ParallelDeflate::ParallelDeflate(std::vector<FileToDeflate> files, unsigned workers)
    : files_(std::move(files)), piecesAhead_(2 * std::max(workers, 1u)) {
    // If starting a thread throws, the threads already running are stopped and joined before the
    // exception leaves.
    const platform::ScopeFail stopTheStarted([this] { stop(); });
    for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        workers_.emplace_back([this] { work(); });
}

ParallelDeflate::~ParallelDeflate() {
    stop();
}

void ParallelDeflate::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomAhead_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

std::optional<ParallelDeflate::Claim> ParallelDeflate::claim(std::unique_lock<std::mutex>& lock) {
    roomAhead_.wait(lock, [this] {
        return stopping_ || failure_ || nextFile_ == files_.size() || claimed_ - taken_ < piecesAhead_;
    });
    if (stopping_ || failure_ || nextFile_ == files_.size())
        return std::nullopt;
    const std::uint64_t size = files_[nextFile_].size;
    Claim claim{claimed_++, nextFile_,
                static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size - nextOffset_)), false};
    nextOffset_ += claim.length;
    claim.last = nextOffset_ == size;
    if (claim.last) {
        ++nextFile_;
        nextOffset_ = 0;
    }
    return claim;
}

void ParallelDeflate::work() {
    platform::enterBackgroundPriority();
    try {
        PieceCompressor compressor;
        for (;;) {
            std::optional<Claim> next;
            std::vector<unsigned char> data;
            {
                // readMutex_ is always locked before mutex_, never the other way round.
                const std::lock_guard reading(readMutex_);
                std::unique_lock lock(mutex_);
                next = claim(lock);
                lock.unlock();
                if (!next)
                    return;
                data = reader_.read(next->file, files_[next->file].path, next->length);
            }
            DeflatedPiece piece = compressor.compress(data, next->last);
            piece.file = next->file;
            {
                const std::lock_guard lock(mutex_);
                done_.emplace(next->index, std::move(piece));
            }
            pieceDone_.notify_all();
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        roomAhead_.notify_all();
        pieceDone_.notify_all();
    }
}

std::optional<DeflatedPiece> ParallelDeflate::take(std::size_t file, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    // Returns once the piece is ready, a worker fails, or patience runs out.
    pieceDone_.wait_for(lock, patience, [this] { return failure_ || done_.contains(taken_); });
    if (failure_)
        std::rethrow_exception(failure_);
    const auto ready = done_.find(taken_);
    if (ready == done_.end())
        return std::nullopt;
    DeflatedPiece piece = std::move(ready->second);
    done_.erase(ready);
    ++taken_;
    lock.unlock();
    roomAhead_.notify_all();
    // Pieces are taken in claim order, and files are claimed in order, so a piece from another
    // file means the consumer asked for the wrong file.
    if (piece.file != file)
        throw platform::Failure("Cannot write the archive: its entries were read out of order");
    return piece;
}

void ParallelDeflate::rethrowFailure() {
    const std::lock_guard lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
}

} // namespace vitrano::archive
