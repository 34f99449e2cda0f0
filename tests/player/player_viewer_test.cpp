// Subtitles, audio track, volume and mute as the viewer steers them: the order the tracks are
// stepped through, what is carried to the next recording, and the headless player on a recording
// with two sound and two subtitle languages.
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "language.h"
#include "mpv_player.h"
#include "test_support.h"
#include "track_labels.h"
#include "track_options.h"
#include "ts_section.h"
#include "ts_teletext.h"

namespace {

MpvTrack Track(std::int64_t id, const char* type, const char* lang, const char* codec,
               std::int64_t pid = -1) {
    MpvTrack t;
    t.id = id;
    t.type = type;
    t.lang = lang;
    t.codec = codec;
    t.srcId = pid;
    return t;
}

TsTeletextPage Page(std::uint16_t pid, const char* lang, TsTeletextPage::Kind kind, int page) {
    TsTeletextPage p;
    p.pid = pid;
    p.lang = lang;
    p.kind = kind;
    p.page = page;
    return p;
}

std::vector<std::string> Labels(const std::vector<SubtitleOption>& options) {
    std::vector<std::string> labels;
    for (const auto& o : options) {
        labels.push_back(SubtitleLabel(o));
    }
    return labels;
}

using Kind = TsTeletextPage::Kind;

} // namespace

TEST(ViewerTracks, SubtitlesGermanFirstThenTheRecordingsOrderTeletextByPage) {
    // A public broadcaster's mix: DVB subtitles in two languages, a teletext PID announcing its
    // index page, a German subtitle page and a hearing-impaired one, and a teletext PID without
    // any subtitle page.
    const std::vector<MpvTrack> tracks = {
        Track(1, "video", "", "mpeg2video"),    Track(1, "audio", "deu", "mp2"),
        Track(1, "sub", "eng", "dvb_subtitle"), Track(2, "sub", "ger,eng", "dvb_teletext", 0x30),
        Track(3, "sub", "ger", "dvb_subtitle"), Track(4, "sub", "fra", "dvb_teletext", 0x31),
    };
    const std::vector<TsTeletextPage> pages = {
        Page(0x30, "ger", Kind::Initial, 100),
        Page(0x30, "ger", Kind::Subtitle, 150),
        Page(0x30, "eng", Kind::HearingImpairedSubtitle, 777),
        Page(0x31, "fra", Kind::Initial, 100),
    };
    EXPECT_EQ(
        Labels(SubtitleOptions(tracks, pages)),
        (std::vector<std::string>{"Deutsch (Videotext 150)", "Deutsch (DVB)", "Englisch (DVB)",
                                  "Englisch (für Hörgeschädigte, Videotext 777)"}));
    // Without the PMT's pages a teletext track offers nothing to show as subtitles.
    EXPECT_EQ(Labels(SubtitleOptions(tracks, {})),
              (std::vector<std::string>{"Deutsch (DVB)", "Englisch (DVB)"}));
}

