#include "firmware/FwAuthenticationForm.h"

#include <cctype>
#include <cstdio>

#include "config/ConfigList.h"
#include "config/SystemIni.h"
#include "foundation/ByteUtils.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/IniFile.h"

TFM_FWAuthentication* FM_FWAuthentication = nullptr;

namespace {

constexpr char kSection[] = "FWAuth";
constexpr size_t kMaxConfigPath = 519;

// Key numbers start at 1 and the arrays at 0, so key n belongs to edit n - 1 throughout.
std::string KeyOf(int n) { return "FWAuthenticationOffset" + std::to_string(n); }

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

TFM_FWAuthentication::TFM_FWAuthentication(TComponent* owner) : TForm(owner) {
  SetName("FM_FWAuthentication");
  SetCaption("FW Authentication");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(399);
  SetClientHeight(444);

  GroupBox_FWAuthenticationOffset = new TGroupBox(this, this);
  GroupBox_FWAuthenticationOffset->SetName("GroupBox_FWAuthenticationOffset");
  GroupBox_FWAuthenticationOffset->SetCaption("Offset(hex)");
  GroupBox_FWAuthenticationOffset->SetBounds(8, 8, 383, 364);
  for (int i = 0; i < kOffsetCount; ++i) {
    const int column = i / 16, row = i % 16;
    const int x = 24 + column * 184, y = 24 + row * 21;
    Labels[i] = new TLabel(this, GroupBox_FWAuthenticationOffset);
    Labels[i]->SetName("Label" + std::to_string(i + 1));
    Labels[i]->SetCaption(std::to_string(i + 1) + "  0x");
    Labels[i]->SetLeft(x);
    Labels[i]->SetTop(y + 3);
    Edit_Offsets[i] = new TEdit(this, GroupBox_FWAuthenticationOffset);
    Edit_Offsets[i]->SetName("Edit_Offset" + std::to_string(i + 1));
    Edit_Offsets[i]->SetBounds(x + 48, y, 57, 21);
    Edit_Offsets[i]->SetMaxLength(2);
    Edit_Offsets[i]->OnKeyPress = [](TObject*, char& key) { FilterHexKey(key); };
  }

  GroupBox_Option = new TGroupBox(this, this);
  GroupBox_Option->SetName("GroupBox_Option");
  GroupBox_Option->SetCaption("Option");
  GroupBox_Option->SetBounds(8, 380, 225, 56);
  Button_GenRandom = new TButton(this, GroupBox_Option);
  Button_GenRandom->SetName("Button_GenRandom");
  Button_GenRandom->SetCaption("Generate Random");
  Button_GenRandom->SetBounds(16, 20, 129, 25);
  Button_GenRandom->OnClick = Handler(this, &TFM_FWAuthentication::Button_GenRandomClick);

  Button_SaveAuthentication = new TButton(this, this);
  Button_SaveAuthentication->SetName("Button_SaveAuthentication");
  Button_SaveAuthentication->SetCaption("Save");
  Button_SaveAuthentication->Font()->SetStyle(fsBold);
  Button_SaveAuthentication->SetBounds(264, 392, 127, 41);
  Button_SaveAuthentication->OnClick = Handler(this, &TFM_FWAuthentication::Button_SaveAuthenticationClick);
  Button_SaveAuthentication->SetDefault(true);

  OnShow = Handler(this, &TFM_FWAuthentication::FormShow);
}

std::string TFM_FWAuthentication::DefaultOffsetText(int n) {
  char text[8];
  // n = 1 gives 00, n = 2 gives 08 and n = 32 gives F8; the mask would only matter for a larger n.
  std::snprintf(text, sizeof text, "%.2X", ((n - 1) * 8) & 0xFF);
  return text;
}

// Surrounding blanks are dropped before the length is tested, so a blank followed by 8 counts as
// 8, while blank text is refused. For 1F the loop makes 1, then 1 * 16 + 15 = 31. On failure the
// target keeps its old value, and a null target asks for the check alone.
bool TFM_FWAuthentication::OffsetValue(const std::string& raw, int* value) {
  const std::string text = Trimmed(raw);
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
  }
  if (value) *value = v;
  return true;
}

void TFM_FWAuthentication::FormShow(TObject* sender) {
  const std::string name = CurrentConfigName ? CurrentConfigName() : SystemIni.IniName.str();
  configPath_ = ConfigFilePath(name);
  // A path that is too long is treated as no path: the edits show the defaults, and Save stops
  // with an error.
  if (configPath_.size() > kMaxConfigPath) configPath_.clear();
  ShowFWAuthSettingFromIniFile(sender, configPath_);
}

void TFM_FWAuthentication::ShowFWAuthSettingFromIniFile(TObject*, const std::string& path) {
  if (path.empty()) {
    for (int n = 1; n <= kOffsetCount; ++n) Edit_Offsets[n - 1]->SetText(DefaultOffsetText(n));
    return;
  }
  // Text from the file is shown as it stands; its form is not checked until Save.
  plat::IniFile ini(path);
  for (int n = 1; n <= kOffsetCount; ++n)
    Edit_Offsets[n - 1]->SetText(ini.ReadString(kSection, KeyOf(n), DefaultOffsetText(n)));
}

void TFM_FWAuthentication::Button_GenRandomClick(TObject*) {
  uint8_t values[kOffsetCount];
  MakeRandomBlock(256, kOffsetCount, values);
  for (int n = 1; n <= kOffsetCount; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%.2X", values[n - 1]);
    Edit_Offsets[n - 1]->SetText(text);
  }
}

void TFM_FWAuthentication::Button_SaveAuthenticationClick(TObject*) {
  int values[kOffsetCount];
  for (int i = 1; i <= kOffsetCount; ++i) {
    if (!OffsetValue(Edit_Offsets[i - 1]->Text(), &values[i - 1])) {
      char text[128];
      std::snprintf(text, sizeof text, "Offset %d is not a hexadecimal number from 00 to FF, please modify it!", i);
      ShowErrorBoxWithOwner(this, text);
      return;
    }
    // Numbers are compared, not texts, so 8 and 08 count as the same offset. Two equal offsets
    // would put two digest bytes in one place of the block, and one would be lost.
    for (int j = 1; j < i; ++j) {
      if (values[i - 1] != values[j - 1]) continue;
      char text[128];
      std::snprintf(text, sizeof text, "Offset %d and %d is the same, please modify it!", i, j);
      ShowErrorBoxWithOwner(this, text);
      return;
    }
  }
  if (configPath_.empty()) {
    ShowErrorBoxWithOwner(this, "No configuration is chosen: the offsets cannot be saved");
    return;
  }
  plat::IniFile ini(configPath_);
  // The batch starts only after all edits have passed, so a refused offset leaves the file
  // untouched. If the commit fails, the dialog stays open with its texts.
  ini.BeginBatch();
  for (int n = 1; n <= kOffsetCount; ++n) ini.WriteString(kSection, KeyOf(n), Edit_Offsets[n - 1]->Text());
  if (!ini.CommitBatch()) {
    const std::string text = "Unable to write to " + configPath_;
    ShowErrorBoxWithOwner(this, text.c_str());
    return;
  }
  if (Modal())
    SetModalResult(mrOk);
  else
    Hide();
}

void ShowFWAuthenticationDialog() {
  if (FM_FWAuthentication) FM_FWAuthentication->ShowModal();
}
