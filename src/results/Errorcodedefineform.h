#pragma once
// "Error Code Define": the operator's reference card for the three numbers of a port's
// result text, the step code, the failure class and the code of the failed library call.
// Shown modally from the main window's Help menu; it reads nothing from the ports.
#include "platform/ui/Vcl.h"
#include "results/ErrorCodeTables.h"

class TFM_ErrorCodeDefine : public TForm {
 public:
  explicit TFM_ErrorCodeDefine(TComponent* owner);
  ~TFM_ErrorCodeDefine() override;

  void ErrorCodeDefineFormUIClear();
  void Button_ShowMajorErrorCodeClick(TObject* sender);
  void Button_ShowSubErrorCodeClick(TObject* sender);
  void Button_ShowDLLAPIClick(TObject* sender);

  TLabel* Label_ErrorCodeExample;
  TImage* Image_ErrorCodeDefine;
  TLabel* Label_ErrorCodeClass;
  TEdit* Edit_ErrorCodeClass;
  TListView* ListView_ErrorCodeDefine;
  TButton* Button_ShowMajorErrorCode;
  TButton* Button_ShowSubErrorCode;
  TButton* Button_ShowDLLAPI;

 private:
  void ShowTable(ErrorCodeTable table);
};

extern TFM_ErrorCodeDefine* FM_ErrorCodeDefine;
// The start-up window table's creator.
void CreateErrorCodeDefine(TApplication& app);
// The window, created on first use when the start-up table did not create it.
TFM_ErrorCodeDefine& ErrorCodeDefineWindow();
