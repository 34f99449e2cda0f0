// DVB text fields to UTF-8: the character tables a broadcast may choose, its control codes, and
// bytes that are no text.
#include <gtest/gtest.h>

#include <string>

#include "ts_dvb_text.h"

namespace {

struct TextCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold
    // letters, digits and underscores only.
    std::string name;
    std::string bytes; ///< "{C8}" stands for the byte 0xC8
    // Compared byte for byte as UTF-8: a letter with a separate combining mark does not equal its
    // precomposed form.
    std::string text;
};

// Turns each "{XX}" into one byte and copies the rest, UTF-8 literals included. Unlike a C++ \x
// escape, the braces end the number, so "{CB}Ca" cannot swallow the C and a that follow.
std::string Raw(const std::string& written) {
    std::string out;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The size check keeps written[i + 3] inside the string. A brace not closed exactly three
        // characters on is copied as text.
        if (written[i] == '{' && i + 3 < written.size() && written[i + 3] == '}') {
            out.push_back(static_cast<char>(std::stoi(written.substr(i + 1, 2), nullptr, 16)));
            // Moves to the closing brace, and the loop's ++i passes it: in "M{C8}uller" i goes
            // from 1 to 4, then 5 reads the u.
            i += 3;
        } else {
            out.push_back(written[i]);
        }
    }
    return out;
}

// Passes the size along with the pointer, since a field such as "{10}{00}{02}{B9}" holds a zero
// byte that must not end it.
std::string Decode(const std::string& written, std::size_t max = kTsDvbTextMax) {
    const std::string bytes = Raw(written);
    return TsDvbText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), max);
}

class DvbText : public testing::TestWithParam<TextCase> {};

TEST_P(DvbText, DecodesToUtf8) {
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().text);
}

// The one-byte choices here name an ISO 8859 part four above their value: {01} gives part 5, {05}
// part 9, {0B} part 15. After {10} the part stands in the next two bytes. Neighbouring undecodable
// bytes share one U+FFFD, as in "a{C0}{C9}{CC}b".
INSTANTIATE_TEST_SUITE_P(
    Tables, DvbText,
    testing::Values(TextCase{"Ascii", "Tatort", "Tatort"}, TextCase{"Empty", "", ""},
                    // The default table: a diacritical mark before its letter.
                    TextCase{"Iso6937Umlaut", "M{C8}uller", "Müller"},
                    TextCase{"Iso6937Cedilla", "{CB}Ca va", "Ça va"},
                    TextCase{"Iso6937Caron", "{CF}sampa{CF}n", "šampaň"},
                    TextCase{"Iso6937NoPrecomposed", "{CA}q", "q\u030A"},
                    TextCase{"Iso6937MarkOnAnotherCharacter", "{C1}{FB}", "ß\u0300"},
                    TextCase{"Iso6937MarkAtTheEnd", "ab{C8}", "ab\uFFFD"},
                    TextCase{"Iso6937MarkBeforeAControlCode", "a{C8}{8A}b", "a\uFFFD\nb"},
                    TextCase{"Iso6937Letters", "Stra{FB}e 5 {A4} {E9}", "Straße 5 € Ø"},
                    TextCase{"Iso6937UnassignedRunIsOneReplacement", "a{C0}{C9}{CC}b", "a\uFFFDb"},
                    TextCase{"Iso8859_9", "{05}Sc{E8}nes de m{E9}nages {DD}{FE}",
                             "Scènes de ménages İş"},
                    TextCase{"Iso8859_5", "{01}{BF}{E0}{D8}{D2}{D5}{E2}", "Привет"},
                    TextCase{"Iso8859_15", "{0B}vi{E0}GrandParis {A4}", "viàGrandParis €"},
                    TextCase{"Iso8859ByNumber", "{10}{00}{02}{B9}", "š"},
                    TextCase{"Iso8859NoSuchPart", "{10}{00}{0C}ab{E9}", "ab\uFFFD"},
                    TextCase{"Iso8859Unassigned", "{02}{A1}", "\uFFFD"},
                    TextCase{"TableChoiceCutShort", "{10}{00}", ""},
                    TextCase{"Ucs2", "{11}{00}M{00}{FC}{00}l{20}{AC}", "Mül€"},
                    TextCase{"Ucs2SurrogatePair", "{11}{D8}{3D}{DE}{00}", "😀"},
                    TextCase{"Ucs2LoneSurrogate", "{11}{D8}{3D}{00}a", "\uFFFDa"},
                    TextCase{"Ucs2OddByte", "{11}{00}a{00}", "a\uFFFD"},
                    TextCase{"Ucs2LineBreak", "{11}{00}a{E0}{8A}{00}b{E0}{86}", "a\nb"},
                    TextCase{"Utf8", "{15}Grüße aus Köln", "Grüße aus Köln"},
                    TextCase{"Utf8Invalid", "{15}a{C3}(b", "a\uFFFD(b"},
                    TextCase{"Utf8Overlong", "{15}{C0}{AF}{E0}{80}{AF}x", "\uFFFDx"},
                    TextCase{"Utf8Surrogate", "{15}{ED}{A0}{80}x", "\uFFFDx"},
                    TextCase{"Utf8CutShort", "{15}ab{E2}{82}", "ab\uFFFD"},
                    TextCase{"Utf8ControlCodes", "{15}a{EE}{82}{8A}b{C2}{86}c", "a\nbc"},
                    TextCase{"EmphasisDropped", "Tat{86}ort{87}", "Tatort"},
                    TextCase{"LineBreak", "Zeile 1{8A}Zeile 2", "Zeile 1\nZeile 2"},
                    TextCase{"OtherControlsDropped", "a{01}{1B}{7F}{80}{9F}b", "ab"},
                    TextCase{"UnsupportedTableKeepsAscii", "{13}ab{B0}{A1}c", "ab\uFFFDc"}),
    [](const auto& info) { return info.param.name; });

// The limit counts bytes of UTF-8 output and may be reached exactly: "Mü" takes 1 + 2 bytes, so 3
// holds it, while 2 drops the whole ü rather than half of it.
TEST(DvbText, StopsBeforeTheLimitOnACharacterBoundary) {
    EXPECT_EQ(Decode("M{C8}uller", 2), "M");
    EXPECT_EQ(Decode("M{C8}uller", 3), "Mü");
    EXPECT_EQ(Decode("{15}Grüße", 100), "Grüße");
}

TEST(DvbText, TableChoiceLength) {
    const auto length = [](const std::string& written) {
        const std::string b = Raw(written);
        return TsDvbTextTableBytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    };
    EXPECT_EQ(length("Tatort"), 0u);
    EXPECT_EQ(length(""), 0u);
    EXPECT_EQ(length("{05}Sc"), 1u);
    EXPECT_EQ(length("{10}{00}{05}a"), 3u);
    // A choice cut short counts just the bytes present, so skipping that many stays within the
    // field.
    EXPECT_EQ(length("{10}{00}"), 2u);
    EXPECT_EQ(length("{1F}{01}a"), 2u);
}

} // namespace
