// The teletext on the picture and the teletext's own subtitle pages, on the headless player with a
// real libmpv: a recording with teletext pages 100 (red) and 101 (blue) and a subtitle page 150
// that only the page headers mark as one (the PMT announces page 100 alone). What is shown is read
// back from mpv's picture with its subtitles drawn on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "mpv_core.h"
#include "mpv_player.h"
#include "mpv_tracks.h"
#include "teletext_recording.h"
#include "test_support.h"
#include "ts_source.h"

namespace {

struct Colour {
    int r = 0;
    int g = 0;
    int b = 0;
};

bool Red(const Colour& c) {
    return c.r > 150 && c.g < 60 && c.b < 60;
}

bool Blue(const Colour& c) {
    return c.b > 150 && c.r < 60 && c.g < 60;
}

bool Green(const Colour& c) {
    return c.g > 150 && c.r < 60 && c.b < 60;
}

class TeletextPlayer : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_path = m_temp.filePath("videotext.trp").toStdString();
        TeletextPlan plan;
        plan.pages = {
            {100, false, "SEITE 100", 1}, {101, false, "SEITE 101", 4}, {150, true, "UNTERTITEL"}};
        plan.announced = {{100, 1}};
        ASSERT_TRUE(AddTeletext(Fixture("viewer_tracks.trp"), m_path, plan)) << "no test recording";
    }

    std::string Now(const char* property) { return player.PropertyText(property); }

    /// The share of the picture mpv shows, subtitles drawn on, whose pixels are `is`; -1 while
    /// there is none.
    double Share(bool (*is)(const Colour&)) {
        player.Settle();
        const char* args[] = {"screenshot-raw", "subtitles", nullptr};
        mpv_node shot{};
        if (mpv_command_ret(player.Core()->Handle(), args, &shot) < 0) {
            return -1;
        }
        const auto w = NodeInt(shot, "w").value_or(0);
        const auto h = NodeInt(shot, "h").value_or(0);
        const auto stride = NodeInt(shot, "stride").value_or(0);
        const mpv_node* data = FindNode(shot, "data");
        double share = -1;
        if (w > 0 && h > 0 && data && data->format == MPV_FORMAT_BYTE_ARRAY &&
            data->u.ba->size >= static_cast<std::size_t>(stride * h)) {
            // bgr0, as mpv's raw screenshots come.
            const auto* bytes = static_cast<const std::uint8_t*>(data->u.ba->data);
            int count = 0;
            for (std::int64_t y = 0; y < h; y += 4) {
                for (std::int64_t x = 0; x < w; x += 4) {
                    const std::uint8_t* p = bytes + y * stride + x * 4;
                    count += is({p[2], p[1], p[0]}) ? 1 : 0;
                }
            }
            share = count / (double((w + 3) / 4) * double((h + 3) / 4));
        }
        mpv_free_node_contents(&shot);
        return share;
    }
    /// Whether the picture comes to be mostly `is` (`mostly`) or free of it within `waitMs`.
    /// (mpv now and then has no picture to give for a moment, while a track is switched.)
    bool Shows(bool (*is)(const Colour&), bool mostly = true, int waitMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        do {
            const double share = Share(is);
            if (mostly ? share > 0.5 : share >= 0 && share < 0.01) {
                return true;
            }
            Pump(20);
        } while (timer.elapsed() < waitMs);
        return false;
    }

    QTemporaryDir m_temp;
    std::string m_path;
    MpvPlayer player{MpvPlayer::Output::None};
};

} // namespace

TEST_F(TeletextPlayer, TheReaderFindsTheSubtitlePageThePmtDoesNotName) {
    const auto source = TsSource::Open(m_path);
    ASSERT_TRUE(source);
    const auto pages = source->TeletextPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].page, 100);
    EXPECT_EQ(pages[0].kind, TsTeletextPage::Kind::Initial);
    EXPECT_EQ(pages[1].page, 150);
    EXPECT_TRUE(pages[1].IsSubtitle());
    EXPECT_EQ(pages[1].lang, "deu");
    EXPECT_EQ(pages[1].pid, kTeletextPid);
}

