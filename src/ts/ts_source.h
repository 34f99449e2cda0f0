#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ts_byte_reader.h"
#include "ts_index.h"
#include "ts_keyframes.h"
#include "ts_program_map.h"
#include "ts_service_info.h"
#include "ts_teletext.h"
#include "ts_wait_clock.h"

/// A recording opened for the demuxer: the bytes libmpv reads through its stream callbacks.
///
/// Only regular local files are opened. Reads and seeks have the meaning of mpv's stream_cb
/// read_fn and seek_fn; BytesRead() counts every byte taken from the file, analysis and index
/// included.
///
/// Opening analyses the recording (a bounded number of small reads, see TsAnalyzer) and chooses
/// the service to play. What the open reads, and what the demuxer reads after it until
/// StartIndex(), is read from the file once (see TsOpenCache). What Read() presents is the
/// recording: the file from its first packets to its last where junk lies before or after them (see
/// TsAnalysis::start and end), else all of it; a file that grows past the size it had at open is
/// presented as it grows. Within that, every packet is in its place, the other services and the
/// tables with misleading clocks blanked to null packets, and the service's timestamps laid onto
/// one continuous timeline (see TsRewriter): so the demuxer's own duration, position and byte-based
/// seeking come out right across clock jumps and wraps. Bytes that are no transport stream are
/// presented unchanged, with a Duration() of 0.
///
/// A file that grows while it is read (a recording still being written) is read on: at the end it
/// knew, Read() looks at the file's size again and, once the file has grown or where another open
/// of it writes to it (as a receiver's does, told on a local disk), waits at each end it reaches
/// until more comes, for up to kLiveEdgeWait without growth or until the writer closes the file,
/// before it reports the end. A file written to but not seen growing is waited for only once the
/// player has loaded it (Loaded()).
///
/// Once opened, StartIndex() has the whole file read once in the background (see TsIndexRun) for
/// the pictures of the service's main stream. When that index has reached the end of the file,
/// it takes the analysis' place: Duration() becomes the pictures' length, the timestamps are
/// presented on the index's pieces (continuous across every jump the pictures show, also those
/// too small for the analysis to find on a stream whose bit rate wanders), and KeyframeBefore()
/// answers from it without reading. Where the index presents some picture otherwise, its
/// presentation takes over at a read of the demuxer's that is part of no seek over the file and
/// where what the demuxer holds is presented alike (see kSettledReads), or at PresentIndexNow();
/// until then the analysis' goes on, and KeyframeBefore() answers on it. A recording still being
/// written is indexed on as it grows.
///
/// Read() and Seek() are for one thread (libmpv's demuxer); the other methods may be called from
/// any thread at any time.
class TsSource {
  public:
    /// What KeyframeBefore() reads at most, in bytes and in reads, context included: so a
    /// recording without keyframes, or with timestamps that lead nowhere, costs little.
    static constexpr std::uint64_t kKeyframeSearchBytes = std::uint64_t{8} << 20;
    static constexpr int kKeyframeSearchReads = 8;
    /// How long a recording seen growing is waited for at its end before it counts as ended:
    /// longer than a receiver's pause while the signal drops out or it retunes, or a share's
    /// while it reconnects; the window says it waits meanwhile, and Stop ends the wait.
    static constexpr std::chrono::minutes kLiveEdgeWait{5};
    /// Reads that each go on where the one before ended, after the demuxer last went elsewhere,
    /// after which it seeks nothing: the presentation of a complete index takes over only then,
    /// once the demuxer has not called for a second, or at PresentIndexNow().
    static constexpr int kSettledReads = 8;

    /// Opens `path`; returns null (with a reason in `error`) for anything but a readable regular
    /// file. A FIFO or device is refused without reading or blocking.
    /// `service` names the program to play where the viewer chose one (see TsAnalyzer).
    static std::unique_ptr<TsSource> Open(const std::string& path, std::string* error = nullptr,
                                          std::uint16_t service = 0);
    /// Presents the bytes of `reader` as Open() does a file's (tests hand in recordings made in
    /// memory), waiting at the end of a growing one by `clock` (null: the steady clock).
    static std::unique_ptr<TsSource> FromReader(std::unique_ptr<TsByteReader> reader,
                                                std::shared_ptr<TsWaitClock> clock = nullptr,
                                                std::uint16_t service = 0);

    virtual ~TsSource() = default;

