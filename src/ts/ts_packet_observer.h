#pragma once

#include <cstdint>

#include "ts_packet.h"

/// Sees packets of PIDs of its choosing as a pass over the recording (TsIndexer) reads them, so
/// that a collector of the service information (names, programme guide, time) costs no read of
/// its own. Called on the thread that runs the pass, in file order.
class TsPacketObserver {
  public:
    virtual ~TsPacketObserver() = default;
    /// Whether packets of `pid` (as in the file) are wanted; asked once per PID when the pass
    /// starts, so the answer must not change.
    virtual bool Wants(std::uint16_t pid) const = 0;
    /// A packet of a wanted PID at file `offset`; `data` holds its packet.Size() bytes (fewer than
    /// 188 only at the end of the file).
    virtual void Packet(std::int64_t offset, const TsPacket& packet, const std::uint8_t* data) = 0;
};
