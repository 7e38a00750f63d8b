#include "inspect/Deviceinfomation.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/ByteUtils.h"
#include "inspect/Displayallflashid.h"
#include "inspect/StandardBox.h"
#include "platform/ui/ControlFactory.h"

TFM_DeviceInfomation* FM_DeviceInfomation = nullptr;

namespace {

constexpr uint32_t kFlashIdBytes = 2048, kIdentifyBytes = id_ctrl::kSize, kDriveInfoBytes = 1024;
constexpr uint32_t kFlashIdsOffset = 48;  // 8 bytes per CE and channel
constexpr uint8_t kIspMode = 2;
const char* const kIdColumns[] = {"Maker", "Device", "3rd", "4th", "5th", "6th"};

// The format must hold exactly one int conversion; a result over 63 characters is cut.
std::string Line(const char* fmt, int v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return std::string(b) + "\r\n";
}
// Low byte first: 0x34, 0x12 gives 0x1234. The shift binds tighter than the |, so no brackets are
// needed.
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// A line for every named bit of the byte that is set.
struct BitText {
  // A mask, not a bit number: 0x10 tests bit 4.
  uint8_t bit;
  const char* set;
  const char* clear = nullptr;  // with a text for 0 the line is always there
};
void AppendBits(std::string& out, uint8_t value, const BitText* bits, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const bool on = value & bits[i].bit;
    if (on) out += std::string(bits[i].set) + "\r\n";
    else if (bits[i].clear) out += std::string(bits[i].clear) + "\r\n";
  }
}

// 0x06 gives the interleave and multi-die lines; 0x00 still gives one line, that interleave is
// off.
constexpr BitText kCardModeBits[] = {
    {0x02, "Enable Interleave", "Disble Interleave"},
    {0x04, "Enable Multi-Die"},
    {0x10, "Enable SLC Mode"},
    {0x80, "Enable Sandisk Dynamic Read"},
};
constexpr BitText kFlashParamBits[] = {
    {0x02, "TLC Flash"},        {0x04, "Sync Mode"},        {0x08, "Toggle Mode"},   {0x10, "Reliable Mode"},
    {0x20, "Multi-Plane Mode"}, {0x40, "With Primary Command"}, {0x80, "LSB Plane Bit"},
};
constexpr BitText kFlashOptionBits[] = {
    {0x01, "Enable Multi-Plane Read", "Disable Multi-Plane Read"},
    {0x02, "Enable Multi-Plane Program", "Disable Multi-Plane Program"},
    {0x08, "Enable Cache Read", "Disable Cache Read"},
    {0x10, "Enable Cache Program", "Disable Cache Program"},
    {0x20, "ONFI Mode"},
    {0x80, "Enable Snap Read", "Disable Snap Read"},
};

TEdit* ReadOnlyEdit(TComponent* o, TWinControl* p, const char* name, int l, int t, int w) {
  auto* e = Named(new TEdit(o, p), name);
  e->SetBounds(l, t, w, 21);
  e->SetReadOnly(true);
  return e;
}

std::string FieldText(const uint8_t* p, size_t n) {
  const char* c = reinterpret_cast<const char*>(p);
  // A field that fills its whole width has no NUL, so the search for one must stop at n. Padding
  // blanks are kept.
  return std::string(c, ::strnlen(c, n));
}

}  // namespace

