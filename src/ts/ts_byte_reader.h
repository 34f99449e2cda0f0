#pragma once

#include <cstddef>
#include <cstdint>

/// How a file changed since it was opened.
enum class TsFileChange {
    None,
    Shortened, ///< cut shorter: what is left still reads
    Replaced,  ///< its name now stands for another file
};

/// Whether another open of a file writes to it now (a receiver still recording).
enum class TsWriting {
    Unknown, ///< cannot be told (a network share, a file of another owner, bytes in memory)
    Yes,
    No,
};

/// Random access to the bytes of a recording.
class TsByteReader {
  public:
    virtual ~TsByteReader() = default;
    /// Size in bytes, as it is now: a file being written grows.
    virtual std::int64_t Size() const = 0;
    /// Reads up to `n` bytes at `offset` into `buf`: the count (short only at the end), or -1.
    virtual std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) = 0;
    /// Whether the bytes are no longer those that were opened. May look at the file system.
    virtual TsFileChange Changed() const { return TsFileChange::None; }
    /// Whether the file is being written now. May look at the file system.
    virtual TsWriting Writing() const { return TsWriting::Unknown; }
    /// Whether the bytes lie on a disk of this machine, whose reads a share's stall cannot hold
    /// up; false for a network share, FUSE and bytes of unknown origin.
    virtual bool OnLocalDisk() const { return false; }
};
