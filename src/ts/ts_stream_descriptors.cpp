#include "ts_stream_descriptors.h"

#include <string>

#include "ts_codecs.h"
#include "ts_fields.h"

namespace {

constexpr std::uint8_t kLanguageDescriptor = 0x0A;
constexpr std::uint8_t kTeletextDescriptor = 0x56;
constexpr std::uint8_t kSubtitlingDescriptor = 0x59;
constexpr std::uint8_t kExtensionDescriptor = 0x7F;
constexpr std::uint8_t kSupplementaryAudio = 0x06; // descriptor_tag_extension

// ISO 639 audio_type and supplementary audio editorial_classification of an audio description.
constexpr std::uint8_t kVisualImpairedCommentary = 0x03;
constexpr std::uint8_t kAudioDescription = 0x01;
// subtitling_type: DVB subtitles for the hard of hearing, in every aspect ratio.
constexpr std::uint8_t kHardOfHearingFirst = 0x20;
constexpr std::uint8_t kHardOfHearingLast = 0x25;

// Descriptor tags (ETSI EN 300 468) that mark a private PES stream (type 0x06) as audio.
bool IsAudioDescriptor(std::uint8_t tag) {
    return tag == 0x6A /* AC-3 */ || tag == 0x7A /* E-AC-3 */ || tag == 0x7B /* DTS */ ||
           tag == 0x7C /* AAC */ || tag == kExtensionDescriptor /* AC-4, DTS-HD, ... */;
}

bool IsAudioRegistration(const std::uint8_t* d, std::size_t n) {
    if (n < 4) {
        return false;
    }
    const auto is = [d](const char* id) {
        return d[0] == id[0] && d[1] == id[1] && d[2] == id[2] && d[3] == id[3];
    };
    return is("AC-3") || is("EAC3") || is("DTS1") || is("DTS2") || is("DTS3") || is("Opus");
}

// A language code as sent, where it is three letters; "" for anything else (stuffing, damage).
std::string Code(const std::uint8_t* p) {
    for (int i = 0; i < 3; ++i) {
        const bool letter = (p[i] >= 'a' && p[i] <= 'z') || (p[i] >= 'A' && p[i] <= 'Z');
        if (!letter) {
            return {};
        }
    }
    return std::string(reinterpret_cast<const char*>(p), 3);
}

// The page number's two BCD digits; -1 where one is no decimal digit.
int PageUnits(std::uint8_t bcd) {
    const int tens = bcd >> 4;
    const int ones = bcd & 0x0F;
    return tens > 9 || ones > 9 ? -1 : tens * 10 + ones;
}

// A teletext descriptor's entries: language, type and magazine, page.
constexpr std::size_t kTeletextEntry = 5;

void ReadTeletextPages(std::uint16_t pid, const std::uint8_t* d, std::size_t n,
                       std::vector<TsTeletextPage>* out) {
    for (std::size_t i = 0; i + kTeletextEntry <= n; i += kTeletextEntry) {
        const std::uint8_t* e = d + i;
        const int units = PageUnits(e[4]);
        const int kind = e[3] >> 3;
        if (units < 0 || kind < 1 || kind > 5) {
            continue;
        }
        // Magazine 0 is sent for magazine 8.
        const int magazine = (e[3] & 0x07) == 0 ? 8 : e[3] & 0x07;
        TsTeletextPage page;
        page.pid = pid;
        page.lang.assign(reinterpret_cast<const char*>(e), 3);
        page.kind = static_cast<TsTeletextPage::Kind>(kind);
        page.page = magazine * 100 + units;
        out->push_back(page);
    }
}

} // namespace

void ReadStreamDescriptors(const std::uint8_t* info, std::size_t n, TsStream* stream,
                           std::vector<TsTeletextPage>* pages) {
    std::string supplementary;
    std::string iso;
    std::string other;
    bool audioDescriptor = false;
    TsForEachDescriptor(info, n, [&](std::uint8_t tag, const std::uint8_t* d, std::size_t length) {
        audioDescriptor = audioDescriptor || IsAudioDescriptor(tag) ||
                          (tag == 0x05 /* registration */ && IsAudioRegistration(d, length));
        switch (tag) {
        case kLanguageDescriptor:
            // Entries of a language and an audio type; a stream may name several languages.
            for (std::size_t e = 0; e + 4 <= length; e += 4) {
                iso = iso.empty() ? Code(d + e) : iso;
                stream->audioDescription =
                    stream->audioDescription || d[e + 3] == kVisualImpairedCommentary;
            }
            break;
        case kExtensionDescriptor:
            if (length >= 2 && d[0] == kSupplementaryAudio) {
                const bool completeMix = (d[1] & 0x80) != 0;
                const int editorial = (d[1] >> 2) & 0x1F;
                if (editorial == kAudioDescription) {
                    stream->audioDescription = true;
                    stream->receiverMix = !completeMix;
                }
                if ((d[1] & 0x01) != 0 && length >= 5) {
                    supplementary = Code(d + 2);
                }
            }
            break;
        case kSubtitlingDescriptor:
            // Entries of a language, a subtitling type and two page ids.
            if (length >= 8 && other.empty()) {
                other = Code(d);
                stream->hearingImpaired = d[3] >= kHardOfHearingFirst && d[3] <= kHardOfHearingLast;
            }
            break;
        case kTeletextDescriptor:
            stream->teletext = true;
            if (length >= kTeletextEntry && other.empty()) {
                other = Code(d);
            }
            if (pages != nullptr) {
                ReadTeletextPages(stream->pid, d, length, pages);
            }
            break;
        default:
            break;
        }
    });
    stream->kind = TsStreamKind(stream->type, audioDescriptor);
    stream->lang = !supplementary.empty() ? supplementary : !iso.empty() ? iso : other;
}