// Reads at the driveinfo offsets without a length check, so d must point to a full drive info
// block. Each of the three flag bytes is printed in hex before its decoded lines, which keeps bits
// without a name visible.
std::string CardModeText(const uint8_t* d) {
  using namespace driveinfo;
  std::string s;
  s += Line("Total %d Channel", d[kChannels]);
  s += Line("Total %d CE", d[kCes]);
  s += Line("Total %d Die Per CE", d[kDiesPerCe]);
  s += Line("%d Plane", d[kPlanes]);
  s += Line("Total %d Intlv Ch Num", d[kInterleaveChannels]);
  s += Line("%dK Page Flash", d[kPageKb]);
  s += Line("Page Number: %d", Le16(d + kPageNumber));
  s += Line("Total FBlock Number: %d", Le16(d + kTotalBlocks));
  s += std::string(29, '=') + "\r\n";
  s += Line("Card Mode = 0x%.2X", d[kCardMode]);
  AppendBits(s, d[kCardMode], kCardModeBits, std::size(kCardModeBits));
  s += std::string(29, '_') + "\r\n";
  s += Line("Flash Param = 0x%.2X", d[kFlashParam]);
  AppendBits(s, d[kFlashParam], kFlashParamBits, std::size(kFlashParamBits));
  s += std::string(29, '_') + "\r\n";
  s += Line("Flash Option = 0x%.2X", d[kFlashOption]);
  AppendBits(s, d[kFlashOption], kFlashOptionBits, std::size(kFlashOptionBits));
  return s;
}

TFM_DeviceInfomation::TFM_DeviceInfomation(TComponent* owner) : TForm(owner) {
  SetName("FM_DeviceInfomation");
  SetCaption("Device Infomation");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poMainFormCenter);
  SetClientWidth(746);
  SetClientHeight(429);

  const char* labels[] = {"Model Name", "Serial Number", "Identify FW Version", "Real ISP Version",
                          "Original Bad", "Pretest Bad"};
  // Label i sits 4 below the top of its edit so that the texts line up: the fourth label is at 14
  // + 3 * 28 = 98, its edit at 94. Moving a row means changing both.
  for (int i = 0; i < 6; ++i) MakeLabel(this, this, ("Label_Info" + std::to_string(i)).c_str(), labels[i], 12, 14 + i * 28);
  EDT_ModelName = ReadOnlyEdit(this, this, "EDT_ModelName", 140, 10, 300);
  EDT_SN = ReadOnlyEdit(this, this, "EDT_SN", 140, 38, 300);
  EDT_FWVersion = ReadOnlyEdit(this, this, "EDT_FWVersion", 140, 66, 300);
  EDT_RealISPVersion = ReadOnlyEdit(this, this, "EDT_RealISPVersion", 140, 94, 300);
  Edit_OriginalBadCount = ReadOnlyEdit(this, this, "Edit_OriginalBadCount", 140, 122, 100);
  Edit_PretestBadCount = ReadOnlyEdit(this, this, "Edit_PretestBadCount", 140, 150, 100);

  GroupBox_FlashID = Named(new TGroupBox(this, this), "GroupBox_FlashID");
  GroupBox_FlashID->SetCaption("Flash ID");
  GroupBox_FlashID->SetBounds(10, 184, 440, 232);
  ComboBox_CE = Named(new TComboBox(this, GroupBox_FlashID), "ComboBox_CE");
  ComboBox_CE->SetStyle(csDropDownList);
  ComboBox_CE->SetBounds(12, 24, 90, 21);
  for (const char* ce : {"CE0", "CE1", "CE2", "CE3"}) ComboBox_CE->Items()->Add(ce);
  ComboBox_CE->OnChange = Handler(this, &TFM_DeviceInfomation::ComboBox_CEChange);
  Button_DisplayAllFlashID = MakeButton(this, GroupBox_FlashID, "Button_DisplayAllFlashID", "Display All", 116, 22, 100, 25);
  Button_DisplayAllFlashID->OnClick = Handler(this, &TFM_DeviceInfomation::Button_DisplayAllFlashIDClick);
  for (int j = 0; j < 6; ++j)
    MakeLabel(this, GroupBox_FlashID, ("Label_ID" + std::to_string(j + 1)).c_str(), kIdColumns[j], 60 + j * 62, 60);
  for (int c = 0; c < 4; ++c) {
    MakeLabel(this, GroupBox_FlashID, ("Label_Ch" + std::to_string(c)).c_str(), ("Ch" + std::to_string(c)).c_str(),
              14, 86 + c * 32);
    for (int j = 1; j <= 6; ++j) {
      // The loop that fills IdEdits finds the edits again by this same name pattern, so the two
      // must change together. A name that does not match leaves a null pointer, which ShowCe and
      // ClearFields would then use.
      const std::string name = "Edit_CH" + std::to_string(c) + "_ID" + std::to_string(j);
      ReadOnlyEdit(this, GroupBox_FlashID, name.c_str(), 60 + (j - 1) * 62, 82 + c * 32, 54);
    }
  }
  for (int c = 0; c < 4; ++c)
    for (int j = 1; j <= 6; ++j)
      IdEdits[size_t(c)][size_t(j - 1)] =
          dynamic_cast<TEdit*>(FindComponent("Edit_CH" + std::to_string(c) + "_ID" + std::to_string(j)));

  Memo_CardMode = Named(new TMemo(this, this), "Memo_CardMode");
  Memo_CardMode->SetBounds(462, 10, 272, 366);
  Memo_CardMode->SetReadOnly(true);
  Memo_CardMode->SetScrollBars(ssVertical);
  Memo_CardMode->SetWordWrap(false);
  Button_GetCardMode = MakeButton(this, this, "Button_GetCardMode", "Card Mode", 462, 386, 120, 30);
  Button_GetCardMode->OnClick = Handler(this, &TFM_DeviceInfomation::Button_GetCardModeClick);
  Memo_CID = Named(new TMemo(this, this), "Memo_CID");
  // Covers the same area as Memo_CardMode, so just one of the two can be visible at a time.
  Memo_CID->SetBounds(462, 10, 272, 366);
  Memo_CID->SetVisible(false);
  Button_GetCID = MakeButton(this, this, "Button_GetCID", "CID", 614, 386, 120, 30);
  Button_GetCID->SetEnabled(false);
  Button_GetCID->SetVisible(false);

  OnShow = Handler(this, &TFM_DeviceInfomation::FormShow);
}

