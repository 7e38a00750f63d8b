// The serial-number range of the identify panel: its length, the mask filler that rewrites
// the begin and end numbers, and the extension identifier derived from the begin number.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/TextUtils.h"
#include "platform/os/Clock.h"
#include "settings/ParameterPage.h"

namespace {

bool IsDateLetter(char c) {
  switch (c) {
    case 'Y': case 'y': case 'M': case 'm': case 'D': case 'd':
    case 'C': case 'c': case 'H': case 'h': case 'N': case 'n':
      return true;
    default:
      return false;
  }
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The value text of one date field fitted to its count: the last k characters, padded on
// the left with '0'.
std::string FitField(long value, bool hex, int k) {
  char text[32];
  std::snprintf(text, sizeof text, hex ? "%lX" : "%ld", value);
  std::string s = text;
  if (int(s.size()) >= k) return s.substr(s.size() - size_t(k));
  return std::string(size_t(k) - s.size(), '0') + s;
}

// The trailing run of decimal digits (at most 64) of a text, as the counter field's value.
long TrailingNumber(const char* text) {
  const size_t n = ::strnlen(text, 64);
  size_t start = n;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9' && n - start < 18) --start;
  long v = 0;
  for (size_t i = start; i < n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

int UpdateMaskSerialNumber(char* sn, const char* mask, int len, int start, int end, bool autoDate, char fill,
                           const char* hexLetters, bool sn16) {
  if (len < 0) len = 0;
  if (len > 64) len = 64;
  const plat::LocalTime now = plat::LocalNow();
  const std::string original(sn, ::strnlen(sn, 64));
  const std::string m(mask, ::strnlen(mask, 64));
  if (start < 1) start = 1;
  const int w0 = start - 1;
  const int w1 = end - 1;

  const char letters[6] = {'Y', 'M', 'D', 'C', 'H', 'N'};
  const long values[6] = {now.year, now.month, now.day, TrailingNumber(original.c_str()), now.hour, now.minute};
  int counts[6] = {};
  for (int i = w0; i <= w1 && i < int(m.size()); ++i)
    for (int k = 0; k < 6; ++k)
      if (Upper(m[size_t(i)]) == letters[k]) ++counts[k];
  std::string fields[6];
  size_t used[6] = {};
  const std::string hex = hexLetters ? std::string(hexLetters, ::strnlen(hexLetters, 3)) : std::string();
  for (int k = 0; k < 6; ++k) {
    bool isHex = false;
    for (char h : hex)
      if (Upper(h) == letters[k]) isHex = true;
    if (counts[k]) fields[k] = FitField(values[k], isHex, counts[k]);
  }

  std::string out;
  for (int i = 0; i < len; ++i) {
    if (size_t(i) >= m.size()) break;  // a mask shorter than the length ends the number
    const char mc = m[size_t(i)];
    const char own = size_t(i) < original.size() ? original[size_t(i)] : '\0';
    if (mc == '#') {
      const bool digit = sn16 ? (own >= '0' && own <= 'F') : (own >= '0' && own <= '9');
      out.push_back(digit ? own : fill);
    } else if (IsDateLetter(mc) && autoDate && i >= w0 && i <= w1) {
      int k = 0;
      while (letters[k] != Upper(mc)) ++k;
      out.push_back(used[k] < fields[k].size() ? fields[k][used[k]++] : '0');
    } else {
      out.push_back(mc);
    }
  }
  std::memset(sn, 0, size_t(len) + 1);
  std::memcpy(sn, out.data(), out.size());
  return 1;
}

void TParameterPage::ResetSNRelatedEdit(int length) {
  const std::string n = std::to_string(length);
  Label_BeginSNLen->SetCaption(n);
  Label_EndSNLen->SetCaption(n);
  Label_SNMaskLen->SetCaption(n);
  EDT_SNStart->SetMaxLength(length);
  EDT_SNEnd->SetMaxLength(length);
  EDT_SNMask->SetMaxLength(length);
}

void TParameterPage::ComboBox_SNLengthChange(TObject* /*sender*/) {
  // A stored index outside the list gives no length: the texts and the record keep theirs
  // (a length of 3 would cut the mask and the range, and Save would store them cut).
  if (ComboBox_SNLength->ItemIndex() < 0) return;
  TestProcedureStruct& rec = Rec();
  rec.SnLength = ComboBox_SNLength->ItemIndex() + 4;
  const int length = rec.SnLength;
  // The mask is padded and cut before the edits take the new limit, so no text is lost
  // to the limit first.
  std::string mask = EDT_SNMask->Text();
  if (int(mask.size()) < length) mask.append(size_t(length) - mask.size(), '#');
  mask.resize(size_t(length));
  ResetSNRelatedEdit(length);
  const int index = CMB_UpdateSN->ItemIndex();
  CMB_UpdateSN->Items()->Put(0, std::to_string(length) + " Bytes");
  CMB_UpdateSN->SetItemIndex(index);
  if (mask != EDT_SNMask->Text()) EDT_SNMask->SetText(mask);
}

void TParameterPage::EDT_SNMaskChange(TObject* /*sender*/) { ApplyMaskToSnRange(); }

void TParameterPage::ApplyMaskToSnRange() {
  const TestProcedureStruct& rec = Rec();
  const SYSTEM_INI& sys = Sys();
  const std::string mask = EDT_SNMask->Text().substr(0, 20);
  const int start = int(SignedDecTextToInt(rec.MaskStartPos, int(sizeof rec.MaskStartPos)));
  const int end = int(SignedDecTextToInt(rec.MaskEndPos, int(sizeof rec.MaskEndPos)));
  const int len = rec.SnLength > 0 ? rec.SnLength : 20;

  char sn[65] = {};
  std::string begin = EDT_SNStart->Text().substr(0, 20);
  std::memcpy(sn, begin.data(), begin.size());
  UpdateMaskSerialNumber(sn, mask.c_str(), len, start, end, rec.EnableAutoDateMask != 0, '0', rec.HexChar,
                         sys.SN16 != 0);
  EDT_SNStart->SetText(sn);

  std::memset(sn, 0, sizeof sn);
  std::string endText = EDT_SNEnd->Text().substr(0, 20);
  std::memcpy(sn, endText.data(), endText.size());
  UpdateMaskSerialNumber(sn, mask.c_str(), len, start, end, rec.EnableAutoDateMask != 0, sys.SN16 ? 'F' : '9',
                         rec.HexChar, sys.SN16 != 0);
  EDT_SNEnd->SetText(sn);
}

void TParameterPage::UpdateExtID() {
  const std::string begin = EDT_SNStart->Text();
  // A begin number shorter than four characters contributes what it has.
  const std::string tail = begin.size() > 4 ? begin.substr(begin.size() - 4) : begin;
  EDT_ExtId->SetText("010000" + tail);
}
