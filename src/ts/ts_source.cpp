#include "ts_source.h"

#include <cmath>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <thread>
#include <unistd.h>
#include <vector>

#include "ts_analyzer.h"
#include "ts_byte_reader.h"
#include "ts_index_run.h"
#include "ts_keyframes.h"
#include "ts_open_cache.h"
#include "ts_packet_walker.h"
#include "ts_rewriter.h"

namespace {

// One Read copies at most this much: libmpv reads on after a short read.
constexpr std::uint64_t kMaxRead = std::uint64_t{1} << 20;
// Around the bytes asked for, the rest of the packets they touch and the bytes that decide where
// those start (see TsPacketWalker): so the bytes presented do not depend on how they are read.
constexpr std::int64_t kBefore =
    static_cast<std::int64_t>(kTsPacketSize - 1 + TsPacketWalker::kContext);
constexpr std::int64_t kAfter = static_cast<std::int64_t>(TsPacketWalker::kContext);
// How often the end of a recording still being written is looked at, and whether a writer has
// it open.
constexpr auto kGrowthPoll = std::chrono::milliseconds(50);
constexpr auto kWriterLook = std::chrono::seconds(1);

#ifdef __linux__
// File systems on a disk of this machine, where the kernel sees every open of a file: on a
// network share (NFS and SMB refuse a lease while they hold no delegation) or through FUSE a
// writer elsewhere is not seen.
bool LocalDisk(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    constexpr unsigned long kLocal[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0x01021994, // tmpfs
        0xF2F52010, // f2fs
        0x2FC12FC1, // zfs
        0x794C7630, // overlayfs
        0x4D44,     // vfat
        0x2011BAB0, // exfat
        0x7366746E, // ntfs3
    };
    const auto type = static_cast<unsigned long>(fs.f_type);
    return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}
#endif
// Where the clock spans less than a second (too little to tell a bit rate that varies from frame
// to frame), the frames' timestamps tell the length where they lie this near the clock's: in a
// short piece of a multiplex the pictures can lag the clock by a good part of it.
constexpr double kShortClock = 1.0;
constexpr double kShortClockSlack = 2.0;
// The first stretch read for a keyframe: half a second of SD, a GOP or so of most broadcasts.
// Each further read doubles what is held.
constexpr std::int64_t kKeyframeStep = 256 << 10;
// A length from the index that differs from the one known by less is no change.
constexpr double kLengthChange = 0.01;
// Around the demuxer's read position, the bytes it may hold (its packets read ahead, its stream
// buffers) and read next: where the index's presentation takes over, its pictures must be
// presented as before.
constexpr std::int64_t kHeldBehind = std::int64_t{8} << 20;
constexpr std::int64_t kHeldAhead = std::int64_t{1} << 20;
// A demuxer that has not called for this long is seeking nothing.
constexpr auto kDemuxerIdle = std::chrono::seconds(1);

class FileReader final : public TsByteReader {
  public:
    FileReader(int fd, const struct stat& st, std::string path)
        : m_fd(fd), m_path(std::move(path)), m_device(st.st_dev), m_inode(st.st_ino),
          m_size(static_cast<std::int64_t>(st.st_size)) {
#ifdef __linux__
        // A writer that opens the file while a lease is held has the holder signalled, SIGIO
        // unless told otherwise, which would end the program; SIGURG is ignored unless handled,
        // and nothing here handles it.
        m_localDisk = LocalDisk(fd);
        m_leases = m_localDisk && ::fcntl(fd, F_SETSIG, SIGURG) == 0;
#endif
    }
    ~FileReader() override {
        ::close(m_fd);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // As it is now: a recording may still be being written.
    std::int64_t Size() const override {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && st.st_size > m_size) {
            m_size = st.st_size;
        }
        return m_size;
    }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(m_fd, buf + done, n - done,
                                        static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }
    TsFileChange Changed() const override {
        struct stat st {};
        // A file deleted while it plays still reads as it was; one put in its place does not.
        if (::stat(m_path.c_str(), &st) == 0 && (st.st_dev != m_device || st.st_ino != m_inode)) {
            return TsFileChange::Replaced;
        }
        if (::fstat(m_fd, &st) == 0 && st.st_size < m_size) {
            return TsFileChange::Shortened;
        }
        return TsFileChange::None;
    }
    bool OnLocalDisk() const override {
        return m_localDisk;
    }
    TsWriting Writing() const override {
#ifdef __linux__
        // A read lease is refused while any open of the file, in any process, writes to it; one
        // granted is given back at once (a writer opening the file meanwhile waits that long).
        // Only the file's owner may take one.
        if (m_leases) {
            if (::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0) {
                ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
                return TsWriting::No;
            }
            if (errno == EAGAIN) {
                return TsWriting::Yes;
            }
        }
#endif
        return TsWriting::Unknown;
    }

