// The EIT present/following and the descriptors of its events.
#include <algorithm>

#include "ts_dvb_text.h"
#include "ts_genre.h"
#include "ts_si_section.h"
#include "ts_si_tables.h"

namespace {

constexpr std::uint8_t kEitActual = 0x4E;
constexpr std::uint8_t kEitOther = 0x4F;
constexpr std::uint8_t kShortEventDescriptor = 0x4D;
constexpr std::uint8_t kExtendedEventDescriptor = 0x4E;
constexpr std::uint8_t kContentDescriptor = 0x54;
constexpr std::uint8_t kParentalRatingDescriptor = 0x55;
constexpr std::size_t kGenresMax = 8;
constexpr std::size_t kRatingsMax = 32;
// Sixteen extended event descriptors of 255 bytes, twice over.
constexpr std::size_t kJoinedMax = 8192;

// Compares codes without regard to ASCII case by setting bit 0x20 in both characters; codes of
// different length never match.
bool SameCode(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// ISO 639-2 has two codes for German, and either may be sent.
bool IsGerman(std::string_view language) {
    return SameCode(language, "deu") || SameCode(language, "ger");
}

// The bytes have no terminator, so the caller must make sure that three are there.
std::string Code(const std::uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p), 3);
}

// A text sent in pieces: their bytes joined, the character table of the first kept.
class Pieces {
  public:
    void Add(const std::uint8_t* p, std::size_t n) {
        // Later pieces may repeat the character table selector, which would end up as stray bytes
        // within the joined text. While nothing is stored yet, the piece keeps its selector, even
        // if empty ones came before it.
        const std::size_t skip = m_bytes.empty() ? 0 : TsDvbTextTableBytes(p, n);
        // Bytes beyond kJoinedMax are dropped, which bounds the memory whatever the number of
        // descriptors.
        const std::size_t take = std::min(n - skip, kJoinedMax - m_bytes.size());
        m_bytes.insert(m_bytes.end(), p + skip, p + skip + take);
    }
    // Decoding waits until all pieces are joined, so a multi-byte character split between two
    // descriptors comes out whole.
    std::string Text(std::size_t max) const {
        return TsDvbText(m_bytes.data(), m_bytes.size(), max);
    }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// The pointers lead into the section's bytes and hold only as long as that buffer does.
struct ShortEvent {
    std::string language;
    const std::uint8_t* name = nullptr;
    std::size_t nameSize = 0;
    const std::uint8_t* text = nullptr;
    std::size_t textSize = 0;
};

struct ExtendedEvent {
    int number = 0;
    std::string language;
    const std::uint8_t* data = nullptr; // the descriptor's payload, checked to fit
    std::size_t size = 0;
};

std::optional<ShortEvent> ReadShortEvent(const std::uint8_t* d, std::size_t n) {
    // The tests run in this order so that each length byte is known to be present before it is
    // read and no subtraction wraps. A name of 4 bytes and a text of 2 need 3 + 1 + 4 + 1 + 2 = 11
    // bytes.
    if (n < 5 || n - 4 < d[3] + 1u || n - 5 - d[3] < d[4 + d[3]]) {
        return std::nullopt;
    }
    ShortEvent e;
    e.language = Code(d);
    e.name = d + 4;
    e.nameSize = d[3];
    e.text = d + 5 + d[3];
    e.textSize = d[4 + d[3]];
    return e;
}

// Calls `item(description, size, text, size)` for each item, then `text(text, size)`; false,
// having called nothing, where the fields do not fit.
template <class Item, class Text>
bool WalkExtendedEvent(const std::uint8_t* d, std::size_t n, Item&& item, Text&& text) {
    if (n < 6) {
        return false;
    }
    // The items start at byte 5, after the number, the language and the items' length; the byte at
    // itemsEnd is the length of the closing text.
    const std::size_t itemsEnd = 5 + d[4];
    if (itemsEnd + 1 > n || n - itemsEnd - 1 < d[itemsEnd]) {
        return false;
    }
    // The first pass only checks and the second calls, so a fault in the last item is found before
    // the caller has received the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 5; i < itemsEnd;) {
            const std::size_t description = d[i];
            // The first half proves that the item's second length byte lies within the items; only
            // then may the other half read it.
            if (itemsEnd - i < 2 + description ||
                itemsEnd - i - 2 - description < d[i + 1 + description]) {
                return false;
            }
            const std::size_t length = d[i + 1 + description];
            if (pass == 1) {
                item(d + i + 1, description, d + i + 2 + description, length);
            }
            i += 2 + description + length;
        }
    }
    text(d + itemsEnd + 1, static_cast<std::size_t>(d[itemsEnd]));
    return true;
}

