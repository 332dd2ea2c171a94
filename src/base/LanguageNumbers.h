#pragma once

#include <cstdint>

// Interface language numbers of the login record and cmdLanguage: the language index + 1.
enum TLanguageNumber : int32_t {
    langEnglish = 1,
    langSpanish = 2,
    langGerman = 3,
    langRomanian = 4,
    langItalian = 5,
};
constexpr int32_t FirstLanguageNumber = langEnglish;
constexpr int32_t LastLanguageNumber = langItalian;
constexpr bool IsLanguageNumber(int32_t n) { return n >= FirstLanguageNumber && n <= LastLanguageNumber; }
