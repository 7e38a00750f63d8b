/*
 * Keeps decimal edits within the range written in their hint text, in two stages: a filter on each
 * key and a correction on leaving the edit. The key filter tests the hint's first number alone,
 * because a number below the minimum may still be unfinished; the exit step applies both ends and
 * rewrites the text.
 */
#include "settings/EditFilters.h"

#include "platform/ui/StdCtrls.h"

namespace {

constexpr int64_t kLimit = 1000000000000000LL;

struct Range {
  int64_t max;
  int64_t min;
};

Range RangeOf(const std::string& hint) {
  Range r;
  r.max = LeadingNumber(hint);
  const size_t comma = hint.find(',');
  if (comma != std::string::npos && comma != 0)
    r.min = LeadingNumber(hint.substr(comma + 1));
  else
    r.min = r.max > 0 ? 0 : r.max;
  return r;
}

}  // namespace

int64_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  // Adding stops once v reaches 10^15, so v stays below 10^16 and can't overflow before the clamp;
  // further digits are skipped.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (v < kLimit) v = v * 10 + (text[i] - '0');
  if (v > kLimit) v = kLimit;
  return negative ? -v : v;
}

void DecDigitalKeyPress(TEdit* edit, char& key) {
  if (!edit) return;
  const int64_t max = LeadingNumber(edit->Hint());
  if (key == '\b') return;
  if (key == '\r') {
    if (edit->OnExit) edit->OnExit(edit);
    return;
  }
  if (!((key >= '0' && key <= '9') || (key == '-' && max < 0))) {
    key = 0;
    return;
  }
  std::string candidate = edit->Text();
  const size_t start = size_t(edit->SelStart());
  // The checks run on the text as it would be after the key replaces the selection.
  candidate.replace(start, size_t(edit->SelLength()), 1, key);
  const size_t minus = candidate.find('-');
  if (minus != std::string::npos && (minus != 0 || candidate.find('-', 1) != std::string::npos)) {
    key = 0;
    return;
  }
  if (candidate == "-") {
    edit->SetText("");
    return;
  }
  const int64_t v = LeadingNumber(candidate);
  // With the hint -20 the typed value may run from -20 to 20.
  if (max > 0 ? v > max : (v > -max || v < max)) key = 0;
}

void DecDigitalExit(TEdit* edit) {
  if (!edit) return;
  const Range r = RangeOf(edit->Hint());
  const std::string text = edit->Text();
  int64_t v;
  if (text.empty() || text == "-" || text == "+") {
    v = r.min;
  } else {
    v = LeadingNumber(text);
    if (v < r.min) v = r.min;
    // The typing rule keeps keys within the maximum; a pasted or set text is held to it here.
    const int64_t top = r.max > 0 ? r.max : -r.max;
    if (v > top) v = top;
  }
  edit->SetText(std::to_string(v));
}