TEST(ViewerTracks, MainMixesBeforeDescriptionsAndTheDescriptionOfTheLanguagePlaying) {
    // The PMT marks the descriptions (mpv's flags say nothing here) and gives the supplementary
    // audio descriptor's language over the placeholder "qad".
    const std::vector<MpvTrack> tracks = {
        Track(1, "audio", "deu", "mp2", 0x101),        Track(2, "audio", "deu", "mp2", 0x102),
        Track(3, "audio", "qad", "eac3", 0x103),       Track(4, "audio", "fra", "eac3", 0x104),
        Track(5, "audio", "fra", "eac3", 0x105),       Track(6, "audio", "eng", "mp2", 0x106),
        Track(1, "sub", "fra", "dvb_subtitle", 0x107),
    };
    const auto stream = [](std::uint16_t pid, const char* lang, bool description,
                           bool receiverMix = false, bool hardOfHearing = false) {
        TsStream s;
        s.pid = pid;
        s.lang = lang;
        s.audioDescription = description;
        s.receiverMix = receiverMix;
        s.hearingImpaired = hardOfHearing;
        return s;
    };
    const std::vector<TsStream> streams = {
        stream(0x101, "deu", true),
        stream(0x102, "deu", false),
        stream(0x103, "fra", true, true),
        stream(0x104, "fra", false),
        stream(0x105, "fra", true, false),
        stream(0x106, "", false),
        stream(0x107, "fra", false, false, true),
    };
    const auto all = WithStreamFacts(tracks, streams);
    const auto audio = AudioOptions(all);
    std::vector<std::string> labels;
    for (const MpvTrack& t : audio) {
        labels.push_back(AudioLabel(t));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Deutsch", "Deutsch (Audiodeskription)",
                                        "Französisch (Dolby Digital Plus)", "Englisch",
                                        "Französisch (Audiodeskription, Dolby Digital Plus)",
                                        "Französisch (Audiodeskription, Dolby Digital Plus)"}));
    EXPECT_EQ(SubtitleLabel(SubtitleOptions(all, {}).at(0)),
              "Französisch (für Hörgeschädigte, DVB)");

    const auto idOf = [&](std::optional<std::size_t> option) {
        return option ? audio[*option].id : -1;
    };
    const struct {
        std::int64_t from;
        std::int64_t to; ///< -1 for none
    } cases[] = {
        {2, 1},  // German main mix to its description
        {1, 2},  // and back
        {4, 5},  // a complete mix before the description alone
        {3, 4},  // back from the description alone
        {6, -1}, // English has none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const auto from = std::find_if(audio.begin(), audio.end(),
                                       [&](const MpvTrack& t) { return t.id == c.from; });
        ASSERT_NE(from, audio.end());
        EXPECT_EQ(idOf(AudioDescriptionSwitch(audio, std::size_t(from - audio.begin()))), c.to);
    }
    // A description whose language has no main mix goes to the first main mix there is.
    const std::vector<MpvTrack> alone = AudioOptions(
        WithStreamFacts({Track(1, "audio", "eng", "mp2", 1), Track(2, "audio", "ita", "mp2", 2)},
                        {stream(1, "eng", false), stream(2, "ita", true)}));
    EXPECT_EQ(AudioDescriptionSwitch(alone, 1), std::optional<std::size_t>(0));
}

TEST(ViewerTracks, StepsThroughOffForSubtitlesAndRoundForAudio) {
    struct Case {
        std::size_t count;
        std::optional<std::size_t> current;
        Stepping stepping;
        std::optional<std::size_t> next;
    };
    const Case cases[] = {
        {3, std::nullopt, Stepping::ThroughOff, 0},
        {3, 0, Stepping::ThroughOff, 1},
        {3, 2, Stepping::ThroughOff, std::nullopt},
        {1, 0, Stepping::ThroughOff, std::nullopt},
        {3, 2, Stepping::Round, 0},
        {1, 0, Stepping::Round, 0},
        {3, std::nullopt, Stepping::Round, 0},
        {0, std::nullopt, Stepping::Round, std::nullopt},
        // A current option beyond the list (the recording changed) starts again at the first.
        {2, 5, Stepping::ThroughOff, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextOption(c.count, c.current, c.stepping), c.next)
            << c.count << " options, from " << (c.current ? int(*c.current) : -1);
    }
}

