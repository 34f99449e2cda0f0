// What the software view shows, read from its picture and from the window it draws into: the
// colours of SD colour bars, every field of interlaced video, and the frame an exact seek asks
// for, on recordings whose frames carry their own number.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_number.h"
#include "mpv_options.h"
#include "player_component.h"
#include "si_writer.h"
#include "sw_video_view.h"
#include "test_support.h"
#include "ts_packet.h"
#include "view_window.h"

namespace {

/// The player component's software view in a window of the program's video size, shown.
class PictureTest : public testing::Test {
  protected:
    void SetUp() override { m_window.Show(); }

    DvbPlayer& Player() { return m_component->Player(); }

    /// Plays `file` (of the fixtures) until its first frames are shown, then pauses.
    void PlayPaused(const std::string& file) { PlayPausedAt(Fixture(file)); }
    void PlayPausedAt(const std::string& path) {
        Player().PlayFile(path);
        ASSERT_EQ(Player().PlayState(), 1);
        ASSERT_TRUE(PumpUntil([&] { return m_component->FramesShown() > 5; }, 5000));
        Player().Pause();
        Pump(300);
    }

    /// The pictures to read: the view's own, and the window's backing store, which the view
    /// draws into and the display is given.
    std::vector<std::pair<const char*, QImage>> Pictures() {
        std::vector<std::pair<const char*, QImage>> pictures{
            {"view", m_component->GrabVideo().convertToFormat(QImage::Format_RGB32)}};
        // The paint that follows a grab.
        QCoreApplication::processEvents();
        QPaintDevice* store = m_window.top.backingStore()->paintDevice();
        if (store != nullptr && store->devType() == QInternal::Image) {
            pictures.emplace_back("window", static_cast<QImage*>(store)
                                                ->copy(0, 0, 720, 576)
                                                .convertToFormat(QImage::Format_RGB32));
        }
        return pictures;
    }

    ViewWindow m_window;
    PlayerComponent* const m_component = m_window.component;
};

TEST_F(PictureTest, SdColourBarsShowAsBroadcast) {
    PlayPaused("bars_sd.trp");
    // The seven 75 % bars of the top two thirds, as a TV shows them: no gamut conversion from
    // the BT.601 primaries tints pure green blue.
    struct Bar {
        const char* name;
        int r, g, b;
    };
    const std::array<Bar, 7> bars = {{{"grey", 191, 191, 191},
                                      {"yellow", 191, 191, 0},
                                      {"cyan", 0, 191, 191},
                                      {"green", 0, 191, 0},
                                      {"magenta", 191, 0, 191},
                                      {"red", 191, 0, 0},
                                      {"blue", 0, 0, 191}}};
    for (const auto& [source, picture] : Pictures()) {
        SCOPED_TRACE(source);
        ASSERT_EQ(picture.size(), QSize(720, 576));
        for (std::size_t i = 0; i < bars.size(); ++i) {
            SCOPED_TRACE(bars[i].name);
            const QRgb shown = picture.pixel(51 + 103 * static_cast<int>(i), 150);
            EXPECT_NEAR(qRed(shown), bars[i].r, 8);
            EXPECT_NEAR(qGreen(shown), bars[i].g, 8);
            EXPECT_NEAR(qBlue(shown), bars[i].b, 8);
        }
    }
}

/// A picture shown at `size` with its top left corner at `origin` in a view of `area`.
struct Shown {
    const char* name;
    const char* file;
    QSize area;
    QPoint origin;
    QSize size;
    /// Where the picture's left edge of the seven 75 % bars lies and how wide they are, as a
    /// fraction of its width (SMPTE HD bars have a grey column each side), and how far down
    /// they are read, as a fraction of its height.
    double barsLeft, barsWidth, barsDown;
    /// A column of the picture (fraction of its width) bright at its top and bottom rows.
    double brightColumn;
    friend void PrintTo(const Shown& s, std::ostream* os) { *os << s.name; }
};

class ShownAtItsAspect : public PictureTest, public testing::WithParamInterface<Shown> {};

// The frames come scaled and converted for the view's size: the picture must still have its
// aspect (the rest of the view black) and its colours, in the window and after a resize.
TEST_P(ShownAtItsAspect, FillsItsPartOfTheView) {
    const Shown& c = GetParam();
    Player().PlayFile(Fixture(c.file));
    ASSERT_TRUE(PumpUntil([&] { return m_component->FramesShown() > 5; }, 5000));
    // Like full screen: a larger view while playing, which the picture follows.
    m_window.Resize(c.area);
    const std::uint64_t before = m_component->FramesShown();
    ASSERT_TRUE(PumpUntil([&] { return m_component->FramesShown() > before + 10; }, 5000));
    Player().Pause();
    Pump(300);

    const QImage picture = m_component->GrabVideo().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), c.area);
    const auto black = [&](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        return std::max({qRed(p), qGreen(p), qBlue(p)}) < 24;
    };
    const auto bright = [&](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        return std::max({qRed(p), qGreen(p), qBlue(p)}) > 100;
    };
    const QRect rect(c.origin, c.size);
    // Two pixels either side of each edge: the scaler may soften the edge row itself.
    const int column = rect.left() + static_cast<int>(c.brightColumn * rect.width());
    const int row = rect.top() + static_cast<int>(c.barsDown * rect.height());
    EXPECT_TRUE(bright(column, rect.top() + 2));
    EXPECT_TRUE(bright(column, rect.bottom() - 2));
    EXPECT_TRUE(bright(rect.left() + 2, row));
    EXPECT_TRUE(bright(rect.right() - 2, row));
    if (rect.top() > 2) {
        EXPECT_TRUE(black(column, rect.top() - 3));
        EXPECT_TRUE(black(column, rect.bottom() + 3));
    }
    if (rect.left() > 2) {
        EXPECT_TRUE(black(rect.left() - 3, row));
        EXPECT_TRUE(black(rect.right() + 3, row));
    }

    const std::array<QRgb, 7> bars = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191),
                                      qRgb(0, 191, 0),     qRgb(191, 0, 191), qRgb(191, 0, 0),
                                      qRgb(0, 0, 191)};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        const double across = c.barsLeft + c.barsWidth * (2.0 * static_cast<double>(i) + 1) / 14;
        const QRgb shown =
            picture.pixel(rect.left() + static_cast<int>(across * rect.width()), row);
        EXPECT_NEAR(qRed(shown), qRed(bars[i]), 8);
        EXPECT_NEAR(qGreen(shown), qGreen(bars[i]), 8);
        EXPECT_NEAR(qBlue(shown), qBlue(bars[i]), 8);
    }
}

