// libFuzzer target for the TDS token-stream decoder: any bytes must give tokens or a
// ProtocolException, never a crash, a hang or an oversized allocation.
//
// Input layout: byte 0 picks the packet size the stream is cut into (1 to 256 bytes, or whole
// when 0); byte 1 holds flags (bit 0: skip rows instead of decoding them; bit 1: flip that
// after every row); the rest is the payload of one reply message.

#include "sql/tds/SqlException.h"
#include "sql/tds/TokenReader.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <variant>

using namespace Tarnwell::Sql::Tds;

namespace {

// Values above this are refused as errors; keeps the fuzzer within libFuzzer's memory limit.
constexpr qsizetype MaxValueBytes = 1 << 20;

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const bool skipRows = data[1] & 0x01;
    const bool flipAfterRows = data[1] & 0x02;
    const auto *payload = reinterpret_cast<const char *>(data + 2);
    const std::size_t length = size - 2;

    TokenReader reader(MaxValueBytes);
    reader.setKeepRows(!skipRows);
    try {
        std::size_t offset = 0;
        do {
            const std::size_t count = std::min(piece, length - offset);
            reader.feed(QByteArrayView(payload + offset, qsizetype(count)), offset + count == length);
            offset += count;
            for (;;) {
                Token token;
                const TokenReader::Status status = reader.next(token);
                if (status == TokenReader::Status::NeedMore)
                    break;
                if (status == TokenReader::Status::EndOfMessage)
                    return 0;
                if (flipAfterRows && std::holds_alternative<RowToken>(token))
                    reader.setKeepRows(!reader.keepsRows());
            }
        } while (offset < length);
    } catch (const ProtocolException &) {
        // The expected answer to malformed input.
    }
    return 0;
}
