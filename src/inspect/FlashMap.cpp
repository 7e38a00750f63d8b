// The flash map of the "ID Table" page: the flash IDs of every channel and CE of the first
// pressed port button, in a panel laid over the main window until "X".
#include <cstdio>
#include <string>
#include <vector>

#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/ByteUtils.h"
#include "foundation/MsgBox.h"
#include "inspect/IdTablePage.h"
#include "inspect/StandardBox.h"
#include "platform/ui/ControlFactory.h"

namespace {

constexpr int kChannels = 4, kCes = 4, kIdBytes = 6;
constexpr uint32_t kFlashIdBytes = 2048, kDriveInfoBytes = 1024;
constexpr uint32_t kFlashIdsOffset = 48;  // 8 bytes per CE and channel
constexpr uint8_t kRomMode = 0;
// Low four bits set, one for each channel or CE, so that no position is masked out.
constexpr uint8_t kAllPresent = 0x0F;
// What the panel covers while it is open; looked up by name on the window.
constexpr const char* kCovered[] = {"PC_Main", "PL_Device", "PL_ConfigList"};

}  // namespace

// The panel's parent is the window, not the page's sheet, so it can lie over controls outside the
// page. It stays hidden until SpeedButton_FlashMapClick shows it.
void TIdTablePage::BuildFlashMap(TComponent* o) {
  TWinControl* parent = host_.window;
  PL_FlashMap = Named(new TPanel(o, parent), "PL_FlashMap");
  PL_FlashMap->SetBounds(216, 230, 840, 200);
  PL_FlashMap->SetBevelOuter(bvRaised);
  PL_FlashMap->SetCaption("");
  PL_FlashMap->SetVisible(false);
  PL_FlashMapTitle = Named(new TPanel(o, PL_FlashMap), "PL_FlashMapTitle");
  PL_FlashMapTitle->SetAlign(alTop);
  PL_FlashMapTitle->SetHeight(30);
  PL_FlashMapTitle->SetColor(clNavy);
  PL_FlashMapTitle->SetCaption("");
  TLabel* title = MakeLabel(o, PL_FlashMapTitle, "Label_FlashMapTitle", "Flash Map Information", 10, 7);
  title->Font()->SetColor(clWhite);
  title->Font()->SetStyle(fsBold);
  BTN_FlashMapClose = MakeButton(o, PL_FlashMapTitle, "BTN_FlashMapClose", "X", 804, 3, 30, 24);
  BTN_FlashMapClose->OnClick = Handler(this, &TIdTablePage::BTN_FlashMapCloseClick);
  // Columns are 206 apart and 200 wide: channel 3 starts at 12 + 3 * 206 = 630 and ends at 830,
  // inside the panel's 840.
  for (int c = 0; c < kChannels; ++c) {
    const std::string n = std::to_string(c);
    MakeLabel(o, PL_FlashMap, ("Label_FlashMapCH" + n).c_str(), ("CHANNEL " + n).c_str(), 12 + c * 206, 40);
    TMemo* m = Named(new TMemo(o, PL_FlashMap), ("MO_FlashMapCH" + n).c_str());
    m->SetBounds(12 + c * 206, 60, 200, 128);
    m->SetReadOnly(true);
    m->SetWordWrap(false);
    m->Font()->SetName("Courier New");
    m->Font()->SetHeight(-14);
    MO_FlashMapCH[size_t(c)] = m;
  }
}

// Calls must alternate, false on opening and true on closing. A second false in between would
// record the controls as already disabled, and the later true would then leave them so.
void TIdTablePage::SetMapCoveredEnabled(bool enable) {
  for (size_t i = 0; i < 3; ++i) {
    auto* c = host_.window ? dynamic_cast<TControl*>(host_.window->FindComponent(kCovered[i])) : nullptr;
    // A control that is not found is passed over and its remembered state is left as it was.
    if (!c) continue;
    if (!enable) {
      coveredWasEnabled_[i] = c->Enabled();
      c->SetEnabled(false);
    } else {
      // What was disabled before the panel opened (a finished run's port panel) stays so.
      c->SetEnabled(coveredWasEnabled_[i]);
    }
  }
}

