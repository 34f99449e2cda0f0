#include "ts_stream_descriptors.h"

#include <string>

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

} // namespace

void ReadStreamDescriptors(const std::uint8_t* info, std::size_t n, TsStream* stream) {
    std::string supplementary;
    std::string iso;
    std::string other;
    for (std::size_t i = 0; i + 2 <= n;) {
        const std::uint8_t tag = info[i];
        const std::size_t length = info[i + 1];
        const std::uint8_t* d = info + i + 2;
        if (i + 2 + length > n) {
            break;
        }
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
            if (length >= 5 && other.empty()) {
                other = Code(d);
            }
            break;
        default:
            break;
        }
        i += 2 + length;
    }
    stream->lang = !supplementary.empty() ? supplementary : !iso.empty() ? iso : other;
}
