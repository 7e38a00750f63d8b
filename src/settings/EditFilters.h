#pragma once
// The decimal edits' filters. An edit carries its range in its hint text: a maximum and,
// after a comma, an optional minimum ("999,4"); without a comma the minimum is 0 for a
// positive maximum and the maximum itself otherwise. The parameter page and the settings
// dialogs with number edits share these two routines.
#include <cstdint>
#include <string>

class TEdit;

// The number at the start of a text: an optional sign and the digits up to the first other
// character (0 without digits); kept within +-10^15 however many digits follow.
int64_t LeadingNumber(const std::string& text);

// A key typed into the edit: refused (set to 0) unless it keeps the edit within its
// maximum; Enter runs the edit's exit handler; a lone minus sign empties the edit first.
void DecDigitalKeyPress(TEdit* edit, char& key);
// Leaving the edit: an empty text or a lone sign becomes the minimum; a number outside the
// range (pasted or set in code) is brought to its nearer end; the text is then plain decimal.
void DecDigitalExit(TEdit* edit);
