// The capacity method of the identify panel and the disk-size list that follows it.
#include <cstdio>
#include <string>

#include "foundation/Crc16.h"
#include "foundation/MsgBox.h"
#include "foundation/TextUtils.h"
#include "platform/os/IniFile.h"
#include "settings/ParameterPage.h"

namespace {

// Used when System.ini gives no list of its own. The texts are data as well as captions:
// CapacitySectorsOf works out the sectors from them, so 1000GB gives 1953525168 sectors while 1TB
// gives 2000409264.
const char* const kBuiltInIdemaList[] = {"24GB",  "30GB",  "32GB",  "48GB",  "50GB",  "56GB",   "60GB",
                                         "64GB",  "80GB",  "100GB", "120GB", "128GB", "240GB",  "250GB",
                                         "256GB", "400GB", "480GB", "500GB", "512GB", "720GB",  "750GB",
                                         "768GB", "960GB", "1000GB", "1TB"};
// Keep the order in step with kSlcSizes and kSlcSectors in ParameterPage.cpp, because an item
// index stored from this list can be used there as a position in the sector table.
const char* const kSlcList[] = {"81.25GB", "162.5GB", "325GB", "650GB"};

}  // namespace

void TParameterPage::ComboBox_CapacityMethodChange(TObject* /*sender*/) {
  // No method chosen (a stored one the list does not reach): the disk-size list and the
  // capacity edits stay as they are.
  if (ComboBox_CapacityMethod->ItemIndex() < 0) return;
  FillDiskSizeList();
  SetCapacityCondition();
}

void TParameterPage::FillDiskSizeList() {
  const TestProcedureStruct& rec = Rec();
  const int method = ComboBox_CapacityMethod->ItemIndex();
  if (method == 1)
    DiskSizeListIdema();
  else if (method == 4)
    DiskSizeListSlc();
  else
    DiskSizeListDefault();
  // The IDEMA list differs between stations, so its size is looked up by text whatever the stored
  // index. For the other lists a stored index past the end selects item 0: with Auto as the single
  // item, index 3 fails 3 < 1.
  if (method == 1 || rec.DiskSizeIndex < ComboBox_DiskSize->Items()->Count())
    ComboBox_DiskSize->SetItemIndex(FindDiskSizeIndex(rec.DiskSize.str()));
  else
    ComboBox_DiskSize->SetItemIndex(0);
}

void TParameterPage::DiskSizeListDefault() {
  ComboBox_DiskSize->Items()->Clear();
  ComboBox_DiskSize->Items()->Add("Auto");
  ComboBox_DiskSize->SetItemIndex(0);
}

void TParameterPage::DiskSizeListIdema() {
  ComboBox_DiskSize->Items()->Clear();
  bool stationList = false;
  plat::IniFile ini(SystemIniPath());
  if (ini.Exists() && ini.SectionExists("DISKSIZE")) {
    uint16_t crc = 0;
    for (int n = 0; n < 64; ++n) {
      const std::string v = ini.ReadString("DISKSIZE", "DISKCAP" + std::to_string(n), "");
      if (v.empty()) continue;
      // The checksum covers each non-empty value in key order, also one without GB or TB that
      // isn't listed. A gap in the numbering is skipped and doesn't end the list.
      crc = Crc16Update(v.data(), v.size(), crc);
      if (v.find("GB") != std::string::npos || v.find("TB") != std::string::npos) {
        ComboBox_DiskSize->Items()->Add(v);
        stationList = true;
      }
    }
    char check[8];
    std::snprintf(check, sizeof check, "%04X", unsigned(crc));
    const std::string stored = ini.ReadString("DISKSIZE", "DISKCAPCHK", "");
    // A section without a check value gets the one just computed, so later fills compare against
    // the values as they stand now.
    if (stored.empty()) {
      ini.WriteString("DISKSIZE", "DISKCAPCHK", check);
    } else if (HexTextToInt(stored.c_str(), 4) != crc) {
      ShowErrorBoxWithOwner(GetParentForm(ComboBox_DiskSize), "DiskSize define in system.ini was invalid");
      // An empty list makes DiskSizeText return the configuration's own size instead of a list
      // item.
      ComboBox_DiskSize->Items()->Clear();
      stationList = true;  // the list stays empty
    }
  }
  if (!stationList)
    for (const char* s : kBuiltInIdemaList) ComboBox_DiskSize->Items()->Add(s);
  ComboBox_DiskSize->SetItemIndex(FindDiskSizeIndex(Rec().DiskSize.str()));
}

void TParameterPage::DiskSizeListSlc() {
  ComboBox_DiskSize->Items()->Clear();
  for (const char* s : kSlcList) ComboBox_DiskSize->Items()->Add(s);
  ComboBox_DiskSize->SetItemIndex(0);
}

// Compares whole texts. A result of 0 means a match on the first item or no match at all, so
// callers can't tell a missing size from it.
int TParameterPage::FindDiskSizeIndex(const std::string& text) const {
  TStrings* items = ComboBox_DiskSize->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (items->Get(i) == text) return i;
  return 0;
}

void TParameterPage::SetCapacityCondition() {
  ComboBox_DiskSize->SetEnabled(true);
  Edit_ManualCapacitySectors->SetEnabled(false);
  const int method = ComboBox_CapacityMethod->ItemIndex();
  // Methods 2 and 3 take a typed capacity, a sector count or a number of GB, so the list and the
  // edit swap their enabled states.
  if (method == 2 || method == 3) {
    ComboBox_DiskSize->SetEnabled(false);
    Edit_ManualCapacitySectors->SetEnabled(true);
    Label_Sectors->SetCaption(method == 2 ? "sectors" : "GB");
  }
  Label_DiskSize->SetEnabled(ComboBox_DiskSize->Enabled());
  Label_SetCapacityManual->SetEnabled(Edit_ManualCapacitySectors->Enabled());
  Label_Sectors->SetEnabled(Edit_ManualCapacitySectors->Enabled());
  if (Application) Application->ProcessMessages();
}
