/*
 * Finds a German genre name for a pair of levels in a single pass over a constant table. A row
 * that matches both levels ends the search, while the row for level 1 alone is remembered on the
 * way and serves as the fallback. The result is a view of a string literal, so it stays valid for
 * the whole run and the caller owns nothing.
 */
#include "ts_genre.h"

namespace {

// `level2` is an int so that -1 can mark the general row: the level passed to the lookup is a
// std::uint8_t and can never equal it.
struct Genre {
    std::uint8_t level1;
    int level2; // -1: the name of level 1 alone
    std::string_view name;
};

// The genres named in table 28; special characteristics (0xB) have no name of their own.
constexpr Genre kGenres[] = {
    {0x1, -1, "Film/Drama"},
    {0x1, 0x1, "Krimi/Thriller"},
    {0x1, 0x2, "Abenteuer/Western/Krieg"},
    {0x1, 0x3, "Science-Fiction/Fantasy/Horror"},
    {0x1, 0x4, "Komödie"},
    {0x1, 0x5, "Seifenoper/Melodram/Folklore"},
    {0x1, 0x6, "Liebesfilm"},
    {0x1, 0x7, "Ernster Film/Klassiker/Religion/Historienfilm"},
    {0x1, 0x8, "Film für Erwachsene"},
    {0x2, -1, "Nachrichten/Aktuelles"},
    {0x2, 0x1, "Nachrichten/Wetter"},
    {0x2, 0x2, "Nachrichtenmagazin"},
    {0x2, 0x3, "Dokumentation"},
    {0x2, 0x4, "Diskussion/Interview/Debatte"},
    {0x3, -1, "Show/Spielshow"},
    {0x3, 0x1, "Spielshow/Quiz/Wettbewerb"},
    {0x3, 0x2, "Varieté"},
    {0x3, 0x3, "Talkshow"},
    {0x4, -1, "Sport"},
    {0x4, 0x1, "Sportereignis"},
    {0x4, 0x2, "Sportmagazin"},
    {0x4, 0x3, "Fußball"},
    {0x4, 0x4, "Tennis/Squash"},
    {0x4, 0x5, "Mannschaftssport (außer Fußball)"},
    {0x4, 0x6, "Leichtathletik"},
    {0x4, 0x7, "Motorsport"},
    {0x4, 0x8, "Wassersport"},
    {0x4, 0x9, "Wintersport"},
    {0x4, 0xA, "Reitsport"},
    {0x4, 0xB, "Kampfsport"},
    {0x5, -1, "Kinder/Jugend"},
    {0x5, 0x1, "Vorschulkinder"},
    {0x5, 0x2, "Unterhaltung für 6- bis 14-Jährige"},
    {0x5, 0x3, "Unterhaltung für 10- bis 16-Jährige"},
    {0x5, 0x4, "Information/Bildung/Schule"},
    {0x5, 0x5, "Zeichentrick/Puppen"},
    {0x6, -1, "Musik/Ballett/Tanz"},
    {0x6, 0x1, "Rock/Pop"},
    {0x6, 0x2, "Ernste Musik/Klassik"},
    {0x6, 0x3, "Volksmusik/Traditionelle Musik"},
    {0x6, 0x4, "Jazz"},
    {0x6, 0x5, "Musical/Oper"},
    {0x6, 0x6, "Ballett"},
    {0x7, -1, "Kunst/Kultur (ohne Musik)"},
    {0x7, 0x1, "Darstellende Kunst"},
    {0x7, 0x2, "Bildende Kunst"},
    {0x7, 0x3, "Religion"},
    {0x7, 0x4, "Populärkultur/Traditionelle Kunst"},
    {0x7, 0x5, "Literatur"},
    {0x7, 0x6, "Film/Kino"},
    {0x7, 0x7, "Experimentalfilm/Video"},
    {0x7, 0x8, "Rundfunk/Presse"},
    {0x7, 0x9, "Neue Medien"},
    {0x7, 0xA, "Kunst-/Kulturmagazin"},
    {0x7, 0xB, "Mode"},
    {0x8, -1, "Gesellschaft/Politik/Wirtschaft"},
    {0x8, 0x1, "Magazin/Reportage/Dokumentation"},
    {0x8, 0x2, "Wirtschaft/Soziale Beratung"},
    {0x8, 0x3, "Bemerkenswerte Menschen"},
    {0x9, -1, "Bildung/Wissenschaft/Sachthemen"},
    {0x9, 0x1, "Natur/Tiere/Umwelt"},
    {0x9, 0x2, "Technik/Naturwissenschaften"},
    {0x9, 0x3, "Medizin/Physiologie/Psychologie"},
    {0x9, 0x4, "Ferne Länder/Expeditionen"},
    {0x9, 0x5, "Sozial-/Geisteswissenschaften"},
    {0x9, 0x6, "Weiterbildung"},
    {0x9, 0x7, "Sprachen"},
    {0xA, -1, "Freizeit/Hobbys"},
    {0xA, 0x1, "Tourismus/Reisen"},
    {0xA, 0x2, "Handwerk"},
    {0xA, 0x3, "Auto/Motor"},
    {0xA, 0x4, "Fitness/Gesundheit"},
    {0xA, 0x5, "Kochen"},
    {0xA, 0x6, "Werbung/Einkaufen"},
    {0xA, 0x7, "Garten"},
    {0xB, 0x0, "Originalsprache"},
    {0xB, 0x1, "Schwarzweiß"},
    {0xB, 0x2, "Unveröffentlicht"},
    {0xB, 0x3, "Live"},
    {0xB, 0x4, "3D (stereoskopisch)"},
    {0xB, 0x5, "Lokal/Regional"},
};

} // namespace

// Both levels come as separate values, not packed in one byte. (0x1, 0x1) gives "Krimi/Thriller",
// (0x1, 0xF) has no row and gives "Film/Drama", and (0xB, 0x9) gives an empty view because 0xB has
// no general row.
std::string_view TsGenreName(std::uint8_t level1, std::uint8_t level2) {
    std::string_view general;
    for (const Genre& g : kGenres) {
        if (g.level1 == level1 && g.level2 == level2) {
            return g.name;
        }
        // Kept rather than returned, since an exact match may still follow. This also makes the
        // lookup independent of where the general row stands within its group.
        if (g.level1 == level1 && g.level2 < 0) {
            general = g.name;
        }
    }
    // Still empty when level 1 has no general row, as for 0x0 and 0xC-0xF.
    return general;
}
