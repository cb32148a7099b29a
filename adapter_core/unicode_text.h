// Unicode text rules on UTF-8 strings, built on utf8proc: validity, grapheme cuts, trimming,
// folding, normalisation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace adapter::UnicodeText {

/// Whether `text` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool isValidUTF8(std::string_view text);

/// The first `count` extended grapheme clusters of `text` (all of it when shorter).
/// Invalid UTF-8 is cut at the first invalid byte at the latest.
std::string prefixGraphemes(std::string_view text, std::size_t count);

/// `text` without leading and trailing white space and line breaks: the space separators
/// (Zs), U+2028, U+2029, U+0009 to U+000D and U+0085.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

/// Canonical composition (NFC) of `text`; invalid UTF-8 is returned unchanged.
std::string canonicalForm(std::string_view text);

/// Compares `a` and `b` ignoring letter case and diacritical marks, with no locale and
/// no numeric ordering: negative, zero or positive.
int compareIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

/// The sort key behind compareIgnoringCaseAndDiacritics: the canonical decomposition of
/// `text`, case-folded, without combining marks (invalid UTF-8 is returned unchanged).
/// Comparing two keys byte by byte orders them as that comparison orders their texts,
/// so a sort can fold each text once.
std::string foldedForComparison(std::string_view text);

/// Compares the canonical forms of `a` and `b` by Unicode scalar values.
int compareCanonically(std::string_view a, std::string_view b);

}  // namespace adapter::UnicodeText
