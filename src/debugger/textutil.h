// Small text helpers shared by the debugger's readers of typed and loaded text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yub {

// A hexadecimal number with or without a leading "$" (at most 16 digits); none for anything else,
// so that every value a text can spell stays distinct from the failure.
std::optional<uint64_t> readhex(std::string_view text);
// A number no name can be: "$FADE" or "0xFADE".
std::optional<uint64_t> prefixednumber(std::string_view text);
// A hexadecimal number written without a prefix: "FADE" or "FADEh". A name made of hexadecimal
// letters reads as one too: callers try the symbols first.
std::optional<uint64_t> barenumber(std::string_view text);

std::string_view trim(std::string_view s);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// Upper-case hexadecimal, at least digits long, after prefix.
std::string hexdigits(uint64_t value, int digits, std::string_view prefix = {});

} // namespace yub
