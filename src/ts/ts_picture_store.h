#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// A picture of a stream as the index keeps it.
struct TsPicture {
    std::int64_t offset = 0; ///< byte offset of the packet its PES starts in
    std::int64_t pts = 0;    ///< 90 kHz, 33 bits
    std::int64_t dts = 0;    ///< 90 kHz, 33 bits; the PTS where the PES header carries none
    bool keyframe = false;   ///< decoding can start from it (TsIsKeyframe)
};

/// Pictures in file order, packed into blocks of kBlock: each block holds its first picture in full
/// and every later one as small differences from the one before (offsets in packets, the DTS step
/// against the step before, the PTS in steps of the DTS where it can), about 3 to 4 bytes a picture
/// for broadcasts. Full blocks are immutable and shared by every copy, so a copy (a snapshot) costs
/// a pointer per block and the block still being filled.
class TsPictureStore {
  public:
    static constexpr std::size_t kBlock = 1024;

    /// `picture.offset` must not lie before the last one's.
    void Append(const TsPicture& picture);
    std::size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    /// Picture `index` (< Size()).
    TsPicture At(std::size_t index) const;
    TsPicture Back() const { return At(m_size - 1); }
    /// Calls `visit(index, picture)` for the pictures of [from, to) in order, until it returns
    /// false.
    template <typename F> void Visit(std::size_t from, std::size_t to, F visit) const;
    /// The first picture of each block: for searches that narrow down to a block first.
    TsPicture BlockFirst(std::size_t block) const;
    std::size_t Blocks() const { return (m_size + kBlock - 1) / kBlock; }
    /// Bytes held, the blocks' bookkeeping included.
    std::size_t MemoryBytes() const;

  private:
    struct Block {
        TsPicture first;
        std::vector<std::uint8_t> bytes; // every later picture's differences
    };
    // Walks a block's pictures in order.
    class Cursor {
      public:
        explicit Cursor(const Block& block) : m_block(block), m_picture(block.first) {}
        const TsPicture& Picture() const { return m_picture; }
        void Next();

      private:
        const Block& m_block;
        TsPicture m_picture;
        std::int64_t m_step = 0;
        std::size_t m_at = 0;
    };
    const Block& BlockOf(std::size_t index) const {
        const std::size_t b = index / kBlock;
        return b < m_full.size() ? *m_full[b] : m_open;
    }

    std::vector<std::shared_ptr<const Block>> m_full;
    Block m_open;
    std::size_t m_size = 0;
    // The last picture appended and its DTS step, which the next one's are told from.
    TsPicture m_last;
    std::int64_t m_lastStep = 0;
};

template <typename F> void TsPictureStore::Visit(std::size_t from, std::size_t to, F visit) const {
    to = to < m_size ? to : m_size;
    while (from < to) {
        const std::size_t block = from / kBlock;
        Cursor cursor(BlockOf(from));
        for (std::size_t i = block * kBlock; i < from; ++i) {
            cursor.Next();
        }
        const std::size_t end = (block + 1) * kBlock < to ? (block + 1) * kBlock : to;
        for (; from < end; ++from) {
            if (!visit(from, cursor.Picture())) {
                return;
            }
            if (from + 1 < end) {
                cursor.Next();
            }
        }
    }
}
