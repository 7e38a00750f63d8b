#pragma once
// One file-name part from outside text (serial numbers and PPIDs from barcodes, the TCP
// server or drives): whatever the text holds, the result names a file inside the folder
// it is put in.
#include <optional>
#include <string>
#include <string_view>

// The text with '/', '\', ':', control characters and the characters the station's file
// system refuses ('<', '>', '"', '|', '?', '*') made '_', every '.' that follows another
// '.' made '_' (so no ".."), and surrounding blanks trimmed. std::nullopt when nothing is
// left, when only "." is left, or when the result is longer than kMaxSafeFileNamePart.
inline constexpr size_t kMaxSafeFileNamePart = 200;
std::optional<std::string> SafeFileNamePart(std::string_view text);
