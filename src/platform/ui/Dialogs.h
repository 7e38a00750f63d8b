#pragma once
// File dialogs. Execute asks the modal answerer first (tests and unattended runs: the
// answerer may set FileName and answers mrOk to accept); without an answer the
// platform's file dialog is shown.
#include <string>

#include "platform/ui/Classes.h"

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);
  // The chosen file (the one proposed before Execute).
  std::string FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  // Pairs of description and patterns: "bin|*.bin|All|*.*"; patterns split by ';'.
  std::string Filter() const { return filter_; }
  void SetFilter(const std::string& f) { filter_ = f; }
  int FilterIndex() const { return filterIndex_; }  // 1 first
  void SetFilterIndex(int i) { filterIndex_ = i; }
  // Where the platform's dialog starts: this folder, or the program's folder when empty
  // (never the working folder).
  std::string InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& dir) { initialDir_ = dir; }
  // Added (with a dot) to a chosen name without an extension: "bin".
  std::string DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& ext);
  std::string Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }

  // True when a file was chosen; FileName then holds it.
  virtual bool Execute();

 protected:
  virtual bool Saving() const { return false; }

 private:
  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string initialDir_;
  std::string defaultExt_;
  std::string title_;
};

// As the open dialog, for a file to write; the platform's dialog asks before it replaces
// an existing file.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

 protected:
  bool Saving() const override { return true; }
};