  private:
    int m_fd = -1;
    const std::string m_path;
    const dev_t m_device;
    const ino_t m_inode;
    // Only ever grows: a file cut shorter ends where reads come back short.
    mutable std::atomic<std::int64_t> m_size{0};
    // Whether the file lies on a disk of this machine (LocalDisk), and whether a lease tells
    // whether it is being written.
    bool m_localDisk = false;
    bool m_leases = false;
};

class SteadyWaitClock final : public TsWaitClock {
  public:
    Clock::time_point Now() const override { return Clock::now(); }
    void Sleep(Clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

// Counts what is read, for BytesRead(), which any thread may ask.
class CountingReader final : public TsByteReader {
  public:
    explicit CountingReader(std::unique_ptr<TsByteReader> reader) : m_reader(std::move(reader)) {}

    std::int64_t Size() const override { return m_reader->Size(); }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        const std::int64_t got = m_reader->ReadAt(offset, buf, n);
        if (got > 0) {
            m_read.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        }
        return got;
    }
    TsFileChange Changed() const override { return m_reader->Changed(); }
    TsWriting Writing() const override { return m_reader->Writing(); }
    bool OnLocalDisk() const override { return m_reader->OnLocalDisk(); }
    std::uint64_t Count() const { return m_read.load(std::memory_order_relaxed); }

  private:
    std::unique_ptr<TsByteReader> m_reader;
    std::atomic<std::uint64_t> m_read{0};
};

// The recording's bytes within the file (see TsAnalysis::start and end), at offsets from its
// start; once the file has grown past the size it had at open, up to the file's end.
class RecordingBytes final : public TsByteReader {
  public:
    RecordingBytes(TsByteReader& file, const TsAnalysis& analysis, std::int64_t openSize)
        : m_file(file), m_start(analysis.start), m_end(analysis.end), m_openSize(openSize) {}

    std::int64_t Size() const override {
        const std::int64_t size = m_file.Size();
        const std::int64_t end = m_end >= 0 && size <= m_openSize ? m_end : size;
        return std::max<std::int64_t>(0, end - m_start);
    }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        return offset < 0 ? -1 : m_file.ReadAt(m_start + offset, buf, n);
    }
    TsFileChange Changed() const override { return m_file.Changed(); }
    TsWriting Writing() const override { return m_file.Writing(); }
    bool OnLocalDisk() const override { return m_file.OnLocalDisk(); }

