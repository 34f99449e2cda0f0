#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ts_byte_reader.h"

/// A recording held in memory, counting what is read of it.
class MemoryRecording final : public TsByteReader {
  public:
    explicit MemoryRecording(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    std::int64_t Size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override;

    std::uint64_t BytesRead() const { return m_bytesRead; }

  private:
    std::vector<std::uint8_t> m_bytes;
    // Counted atomically: an index may read beside the test's thread.
    std::atomic<std::uint64_t> m_bytesRead{0};
};

/// The whole file at `path`; empty when it cannot be read.
std::vector<std::uint8_t> ReadFile(const std::string& path);
