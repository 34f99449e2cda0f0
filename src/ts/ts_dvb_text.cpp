/*
 * Decodes a DVB text field into UTF-8 of bounded length. The first byte is read twice: ChoiceOf
 * picks the character table from it and TsDvbTextTableBytes says how many selector bytes to skip,
 * so the two have to agree on what a selector is. One decoder per table then walks the rest and
 * hands code points to a shared Utf8Out, which alone settles control codes, replacement characters
 * and the size limit. The decoders stop once Utf8Out reports that it is full.
 */
#include "ts_dvb_text.h"

#include "ts_dvb_charsets.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

enum class Table { Default, Iso8859, Ucs2, Utf8, Other };

struct Choice {
    Table table = Table::Default;
    int part = 0; // of ISO/IEC 8859
};

// An empty field and a first byte of 0x20 or more mean the default table. A selector that fits
// none of the cases ends as Other, which keeps ASCII alone.
Choice ChoiceOf(const std::uint8_t* d, std::size_t n) {
    if (n == 0 || d[0] >= 0x20) {
        return {};
    }
    const std::uint8_t b = d[0];
    // The part is the byte plus 4: 0x01 gives part 5, 0x0B gives part 15.
    if (b >= 0x01 && b <= 0x0B) {
        return {Table::Iso8859, b + 4}; // 0x08 would be part 12, which does not exist
    }
    // The part number is passed on unchecked, so it may be 0 or 200; TsDvbText tests its range
    // before decoding. A selector cut short falls through to Other.
    if (b == 0x10 && n >= 3 && d[1] == 0x00) {
        return {Table::Iso8859, d[2]};
    }
    if (b == 0x11) {
        return {Table::Ucs2};
    }
    if (b == 0x15) {
        return {Table::Utf8};
    }
    return {Table::Other};
}

// Appends characters as UTF-8 up to a limit, turning DVB's control codes into text or nothing.
class Utf8Out {
  public:
    explicit Utf8Out(std::size_t max) : m_max(max) {}

    bool Full() const { return m_full; }
    std::string Take() { return std::move(m_text); }

    // Takes any value a decoder produces. Controls are sorted out first, and both 0x8A and 0xE08A
    // pass the low-byte test, so one branch serves the single-byte and the wide tables.
    void Put(char32_t c) {
        // The control codes of the single-byte tables, and where UCS-2 and UTF-8 keep them.
        if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE080 && c <= 0xE09F)) {
            if ((c & 0xFF) == 0x8A) {
                Append('\n');
            }
            return;
        }
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        // Dropped control codes return above without touching m_lastReplaced, so two bad bytes
        // with such a code between them still give a single U+FFFD. A line break or any other
        // appended character ends the run.
        if (c == kReplacement && m_lastReplaced) {
            return;
        }
        Append(c);
    }

  private:
    void Append(char32_t c) {
        char bytes[4];
        std::size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        // Fullness is final. With a limit of 4 and "abc" stored, a two-byte character is refused,
        // and a one-byte character after it is refused too, though it would fit; otherwise the
        // text would continue with a hole in it.
        if (m_full || m_text.size() + n > m_max) {
            m_full = true;
            return;
        }
        m_text.append(bytes, n);
        m_lastReplaced = c == kReplacement;
    }

    std::string m_text;
    std::size_t m_max;
    bool m_full = false;
    bool m_lastReplaced = false;
};

bool IsAsciiLetter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool IsMark(char32_t c) {
    return c >= 0x0300 && c <= 0x036F;
}

// A byte of the default table that is a character of its own (no mark, no control): 0 if none.
char32_t Plain6937(std::uint8_t b) {
    if (b >= 0x20 && b < 0x7F) {
        return b;
    }
    const char32_t c = TsIso6937Char(b);
    // A mark is no base for another mark, so the caller replaces the first one and looks at the
    // second afresh.
    return IsMark(c) ? 0 : c;
}

void Decode6937(const std::uint8_t* d, std::size_t n, Utf8Out& out) {
    for (std::size_t i = 0; i < n && !out.Full(); ++i) {
        const std::uint8_t b = d[i];
        if (b < 0xA0) {
            out.Put(b);
            continue;
        }
        const char32_t c = TsIso6937Char(b);
        if (!IsMark(c)) {
            out.Put(c == 0 ? kReplacement : c);
            continue;
        }
        // A mark applies to the character after it; Unicode puts it after, or composes both.
        const char32_t base = i + 1 < n ? Plain6937(d[i + 1]) : 0;
        // Only the mark is consumed here; the byte after it, if any, is decoded in its own right
        // on the next round.
        if (base == 0) {
            out.Put(kReplacement);
            continue;
        }
        ++i;
        // U+0301 before 'e' composes to U+00E9. The table is asked for ASCII letters only; any
        // other base goes out uncomposed below.
        const std::uint16_t composed =
            IsAsciiLetter(d[i]) ? TsComposedLetter(static_cast<std::uint16_t>(c), d[i]) : 0;
        if (composed != 0) {
            out.Put(composed);
        } else {
            out.Put(base);
            out.Put(c);
        }
    }
}