TEST_F(TeletextPlayer, PagesComeByTheirDigitsAndTheSubtitlesReturn) {
    player.PlayFile(m_path);
    ASSERT_EQ(player.PlayState(), 1);
    // The subtitle page is offered after the German DVB subtitles.
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Deutsch (DVB)");
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Deutsch (Videotext 150)");
    const std::string subtitleTrack = Now("sid");

    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_EQ(player.LastMessage(), "Videotext, Seite 100");
    EXPECT_TRUE(player.TeletextShown());
    EXPECT_EQ(Now("teletext-page"), "100");
    EXPECT_EQ(Now("current-tracks/sub/codec"), "dvb_teletext");
    EXPECT_TRUE(Shows(Red)) << "page 100 is not shown";

    // A page starts with 1 to 8; the digits show as they are typed, then the page comes.
    player.TypeTeletextDigit(9);
    EXPECT_EQ(player.LastMessage(), "Videotext: Seiten 100 bis 899");
    const struct {
        int digit;
        const char* message;
    } typed[] = {{1, "Seite 1_ _"}, {0, "Seite 10_"}, {1, "Seite 101"}};
    for (const auto& t : typed) {
        player.TypeTeletextDigit(t.digit);
        EXPECT_EQ(player.LastMessage(), t.message);
    }
    EXPECT_EQ(Now("teletext-page"), "101");
    EXPECT_TRUE(Shows(Blue)) << "page 101 is not shown";
    EXPECT_TRUE(Shows(Red, false)) << "page 100 is still shown";

    // Leaving, the keys are the window's again at once, before the engine has answered; the
    // subtitle page shown before is back, without the teletext page.
    player.Run(ViewerCommand::LeaveTeletext);
    EXPECT_FALSE(player.TeletextShown()) << "the keys stay the teletext's until the engine answers";
    EXPECT_EQ(player.LastMessage(), "Videotext aus");
    EXPECT_FALSE(player.TeletextShown());
    EXPECT_EQ(Now("sid"), subtitleTrack);
    EXPECT_EQ(Now("teletext-page"), "150");
    EXPECT_TRUE(Shows(Blue, false));

    // Again from page 100; the next subtitles leave the teletext too.
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_EQ(player.LastMessage(), "Videotext, Seite 100");
    EXPECT_TRUE(Shows(Red));
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Englisch (DVB)");
    EXPECT_FALSE(player.TeletextShown());
    EXPECT_TRUE(Shows(Red, false));
    // Digits outside the teletext do nothing.
    player.TypeTeletextDigit(1);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Englisch (DVB)");
}

TEST_F(TeletextPlayer, SubpagesTakeTurnsByThemselves) {
    TeletextPlan plan;
    plan.pages = {{100, false, "SEITE 100/1", 1, 1}, {100, false, "SEITE 100/2", 2, 2}};
    plan.announced = {{100, 1}};
    ASSERT_TRUE(AddTeletext(Fixture("viewer_tracks.trp"), m_path, plan));
    player.PlayFile(m_path);
    ASSERT_EQ(player.PlayState(), 1);
    player.Run(ViewerCommand::ToggleTeletext);
    // Each subpage comes every 0.4 s; a loaded machine (sanitizers, every test at once) may fall
    // behind, so each turn may take longer than the other checks allow. The recording runs 20 s.
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_TRUE(Shows(Red, true, 9000)) << "no subpage 1";
        EXPECT_TRUE(Shows(Green, true, 9000)) << "no subpage 2";
    }
}

TEST_F(TeletextPlayer, WithoutSubtitlesBeforeNoneAfter) {
    player.PlayFile(m_path);
    ASSERT_EQ(player.PlayState(), 1);
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_TRUE(Shows(Red));
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_FALSE(player.TeletextShown()) << "the keys stay the teletext's until the engine answers";
    EXPECT_EQ(player.LastMessage(), "Videotext aus");
    EXPECT_EQ(Now("sid"), "no");
    // A new recording starts without it.
    player.Run(ViewerCommand::ToggleTeletext);
    player.PlayFile(m_path);
    EXPECT_FALSE(player.TeletextShown());
    EXPECT_EQ(Now("sid"), "no");
    player.PlayFile(Fixture("ac3_two_tracks.trp"));
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_EQ(player.LastMessage(), "Kein Videotext");
    EXPECT_FALSE(player.TeletextShown());
}
