#include "archive/TableCopy.h"

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SharedFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

namespace vitrano::archive {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// What a write by the point of sale changes.
struct SourceState {
    std::uint64_t size = 0;
    std::filesystem::file_time_type lastWrite;
    bool operator==(const SourceState&) const = default;
};

SourceState stateOf(const platform::SharedFile& file) {
    return {file.size(), file.lastWriteTime()};
}

struct Pass {
    SourceState before, after;
    std::uint64_t copied = 0;
    std::string header; // the copy's first kTableHeaderBytes bytes
};

// One copy of the source up to the size it had when the pass began: a table growing meanwhile
// cannot keep the pass going.
Pass copyOnce(const platform::SharedFile& from, platform::SharedFile& to) {
    Pass pass;
    pass.before = stateOf(from);
    while (pass.copied < pass.before.size) {
        const std::string block = from.readUpTo(
            pass.copied,
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, pass.before.size - pass.copied)));
        if (block.empty())
            break; // the source shrank meanwhile
        if (pass.header.size() < kTableHeaderBytes)
            pass.header += block.substr(0, kTableHeaderBytes - pass.header.size());
        to.write(pass.copied, block);
        pass.copied += block.size();
    }
    to.resize(pass.copied); // an earlier pass may have copied more
    pass.after = stateOf(from);
    return pass;
}

bool settled(const Pass& pass, const DeclaredSize& declaredSize) {
    if (pass.before != pass.after || pass.copied != pass.before.size)
        return false;
    const std::optional<std::uint64_t> declared = declaredSize(pass.header);
    return !declared || *declared == pass.copied;
}

std::uint32_t recordCount(std::string_view header) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i)
        count |= std::uint32_t{static_cast<unsigned char>(header[kTableRecordCountAt + i])} << (8 * i);
    return count;
}

std::string withRecordCount(std::string header, std::uint32_t count) {
    for (std::size_t i = 0; i < 4; ++i)
        header[kTableRecordCountAt + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    return header;
}

// The header counting no more records than lie whole within size bytes, and the size it declares then;
// none when the bytes are no table header that can say so. The header's sizes come from declaredSize
// alone: with no records it declares where the first one begins, with one record a record's length more.
std::optional<std::pair<std::string, std::uint64_t>>
wholeRecords(const std::string& header, std::uint64_t size, const DeclaredSize& declaredSize) {
    if (header.size() < kTableRecordCountAt + 4)
        return std::nullopt;
    const std::optional<std::uint64_t> first = declaredSize(withRecordCount(header, 0)),
                                       second = declaredSize(withRecordCount(header, 1));
    if (!first || !second || *second <= *first || size < *first)
        return std::nullopt;
    const std::uint64_t whole = (size - *first) / (*second - *first);
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, recordCount(header)));
    return std::pair{withRecordCount(header, count), *first + count * (*second - *first)};
}

// Makes the last copy of a table that never settled one the engine opens: cut to the records its
// header counts, the count first lowered to the records copied whole. False, the copy left as it is,
// when its bytes are no table header: an index or memo file has no size of its own to check. Its last
// copy is still the best there is: an index that disagrees with its table is rebuilt by reindexing,
// and the table, which holds the shop's data, is never torn.
bool cutToHeader(platform::SharedFile& to, Pass& pass, const DeclaredSize& declaredSize) {
    const auto mended = wholeRecords(pass.header, pass.copied, declaredSize);
    if (!mended)
        return false;
    const auto& [header, size] = *mended;
    if (header != pass.header)
        to.write(0, header);
    to.resize(size);
    pass.copied = size;
    return true;
}

} // namespace

TableCopy copySettledTable(const std::string& source, const std::string& target,
                           const DeclaredSize& declaredSize, TableCopyLimits limits) {
    bool created = false;
    try {
        const platform::SharedFile from(source, platform::SharedFile::Access::ReadOnly);
        platform::SharedFile to(target, platform::SharedFile::Access::Replace);
        created = true;
        TableCopy copy;
        Pass pass = copyOnce(from, to);
        copy.tries = 1;
        bool isSettled = settled(pass, declaredSize);
        for (; !isSettled && copy.tries < limits.tries; ++copy.tries) {
            std::this_thread::sleep_for(limits.pause);
            pass = copyOnce(from, to);
            isSettled = settled(pass, declaredSize);
        }
        if (!isSettled)
            copy.cutToHeader = cutToHeader(to, pass, declaredSize);
        // The archive's entry takes its time from the copy.
        to.setLastWriteTime(pass.after.lastWrite);
        copy.bytes = pass.copied;
        return copy;
    } catch (const platform::Failure& failure) {
        if (created)
            platform::removeFile(target);
        throw platform::Failure("Cannot copy " + source + " to " + target + ": " + failure.what());
    }
}

} // namespace vitrano::archive