TEST(ViewerTracks, TheNextRecordingGetsTheSameLanguageAndKind) {
    const std::vector<MpvTrack> tracks = {
        Track(1, "audio", "deu", "mp2"),
        Track(2, "audio", "fre", "eac3"),
        Track(3, "audio", "fra", "mp2"),
        Track(1, "sub", "deu", "dvb_subtitle"),
        Track(2, "sub", "deu", "dvb_teletext", 0x40),
    };
    const auto audio = AudioOptions(tracks);
    const auto subs = SubtitleOptions(tracks, {Page(0x40, "deu", Kind::Subtitle, 150)});
    MpvTrack frenchStereo = Track(9, "audio", "fra", "mp2");
    MpvTrack germanDescription = Track(9, "audio", "ger", "mp2");
    germanDescription.visualImpaired = true;
    struct Case {
        TrackPreference preference;
        std::optional<std::int64_t> audioTrack;
    };
    const Case cases[] = {
        // fre and fra are one language; the codec decides between equals.
        {PreferenceOf(frenchStereo), 3},
        {PreferenceOf(Track(9, "audio", "fra", "eac3")), 2},
        // An audio description is taken for want of another German track.
        {PreferenceOf(germanDescription), 1},
        {PreferenceOf(Track(9, "audio", "eng", "mp2")), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto match = BestMatch(audio, c.preference);
        EXPECT_EQ(match ? std::optional<std::int64_t>(audio[*match].id) : std::nullopt,
                  c.audioTrack)
            << c.preference.lang << " " << c.preference.codec;
    }
    // Teletext asked for, teletext given, though a DVB track of the language comes first.
    const auto sub = BestMatch(subs, {"ger", true, false, {}});
    ASSERT_TRUE(sub);
    EXPECT_EQ(subs[*sub].teletextPage, 150);
}

TEST(ViewerTracks, LanguagesCompareAndAreNamedWhicheverFormTheyComeIn) {
    const struct {
        const char* code;
        bool german;
        const char* comparable;
        const char* name;
    } cases[] = {
        {"deu", true, "deu", "Deutsch"},
        {"ger", true, "deu", "Deutsch"},
        {"de", true, "deu", "Deutsch"},
        {"DEU", false, "DEU", "DEU"},
        {"fre", false, "fra", "Französisch"},
        {"fra", false, "fra", "Französisch"},
        // Both forms known, no German name: shown by its code as it came.
        {"per", false, "fas", "PER"},
        {"en", false, "en", "EN"},
        {"xyz", false, "xyz", "XYZ"},
        {"", false, "", "unbekannte Sprache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(IsGerman(c.code), c.german);
        EXPECT_EQ(ComparableLanguage(c.code), c.comparable);
        EXPECT_EQ(LanguageName(c.code), c.name);
    }
    EXPECT_STREQ(GermanCodes(), "deu,ger,de");
}

// A code of two languages would always find the first.
TEST(ViewerTracks, EachLanguageCodeNamesOneLanguage) {
    std::vector<std::string_view> seen;
    for (const Language& language : Languages()) {
        for (std::string_view code : {language.code, language.bibliographic, language.twoLetter}) {
            if (code.empty()) {
                continue;
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << code;
            seen.push_back(code);
        }
    }
}

TEST(ViewerTracks, TeletextPagesFromThePmt) {
    // A PMT with a video stream and a teletext PID announcing page 100 (initial), 150
    // (subtitle), 888 in magazine 0 (sent as 0) and a page with a hex digit, which no viewer
    // dials.
    std::vector<std::uint8_t> s = {
        0x02,         0xB0,         0x00, 0x00, 0x01, 0xC1,         0x00,         0x00, 0xE1,
        0x00,         0xF0,         0x00, 0x02, 0xE1, 0x00,         0xF0,         0x00, 0x06,
        0xE1,         0x05,         0xF0, 22,   0x56, 20,           'd',          'e',  'u',
        (1 << 3) | 1, 0x00,         'd',  'e',  'u',  (2 << 3) | 1, 0x50,         'e',  'n',
        'g',          (5 << 3) | 0, 0x88, 'f',  'r',  'a',          (2 << 3) | 2, 0x3A};
    s[2] = static_cast<std::uint8_t>(s.size() + 4 - 3);
    const std::uint32_t crc = TsCrc32(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    const auto pages = TeletextPagesOf(s);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].page, 100);
    EXPECT_EQ(pages[1].page, 150);
    EXPECT_TRUE(pages[1].IsSubtitle());
    EXPECT_EQ(pages[2].page, 888);
    EXPECT_EQ(pages[2].lang, "eng");
    EXPECT_EQ(pages[2].kind, Kind::HearingImpairedSubtitle);
    EXPECT_EQ(pages[2].pid, 0x105);
    // Cut short inside the descriptor: nothing is read beyond the section.
    s.resize(30);
    EXPECT_TRUE(TeletextPagesOf(s).empty());
}

class ViewerPlayer : public testing::Test {
  protected:
    void PlayViewerTracks() {
        player.PlayFile(Fixture("viewer_tracks.trp"));
        ASSERT_EQ(player.PlayState(), 1);
    }
    std::string Now(const char* property) { return player.PropertyText(property); }
    /// The track mpv plays, once it has switched to the one asked for.
    std::string Playing(const char* kind, const char* property, const std::string& want) {
        const std::string name = std::string("current-tracks/") + kind + "/" + property;
        PumpUntil([&] { return Now(name.c_str()) == want; }, 3000);
        return Now(name.c_str());
    }

    MpvPlayer player{MpvPlayer::Output::None};
};

TEST_F(ViewerPlayer, AudioTrackGoesRoundGermanFirst) {
    PlayViewerTracks();
    EXPECT_EQ(Playing("audio", "lang", "deu"), "deu");
    player.Run(ViewerCommand::NextAudio);
    EXPECT_EQ(player.LastMessage(), "Ton: Englisch");
    EXPECT_EQ(Playing("audio", "lang", "eng"), "eng");
    player.Run(ViewerCommand::NextAudio);
    EXPECT_EQ(player.LastMessage(), "Ton: Deutsch");
    EXPECT_EQ(Playing("audio", "lang", "deu"), "deu");
}

TEST_F(ViewerPlayer, SubtitlesOnOffAndNext) {
    PlayViewerTracks();
    EXPECT_EQ(Now("sid"), "no");
    struct Step {
        ViewerCommand command;
        const char* message;
        const char* lang; // of the subtitle mpv shows; "" for none
    };
    const Step steps[] = {
        {ViewerCommand::ToggleSubtitles, "Untertitel: Deutsch (DVB)", "deu"},
        {ViewerCommand::NextSubtitle, "Untertitel: Englisch (DVB)", "eng"},
        {ViewerCommand::ToggleSubtitles, "Untertitel: aus", ""},
        // On again: the one shown last.
        {ViewerCommand::ToggleSubtitles, "Untertitel: Englisch (DVB)", "eng"},
        {ViewerCommand::NextSubtitle, "Untertitel: aus", ""},
        {ViewerCommand::NextSubtitle, "Untertitel: Deutsch (DVB)", "deu"},
    };
    for (const Step& step : steps) {
        player.Run(step.command);
        EXPECT_EQ(player.LastMessage(), step.message);
        EXPECT_EQ(Playing("sub", "lang", step.lang), step.lang) << step.message;
    }
}

TEST_F(ViewerPlayer, VolumeInStepsAndMute) {
    PlayViewerTracks();
    player.Run(ViewerCommand::VolumeDown);
    EXPECT_EQ(player.LastMessage(), "Lautstärke 95 %");
    player.Run(ViewerCommand::VolumeUp);
    player.Run(ViewerCommand::VolumeUp);
    EXPECT_EQ(player.LastMessage(), "Lautstärke 100 %");
    EXPECT_EQ(Now("volume"), "100.000000");
    for (int i = 0; i < 25; ++i) {
        player.Run(ViewerCommand::VolumeDown);
    }
    EXPECT_EQ(player.LastMessage(), "Lautstärke 0 %");
    player.Run(ViewerCommand::ToggleMute);
    EXPECT_EQ(player.LastMessage(), "Ton aus");
    EXPECT_EQ(Now("mute"), "yes");
    player.Run(ViewerCommand::VolumeUp);
    EXPECT_EQ(player.LastMessage(), "Lautstärke 5 % (Ton aus)");
    player.Run(ViewerCommand::ToggleMute);
    EXPECT_EQ(player.LastMessage(), "Ton an");
    EXPECT_EQ(Now("mute"), "no");
}

TEST_F(ViewerPlayer, ChoicesHoldForTheNextRecording) {
    PlayViewerTracks();
    player.Run(ViewerCommand::NextAudio);
    player.Run(ViewerCommand::NextSubtitle);
    player.Run(ViewerCommand::NextSubtitle);
    player.Run(ViewerCommand::VolumeDown);
    player.Stop();
    // English sound and subtitles again, the volume kept.
    PlayViewerTracks();
    EXPECT_EQ(Playing("audio", "lang", "eng"), "eng");
    EXPECT_EQ(Playing("sub", "lang", "eng"), "eng");
    EXPECT_EQ(Now("volume"), "95.000000");
    // A recording without subtitles and with both languages: the English sound.
    player.PlayFile(Fixture("ac3_two_tracks.trp"));
    EXPECT_EQ(Playing("audio", "lang", "eng"), "eng");
    EXPECT_EQ(Now("sid"), "no");
    // Subtitles switched off are off in the next recording too.
    PlayViewerTracks();
    player.Run(ViewerCommand::ToggleSubtitles);
    EXPECT_EQ(player.LastMessage(), "Untertitel: aus");
    PlayViewerTracks();
    EXPECT_EQ(Now("sid"), "no");
}

TEST_F(ViewerPlayer, TheMainMixPlaysFirstAndDSwitchesTheDescription) {
    // German audio description first (PID 0x101), then the German main mix, then French.
    player.PlayFile(Fixture("audio_description.trp"));
    ASSERT_EQ(player.PlayState(), 1);
    EXPECT_EQ(Playing("audio", "src-id", "258"), "258");
    const struct {
        ViewerCommand command;
        const char* message;
        const char* pid; ///< of the track playing after it
    } steps[] = {
        {ViewerCommand::ToggleAudioDescription, "Ton: Deutsch (Audiodeskription)", "257"},
        {ViewerCommand::ToggleAudioDescription, "Ton: Deutsch", "258"},
        {ViewerCommand::NextAudio, "Ton: Deutsch (Audiodeskription)", "257"},
        {ViewerCommand::NextAudio, "Ton: Französisch", "259"},
        {ViewerCommand::ToggleAudioDescription, "Keine Audiodeskription", "259"},
        {ViewerCommand::NextAudio, "Ton: Deutsch", "258"},
        {ViewerCommand::ToggleAudioDescription, "Ton: Deutsch (Audiodeskription)", "257"},
    };
    for (const auto& step : steps) {
        player.Run(step.command);
        EXPECT_EQ(player.LastMessage(), step.message);
        EXPECT_EQ(Playing("audio", "src-id", step.pid), step.pid) << step.message;
    }
    // The description chosen holds for the next recording; switched off, the main mix does.
    player.PlayFile(Fixture("audio_description.trp"));
    EXPECT_EQ(Playing("audio", "src-id", "257"), "257");
    player.Run(ViewerCommand::ToggleAudioDescription);
    player.PlayFile(Fixture("audio_description.trp"));
    EXPECT_EQ(Playing("audio", "src-id", "258"), "258");
    // A recording without any; English, chosen in the next, is not in the one after, whose
    // German main mix plays.
    player.PlayFile(Fixture("ac3_two_tracks.trp"));
    player.Run(ViewerCommand::ToggleAudioDescription);
    EXPECT_EQ(player.LastMessage(), "Keine Audiodeskription");
    player.PlayFile(Fixture("viewer_tracks.trp"));
    player.Run(ViewerCommand::NextAudio);
    EXPECT_EQ(player.LastMessage(), "Ton: Englisch");
    player.PlayFile(Fixture("audio_description.trp"));
    EXPECT_EQ(Playing("audio", "src-id", "258"), "258");
}

TEST_F(ViewerPlayer, AccessibleTracksOfRealBroadcasts) {
    const std::string arte = RealRecording("arte_deu_eac3.trp");
    const std::string abc = RealRecording("abc_news_teletext.trp");
    if (arte.empty() || abc.empty()) {
        GTEST_SKIP() << NoRealRecording(arte.empty() ? "arte_deu_eac3.trp"
                                                     : "abc_news_teletext.trp");
    }
    // Four E-AC-3 tracks: French, French audio description (ISO 639 "qad", the supplementary
    // audio descriptor French), original sound, German; French subtitles for the hard of
    // hearing and plain, German.
    player.PlayFile(arte);
    ASSERT_EQ(player.PlayState(), 1);
    EXPECT_EQ(Playing("audio", "lang", "deu"), "deu");
    player.Run(ViewerCommand::ToggleAudioDescription);
    EXPECT_EQ(player.LastMessage(), "Keine Audiodeskription");
    player.Run(ViewerCommand::NextAudio);
    EXPECT_EQ(player.LastMessage(), "Ton: Französisch (Dolby Digital Plus)");
    player.Run(ViewerCommand::ToggleAudioDescription);
    EXPECT_EQ(player.LastMessage(), "Ton: Französisch (Audiodeskription, Dolby Digital Plus)");
    // mpv's src-id is the PID.
    EXPECT_EQ(Playing("audio", "src-id", "331"), "331");
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Deutsch (DVB)");
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Französisch (für Hörgeschädigte, DVB)");

    // English MP2 and an English description in AAC (audio type 3 and the supplementary audio
    // descriptor): without French, the main mix.
    player.PlayFile(abc);
    ASSERT_EQ(player.PlayState(), 1);
    EXPECT_EQ(Playing("audio", "src-id", "2315"), "2315");
    player.Run(ViewerCommand::ToggleAudioDescription);
    EXPECT_EQ(player.LastMessage(), "Ton: Englisch (Audiodeskription)");
    EXPECT_EQ(Playing("audio", "src-id", "2415"), "2415");
}

TEST_F(ViewerPlayer, NoSubtitlesAndNothingLoaded) {
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "");
    player.PlayFile(Fixture("ac3_two_tracks.trp"));
    player.Run(ViewerCommand::ToggleSubtitles);
    EXPECT_EQ(player.LastMessage(), "Untertitel: keine");
}

TEST_F(ViewerPlayer, TeletextOfARealBroadcast) {
    const std::string path = RealRecording("abc_news_teletext.trp");
    if (path.empty()) {
        GTEST_SKIP() << NoRealRecording("abc_news_teletext.trp");
    }
    player.PlayFile(path);
    ASSERT_EQ(player.PlayState(), 1);
    // Its 1.6 s carry no page but the headers that fill the time; the teletext is there all the
    // same, and the only subtitle page is the announced one.
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_EQ(player.LastMessage(), "Videotext, Seite 100");
    EXPECT_EQ(Playing("sub", "codec", "dvb_teletext"), "dvb_teletext");
    player.Run(ViewerCommand::ToggleTeletext);
    EXPECT_EQ(player.LastMessage(), "Videotext aus");
    // The PMT announces page 801 of magazine 8 as English subtitles.
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: Englisch (Videotext 801)");
    EXPECT_EQ(Now("teletext-page"), "801");
    EXPECT_EQ(Playing("sub", "codec", "dvb_teletext"), "dvb_teletext");
    player.Run(ViewerCommand::NextSubtitle);
    EXPECT_EQ(player.LastMessage(), "Untertitel: aus");
}
