/*
 * Packs pictures into bytes as they are appended and unpacks them again by walking forward from a
 * block's first picture. Append and Cursor::Next are two halves of one format: the fields, their
 * order and their flag bits must change in both together. Both begin a block with a DTS step of 0,
 * so a block decodes without the one before it.
 */
#include "ts_picture_store.h"

#include "ts_packet.h"

namespace {

constexpr std::int64_t kPacket = static_cast<std::int64_t>(kTsPacketSize);
// PTS - DTS counted in DTS steps where it is a small whole number of them (B-frames' reordering).
constexpr std::int64_t kMaxSteps = 64;

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes 0xAC 0x02.
void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint64_t GetVarint(const std::vector<std::uint8_t>& in, std::size_t* at) {
    std::uint64_t v = 0;
    for (int shift = 0; *at < in.size() && shift < 64; shift += 7) {
        const std::uint8_t b = in[(*at)++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return v;
}

// Folds the sign into the low bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3.
std::uint64_t Zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t Unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

} // namespace

void TsPictureStore::Append(const TsPicture& picture) {
    if (m_size % kBlock == 0) {
        if (m_size > 0) {
            m_open.bytes.shrink_to_fit();
            m_full.push_back(std::make_shared<const Block>(std::move(m_open)));
        }
        m_open = Block{picture, {}};
        m_last = picture;
        m_lastStep = 0;
        ++m_size;
        return;
    }
    std::vector<std::uint8_t>& out = m_open.bytes;
    const std::int64_t d = picture.offset - m_last.offset;
    const std::int64_t q = d / kPacket;
    const std::int64_t r = d % kPacket;
    // The low bit tells whether a remainder follows: 564 bytes on is three whole packets, stored
    // as the single byte 6.
    PutVarint(out, (static_cast<std::uint64_t>(q) << 1) | (r != 0 ? 1 : 0));
    if (r != 0) {
        PutVarint(out, static_cast<std::uint64_t>(r));
    }
    const std::int64_t step = TsClockDiff(picture.dts, m_last.dts);
    PutVarint(out, Zigzag(step - m_lastStep));
    const std::int64_t lead = TsClockDiff(picture.pts, picture.dts);
    const std::uint64_t key = picture.keyframe ? 1 : 0;
    // A step of 0 must not reach the division. With a step of 3600, a lead of 7200 is stored as 2
    // steps in one byte, where the raw ticks would take three.
    if (step > 0 && lead % step == 0 && lead / step < kMaxSteps && lead / step > -kMaxSteps) {
        PutVarint(out, (Zigzag(lead / step) << 2) | 2 | key);
    } else {
        PutVarint(out, (Zigzag(lead) << 2) | key);
    }
    m_last = picture;
    m_lastStep = step;
    ++m_size;
}

void TsPictureStore::Cursor::Next() {
    const std::vector<std::uint8_t>& in = m_block.bytes;
    const std::uint64_t q = GetVarint(in, &m_at);
    std::int64_t d = static_cast<std::int64_t>(q >> 1) * kPacket;
    if (q & 1) {
        d += static_cast<std::int64_t>(GetVarint(in, &m_at));
    }
    m_picture.offset += d;
    // The step is brought up to date first, since a lead counted in steps is multiplied by it
    // below.
    m_step += Unzigzag(GetVarint(in, &m_at));
    m_picture.dts = TsClockWrap(m_picture.dts + m_step);
    const std::uint64_t v = GetVarint(in, &m_at);
    const std::int64_t lead = (v & 2) ? Unzigzag(v >> 2) * m_step : Unzigzag(v >> 2);
    m_picture.pts = TsClockWrap(m_picture.dts + lead);
    m_picture.keyframe = (v & 1) != 0;
}

// Decodes from the start of the block, up to 1023 pictures before the one wanted; an index past
// the end gives a default picture.
TsPicture TsPictureStore::At(std::size_t index) const {
    TsPicture out;
    Visit(index, index + 1, [&out](std::size_t, const TsPicture& p) {
        out = p;
        return false;
    });
    return out;
}

TsPicture TsPictureStore::BlockFirst(std::size_t block) const {
    return BlockOf(block * kBlock).first;
}

std::size_t TsPictureStore::MemoryBytes() const {
    // Each shared block is one allocation (make_shared) with its control block of two counts.
    constexpr std::size_t kControl = 2 * sizeof(long) + sizeof(void*);
    std::size_t bytes =
        sizeof(*this) + m_full.capacity() * sizeof(m_full[0]) + m_open.bytes.capacity();
    // Blocks shared with copies count in full here, so sums over several copies count them
    // repeatedly.
    for (const std::shared_ptr<const Block>& block : m_full) {
        bytes += kControl + sizeof(Block) + block->bytes.capacity();
    }
    return bytes;
}