// Each mask holds one bit per index, lowest bit first, and a position shows its ID only when both
// bits are set. With channelMask 0x03 and ceMask 0x01, CE 0 of channels 0 and 1 shows bytes and
// all other positions show dashes.
void TIdTablePage::ShowFlashMapLines(const uint8_t* flashId, uint8_t channelMask, uint8_t ceMask) {
  char b[16];
  for (int c = 0; c < kChannels; ++c) {
    TMemo* m = MO_FlashMapCH[size_t(c)];
    m->Clear();
    m->SetScrollBars(ssNone);
    for (int e = 0; e < kCes; ++e) {
      std::snprintf(b, sizeof b, "CE%-2d", e);
      std::string line = b;
      const bool present = (channelMask >> c & 1) && (ceMask >> e & 1);
      // Entries run through the channels of one CE before the next CE: CE 2, channel 1 is entry 9,
      // at 48 + 9 * 8 = 120. Six of its eight bytes are shown.
      const uint8_t* id = flashId + kFlashIdsOffset + (e * 4 + c) * 8;
      for (int j = 0; j < kIdBytes; ++j) {
        if (present) {
          std::snprintf(b, sizeof b, " %02X", id[j]);
          line += b;
        } else {
          line += " --";
        }
      }
      m->Lines()->Add(line);
    }
    if (m->CanFocus()) m->SetFocus();
  }
}

void TIdTablePage::SpeedButton_FlashMapClick(TObject*) {
  if (Refused("The flash map") || !host_.window) return;
  QN4817LV* dev = nullptr;
  for (int p = 0; p < kPortCount && !dev; ++p) {
    // Port indexes start at 0 but button names at 1, so port 0 belongs to SBT_Device1. A pressed
    // button without an attached drive does not end the search; the next port is tried.
    auto* button =
        dynamic_cast<TSpeedButton*>(host_.window->FindComponent("SBT_Device" + std::to_string(p + 1)));
    QN4817LV* d = PortSlotTable[p].device;
    if (button && button->Down() && d && d->IsAttached()) dev = d;
  }
  if (!dev) {
    ShowErrorBox("No device selected !!");
    return;
  }
  // Done only once a drive is found, so the early returns above have nothing to restore. From here
  // on the panel opens even when a read fails, and its close button enables the controls again.
  SetMapCoveredEnabled(false);
  ListView_IDTable->Items()->Clear();
  PL_FlashMap->SetLeft(216);
  PL_FlashMap->SetTop(230);
  PL_FlashMap->BringToFront();
  PL_FlashMap->SetVisible(true);

  std::vector<uint8_t> flashId(kFlashIdBytes, 0), info(kDriveInfoBytes, 0);
  const char* failed = nullptr;
  if (dev->ReadFlashId(flashId.data(), kFlashIdBytes, 1) != 0)
    failed = "Read Flash ID command fail!";
  else if (dev->ReadDriveInfo(info.data(), kDriveInfoBytes) != 0)
    failed = "Read Drive Info command fail!";
  if (failed) {
    // The memos would still show the previous drive's IDs.
    for (TMemo* m : MO_FlashMapCH) m->Clear();
    CommandErrorBox(failed);
  } else if (flashId[kFlashIdRunModeOffset] == kRomMode) {
    // In this mode the channel and CE maps of the drive information are not used and all sixteen
    // positions are shown, though that block must still have been read without error.
    ShowFlashMapLines(flashId.data(), kAllPresent, kAllPresent);
  } else {
    ShowFlashMapLines(flashId.data(), info[driveinfo::kChannelMap], info[driveinfo::kCeMap]);
  }
  if (BTN_FlashMapClose->CanFocus()) BTN_FlashMapClose->SetFocus();
}

void TIdTablePage::BTN_FlashMapCloseClick(TObject*) {
  SetMapCoveredEnabled(true);
  PL_FlashMap->SetVisible(false);
}
