#include "ledger/account_line.h"

#include <stdint.h>
#include <string.h>

#if defined(__GNUC__) && defined(__SSE2__)
#include <emmintrin.h>
#define ACCOUNT_LINE_SSE2 1
#endif

#include "ledger/balance_text.h"
#include "ledger/field_splitter.h"

namespace {

// White space as strtrim and strtof take it: space, \t \n \v \f \r.
bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const uint64_t ONES = 0x0101010101010101ull;
const uint64_t HIGH = 0x8080808080808080ull;
const uint64_t TABS = ONES * '\t';

// Whether any of the word's eight bytes is a tab or a NUL.
inline bool Holds_Tab_Or_Nul(uint64_t word) {
    const uint64_t tabs = word ^ TABS;
    return (((word - ONES) & ~word) | ((tabs - ONES) & ~tabs)) & HIGH;
}

// The first tab or NUL byte in [at, end), or end; sixteen bytes a step
// (eight without SSE2) while none is in sight.
const char* Tab_Or_Nul(const char* at, const char* end) {
#if ACCOUNT_LINE_SSE2
    const __m128i tabs = _mm_set1_epi8('\t');
    const __m128i nuls = _mm_setzero_si128();
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, tabs), _mm_cmpeq_epi8(bytes, nuls)));
        if (found != 0) return at + __builtin_ctz(static_cast<unsigned>(found));
        at += 16;
    }
#endif
    while (end - at >= 8) {
        uint64_t word;
        memcpy(&word, at, 8);
        if (Holds_Tab_Or_Nul(word)) break;
        at += 8;
    }
    while (at < end && *at != '\t' && *at != '\0') ++at;
    return at;
}

}  // namespace

bool Split_Plain_Account_Line(const char* line, size_t length, PlainAccountLineClass* fields) {
    const char* const end = line + length;
    if (length == 0 || Is_Space(*line) || *line == '\0') return false;
    const char* tab = Tab_Or_Nul(line, end);
    if (tab == end || *tab != '\t') return false;
    const char* key = tab + 1;
    if (key == end || *key == '\t' || *key == '\0') return false;
    tab = Tab_Or_Nul(key, end);
    if (tab == end || *tab != '\t') return false;
    const char* at = tab + 1;
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* digits = at;
    uint64_t magnitude = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*at - '0');
        ++at;
    }
    const size_t count = static_cast<size_t>(at - digits);
    // 18 digits never overflow; "0" alone is written, "00", "07" and "-0" are not.
    if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || negative))) return false;
    if (at < end && *at == '\r') ++at;
    if (at != end) return false;
    fields->Name = line;
    fields->Name_Length = static_cast<size_t>(key - 1 - line);
    fields->Key = key;
    fields->Key_Length = static_cast<size_t>(tab - key);
    fields->Balance = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool Balance_Text_Loads(const char* text) {
    if (text == nullptr) return false;
    int64_t value = 0;
    // Whole numbers as the ledger writes them, nearly every line of a file,
    // take Read_Balance's fast path.
    if (Is_Plain_Balance(text)) return Read_Balance(text, &value);
    const char* end = Balance_Number_End(text);
    // Nothing read leaves end at text (white space before it included).
    if (end == text) return false;
    while (Is_Space(*end)) ++end;
    if (*end != '\0') return false;
    return Read_Balance(text, &value);
}

AccountLineKind Split_Account_Line(char* line, char** name, char** key, char** balance) {
    *name = nullptr;
    *key = nullptr;
    *balance = nullptr;
    if (line == nullptr || *line == '\0') return ACCOUNT_LINE_BLANK;
    char* position = line;
    *name = Next_Field(position);
    *key = Next_Field(position);
    *balance = Next_Field(position);
    if (*name == nullptr || *key == nullptr) return ACCOUNT_LINE_REJECTED;
    if (*balance != nullptr && !Balance_Text_Loads(*balance)) return ACCOUNT_LINE_REJECTED;
    return ACCOUNT_LINE_ACCOUNT;
}