void ReadExtendedEvents(std::vector<ExtendedEvent> all, std::string_view language, TsEvent* e) {
    if (all.empty()) {
        return;
    }
    // The short event's language is preferred, but where no extended event has it, the first one's
    // language is better than no text.
    if (std::none_of(all.begin(), all.end(),
                     [&](const ExtendedEvent& x) { return SameCode(x.language, language); })) {
        language = all.front().language;
    }
    // `language` may now view the first element's own string. That element matches itself and so
    // stays in place during the erase, and the view is not used after the sort.
    std::erase_if(all, [&](const ExtendedEvent& x) { return !SameCode(x.language, language); });
    // The text makes sense only in descriptor number order; descriptors with equal numbers keep
    // their order of arrival.
    std::stable_sort(all.begin(), all.end(), [](const ExtendedEvent& a, const ExtendedEvent& b) {
        return a.number < b.number;
    });
    Pieces text;
    std::vector<std::pair<Pieces, Pieces>> items;
    // The walk's result can be ignored, since ReadDescriptors let in only payloads that passed the
    // same walk.
    for (const ExtendedEvent& x : all) {
        WalkExtendedEvent(
            x.data, x.size,
            [&items](const std::uint8_t* d, std::size_t dn, const std::uint8_t* t, std::size_t tn) {
                // An item without description goes on with the one before, across descriptors.
                if (dn != 0 || items.empty()) {
                    if (items.size() == kTsEventItemsMax) {
                        return;
                    }
                    items.emplace_back();
                    items.back().first.Add(d, dn);
                }
                items.back().second.Add(t, tn);
            },
            [&text](const std::uint8_t* t, std::size_t tn) { text.Add(t, tn); });
    }
    e->extendedText = text.Text(kTsExtendedTextMax);
    // All items share this one allowance, descriptions included, apart from the extended text
    // above. With 100 left, a description of 20 and a text of 90 make 110, so the list ends there.
    std::size_t budget = kTsExtendedTextMax;
    for (const auto& [description, value] : items) {
        TsEventItem item{description.Text(kTsNameMax), value.Text(budget)};
        const std::size_t size = item.description.size() + item.text.size();
        if (size > budget) {
            break;
        }
        budget -= size;
        e->items.push_back(std::move(item));
    }
}

