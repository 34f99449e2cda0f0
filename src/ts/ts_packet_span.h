#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/// Finds where a recording's packets start and end in a file that holds other bytes around them:
/// the junk a capture that starts mid-stream leaves before them, the zeros of a pre-allocated
/// file or a damaged end after them.
///
/// The recording is where packets follow one another in a run of kRun (random bytes hold a run of
/// three now and then, never one of eight); a few bytes that are not (a start mid-packet, a stray
/// byte or two) stay with it, up to kSlack. Each search looks at small windows, far apart at first
/// and then bisected, so that it costs a few dozen small reads whatever the file's size. Junk
/// inside the recording that a window lands in is looked past (see Recheck), so that a search
/// does not take it for the end of the packets or their start.
class TsPacketSpan {
  public:
    /// Appends `n` bytes at `offset` to the buffer; false unless all came.
    using Read =
        std::function<bool(std::int64_t offset, std::size_t n, std::vector<std::uint8_t>*)>;

    static constexpr int kRun = 8;
    /// Junk up to this long before the first run or after the last is left where it is.
    static constexpr std::int64_t kSlack = 4096;
    /// How far into a file the start of its packets is looked for.
    static constexpr std::int64_t kStartReach = std::int64_t{64} << 20;
    /// The bytes one look reads.
    static constexpr std::size_t kWindow = 16 * 188;

    /// Index in `data` of the first packet of the first run, or -1; `atEof`: the file ends where
    /// the buffer does.
    static std::int64_t FirstRun(const std::uint8_t* data, std::size_t size, bool atEof);
    /// Index in `data` just past the last packet of the last run, or -1.
    static std::int64_t LastRunEnd(const std::uint8_t* data, std::size_t size, bool atEof);

    /// `size` is the file's; reads go through `read`.
    TsPacketSpan(Read read, std::int64_t size) : m_read(std::move(read)), m_size(size) {}

    /// Where the first run starts, looked for from `from` on (the bytes before it hold none):
    /// windows at offsets doubling up to kStartReach, then bisection. -1 where none was found.
    std::int64_t FindStart(std::int64_t from);
    /// Where the last run ends, where the bytes from `junkFrom` to the end hold none and packets
    /// lie at `packetsAt`: windows back from `junkFrom` at doubling distances, then bisection. -1
    /// where it cannot be told.
    std::int64_t FindEnd(std::int64_t packetsAt, std::int64_t junkFrom);

  private:
    enum class Look { None, Packets, Failed };
    // Whether a run starts in the window at `offset`.
    Look LookAt(std::int64_t offset);
    // Bisects [a, b], whose windows differ (the one at `a` is `atA`), to a window's length.
    bool Narrow(std::int64_t* a, std::int64_t* b, Look atA);
    // Looks again at what was taken for junk, from `found` towards `junk` at distances doubling:
    // the first window that holds packets, -1 for none; none once a read failed. Junk inside the
    // recording that a look landed in is found so wherever the packets past it are longer than it.
    std::optional<std::int64_t> Recheck(std::int64_t found, std::int64_t junk);
    // The boundary between the windows at `lo` and `hi`, of a `start` of packets (the window at
    // `lo` holds none) or their end (it holds them), with the junk reaching to `junk`; -1 where a
    // read failed.
    std::int64_t Settle(std::int64_t lo, std::int64_t hi, std::int64_t junk, bool start);

    Read m_read;
    std::int64_t m_size;
};
