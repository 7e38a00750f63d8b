/*
 * Builds a fixed-size window that lists the 256 codes of one of three error tables with their
 * descriptions, under an example picture. Each button's click method hands its table to ShowTable,
 * which empties the list and the class field, writes the table's name and adds one row per code.
 * The window is reached through FM_ErrorCodeDefine: both creator functions make one only while
 * that pointer is null, and the destructor sets it back to null.
 */
#include "results/Errorcodedefineform.h"

#include <cstdio>

#include "platform/os/Debug.h"

// Assigned by the two creator functions, not by the constructor; null means that a new window may
// be made.
TFM_ErrorCodeDefine* FM_ErrorCodeDefine = nullptr;

namespace {

// The picture that explains the result text, drawn into the built-in picture table.
constexpr const char* kExamplePicture = "ERRORCODEDEFINE";

}  // namespace

TFM_ErrorCodeDefine::TFM_ErrorCodeDefine(TComponent* owner) : TForm(owner) {
  SetName("FM_ErrorCodeDefine");
  SetCaption("Error Code Define");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poMainFormCenter);
  SetClientWidth(490);
  SetClientHeight(622);

  Label_ErrorCodeExample = new TLabel(this, this);
  Label_ErrorCodeExample->SetName("Label_ErrorCodeExample");
  Label_ErrorCodeExample->SetCaption("Example : ");
  Label_ErrorCodeExample->SetBounds(10, 8, 100, 16);
  Image_ErrorCodeDefine = new TImage(this, this);
  Image_ErrorCodeDefine->SetName("Image_ErrorCodeDefine");
  Image_ErrorCodeDefine->SetBounds(10, 26, 469, 203);
  // A missing picture is only reported to the debug output; the labels, the list and the buttons
  // are still built.
  if (!Image_ErrorCodeDefine->Picture()->LoadFromResourceName(kExamplePicture))
    plat::DebugOut("The error-code example picture is missing from this build");

  Label_ErrorCodeClass = new TLabel(this, this);
  Label_ErrorCodeClass->SetName("Label_ErrorCodeClass");
  Label_ErrorCodeClass->SetCaption("Below Error Code Class :");
  Label_ErrorCodeClass->SetBounds(10, 244, 150, 16);
  Edit_ErrorCodeClass = new TEdit(this, this);
  Edit_ErrorCodeClass->SetName("Edit_ErrorCodeClass");
  Edit_ErrorCodeClass->SetBounds(166, 240, 200, 24);
  Edit_ErrorCodeClass->SetReadOnly(true);
  Edit_ErrorCodeClass->Font()->SetColor(clGreen);
  Edit_ErrorCodeClass->Font()->SetStyle(fsBold);

  ListView_ErrorCodeDefine = new TListView(this, this);
  ListView_ErrorCodeDefine->SetName("ListView_ErrorCodeDefine");
  ListView_ErrorCodeDefine->SetBounds(10, 272, 470, 300);
  ListView_ErrorCodeDefine->SetViewStyle(vsReport);
  ListView_ErrorCodeDefine->SetGridLines(true);
  ListView_ErrorCodeDefine->SetReadOnly(true);
  ListView_ErrorCodeDefine->SetRowSelect(true);
  TListColumn* code = ListView_ErrorCodeDefine->Columns()->Add();
  code->SetCaption("Error Code");
  code->SetWidth(150);
  TListColumn* description = ListView_ErrorCodeDefine->Columns()->Add();
  description->SetCaption("Description");
  description->SetWidth(300);

  // Ties a button member to its click method, so that one loop can build all three and store each
  // pointer in its field.
  struct ButtonSpec {
    TButton** button;
    const char* name;
    const char* caption;
    void (TFM_ErrorCodeDefine::*click)(TObject*);
  };
  const ButtonSpec buttons[] = {
      {&Button_ShowMajorErrorCode, "Button_ShowMajorErrorCode", "Show Major Error",
       &TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick},
      {&Button_ShowSubErrorCode, "Button_ShowSubErrorCode", "Show Sub Error",
       &TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick},
      {&Button_ShowDLLAPI, "Button_ShowDLLAPI", "Show DLL API", &TFM_ErrorCodeDefine::Button_ShowDLLAPIClick},
  };
  // Buttons 150 wide in steps of 160 start at 10, 170 and 330; the last ends at 480, inside the
  // client width of 490.
  int left = 10;
  for (const ButtonSpec& b : buttons) {
    TButton* button = new TButton(this, this);
    button->SetName(b.name);
    button->SetCaption(b.caption);
    button->SetBounds(left, 582, 150, 30);
    button->OnClick = Handler(this, b.click);
    *b.button = button;
    left += 160;
  }
}

TFM_ErrorCodeDefine::~TFM_ErrorCodeDefine() {
  // The comparison keeps the end of some other instance from clearing the pointer to the current
  // window.
  if (FM_ErrorCodeDefine == this) FM_ErrorCodeDefine = nullptr;
}

void TFM_ErrorCodeDefine::ErrorCodeDefineFormUIClear() {
  ListView_ErrorCodeDefine->Items()->Clear();
  Edit_ErrorCodeClass->SetText("");
  // Lets waiting messages run, so the emptied list can be painted before it is filled again.
  if (Application) Application->ProcessMessages();
}

void TFM_ErrorCodeDefine::ShowTable(ErrorCodeTable table) {
  // Rows are appended below, so without this a second click would leave 512 rows in the list.
  ErrorCodeDefineFormUIClear();
  Edit_ErrorCodeClass->SetText(ErrorCodeTableName(table));
  TListItems* items = ListView_ErrorCodeDefine->Items();
  // Repainting is held back until EndUpdate, which spares a redraw for each of the 256 rows.
  items->BeginUpdate();
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never
  // end.
  for (int code = 0; code <= 0xFF; ++code) {
    char caption[8];
    std::snprintf(caption, sizeof caption, "0x%.2X", code);
    TListItem* row = items->Add();
    row->SetCaption(caption);
    // The first subitem fills the second column, "Description"; the caption fills the first.
    row->SubItems()->Add(ErrorCodeDescription(table, static_cast<uint8_t>(code)));
  }
  items->EndUpdate();
  if (Application) Application->ProcessMessages();
}

void TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick(TObject*) { ShowTable(ErrorCodeTable::MajorProcedure); }
void TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick(TObject*) { ShowTable(ErrorCodeTable::SubError); }
void TFM_ErrorCodeDefine::Button_ShowDLLAPIClick(TObject*) { ShowTable(ErrorCodeTable::DllApi); }

void CreateErrorCodeDefine(TApplication& app) {
  if (!FM_ErrorCodeDefine) FM_ErrorCodeDefine = new TFM_ErrorCodeDefine(&app);
}

TFM_ErrorCodeDefine& ErrorCodeDefineWindow() {
  if (!FM_ErrorCodeDefine) FM_ErrorCodeDefine = new TFM_ErrorCodeDefine(Application);
  return *FM_ErrorCodeDefine;
}
