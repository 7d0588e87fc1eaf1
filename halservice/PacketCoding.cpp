/*
 * Turns host-order packet structs into their big-endian wire form and back, without I/O. The
 * encoders fill the length, type and code fields, then swap them in place. DecodeReadDataPhase
 * checks the header that heads a read transfer and works out where the data ends and where the
 * status begins.
 */
#include "halservice/PacketCoding.h"

#include "halservice/SwapBytes.h"

#include <cstring>

namespace {

// Most significant byte first.
DWORD ReadBigEndian32(const BYTE* bytes)
{
    return (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | DWORD{bytes[3]};
}

// The type and code of a data header, big-endian.
constexpr BYTE kDataHeaderTypeAndCode[4] = {0x00, 0x02, 0xB0, 0x00};

} // namespace

bool IsPacketableCommandBlock(const BYTE* cdb, DWORD cdbLength)
{
    // Rejects a null block, an empty one, or one longer than the packet's command-block field.
    return cdb && cdbLength > 0 && cdbLength <= kMaxCdbLength;
}

// Example: with the 12-byte header, data of up to 0xFFFFFFFF - 12 bytes keeps the packet length
// within 32 bits.
bool FitsDataPacket(DWORD dataLength) { return dataLength <= 0xFFFFFFFFu - kDataHeaderSize; }

CommandPacket EncodeCommandPacket(const BYTE* cdb, DWORD cdbLength)
{
    CommandPacket packet{};
    packet.dwLength = kCommandPacketSize;
    packet.wType = kPacketTypeCommand;
    packet.wCode = kCommandCode;
    // The caller must check IsPacketableCommandBlock first: cdbLength bytes are copied into byCDB,
    // and the rest stays zero.
    std::memcpy(packet.byCDB, cdb, cdbLength);
    BYTE* bytes = reinterpret_cast<BYTE*>(&packet);
    SwapBytes32(bytes + offsetof(CommandPacket, dwLength));
    SwapBytes16(bytes + offsetof(CommandPacket, wType));
    SwapBytes16(bytes + offsetof(CommandPacket, wCode));
    return packet;
}

DataPacketHeader EncodeDataHeader(DWORD packetLength)
{
    DataPacketHeader header{};
    header.dwLength = packetLength;
    header.wType = kPacketTypeData;
    header.wCode = kDataCode;
    BYTE* bytes = reinterpret_cast<BYTE*>(&header);
    SwapBytes32(bytes + offsetof(DataPacketHeader, dwLength));
    SwapBytes16(bytes + offsetof(DataPacketHeader, wType));
    SwapBytes16(bytes + offsetof(DataPacketHeader, wCode));
    return header;
}

BYTE StatusByteOf(const StatusPacket& received)
{
    // The low byte of the big-endian status field.
    return reinterpret_cast<const BYTE*>(&received)[kStatusPacketSize - 1];
}

SenseData SenseAsSent(const SenseData& held)
{
    SenseData sent = held;
    // Only InfoBytes is a multi-byte field that is swapped; the other fields go out as they are
    // held.
    SwapBytes32(reinterpret_cast<BYTE*>(&sent) + offsetof(SenseData, InfoBytes));
    return sent;
}

ReceivedData DecodeReadDataPhase(const BYTE* header, DWORD received, DWORD transferSize)
{
    // A header is believed only if all of it arrived and its type and code bytes match.
    const bool isHeader = received >= kDataHeaderSize && std::memcmp(header + 4, kDataHeaderTypeAndCode, 4) == 0;
    const DWORD packetLength = isHeader ? ReadBigEndian32(header) : 0;
    const bool statusFollows = isHeader && packetLength >= kDataHeaderSize && packetLength <= received &&
                               received - packetLength <= kStatusPacketSize;
    ReceivedData data;
    data.valid = received != 0;
    data.dataEnd = received;
    // Example with transferSize 1036: a header length of 600 and 600 bytes received gives dataEnd
    // 600 and 588 data bytes. A full 1036 with header length 1036 gives 1024 data bytes and no
    // status.
    if (received < transferSize) {
        data.valid = data.valid && statusFollows;
        data.dataEnd = packetLength;
    } else if (statusFollows) {
        // Data short by exactly the status packet's size fills the request
        // to the byte: the header tells where the status starts.
        data.dataEnd = packetLength;
    }
    // Any invalid result is returned all zero, so no stale offsets remain.
    if (!data.valid)
        return ReceivedData{};
    data.dataBytes = data.dataEnd - kDataHeaderSize;
    data.statusBytes = received - data.dataEnd;
    return data;
}
