/*
 * Decides whether a player's name can stand on the board and brings it into one normal form. The
 * bytes are first proven to be UTF-8, then normalized to NFC and split into code points, and every
 * later rule looks at that normal form, so two spellings of the same text are judged alike. The
 * rules on single characters and their neighbours run first, and ICU's spoof checker, shared by
 * the whole process, judges the name as a whole last. The caller's nfc is written only when all of
 * them pass; otherwise reason says why.
 */
#include "front_ends/board/names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>
#include <vector>

namespace leaderboard {
namespace {

// The refusal's text spells this number out, so both have to change together.
constexpr int MARKS_IN_A_ROW_MOST = 2;
// Drawn as an empty cell by every font, though a symbol by its category.
constexpr UChar32 BRAILLE_BLANK = 0x2800;
constexpr UChar32 ZERO_WIDTH_JOINER = 0x200D;

// Returns false so that a check can fill the reason and leave board_name in one statement.
bool refuse(std::string& reason, const char* why) {
    reason = std::string("bad name: ") + why;
    return false;
}

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

bool is_space(UChar32 c) { return u_isUWhiteSpace(c) || c == BRAILLE_BLANK; }

bool pictographic(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

// What a character of a name may not be, or nullptr; at i of the whole name,
// for the joiners and selectors that belong to an emoji.
const char* hidden(const std::vector<UChar32>& s, std::size_t i) {
    const UChar32 c = s[i];
    const auto category = static_cast<UCharCategory>(u_charType(c));
    // An emoji's own: the joiner between two, the presentation selectors after one.
    if (c == ZERO_WIDTH_JOINER && i > 0 && i + 1 < s.size() && pictographic(s[i - 1]) && pictographic(s[i + 1]))
        return nullptr;
    // Both selectors are default-ignorable, so the test for invisible characters below would
    // refuse them; the emoji exceptions therefore have to come first.
    if ((c == 0xFE0E || c == 0xFE0F) && i > 0 && pictographic(s[i - 1])) return nullptr;
    if (category == U_CONTROL_CHAR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR)
        return "it holds a control character";
    // Bidi controls are format characters too. Asked after the next test, they would be refused
    // with the less exact reason.
    if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) return "it holds a control character that turns text";
    // The property is needed besides the category: the Hangul filler U+3164, for one, counts as a
    // letter and yet draws nothing.
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || category == U_FORMAT_CHAR)
        return "it holds an invisible character";
    if (category == U_PRIVATE_USE_CHAR) return "it holds a private-use character, which shows as nothing known";
    if (category == U_UNASSIGNED || category == U_SURROGATE) return "it holds a character Unicode does not assign";
    return nullptr;
}

// One checker for the process: ICU's are safe to use from many threads once set up.
const USpoofChecker* spoof_checker() {
    // Set up on first use, once even when several threads arrive together. A failure is kept as
    // well: the pointer then stays null and board_name refuses names until the process is started
    // again.
    static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* c = uspoof_open(&status);
        uspoof_setChecks(c, USPOOF_MIXED_SCRIPT_CONFUSABLE | USPOOF_RESTRICTION_LEVEL, &status);
        // This level lets Latin stand beside Japanese, say, but not beside Cyrillic or Greek,
        // whose letters can look the same as Latin ones.
        uspoof_setRestrictionLevel(c, USPOOF_MODERATELY_RESTRICTIVE);
        if (U_FAILURE(status)) {
            uspoof_close(c);
            c = nullptr;
        }
        return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)>(c, uspoof_close);
    }();
    return checker.get();
}

}  // namespace

bool board_name(std::string_view name, std::string& nfc, std::string& reason) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Converts into no buffer, only to have the bytes checked: a valid name ends in the overflow
    // error, which is the good case here. Without this step fromUTF8 would quietly put U+FFFD in
    // place of broken bytes.
    u_strFromUTF8(nullptr, 0, &length, name.data(), static_cast<int32_t>(name.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return refuse(reason, "it is not UTF-8");
    status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return refuse(reason, "the board cannot read names now");
    const icu::UnicodeString normal = normalizer->normalize(text, status);
    if (U_FAILURE(status)) return refuse(reason, "it is not UTF-8");

    std::vector<UChar32> s;
    // Steps by code point, so an emoji that takes two UTF-16 units counts as one character. An e
    // followed by a combining acute is one as well, as NFC has joined them.
    for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) s.push_back(normal.char32At(i));
    if (s.empty() || static_cast<int>(s.size()) > NAME_MOST) {
        reason =
            s.empty() ? "bad name: a name is 1 to 24 characters" : "name too long: a name is at most 24 characters";
        return false;
    }
    bool visible = false;
    int marks = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (const char* why = hidden(s, i)) return refuse(reason, why);
        // Counts the marks since the last character that is none, so the third in a row is
        // refused. Marks that NFC merged into their letter are not counted.
        marks = is_mark(s[i]) ? marks + 1 : 0;
        if (marks > MARKS_IN_A_ROW_MOST) return refuse(reason, "it piles more than 2 marks on one letter");
        // The test for i == 0 comes first and keeps s[i - 1] within the name.
        if (is_space(s[i]) && (i == 0 || i + 1 == s.size() || is_space(s[i - 1])))
            return refuse(reason, "a space at its start or end, or two in a row, do not show");
        const std::uint32_t shown = U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
        // The braille blank is a symbol to Unicode and has to be left out by hand. Marks alone do
        // not count as visible either.
        if ((U_GET_GC_MASK(s[i]) & shown) && s[i] != BRAILLE_BLANK) visible = true;
    }
    if (!visible) return refuse(reason, "it shows no letter, digit, punctuation or symbol");
    const USpoofChecker* checker = spoof_checker();
    if (!checker) return refuse(reason, "the board cannot read names now");
    status = U_ZERO_ERROR;
    const int32_t found = uspoof_check2UnicodeString(checker, normal, nullptr, &status);
    if (U_FAILURE(status) || found != 0)
        return refuse(reason, "it mixes scripts as a look-alike of another name would");
    nfc.clear();
    normal.toUTF8String(nfc);
    return true;
}

}  // namespace leaderboard
