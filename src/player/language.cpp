/*
 * Looks up language codes in one constant table, by linear search over up to three forms per row.
 * The lookups hand out pointers into that table, so they stay valid for the whole run and a row's
 * address can stand for the language. The other functions build on this search or on the German
 * row.
 */
#include "language.h"

namespace {

// The languages of European broadcasts, and the codes broadcasters use for the original sound
// track and for an audio description. Some have both ISO 639-2 forms but no German name here:
// they are shown by their code.
constexpr Language kLanguages[] = {
    {"deu", "ger", "de", "Deutsch"},
    {"eng", "", "", "Englisch"},
    {"fra", "fre", "", "Französisch"},
    {"ita", "", "", "Italienisch"},
    {"spa", "", "", "Spanisch"},
    {"por", "", "", "Portugiesisch"},
    {"nld", "dut", "", "Niederländisch"},
    {"dan", "", "", "Dänisch"},
    {"swe", "", "", "Schwedisch"},
    {"nor", "", "", "Norwegisch"},
    {"fin", "", "", "Finnisch"},
    {"pol", "", "", "Polnisch"},
    {"ces", "cze", "", "Tschechisch"},
    {"slk", "slo", "", "Slowakisch"},
    {"hun", "", "", "Ungarisch"},
    {"ron", "rum", "", "Rumänisch"},
    {"bul", "", "", "Bulgarisch"},
    {"hrv", "", "", "Kroatisch"},
    {"srp", "", "", "Serbisch"},
    {"slv", "", "", "Slowenisch"},
    {"ell", "gre", "", "Griechisch"},
    {"tur", "", "", "Türkisch"},
    {"rus", "", "", "Russisch"},
    {"ukr", "", "", "Ukrainisch"},
    {"ara", "", "", "Arabisch"},
    {"heb", "", "", "Hebräisch"},
    {"zho", "chi", "", "Chinesisch"},
    {"jpn", "", "", "Japanisch"},
    {"kor", "", "", "Koreanisch"},
    {"lat", "", "", "Latein"},
    {"ltz", "", "", "Luxemburgisch"},
    {"roh", "", "", "Rätoromanisch"},
    {"dsb", "", "", "Niedersorbisch"},
    {"hsb", "", "", "Obersorbisch"},
    {"fas", "per", "", ""},
    {"sqi", "alb", "", ""},
    {"hye", "arm", "", ""},
    {"eus", "baq", "", ""},
    {"mya", "bur", "", ""},
    {"kat", "geo", "", ""},
    {"isl", "ice", "", ""},
    {"mkd", "mac", "", ""},
    {"mri", "mao", "", ""},
    {"msa", "may", "", ""},
    {"bod", "tib", "", ""},
    {"cym", "wel", "", ""},
    {"qaa", "", "", "Originalton"},
    {"qad", "", "", "Audiodeskription"},
    {"mul", "", "", "mehrsprachig"},
    {"und", "", "", "unbestimmte Sprache"},
};

// Tied to the first row: moving German down the table would make IsGerman and GermanCodes answer
// for another language.
const Language& kGerman = kLanguages[0];

} // namespace

std::span<const Language> Languages() {
    return kLanguages;
}

const Language* FindLanguage(std::string_view code) {
    // Unused forms are stored as empty strings, so without this check an empty code would match
    // the first row lacking one, English.
    if (code.empty()) {
        return nullptr;
    }
    for (const Language& language : kLanguages) {
        if (code == language.code || code == language.bibliographic || code == language.twoLetter) {
            return &language;
        }
    }
    return nullptr;
}

bool IsGerman(std::string_view code) {
    // Compares addresses, not text. An unknown code gives null, which never equals the row's
    // address.
    return FindLanguage(code) == &kGerman;
}

std::string ComparableLanguage(const std::string& code) {
    const Language* language = FindLanguage(code);
    // "fre" becomes "fra", while a code outside the table, such as "xyz", comes back unchanged, so
    // two unknown codes still compare equal when spelled alike.
    return language ? std::string(language->code) : code;
}

const char* GermanCodes() {
    // Built once at the first call and kept static, so that the returned pointer outlives the
    // call.
    static const std::string codes = std::string(kGerman.code) + "," +
                                     std::string(kGerman.bibliographic) + "," +
                                     std::string(kGerman.twoLetter);
    return codes.c_str();
}