  private:
    TsByteReader& m_file;
    const std::int64_t m_start;
    const std::int64_t m_end;
    const std::int64_t m_openSize;
};

// The first picture starting at or after `offset` (pictures are in byte order); Size() for none.
std::size_t FirstPictureFrom(const TsPictureStore& pictures, std::int64_t offset) {
    std::size_t low = 0;
    std::size_t high = pictures.Size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (pictures.At(mid).offset < offset) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The clock's span says how long the service ran; the frames' own timestamps say when the first
// starts and the last ends, which is what a viewer counts (a 60 s recording lasts 60 s, one frame
// more than its clock samples span). They are trusted only where they agree with the clock, since
// a stream cut mid-GOP or damaged at either end can carry stray timestamps: within half a second,
// or kShortClockSlack for a short piece.
double LengthOf(const TsAnalysis& analysis) {
    const double clock = analysis.timeline.Duration();
    const double frames = analysis.frameSpan;
    const double slack = clock < kShortClock ? kShortClockSlack : 0.5;
    return frames > 0 && std::abs(frames - clock) <= slack ? frames : clock;
}

class PresentedSource final : public TsSource {
  public:
    PresentedSource(std::unique_ptr<TsByteReader> reader, std::shared_ptr<TsWaitClock> clock,
                    std::uint16_t service)
        : m_file(std::move(reader)), m_cache(m_file),
          m_size(std::max<std::int64_t>(0, m_file.Size())),
          m_analysis(TsAnalyzer(m_cache, service).Run()), m_bytes(m_cache, m_analysis, m_size),
          m_rewriter(std::make_shared<const TsRewriter>(m_analysis)),
          m_duration(LengthOf(m_analysis)), m_video(VideoOf(m_analysis)),
          m_clock(std::move(clock)) {
        m_size = m_bytes.Size();
        // Where the recording ends before the file does, its last packet may be cut short by
        // bytes yet to be written.
        const std::int64_t end = m_analysis.end >= 0 ? m_analysis.end - kTsPacketSize
                                                     : std::numeric_limits<std::int64_t>::max();
        m_cache.Seal(m_analysis.start, end);
    }

    std::int64_t Size() const override { return m_size; }
    std::int64_t Read(char* buf, std::uint64_t n) override {
        if (n == 0 || (m_offset >= PresentedEnd() && !AwaitGrowth())) {
            return 0;
        }
        const std::int64_t want = static_cast<std::int64_t>(
            std::min({n, kMaxRead, static_cast<std::uint64_t>(PresentedEnd() - m_offset)}));
        auto* out = reinterpret_cast<std::uint8_t*>(buf);
        const TsIndexRun::Foreground busy(m_indexRun.load());
        m_settledReads = m_offset == m_lastEnd ? m_settledReads + 1 : 0;
        TakeIndexPresentation();
        const Called called(*this);
        // One presentation for the whole read, should the index take the analysis' place now.
        const std::shared_ptr<const TsRewriter> rewriter = Rewriter();
        if (rewriter->Passthrough()) {
            const std::int64_t got = m_bytes.ReadAt(m_offset, out, static_cast<std::size_t>(want));
            if (got > 0) {
                m_offset += got;
            }
            m_lastEnd = m_offset;
            return got;
        }
        std::size_t at = 0;
        const std::int64_t end =
            Present(*rewriter, m_offset, m_offset + want, Live(), &m_window, &at);
        if (end < 0) {
            return -1;
        }
        const std::int64_t copied = end - m_offset;
        if (copied == 0) {
            return 0;
        }
        std::memcpy(out, m_window.data() + at, static_cast<std::size_t>(copied));
        m_offset += copied;
        m_lastEnd = m_offset;
        return copied;
    }
    std::int64_t Seek(std::int64_t offset) override {
        if (offset < 0) {
            return -1;
        }
        {
            // A demuxer that seeks after an end reads on (lavf's probe seeks back).
            const std::lock_guard<std::mutex> lock(m_edgeMutex);
            m_endPending = false;
        }
        if (offset != m_offset) {
            m_settledReads = 0;
            m_lastCall = m_clock->Now();
        }
        m_offset = offset;
        return m_offset;
    }
    double Duration() const override { return m_duration.load(); }
    std::uint64_t BytesRead() const override { return m_file.Count(); }
    std::shared_ptr<const std::atomic<bool>> Grown() const override { return m_grown; }
    void Cancel() override {
        m_cancelled = true;
        if (TsIndexRun* run = m_indexRun.load()) {
            run->Cancel();
        }
    }
    bool IsTransportStream() const override { return m_analysis.transportStream; }
    TsFileChange Changed() const override { return m_file.Changed(); }
    bool OnLocalDisk() const override { return m_file.OnLocalDisk(); }
    std::vector<TsTeletextPage> TeletextPages() const override { return m_analysis.teletextPages; }
    std::vector<TsStream> Streams() const override { return m_analysis.service.streams; }
    int VideoStreamType() const override { return m_video ? m_video->type : 0; }
    std::shared_ptr<const TsServiceInfo> ServiceInfo() const override {
        // The index's pass, once it has read on past what the open read; before, the open's.
        const std::lock_guard<std::mutex> lock(m_tables.mutex);
        if (!m_tables.passedOpen) {
            return m_analysis.serviceInfo;
        }
        // A copy made once for each change the pass brought, not for each ask.
        if (!m_tables.snapshot || m_tables.changed) {
            m_tables.snapshot = std::make_shared<const TsServiceInfo>(m_tables.info);
            m_tables.changed = false;
        }
        return m_tables.snapshot;
    }
    std::vector<std::uint16_t> Services() const override { return m_analysis.services; }
    std::uint16_t ServiceNumber() const override {
        return m_analysis.hasService ? m_analysis.service.number : 0;
    }
    std::int64_t OffsetAt(std::int64_t presentedPts) const override {
        // The pictures of a time lie where the clock is their lead behind it.
        const std::shared_ptr<const TsRewriter> rewriter = Rewriter();
        const TsTimeline& timeline = rewriter->Timeline();
        return timeline.OffsetOf(presentedPts - timeline.LeadTicks(), m_size);
    }
    std::optional<std::int64_t> PictureTimeAt(std::int64_t offset) const override;
    std::optional<TsSeekStart> KeyframeBefore(std::int64_t presentedPts) const override;
    void StartIndex(std::function<void()> lengthChanged) override;
    void PresentIndexNow() override {
        const std::lock_guard<std::mutex> lock(m_rewriterMutex);
        if (m_pending) {
            m_rewriter = std::move(m_pending);
            m_pendingIndex.reset();
        }
    }
    bool Loaded() override {
        const std::lock_guard<std::mutex> lock(m_edgeMutex);
        m_loaded = true;
        // Read again, the end of a file being written is held back.
        if (m_writerSeen) {
            m_heldBack = true;
        }
        return m_endPending;
    }
    bool IndexComplete() const override { return m_indexComplete.load(); }
    std::shared_ptr<const TsIndex> Index() const override {
        const TsIndexRun* run = m_indexRun.load();
        return run ? run->Latest() : nullptr;
    }

  private:
    std::shared_ptr<const TsRewriter> Rewriter() const {
        const std::lock_guard<std::mutex> lock(m_rewriterMutex);
        return m_rewriter;
    }
    // On the index's thread: a complete index takes the analysis' place, its presentation from
    // where TakeIndexPresentation() finds no seek of the demuxer's under way.
    void Adopt(const std::shared_ptr<const TsIndex>& index);
    // On the demuxer's thread, before a read: the presentation of the complete index takes over
    // where the demuxer is seeking nothing (it has read on from where it last went for
    // kSettledReads reads, or has not called for kDemuxerIdle) and where what it holds and reads
    // next is presented alike by both. Swapped under a search, the search would find the
    // timestamps it bisects moved and could end at the start.
    void TakeIndexPresentation();
    // Marks the end of a call of the demuxer's.
    struct Called {
        explicit Called(PresentedSource& source) : m_source(source) {}
        ~Called() { m_source.m_lastCall = m_source.m_clock->Now(); }
        Called(const Called&) = delete;
        Called& operator=(const Called&) = delete;
        PresentedSource& m_source;
    };
    // Whether `timeline` presents a picture of the index more than a frame from where the
    // analysis' does.
    bool PresentsOtherwise(const TsIndex& index, const TsTimeline& timeline) const;
    std::optional<TsSeekStart> SearchKeyframe(const TsRewriter& rewriter,
                                              std::int64_t presentedPts) const;

    static std::optional<TsStream> VideoOf(const TsAnalysis& analysis) {
        if (!analysis.hasService) {
            return std::nullopt;
        }
        for (const TsStream& stream : analysis.service.streams) {
            if (stream.kind == TsStream::Kind::Video) {
                return stream;
            }
        }
        return std::nullopt;
    }

    // The presented bytes of [from, to), at `*at` on in `out`, read with the bytes around them
    // that decide the packets (`live`: the file is still being written, so its end is no end of
    // packets). Returns where they end: `to`, less where the file ends or shrank under us; -1 on
    // a failed read.
    std::int64_t Present(const TsRewriter& rewriter, std::int64_t from, std::int64_t to, bool live,
                         std::vector<std::uint8_t>* out, std::size_t* at) const {
        const std::int64_t size = m_size;
        const std::int64_t first = std::max<std::int64_t>(0, from - kBefore);
        const std::int64_t last = std::max(first, std::min(size, to + kAfter));
        out->resize(static_cast<std::size_t>(last - first));
        const std::int64_t got = m_bytes.ReadAt(first, out->data(), out->size());
        if (got < 0) {
            return -1;
        }
        rewriter.Rewrite(out->data(), static_cast<std::size_t>(got), first,
                         !live && (first + got >= size || got < last - first));
        *at = static_cast<std::size_t>(from - first);
        return std::max(from, std::min(to, first + got));
    }

    // Appends the presented bytes of [from, to) to `held`, or puts them before it; false where
    // fewer came.
    bool Hold(const TsRewriter& rewriter, std::int64_t from, std::int64_t to,
              std::vector<std::uint8_t>* held, bool before) const {
        std::vector<std::uint8_t> window;
        std::size_t at = 0;
        // Where the service keeps its clock and PIDs, the file's own packets of its video are
        // what is presented.
        if (rewriter.Timeline().Identity() && m_analysis.pidChange.from < 0) {
            window.resize(static_cast<std::size_t>(to - from));
            if (m_bytes.ReadAt(from, window.data(), window.size()) != to - from) {
                return false;
            }
        } else if (Present(rewriter, from, to, false, &window, &at) != to) {
            return false;
        }
        const auto begin = window.begin() + static_cast<std::ptrdiff_t>(at);
        held->insert(before ? held->begin() : held->end(), begin, begin + (to - from));
        return true;
    }

    // Where what is presented ends for now. While the file is being written, the last bytes wait
    // for those after them, which decide where packets start, so that what is presented does not
    // depend on when it was read.
    std::int64_t PresentedEnd() const {
        const std::int64_t size = m_size;
        return Live() ? std::max<std::int64_t>(0, size - kAfter) : size;
    }
    bool Live() const { return m_live || m_heldBack; }

    // At the end presented so far: true when there is more to present. A file that has grown
    // since it was opened, or that another open writes to, is waited for at its end, so that
    // playback at the edge of a recording still being written goes on when more comes, however
    // long the writer pauses; it ends where it is once it has not grown for kLiveEdgeWait, or
    // once its writer is seen to have closed it, and later reads at its end do not wait again
    // unless it grew meanwhile. A file neither seen growing nor written to ends at once, as does
    // one written to before Loaded(): there the end is reported without waiting (and without
    // ending), so that the demuxer's open never waits for a writer.
    bool AwaitGrowth() {
        const auto ended = [this] {
            m_live = false;
            m_heldBack = false;
            m_ended = true;
            return m_offset < m_size;
        };
        auto grew = m_clock->Now();
        std::optional<TsWaitClock::Clock::time_point> looked;
        TsWriting writing = TsWriting::Unknown;
        for (;;) {
            const std::int64_t size = m_bytes.Size();
            const auto now = m_clock->Now();
            if (size > m_size) {
                m_size = size;
                *m_grown = true;
                m_live = true;
                m_ended = false;
                grew = now;
            } else if (m_cancelled || m_ended || now - grew >= kLiveEdgeWait) {
                return ended();
            } else {
                if (!looked || now - *looked >= kWriterLook) {
                    looked = now;
                    writing = m_bytes.Writing();
                    // The writer may have added its last bytes just before it closed the file.
                    if (writing == TsWriting::No && m_bytes.Size() > m_size) {
                        continue;
                    }
                }
                if (writing == TsWriting::No || (writing == TsWriting::Unknown && !*m_grown)) {
                    return ended();
                }
                if (writing == TsWriting::Yes && !*m_grown) {
                    const std::lock_guard<std::mutex> lock(m_edgeMutex);
                    if (!m_loaded) {
                        m_writerSeen = true;
                        m_endPending = true;
                        return false;
                    }
                    m_heldBack = true;
                }
            }
            if (m_offset < PresentedEnd()) {
                return true;
            }
            m_clock->Sleep(kGrowthPoll);
        }
    }

    // Read from any thread: its reads are preads, its count atomic.
    mutable CountingReader m_file;
    // What the open read, for the demuxer's open, which reads it again (see StartIndex()).
    mutable TsOpenCache m_cache;
    std::atomic<std::int64_t> m_size;
    const TsAnalysis m_analysis;
    mutable RecordingBytes m_bytes;
    // What the bytes are presented with: the analysis' timeline, then the complete index's.
    // Swapped whole on the index's thread; each read and search takes one.
    mutable std::mutex m_rewriterMutex;
    std::shared_ptr<const TsRewriter> m_rewriter;
    // The complete index's presentation while it waits to take over, and that index.
    std::shared_ptr<const TsRewriter> m_pending;
    std::shared_ptr<const TsIndex> m_pendingIndex;
    // The demuxer's calls: where its last read ended, the reads since that each went on from
    // where the one before ended, and when its last call ended.
    std::int64_t m_lastEnd = -1;
    int m_settledReads = 0;
    std::optional<TsWaitClock::Clock::time_point> m_lastCall;
    std::atomic<double> m_duration;
    std::atomic<bool> m_indexComplete{false};
    const std::optional<TsStream> m_video;
    std::int64_t m_offset = 0;
    std::vector<std::uint8_t> m_window;
    std::shared_ptr<std::atomic<bool>> m_grown = std::make_shared<std::atomic<bool>>(false);
    // The file grew at the last look and may grow on: its last bytes are held back.
    bool m_live = false;
    // Held back too: a writer had it open at its end (set on either thread).
    std::atomic<bool> m_heldBack{false};
    // It has stopped growing: its end is not waited at again.
    bool m_ended = false;
    // Whether the player has loaded the stream; before, whether a read found a writer at the
    // end, and whether it reported that end with no seek since.
    std::mutex m_edgeMutex;
    bool m_loaded = false;
    bool m_writerSeen = false;
    bool m_endPending = false;
    std::atomic<bool> m_cancelled{false};
    const std::shared_ptr<TsWaitClock> m_clock;
    std::function<void()> m_lengthChanged;
    // The service information as the index's pass reads it, beside the open's.
    struct Tables final : TsPacketObserver {
        bool Wants(std::uint16_t pid) const override { return info.Wants(pid); }
        void Packet(std::int64_t offset, const TsPacket& packet,
                    const std::uint8_t* data) override {
            const std::lock_guard<std::mutex> lock(mutex);
            info.Feed(offset, packet, data);
            changed = true;
        }
        mutable std::mutex mutex;
        TsServiceInfo info;
        // Set once the pass has read the whole recording, which the open read the head and the
        // tail of only.
        bool passedOpen = false;
        bool changed = false; // fed since the last snapshot
        std::shared_ptr<const TsServiceInfo> snapshot;
    };
    mutable Tables m_tables;
    // Last, so that it stops before anything it reaches goes.
    std::unique_ptr<TsIndexRun> m_index;
    std::atomic<TsIndexRun*> m_indexRun{nullptr};
};

void PresentedSource::StartIndex(std::function<void()> lengthChanged) {
    // The demuxer has opened: what the open kept for it has served.
    m_cache.Drop();
    // A recording whose service moves to other PIDs at a join is presented by the analysis
    // alone: the index follows the PIDs it was given.
    if (m_index || !m_analysis.hasService || m_analysis.pidChange.from >= 0) {
        return;
    }
    m_lengthChanged = std::move(lengthChanged);
    m_index = std::make_unique<TsIndexRun>(
        m_bytes, m_analysis, &m_tables,
        [this](const std::shared_ptr<const TsIndex>& index) { Adopt(index); }, TsIndexRun::Pace{});
    m_indexRun = m_index.get();
}

bool PresentedSource::PresentsOtherwise(const TsIndex& index, const TsTimeline& timeline) const {
    // The first and the last picture of each piece: between them the clock runs on in both.
    const std::int64_t frame = std::max<std::int64_t>(index.FrameTicks(), 1);
    const TsPictureStore& pictures = index.Pictures();
    for (const TsPiece& piece : index.Pieces()) {
        if (piece.pictures == 0) {
            continue;
        }
        for (const std::size_t at : {piece.firstPicture, piece.firstPicture + piece.pictures - 1}) {
            if (at >= pictures.Size()) {
                return true;
            }
            const TsPicture picture = pictures.At(at);
            const std::int64_t now =
                m_analysis.timeline.Present(picture.pts, picture.offset, index.MainPid());
            const std::int64_t then =
                timeline.Present(picture.pts, picture.offset, index.MainPid());
            if (std::abs(TsClockDiff(then, now)) > frame) {
                return true;
            }
        }
    }
    return false;
}

void PresentedSource::Adopt(const std::shared_ptr<const TsIndex>& index) {
    if (!index->Complete() || !index->Usable() || index->Pieces().empty()) {
        return;
    }
    // The first picture stays where the analysis presented it, so that taking the index's
    // timeline moves nothing before the first jump the analysis missed.
    const TsPiece& first = index->Pieces().front();
    const TsPicture picture = index->Pictures().At(first.firstPicture);
    const std::int64_t shift =
        m_analysis.timeline.ShiftFor(picture.dts, picture.offset, index->MainPid());
    TsAnalysis presented = m_analysis;
    presented.timeline =
        TsTimeline::FromPieces(index->Timeline().Segments(), TsClockWrap(first.start + shift));
    // Only where the analysis presents some picture at another time than the index would (it
    // missed a jump, or saw one that is none): a presentation changed under the demuxer can
    // upset a seek it is making, so a right one is left as it is.
    if (PresentsOtherwise(*index, presented.timeline)) {
        auto rewriter = std::make_shared<const TsRewriter>(presented);
        const std::lock_guard<std::mutex> lock(m_rewriterMutex);
        m_pending = std::move(rewriter);
        m_pendingIndex = index;
    }
    // The length first: who sees the index complete sees its length.
    const bool changed = std::abs(index->Length() - m_duration.load()) >= kLengthChange;
    if (changed) {
        m_duration = index->Length();
    }
    {
        const std::lock_guard<std::mutex> lock(m_tables.mutex);
        m_tables.passedOpen = true;
    }
    m_indexComplete = true;
    if (changed && m_lengthChanged) {
        m_lengthChanged();
    }
}

void PresentedSource::TakeIndexPresentation() {
    std::shared_ptr<const TsRewriter> current;
    std::shared_ptr<const TsRewriter> pending;
    std::shared_ptr<const TsIndex> index;
    {
        const std::lock_guard<std::mutex> lock(m_rewriterMutex);
        if (!m_pending) {
            return;
        }
        current = m_rewriter;
        pending = m_pending;
        index = m_pendingIndex;
    }
    const bool idle = !m_lastCall || m_clock->Now() - *m_lastCall >= kDemuxerIdle;
    if (m_settledReads < kSettledReads && !idle) {
        return;
    }
    const std::int64_t frame = std::max<std::int64_t>(index->FrameTicks(), 1);
    const TsPictureStore& pictures = index->Pictures();
    bool alike = true;
    pictures.Visit(FirstPictureFrom(pictures, m_offset - kHeldBehind), pictures.Size(),
                   [&](std::size_t, const TsPicture& p) {
                       if (p.offset > m_offset + kHeldAhead) {
                           return false;
                       }
                       const std::int64_t before =
                           current->Timeline().Present(p.pts, p.offset, index->MainPid());
                       const std::int64_t after =
                           pending->Timeline().Present(p.pts, p.offset, index->MainPid());
                       alike = std::abs(TsClockDiff(after, before)) <= frame;
                       return alike;
                   });
    if (!alike) {
        return;
    }
    const std::lock_guard<std::mutex> lock(m_rewriterMutex);
    // Unless the player had it take over meanwhile, or a later index took its place.
    if (m_pending == pending) {
        m_rewriter = std::move(m_pending);
        m_pendingIndex.reset();
    }
}

std::optional<std::int64_t> PresentedSource::PictureTimeAt(std::int64_t offset) const {
    const TsIndexRun* run = m_indexRun.load();
    const std::shared_ptr<const TsIndex> index = run ? run->Latest() : nullptr;
    if (!m_indexComplete || !index || !index->Usable()) {
        return std::nullopt;
    }
    const TsPictureStore& pictures = index->Pictures();
    const std::size_t first = FirstPictureFrom(pictures, offset);
    if (first >= pictures.Size()) {
        return std::nullopt;
    }
    const TsPicture picture = pictures.At(first);
    return Rewriter()->Timeline().Present(picture.pts, picture.offset, index->MainPid());
}

std::optional<TsSeekStart> PresentedSource::KeyframeBefore(std::int64_t presentedPts) const {
    TsIndexRun* run = m_indexRun.load();
    const TsIndexRun::Foreground busy(run);
    const std::shared_ptr<const TsRewriter> rewriter = Rewriter();
    if (!m_video || rewriter->Passthrough()) {
        return std::nullopt;
    }
    const std::shared_ptr<const TsIndex> index = run ? run->Latest() : nullptr;
    if (index && index->Usable() && index->MainPid() == m_video->pid) {
        bool covered = false;
        auto found = index->KeyframeBefore(presentedPts, &rewriter->Timeline(), &covered);
        if (covered) {
            return found;
        }
    }
    return SearchKeyframe(*rewriter, presentedPts);
}

std::optional<TsSeekStart> PresentedSource::SearchKeyframe(const TsRewriter& rewriter,
                                                           std::int64_t presentedPts) const {
    const std::int64_t size = m_size;
    const TsTimeline& timeline = rewriter.Timeline();
    const std::int64_t guess = timeline.OffsetOf(presentedPts - timeline.LeadTicks(), size);
    if (guess < 0 || size <= 0) {
        return std::nullopt;
    }
    // A stretch around where the target's pictures lie (most of it before, where the keyframe
    // is), grown forward until it holds a picture
    // decoded after the target (so that none later can be shown at or before it), then back
    // until it holds a keyframe shown at or before the target.
    std::int64_t from = std::clamp<std::int64_t>(guess - kKeyframeStep * 3 / 4, 0, size);
    std::int64_t to = std::clamp<std::int64_t>(guess + kKeyframeStep / 4, 0, size);
    std::vector<std::uint8_t> held;
    if (!Hold(rewriter, from, to, &held, false)) {
        return std::nullopt;
    }
    constexpr std::int64_t kContext = kBefore + kAfter;
    std::int64_t left = static_cast<std::int64_t>(kKeyframeSearchBytes) - (to - from) - kContext;
    const auto scanFrom = [&](std::size_t begin, std::size_t end) {
        return TsScanPictures(held.data(), held.size(), from, begin, end, m_analysis.phase,
                              m_video->pid, m_video->type);
    };
    TsPictureScan scan = scanFrom(0, held.size());
    for (int reads = 1;; ++reads) {
        std::optional<TsKeyframe> best;
        for (const TsKeyframe& k : scan.keyframes) {
            if (TsClockDiff(presentedPts, k.pts) >= 0 &&
                (!best || TsClockDiff(k.pts, best->pts) > 0)) {
                best = k;
            }
        }
        const bool passed = scan.anyPicture && TsClockDiff(scan.lastDts, presentedPts) > 0;
        const bool forward = !passed && to < size;
        // Out of budget, a keyframe found short of the target's pictures still lets decoding
        // reach the target, only from further back.
        const std::int64_t grow = std::min(std::max(to - from, kKeyframeStep), left - kContext);
        const auto found = [&]() -> std::optional<TsSeekStart> {
            if (!best) {
                return std::nullopt;
            }
            return TsSeekStart{*best, passed};
        };
        if ((!forward && (best || from == 0)) || reads >= kKeyframeSearchReads || grow <= 0) {
            return found();
        }
        if (forward) {
            const std::int64_t end = std::min(size, to + grow);
            if (!Hold(rewriter, to, end, &held, false)) {
                return found();
            }
            left -= end - to + kContext;
            to = end;
            // Looked at again whole: the last picture's header may have been cut short.
            scan = scanFrom(0, held.size());
        } else {
            const std::int64_t start = std::max<std::int64_t>(0, from - grow);
            if (!Hold(rewriter, start, from, &held, true)) {
                return found();
            }
            left -= from - start + kContext;
            // Only the pictures that start in the bytes before what was held are new.
            const std::size_t added = static_cast<std::size_t>(from - start);
            from = start;
            TsPictureScan before = scanFrom(0, added);
            before.keyframes.insert(before.keyframes.end(), scan.keyframes.begin(),
                                    scan.keyframes.end());
            scan.keyframes = std::move(before.keyframes);
            scan.anyPicture = scan.anyPicture || before.anyPicture;
        }
    }
}

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

} // namespace

std::unique_ptr<TsSource> TsSource::Open(const std::string& path, std::string* error,
                                         std::uint16_t service) {
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the type is checked before
    // anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, "not a regular file");
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Bytes that are no transport stream still open, IsTransportStream() saying so.
    return FromReader(std::make_unique<FileReader>(fd, st, path), nullptr, service);
}

std::unique_ptr<TsSource> TsSource::FromReader(std::unique_ptr<TsByteReader> reader,
                                               std::shared_ptr<TsWaitClock> clock,
                                               std::uint16_t service) {
    if (!clock) {
        clock = std::make_shared<SteadyWaitClock>();
    }
    return std::make_unique<PresentedSource>(std::move(reader), std::move(clock), service);
}