// Fills the grid from FlashIdTable, one row per channel and one column per ID byte. ce is used as
// an index unchecked, so callers must pass 0 to 3.
void TFM_DeviceInfomation::ShowCe(int ce) {
  char b[4];
  for (int c = 0; c < 4; ++c)
    for (int j = 0; j < 6; ++j) {
      std::snprintf(b, sizeof b, "%.2X", FlashIdTable[ce][c][j]);
      IdEdits[size_t(c)][size_t(j)]->SetText(b);
    }
}

void TFM_DeviceInfomation::ClearFields() {
  // A failed read must not leave the last drive's identity beside this port's.
  for (TEdit* e : {EDT_ModelName, EDT_SN, EDT_FWVersion, EDT_RealISPVersion, Edit_OriginalBadCount,
                   Edit_PretestBadCount})
    e->SetText("");
  for (auto& row : IdEdits)
    for (TEdit* e : row) e->SetText("");
  // The table goes too, as the CE list and "Display All" read from it and would otherwise bring
  // back the last drive's IDs.
  std::memset(FlashIdTable, 0, sizeof FlashIdTable);
}

void TFM_DeviceInfomation::FormShow(TObject*) {
  Memo_CardMode->Clear();
  Memo_CID->Clear();
  ClearFields();
  Button_GetCardMode->SetEnabled(true);
  QN4817LV* dev = port_ >= 0 && port_ < kPortCount ? PortSlotTable[port_].device : nullptr;
  if (!dev) return;
  std::vector<uint8_t> flashId(kFlashIdBytes, 0), id(kIdentifyBytes, 0), info(kDriveInfoBytes, 0);
  if (dev->ReadFlashId(flashId.data(), kFlashIdBytes, 0) != 0) {
    CommandErrorBox("Read Flash ID vendor command fail!");
    return;
  }
  if (flashId[kFlashIdRunModeOffset] != kIspMode) {
    StandardBox("It's not ISP mode!", "FW Mode Error", MB_OK);
    Button_GetCardMode->SetEnabled(false);
    Button_GetCID->SetEnabled(false);
  }
  if (dev->Identify(id.data(), 0, true) != 1) {
    CommandErrorBox("Identify Controller command fail!");
    return;
  }
  if (dev->ReadDriveInfo(info.data(), kDriveInfoBytes) != 0) {
    CommandErrorBox("Read Drive Info vendor command fail!");
    return;
  }
  EDT_ModelName->SetText(FieldText(id.data() + id_ctrl::kModelNumber, id_ctrl::kModelNumberLength));
  EDT_SN->SetText(FieldText(id.data() + id_ctrl::kSerialNumber, id_ctrl::kSerialNumberLength));
  EDT_FWVersion->SetText(FieldText(id.data() + id_ctrl::kFirmwareRevision, id_ctrl::kFirmwareRevisionLength));
  EDT_RealISPVersion->SetText(FieldText(info.data() + driveinfo::kIspVersion, 16));
  Edit_OriginalBadCount->SetText(std::to_string(Le16(info.data() + driveinfo::kOriginalBad)));
  Edit_PretestBadCount->SetText(std::to_string(Le16(info.data() + driveinfo::kPretestBad)));
  ComboBox_CE->SetItemIndex(0);
  for (int e = 0; e < 4; ++e)
    for (int c = 0; c < 4; ++c) std::memcpy(FlashIdTable[e][c], flashId.data() + kFlashIdsOffset + (e * 4 + c) * 8, 6);
  ShowCe(0);
}