// Reads the event's descriptors; false where the loop does not fit.
bool ReadDescriptors(const std::uint8_t* d, std::size_t n, TsEvent* e) {
    // Short and extended events are gathered first, because the language can be chosen only once
    // all are known.
    std::vector<ShortEvent> shorts;
    std::vector<ExtendedEvent> extended;
    const bool fits =
        TsForEachDescriptor(d, n, [&](std::uint8_t tag, const std::uint8_t* p, std::size_t size) {
            if (tag == kShortEventDescriptor) {
                if (std::optional<ShortEvent> s = ReadShortEvent(p, size)) {
                    shorts.push_back(std::move(*s));
                }
            } else if (tag == kExtendedEventDescriptor) {
                const auto ignore = [](auto&&...) {};
                // Walked with empty callbacks just to check the layout; this also proves that the
                // bytes read in the next line exist.
                if (WalkExtendedEvent(p, size, ignore, ignore)) {
                    extended.push_back({p[0] >> 4, Code(p + 1), p, size});
                }
            } else if (tag == kContentDescriptor) {
                // Each genre takes two bytes, of which the second is not used: a first byte of
                // 0x14 gives level 1 and sublevel 4.
                for (std::size_t i = 0; i + 2 <= size && e->genres.size() < kGenresMax; i += 2) {
                    e->genres.push_back({static_cast<std::uint8_t>(p[i] >> 4),
                                         static_cast<std::uint8_t>(p[i] & 0x0F)});
                }
            } else if (tag == kParentalRatingDescriptor) {
                // Four bytes each: a country code of three letters, then the rating.
                for (std::size_t i = 0; i + 4 <= size && e->ratings.size() < kRatingsMax; i += 4) {
                    e->ratings.push_back({Code(p + i), p[i + 3]});
                }
            }
        });
    if (!fits) {
        return false;
    }
    // A German short event wins wherever it stands in the loop, else the first one is used.
    const auto chosen = std::find_if(shorts.begin(), shorts.end(),
                                     [](const ShortEvent& s) { return IsGerman(s.language); });
    if (!shorts.empty()) {
        const ShortEvent& s = chosen != shorts.end() ? *chosen : shorts.front();
        e->language = s.language;
        e->title = TsDvbText(s.name, s.nameSize, kTsNameMax);
        e->shortText = TsDvbText(s.text, s.textSize, kTsShortTextMax);
    } else if (!extended.empty()) {
        e->language = extended.front().language;
    }
    // The view of e->language stays valid, as the callee writes only the extended text and the
    // items.
    ReadExtendedEvents(std::move(extended), e->language, e);
    return true;
}

} // namespace

std::string_view TsEvent::GenreName() const {
    // A genre without a known name is skipped, so a later one may supply it.
    for (const TsGenre& g : genres) {
        if (const std::string_view name = TsGenreName(g.level1, g.level2); !name.empty()) {
            return name;
        }
    }
    return {};
}

// The first rating for the country decides; 0 is also the answer where none matches.
int TsEvent::MinimumAge(std::string_view country) const {
    for (const TsAgeRating& r : ratings) {
        if (country.empty() || SameCode(r.country, country)) {
            return r.MinimumAge();
        }
    }
    return 0;
}

std::optional<TsEit> TsParseEitPf(const std::uint8_t* data, std::size_t size) {
    const std::optional<TsLongSection> s = TsOpenLongSection(data, size);
    // A section marked as not yet in force is refused, so it cannot replace the running programme.
    // The section number is not checked here; OnEit lets through only 0 and 1.
    if (!s || (s->tableId != kEitActual && s->tableId != kEitOther) || !s->current ||
        s->bodySize < 6) {
        return std::nullopt;
    }
    TsEit eit;
    eit.actual = s->tableId == kEitActual;
    eit.serviceId = s->idExtension;
    eit.transportStreamId = TsRead16(s->body);
    eit.originalNetworkId = TsRead16(s->body + 2);
    eit.version = s->version;
    eit.section = s->section;
    eit.lastSection = s->lastSection;
    // The 12 fixed bytes are event_id (2), start (5), duration (3) and the flags with the loop
    // length (2). One event that does not fit discards the whole section.
    const bool fits =
        TsForEachEntry(s->body + 6, s->bodySize - 6, 12,
                       [&eit](const std::uint8_t* p, const std::uint8_t* loop, std::size_t length) {
                           TsEvent event;
                           event.eventId = TsRead16(p);
                           event.start = TsDvbUtc(p + 2);
                           event.duration = TsDvbDuration(p + 7);
                           // The top three bits are the running status and the next one the
                           // scrambling flag: 0x90 gives status 4, scrambled.
                           event.runningStatus = static_cast<std::uint8_t>(p[10] >> 5);
                           event.scrambled = (p[10] & 0x10) != 0;
                           if (!ReadDescriptors(loop, length, &event)) {
                               return false;
                           }
                           eit.events.push_back(std::move(event));
                           return true;
                       });
    if (!fits) {
        return std::nullopt;
    }
    return eit;
}