// SD 4:3 (768 x 576 in square pixels): letterboxed in the window's PAL-sized view, pillarboxed
// in a wide one. 1080i HD: shown smaller, its fields scaled along the lines before they are
// deinterlaced, and larger.
INSTANTIATE_TEST_SUITE_P(
    Views, ShownAtItsAspect,
    testing::Values(
        Shown{"Sd", "bars_sd.trp", {720, 576}, {0, 18}, {720, 540}, 0, 1, 1 / 6.0, 190 / 720.0},
        Shown{
            "SdWide", "bars_sd.trp", {1280, 720}, {160, 0}, {960, 720}, 0, 1, 1 / 6.0, 190 / 720.0},
        Shown{"Hd",
              "bars_hd.trp",
              {720, 576},
              {0, 85},
              {720, 406},
              1 / 8.0,
              3 / 4.0,
              1 / 6.0,
              300 / 720.0},
        Shown{"HdLarger",
              "bars_hd.trp",
              {1280, 1024},
              {0, 152},
              {1280, 720},
              1 / 8.0,
              3 / 4.0,
              1 / 6.0,
              300 / 720.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShownSize, FitsTheAreaKeepingTheAspect) {
    struct Case {
        double aspect;
        PictureSize area, fitted;
    };
    const Case cases[] = {
        {4.0 / 3, {720, 576}, {720, 540}},     // letterboxed
        {16.0 / 9, {720, 576}, {720, 406}},    // 405 lines, made even
        {4.0 / 3, {1920, 1080}, {1440, 1080}}, // pillarboxed
        {1.25, {720, 576}, {720, 576}},        // exactly the area
        {16.0 / 9, {0, 576}, {}},
        {0.0, {720, 576}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        const PictureSize fitted = FittedSize(c.aspect, c.area);
        EXPECT_EQ(fitted.width, c.fitted.width);
        EXPECT_EQ(fitted.height, c.fitted.height);
    }
}

TEST_F(PictureTest, DrawsStraightIntoTheWindow) {
    auto* view = m_component->findChild<SwVideoView*>();
    ASSERT_NE(view, nullptr);
    Player().PlayFile(Fixture("mpeg2_60s.trp"));
    ASSERT_TRUE(PumpUntil([&] { return view->FramesDrawnDirectly() > 10; }, 5000));
}

/// The number of the frame the view shows now.
int ShownFrame(PlayerComponent& component) {
    return FrameNumber(component.GrabVideo().convertToFormat(QImage::Format_RGB32));
}

struct Seeks {
    const char* file;
    std::vector<double> targets;
    friend void PrintTo(const Seeks& s, std::ostream* os) { *os << s.file; }
};

class ExactSeek : public PictureTest, public testing::WithParamInterface<Seeks> {};

TEST_P(ExactSeek, ShowsTheFrameAskedFor) {
    PlayPaused(GetParam().file);
    for (const double target : GetParam().targets) {
        SCOPED_TRACE(target);
        // The seek's first picture is the first new one with another number: a frame of the
        // playing before the pause may still come, or the same one again.
        const auto shown = [&] { return ShownFrame(*m_component); };
        const int previous = shown();
        const std::uint64_t before = m_component->FramesShown();
        Player().Position(target);
        ASSERT_TRUE(PumpUntil(
            [&] { return m_component->FramesShown() > before && shown() != previous; }, 5000));
        // 25 frames a second from 0; deinterlaced, both pictures of a frame carry its number.
        const int asked = static_cast<int>(std::lround(target * 25));
        // The first picture the seek shows, and the one it settles on: mpv shows a keyframe
        // past the target first where its demuxer started too late.
        for (const char* when : {"first", "settled"}) {
            SCOPED_TRACE(when);
            for (const auto& [source, picture] : Pictures()) {
                SCOPED_TRACE(source);
                EXPECT_NEAR(FrameNumber(picture), asked, 1);
            }
            Pump(300);
        }
    }
}

// Targets just after a keyframe, halfway, and just before the next one, where a demuxer that
// starts too late lands a whole interval late; and on keyframes (shown at 0.48 s steps, and at
// 1.56 s, then 1.44 s steps) and a frame before them, where B-frames shown before a keyframe
// need the one before it.
INSTANTIATE_TEST_SUITE_P(
    KeyframeIntervals, ExactSeek,
    testing::Values(Seeks{"frames_gop12.trp",
                          {9.44, 2.0, 13.12, 5.24, 17.9, 6.2, 11.0, 9.12, 4.8, 2.36}},
                    Seeks{"frames_gop38.trp",
                          {7.52, 3.1, 12.0, 16.68, 4.5, 5.76, 2.56, 8.56, 1.28, 7.24, 18.6, 3.0,
                           5.88, 4.4, 8.72}}),
    [](const auto& info) { return std::string(info.param.file).substr(7, 5); });

// The recording's clock and sound run on past its last picture (frame 49 at 1.96 s). Its length
// is the clock's at open and the pictures' once the index is complete; a seek to the end shows a
// picture of the last fifth of a second before it, the last picture where the length is still
// the clock's, never a keyframe a second early or black.
TEST_F(PictureTest, ASeekPastTheLastPictureShowsTheLastOne) {
    PlayPaused("frames_short.trp");
    ASSERT_GT(Player().Duration(), 1.95);
    const auto shown = [&] { return ShownFrame(*m_component); };
    Player().Position(1.0);
    ASSERT_TRUE(PumpUntil([&] { return shown() == 25; }, 5000));
    const bool clocks = Player().Duration() > 2.5;
    Player().Position(Player().Duration());
    EXPECT_TRUE(PumpUntil([&] { return clocks ? shown() == 49 : shown() >= 45; }, 5000))
        << "shows " << shown();
    Player().Position(10.0);
    EXPECT_TRUE(PumpUntil([&] { return shown() >= 45; }, 5000)) << "shows " << shown();
}

// A resize (full screen and back) changes the filters that scale the frames for the view; mpv
// answers such a change while paused, or at the end, by seeking to the picture shown on its own,
// without the keyframe lead: the picture jumped to the next keyframe (a whole interval later
// here), or at the end back to the last one.
TEST_F(PictureTest, AResizeWhilePausedOrAtTheEndKeepsThePicture) {
    PlayPaused("frames_gop38.trp");
    const auto shown = [&] { return ShownFrame(*m_component); };
    const auto resizes = [&](int frame) {
        const double position = Player().Position();
        for (const QSize size : {QSize(640, 512), QSize(720, 576)}) {
            SCOPED_TRACE(size.width());
            m_window.Resize(size);
            Pump(1000);
            EXPECT_EQ(shown(), frame);
            EXPECT_NEAR(Player().Position(), position, 0.03);
        }
    };
    // Played on to a pause halfway between the keyframes at 1.52 s and 3.04 s, further from
    // the last seek than mpv's half second.
    Player().Pause();
    ASSERT_TRUE(PumpUntil([&] { return Player().Position() >= 2.3; }, 10000));
    Player().Pause();
    Pump(500);
    const int paused = shown();
    ASSERT_NEAR(paused, 2.3 * 25, 3);
    resizes(paused);
    // Played to the end from a seek further back, where the last picture stays.
    Player().Position(15.0);
    Player().Pause();
    ASSERT_TRUE(PumpUntil([&] { return shown() == 499; }, 10000)) << "shows " << shown();
    Pump(500);
    resizes(499);
}

// mpv waits 200 ms for a frame to be rendered and then keeps it as the one it shows, without
// reporting it again: a paused seek's picture still reaches the window when the view comes late,
// and counts once.
TEST_F(PictureTest, APausedSeekShowsItsPictureWhenTheViewIsLate) {
    PlayPaused("frames_gop12.trp");
    Pump(300);
    const std::uint64_t before = m_component->FramesShown();
    Player().Position(5.0);
    // The GUI thread busy elsewhere: nothing of the view runs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Pump(500);
    QPaintDevice* store = m_window.top.backingStore()->paintDevice();
    ASSERT_TRUE(store != nullptr && store->devType() == QInternal::Image);
    const QImage window =
        static_cast<QImage*>(store)->copy(0, 0, 720, 576).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(FrameNumber(window), 125);
    EXPECT_EQ(m_component->FramesShown(), before + 1);
}

TEST_F(PictureTest, InterlacedVideoShowsEveryField) {
    Player().PlayFile(Fixture("mpeg2_60s.trp"));
    ASSERT_TRUE(PumpUntil([&] { return Player().Position() > 1.5; }, 5000));
    // The view's own count over two seconds of the recording's clock: 50 pictures a second,
    // or at least well above the 25 frames, where a slow (instrumented) build drops some.
    const std::uint64_t frames = m_component->FramesShown();
    const double from = Player().Position();
    ASSERT_TRUE(PumpUntil([&] { return Player().Position() > from + 2.0; }, 8000));
    const double seconds = Player().Position() - from;
    const double rate = static_cast<double>(m_component->FramesShown() - frames) / seconds;
    EXPECT_GT(rate, 40.0);
    EXPECT_LT(rate, 52.0);
}

} // namespace

namespace {

std::vector<std::uint8_t> Bytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

// The PTS of the first video PES (PID 0x100, as ffmpeg numbers it) starting at or after `from`.
std::optional<std::int64_t> VideoPtsFrom(const std::vector<std::uint8_t>& ts, std::size_t from) {
    for (std::size_t at = from - from % kTsPacketSize; at + kTsPacketSize <= ts.size();
         at += kTsPacketSize) {
        const TsPacket packet(ts.data() + at, kTsPacketSize);
        if (at >= from && packet.Valid() && packet.Pid() == 0x100 && packet.PtsOffset()) {
            return TsPacket::ReadTimestamp(ts.data() + at + packet.PtsOffset());
        }
    }
    return std::nullopt;
}

// 2026-12-26 19:00:00 UTC: 20:00 in Germany.
constexpr std::int64_t kEvening = 1798311600;

} // namespace

// Page Down and Page Up go by the recording's programme guide: to where the running programme
// changes (the first picture after the tables that tell it), with the programme's name and
// start; where the recording has one programme, to its start and end as the broadcast's clock
// places them, past the padding; beyond the marks, to the recording's end and start.
TEST_F(PictureTest, PageKeysGoToTheProgrammesOfTheGuide) {
    const std::vector<std::uint8_t> plain = Bytes(Fixture("frames_gop12.trp"));
    ASSERT_FALSE(plain.empty()) << "no test recordings";
    const double bytesPerSecond = static_cast<double>(plain.size()) / 20.0;
    const std::int64_t firstPts = VideoPtsFrom(plain, 0).value();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    MpvPlayer& player = m_component->Engine();
    // One key, then what it said and the frame it shows.
    const auto press = [&](int direction, const std::string& says, int frame) {
        SCOPED_TRACE(says);
        player.JumpProgramme(direction);
        EXPECT_TRUE(PumpUntil([&] { return player.LastMessage() == says; }, 5000))
            << player.LastMessage();
        EXPECT_TRUE(
            PumpUntil([&] { return std::abs(ShownFrame(*m_component) - frame) <= 1; }, 5000))
            << "shows " << ShownFrame(*m_component) << ", not " << frame;
        Pump(200);
    };
    const auto play = [&](const SiPlan& plan, const char* name) {
        const SiRecording made = WithServiceInformation(plain, plan);
        const QString path = temp.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(made.bytes.data()),
                  static_cast<qint64>(made.bytes.size()));
        out.close();
        PlayPausedAt(path.toStdString());
        // The guide's changes are known once the index has read the whole recording.
        Pump(1500);
        return made;
    };

    {
        // The padding (a preview) from the start, then the programme from 9 s on.
        SiPlan plan;
        plan.services = {{1, 0x01, "Vantiro", "Das Erste"}};
        plan.programmes = {SiProgramme(1, kEvening, 900, "Vorschau"),
                           SiProgramme(2, kEvening + 900, 5400, "Tatort")};
        const std::size_t change = static_cast<std::size_t>(9.0 * bytesPerSecond) / 188 * 188;
        plan.startsAt = {change};
        plan.utc = kEvening + 891;
        plan.bytesPerSecond = bytesPerSecond;
        plan.localOffsets = {{"DEU", 60, 0, 60}};
        const SiRecording made = play(plan, "two.trp");
        ASSERT_EQ(made.changes.size(), 1u);
        const std::int64_t pts = VideoPtsFrom(made.bytes, made.changes[0]).value();
        const int frame = static_cast<int>(std::lround((pts - firstPts) / 3600.0));
        press(1, "Sendung: Tatort, ab 20:15", frame);
        press(1, "Ende der Aufnahme", 495);
        press(-1, "Sendung: Tatort, ab 20:15", frame);
        press(-1, "Anfang der Aufnahme", 0);
    }
    {
        // One programme, from 4 s to 14 s of the recording by the broadcast's clock.
        SiPlan plan;
        plan.services = {{1, 0x01, "Vantiro", "Das Erste"}};
        plan.programmes = {SiProgramme(3, kEvening + 4, 10, "Kurzfilm")};
        plan.utc = kEvening;
        plan.bytesPerSecond = bytesPerSecond;
        plan.localOffsets = {{"DEU", 60, 0, 60}};
        play(plan, "one.trp");
        press(1, "Sendung: Kurzfilm, ab 20:00", 100);
        press(1, "Ende: Kurzfilm, 20:00", 350);
        press(-1, "Sendung: Kurzfilm, ab 20:00", 100);
    }
}

// A recording of two services (a multiplex recorded whole): s switches between them by their
// names, the picture changes, and the window's recording stays loaded and paused.
TEST_F(PictureTest, SSwitchesBetweenTheServicesOfTheRecording) {
    const std::string dir = RecordingsDir();
    const std::string path = dir + "/canal_two_services_eit.trp";
    if (dir.empty() || !QFile::exists(QString::fromStdString(path))) {
        GTEST_SKIP() << "no real recording at '" << path
                     << "' (set VANTIRO_RECORDINGS_DIR when configuring)";
    }
    PlayPausedAt(path);
    MpvPlayer& player = m_component->Engine();
    const auto lit = [&] {
        const QImage picture = m_component->GrabVideo().convertToFormat(QImage::Format_RGB32);
        return picture.isNull() ? QImage() : picture.scaled(90, 72);
    };
    const auto differs = [](const QImage& a, const QImage& b) {
        int changed = 0;
        for (int y = 0; y < a.height() && y < b.height(); ++y) {
            for (int x = 0; x < a.width() && x < b.width(); ++x) {
                changed += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40;
            }
        }
        return changed > a.width() * a.height() / 5;
    };
    for (const char* says : {"Sender: CANAL+ DECALE (1 von 2)", "Sender: CNEWS (2 von 2)"}) {
        SCOPED_TRACE(says);
        const QImage before = lit();
        player.NextService();
        EXPECT_TRUE(PumpUntil([&] { return player.LastMessage() == says; }, 8000))
            << player.LastMessage();
        EXPECT_EQ(Player().PlayState(), 1);
        EXPECT_GT(Player().Duration(), 2.0);
        // Paused before, paused after, as the window shows it; played on, the other service's
        // pictures.
        EXPECT_EQ(player.PropertyText("pause"), "yes");
        Player().Pause();
        EXPECT_TRUE(PumpUntil([&] { return differs(lit(), before); }, 8000));
        Player().Position(0.5);
        Player().Pause();
        Pump(500);
    }
}