    /// Size of the presented stream in bytes.
    virtual std::int64_t Size() const = 0;
    /// Copies up to `n` bytes at the current offset into `buf`: bytes copied, 0 at the end, -1 on
    /// error.
    virtual std::int64_t Read(char* buf, std::uint64_t n) = 0;
    /// Moves the current offset; returns it, or a negative value when it cannot.
    virtual std::int64_t Seek(std::int64_t offset) = 0;
    /// Length in seconds of the played service's timeline as far as known; 0 when unknown. From
    /// the analysis at open; once the index is complete (IndexComplete()), the index's length
    /// where that differs (the listener given to StartIndex() is told).
    virtual double Duration() const = 0;
    /// Bytes read from the file so far.
    virtual std::uint64_t BytesRead() const = 0;
    /// Set once the file was found longer than when it was opened: a recording still being
    /// written, which plays on past the length measured at open. Any thread, for as long as the
    /// holder keeps it.
    virtual std::shared_ptr<const std::atomic<bool>> Grown() const { return nullptr; }
    /// Makes a Read waiting for the file to grow return at once, and later ones not wait; stops
    /// the index where it runs (what it had published stays). Any thread.
    virtual void Cancel() {}
    /// The player has loaded the stream (its demuxer has opened it): from now on a read at the
    /// end of a file that another open writes to waits for more, as at the end of one seen
    /// growing. Before, such a read reports the end at once, so that a load never waits for a
    /// writer; a demuxer takes that end as final until it seeks. Returns whether a read reported
    /// it with no seek since: then the player seeks, for the demuxer to read on. Any thread.
    virtual bool Loaded() { return false; }
    /// Whether the bytes are a transport stream at all; false for anything else, which no demuxer
    /// should be given.
    virtual bool IsTransportStream() const { return true; }
    /// Whether the file was cut shorter than it was or its name now stands for another file (see
    /// TsByteReader::Changed); looks at the file system, so it may wait on a slow disk.
    virtual TsFileChange Changed() const { return TsFileChange::None; }
    /// Whether the recording lies on a disk of this machine (see TsByteReader::OnLocalDisk).
    virtual bool OnLocalDisk() const { return false; }
    /// The teletext pages of the played service: those its PMT announces, in its order, then
    /// the subtitle pages its teletext marks as such in the bytes read at open (see
    /// TsAnalysis::teletextPages).
    virtual std::vector<TsTeletextPage> TeletextPages() const { return {}; }
    /// The played service's streams as its PMT lists them, with what their descriptors say.
    virtual std::vector<TsStream> Streams() const { return {}; }
    /// The stream type of the played service's video as its PMT declares it (see
    /// ts_keyframes.h); 0 where it has none.
    virtual int VideoStreamType() const { return 0; }
    /// What the broadcast tells of its services (SDT, EIT present/following, TDT/TOT), from the
    /// bytes read so far; null where nothing was read of it.
    virtual std::shared_ptr<const TsServiceInfo> ServiceInfo() const { return nullptr; }
    /// The played service's program number (its service_id); 0 where none was chosen.
    virtual std::uint16_t ServiceNumber() const { return 0; }
    /// The programs with clear pictures or sound, in PAT order (their service_ids).
    virtual std::vector<std::uint16_t> Services() const { return {}; }
    /// The offset (as the service information counts them) where the presented time
    /// `presentedPts` lies; -1 where no timing is known.
    virtual std::int64_t OffsetAt(std::int64_t presentedPts) const {
        (void)presentedPts;
        return -1;
    }
    /// The presented PTS of the first picture of the played service's main stream whose PES
    /// starts at or after `offset` (as OffsetAt counts them), from the complete index; none
    /// before the index is complete or past its last picture.
    virtual std::optional<std::int64_t> PictureTimeAt(std::int64_t offset) const {
        (void)offset;
        return std::nullopt;
    }
    /// The keyframe of the played service's video with the latest presented PTS at or before
    /// `presentedPts` (90 kHz, on the presented timeline): where decoding must start for a
    /// picture shown at that time. Found in the presented bytes around where that time lies, read
    /// with pread beside the demuxer's reads, within kKeyframeSearchBytes and
    /// kKeyframeSearchReads. None where there is no video, no timing, or no keyframe within them.
    /// Where the index covers the target, the answer comes from it, exact and without a read.
    virtual std::optional<TsSeekStart> KeyframeBefore(std::int64_t presentedPts) const {
        (void)presentedPts;
        return std::nullopt;
    }

    /// Starts indexing the recording on a thread of its own ("vantiro-index"), at a low
    /// priority and pausing while Read() and KeyframeBefore() read; once, after Open() has
    /// answered (so that opening costs what it did). Nothing happens for bytes that are no
    /// transport stream or have no service. `lengthChanged` is called on the index's thread each
    /// time Duration() changes (the index completed with another length, or found more of a
    /// recording being written): it must not wait, only tell the player's own thread to ask
    /// Duration() again. The index stops when the source is destroyed.
    virtual void StartIndex(std::function<void()> lengthChanged = {}) { (void)lengthChanged; }
    /// Where the complete index waits to present the recording, it does from now on: for the
    /// player to call right before a seek of its own, while none of the demuxer's is under way
    /// (the seek drops whatever the demuxer read before). Any thread.
    virtual void PresentIndexNow() {}
    /// Whether the index has reached the end of the file (as it was when last looked at) and is
    /// what Duration(), the presented timestamps and KeyframeBefore() go by.
    virtual bool IndexComplete() const { return false; }
    /// The index as far as it got (a snapshot: any thread may read it); null before any.
    virtual std::shared_ptr<const TsIndex> Index() const { return nullptr; }
};