// Expects a part that exists; TsDvbText has checked it. Bytes below 0xA0 mean the same in all
// parts and need no table.
void Decode8859(int part, const std::uint8_t* d, std::size_t n, Utf8Out& out) {
    for (std::size_t i = 0; i < n && !out.Full(); ++i) {
        const std::uint8_t b = d[i];
        if (b < 0xA0) {
            out.Put(b);
            continue;
        }
        const char32_t c = TsIso8859Char(part, b);
        out.Put(c == 0 ? kReplacement : c);
    }
}

void DecodeUcs2(const std::uint8_t* d, std::size_t n, Utf8Out& out) {
    std::size_t i = 0;
    for (; i + 1 < n && !out.Full(); i += 2) {
        const char32_t c = (char32_t{d[i]} << 8) | d[i + 1];
        // D8 3D DE 00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Without a matching low half
        // only two bytes are used, so the next unit is still decoded by itself.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
            const char32_t low = (char32_t{d[i + 2]} << 8) | d[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.Put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.Put(c); // a lone surrogate becomes U+FFFD there
    }
    // The loop leaves one byte over when n is odd. It also ends early when the output is full, and
    // then this Put adds nothing.
    if (i < n) {
        out.Put(kReplacement); // an odd byte at the end
    }
}

// E2 82 AC starts with c = 0x2, becomes 0x82 and then 0x20AC, the euro sign.
void DecodeUtf8(const std::uint8_t* d, std::size_t n, Utf8Out& out) {
    std::size_t i = 0;
    while (i < n && !out.Full()) {
        const std::uint8_t b = d[i];
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (b < 0x80) {
            out.Put(b);
            ++i;
            continue;
        }
        // C0, C1, F5-FF and stray continuation bytes match no branch and keep length 0, which
        // marks them as invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07, least = 0x10000;
        }
        std::size_t k = 1;
        while (length != 0 && k < length && i + k < n && (d[i + k] & 0xC0) == 0x80) {
            c = (c << 6) | (d[i + k] & 0x3F);
            ++k;
        }
        // `least` catches overlong forms: E0 80 80 decodes to 0, below 0x800. Encoded surrogates
        // pass this test and are replaced in Put.
        if (length == 0 || k < length || c < least || c > 0x10FFFF) {
            out.Put(kReplacement);
            // In E2 82 41 two bytes are skipped and 'A' is kept. The step is at least 1, so the
            // loop advances.
            i += length == 0 ? 1 : k; // resume at the first byte that did not fit
            continue;
        }
        out.Put(c);
        i += length;
    }
}

void DecodeAsciiOnly(const std::uint8_t* d, std::size_t n, Utf8Out& out) {
    for (std::size_t i = 0; i < n && !out.Full(); ++i) {
        out.Put(d[i] < 0x80 ? d[i] : kReplacement);
    }
}

} // namespace

std::size_t TsDvbTextTableBytes(const std::uint8_t* d, std::size_t n) {
    if (n == 0 || d[0] >= 0x20) {
        return 0;
    }
    const std::size_t length = d[0] == 0x10 ? 3 : d[0] == 0x1F ? 2 : 1;
    // Clamped so that a field cut off inside its selector leaves zero bytes of text, and the
    // caller's `size - skip` cannot wrap.
    return length < n ? length : n;
}

std::string TsDvbText(const std::uint8_t* data, std::size_t size, std::size_t maxBytes) {
    Utf8Out out(maxBytes);
    if (data == nullptr) {
        return {};
    }
    const Choice choice = ChoiceOf(data, size);
    const std::size_t skip = TsDvbTextTableBytes(data, size);
    const std::uint8_t* d = data + skip;
    const std::size_t n = size - skip;
    switch (choice.table) {
    case Table::Default:
        Decode6937(d, n, out);
        break;
    case Table::Iso8859:
        if (choice.part >= 1 && choice.part <= 15 && choice.part != 12) {
            Decode8859(choice.part, d, n, out);
        } else {
            DecodeAsciiOnly(d, n, out);
        }
        break;
    case Table::Ucs2:
        DecodeUcs2(d, n, out);
        break;
    case Table::Utf8:
        DecodeUtf8(d, n, out);
        break;
    case Table::Other:
        DecodeAsciiOnly(d, n, out);
        break;
    }
    return out.Take();
}