void TFM_DeviceInfomation::ComboBox_CEChange(TObject*) {
  const int e = ComboBox_CE->ItemIndex();
  // The index is negative while nothing is selected; the test also keeps ShowCe inside the table.
  if (e >= 0 && e < 4) ShowCe(e);
}

void TFM_DeviceInfomation::Button_GetCardModeClick(TObject*) {
  QN4817LV* dev = port_ >= 0 && port_ < kPortCount ? PortSlotTable[port_].device : nullptr;
  if (!dev) return;
  // Read anew because FormShow's buffer ends with that call. If the read fails, the memo keeps the
  // text it had.
  std::vector<uint8_t> info(kDriveInfoBytes, 0);
  if (dev->ReadDriveInfo(info.data(), kDriveInfoBytes) != 0) {
    CommandErrorBox("Read Drive Info vendor command fail!");
    return;
  }
  CardModeParsing(info.data());
}

void TFM_DeviceInfomation::CardModeParsing(const uint8_t* driveInfo) {
  Memo_CardMode->Lines()->SetText(CardModeText(driveInfo));
}

// The table is indexed by CE first, but here the channel is the outer loop: each channel's memo
// gets four lines, CE0 to CE3. The IDs are those of the last FormShow, or zeros if its reads did
// not finish.
void TFM_DeviceInfomation::Button_DisplayAllFlashIDClick(TObject*) {
  TFM_DisplayAllFlashID& all = DisplayAllFlashIDWindow();
  char b[40];
  for (int c = 0; c < 4; ++c) {
    all.Memo_Channel[size_t(c)]->Clear();
    std::string text;
    for (int e = 0; e < 4; ++e) {
      const uint8_t* id = FlashIdTable[e][c];
      // Six byte pairs and five separators make 22 characters, which fit the 40 with the NUL.
      std::snprintf(b, sizeof b, "%.2X, %.2X, %.2X, %.2X, %.2X, %.2X", id[0], id[1], id[2], id[3], id[4], id[5]);
      text += std::string(b) + "\r\n";
    }
    all.Memo_Channel[size_t(c)]->Lines()->SetText(text);
  }
  // The memos must be filled before this, as a modal window holds the caller here until it is
  // closed.
  all.ShowModal();
}

void CreateDeviceInfomation(TApplication& app) {
  if (!FM_DeviceInfomation) FM_DeviceInfomation = new TFM_DeviceInfomation(&app);
}

// Makes the window on first use if CreateDeviceInfomation has not run; both test the same pointer,
// so a second form is not made. The test takes no lock, so both belong on the UI thread.
TFM_DeviceInfomation& DeviceInfomationWindow() {
  if (!FM_DeviceInfomation) FM_DeviceInfomation = new TFM_DeviceInfomation(Application);
  return *FM_DeviceInfomation;
}
