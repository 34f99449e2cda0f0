#pragma once

#include <span>
#include <string>
#include <string_view>

/// One language as broadcasts and mpv name it: its ISO 639-2 codes and its German name.
struct Language {
    /// The terminology form (ISO 639-2/T), the one codes are compared by: "deu".
    std::string_view code;
    /// The bibliographic form (ISO 639-2/B) where it differs: "ger"; else empty.
    std::string_view bibliographic;
    /// The two-letter form (ISO 639-1) where streams are known to use it: "de"; else empty.
    std::string_view twoLetter;
    /// How the window names it; empty for one it shows by its code.
    std::string_view german;
};

/// Every language the player knows, German first.
std::span<const Language> Languages();

/// The language `code` names in any of its forms, exactly as written (lower case); null for one
/// the table does not have.
const Language* FindLanguage(std::string_view code);

/// Whether `code` names German, in any of its forms.
bool IsGerman(std::string_view code);

/// `code` in the form languages are compared by: the terminology form of a known language ("ger"
/// and "de" become "deu"); any other code as it is.
std::string ComparableLanguage(const std::string& code);

/// Every form of German's code, as mpv's language lists take them: "deu,ger,de".
const char* GermanCodes();
