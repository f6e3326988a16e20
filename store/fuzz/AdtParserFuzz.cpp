// libFuzzer target: arbitrary bytes as a table file, through the header and descriptor checks,
// the record walk and the decoding of every value. Anything but a platform::Failure is a fault.
#include "platform/Failure.h"
#include "store/AdtFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vitrano::store;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string name = "fuzz.adt";
    try {
        const AdtHeader header = parseAdtHeader(bytes.substr(0, AdtHeader::length), size, name);
        const std::vector<AdtColumn> columns = parseAdtColumns(header, bytes.substr(AdtHeader::length), name);
        for (std::uint32_t record = 0; record < header.recordCount; ++record) {
            const std::string_view data = bytes.substr(header.recordOffset(record), header.recordLength);
            if (!isActiveAdtRecord(data, record, name))
                continue;
            hasPlainAdtRecordHeader(data);
            for (const AdtColumn& column : columns) {
                adtValueText(data, column);
                if (column.isDate())
                    adtDate(data, column).text();
            }
        }
    } catch (const vitrano::platform::Failure&) {
    }
    return 0;
}
