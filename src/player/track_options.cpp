/*
 * Builds the lists of subtitles and audio tracks the viewer steps through, and picks positions in
 * them. SubtitleOptions and AudioOptions make the lists; NextOption, AudioDescriptionSwitch and
 * BestMatch return indexes, which hold only for the list they were computed from. To carry a
 * choice to another recording, PreferenceOf turns an option into a preference and BestMatch looks
 * for it in the new list. Nothing is stored here between calls.
 */
#include "track_options.h"

#include <algorithm>

#include "language.h"

namespace {

// German first, the rest after it, each keeping its order.
template <typename T> void GermanFirst(std::vector<T>* options) {
    std::stable_partition(options->begin(), options->end(),
                          [](const T& o) { return IsGerman(o.lang); });
}

template <typename T, typename Score>
std::optional<std::size_t> Best(const std::vector<T>& options, const TrackPreference& preference,
                                Score score) {
    std::optional<std::size_t> best;
    // Below the lowest score of 0, so an option that agrees in language alone is still found.
    int bestScore = -1;
    // Languages of mpv and of descriptors compare alike whichever ISO 639 form they use.
    const std::string lang = ComparableLanguage(preference.lang);
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (ComparableLanguage(options[i].lang) != lang) {
            continue;
        }
        const int s = score(options[i]);
        // Strictly greater, so the first of equal options wins.
        if (s > bestScore) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}

// A stream announcing several languages (one descriptor entry each) arrives as "ger,eng".
std::string FirstLanguage(const std::string& lang) {
    // Without a comma find gives npos, and substr then returns the whole string.
    return lang.substr(0, lang.find(','));
}

} // namespace

std::vector<SubtitleOption> SubtitleOptions(const std::vector<MpvTrack>& tracks,
                                            const std::vector<TsTeletextPage>& pages) {
    std::vector<SubtitleOption> options;
    for (const MpvTrack& t : tracks) {
        if (t.type != "sub") {
            continue;
        }
        if (t.codec != "dvb_teletext") {
            options.push_back({t.id, 0, FirstLanguage(t.lang), t.hearingImpaired});
            continue;
        }
        // Several options can share one track id and differ only in page. The language comes from
        // the page, not from the track.
        for (const TsTeletextPage& p : pages) {
            if (p.pid == t.srcId && p.IsSubtitle()) {
                options.push_back({t.id, p.page, p.lang,
                                   p.kind == TsTeletextPage::Kind::HearingImpairedSubtitle});
            }
        }
    }
    GermanFirst(&options);
    return options;
}

std::vector<MpvTrack> AudioOptions(const std::vector<MpvTrack>& tracks) {
    std::vector<MpvTrack> audio;
    for (const MpvTrack& t : tracks) {
        if (t.type == "audio") {
            audio.push_back(t);
            audio.back().lang = FirstLanguage(t.lang);
        }
    }
    // Gives German main mixes, German descriptions, other main mixes, other descriptions; the
    // stable sort keeps the recording's order within each group.
    std::stable_sort(audio.begin(), audio.end(), [](const MpvTrack& a, const MpvTrack& b) {
        const bool germanA = IsGerman(a.lang);
        const bool germanB = IsGerman(b.lang);
        return germanA != germanB ? germanA : !a.visualImpaired && b.visualImpaired;
    });
    return audio;
}

std::optional<std::size_t> AudioDescriptionSwitch(const std::vector<MpvTrack>& audio,
                                                  std::size_t current) {
    if (current >= audio.size()) {
        return std::nullopt;
    }
    const MpvTrack& playing = audio[current];
    const bool describe = !playing.visualImpaired;
    const std::string lang = ComparableLanguage(playing.lang);
    std::optional<std::size_t> best;
    int bestScore = -1;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const MpvTrack& t = audio[i];
        const bool sameLanguage = ComparableLanguage(t.lang) == lang;
        // A description in another language is no use to the viewer, so it is skipped; a main mix
        // in another language stays as a fallback.
        if (t.visualImpaired != describe || (describe && !sameLanguage)) {
            continue;
        }
        // The weights rank strictly: language (4) beats the other two together (2 + 1). Leaving a
        // German description, a German main mix with receiverMix set and another codec scores 4
        // and wins over a complete foreign one in the same codec with 3.
        const int score =
            (sameLanguage ? 4 : 0) + (t.receiverMix ? 0 : 2) + (t.codec == playing.codec ? 1 : 0);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

std::optional<std::size_t> NextOption(std::size_t count, std::optional<std::size_t> current,
                                      Stepping stepping) {
    if (count == 0) {
        return std::nullopt;
    }
    // An index left over from a longer list counts as no choice and starts at the first option.
    if (!current || *current >= count) {
        return 0;
    }
    if (*current + 1 < count) {
        return *current + 1;
    }
    // With three options, index 2 leads to 0 for Round and to none for ThroughOff. A single option
    // under Round leads back to itself.
    return stepping == Stepping::Round ? std::optional<std::size_t>(0) : std::nullopt;
}

TrackPreference PreferenceOf(const SubtitleOption& option) {
    // The codec stays empty because the subtitle scoring does not look at it.
    return {option.lang, option.Teletext(), option.hearingImpaired, {}};
}

TrackPreference PreferenceOf(const MpvTrack& audio) {
    return {audio.lang, false, audio.visualImpaired, audio.codec};
}

std::optional<std::size_t> BestMatch(const std::vector<SubtitleOption>& options,
                                     const TrackPreference& preference) {
    return Best(options, preference, [&](const SubtitleOption& o) {
        // Agreeing on teletext or DVB (2) outweighs agreeing on hearing-impaired (1).
        return (o.Teletext() == preference.teletext ? 2 : 0) +
               (o.hearingImpaired == preference.impaired ? 1 : 0);
    });
}

std::optional<std::size_t> BestMatch(const std::vector<MpvTrack>& audio,
                                     const TrackPreference& preference) {
    return Best(audio, preference, [&](const MpvTrack& t) {
        return (t.visualImpaired == preference.impaired ? 2 : 0) +
               (t.codec == preference.codec ? 1 : 0);
    });
}
