#pragma once
// Config\<name>.ini: the reader and writer that move a configuration file into and out of
// TestProcedureStruct. Sections TESTPROCEDURE, PSID, RDT, CID, FWAuth, CopyCompare and
// CAPSORT; other sections and keys of the file are left alone.
//
// Many keys are read and written only while the program-wide option that shows their
// control is on (SYSTEM_INI's Show options); a few defaults follow the customer firmware
// variant. UI thread only.
#include <string>

#include "config/TestProcedure.h"

struct SYSTEM_INI;

// What the reader and writer need of the parameter page; the caller gives it. The page
// is one; the defaults stand in without a page (tools, tests, the kit generator): the
// disk-size text is the record's DiskSize, the format label is kept here, the
// sequential-read list has its two entries and the capacity is left as it is.
class ParameterPageView {
 public:
  virtual ~ParameterPageView() = default;
  // Text of the disk-size list ComboBox_DiskSize (written as DiskSize).
  virtual std::string DiskSizeText(const TestProcedureStruct& rec) const { return rec.DiskSize.str(); }
  // Text of EDT_FormatLabel (read and written as FormatLabel; the record has no field).
  virtual std::string FormatLabel() const { return formatLabel_; }
  virtual void SetFormatLabel(const std::string& text) { formatLabel_ = text; }
  // Entries of CMB_SeqReadTH ("0:64KB", "1:32KB") and its selection.
  virtual int SeqReadTHCount() const { return 2; }
  virtual void SelectSeqReadTH(int /*index*/) {}
  // ComputeCapacitySectors of the parameter page: CapacitySectors from the capacity fields.
  virtual void ComputeCapacitySectors(TestProcedureStruct& /*rec*/) {}

 private:
  std::string formatLabel_;
};

// Which keys a write covers.
enum class ConfigWriteScope {
  Page,        // the station's save: the keys of the parameter page under their Show rules
  EveryKey,    // every key the reader knows, whatever the options say (kit files, exports)
};

// Reads the file (a station path such as "Config\Default.ini", or a native path) over
// `rec` without clearing it. False when the file does not exist (nothing changes).
// A key holding no number reads as its default, with a debug line; the read never stops
// half-way. The SNLEN migration writes SNINDEX back; a file that cannot be written is
// reported ("Unable to write to %s") and the read goes on.
bool ReadConfigIni(const std::string& path, TestProcedureStruct& rec, const SYSTEM_INI& sys,
                   ParameterPageView& page);
// The same over the current configuration and the program-wide settings.
bool ReadConfigIni(const std::string& path, ParameterPageView& page);

// Writes the record's keys into the file (created when missing) as one replacement of
// the whole file: keys of other sections stay, and a failed write leaves the old file
// whole. False when the file could not be written.
bool WriteConfigIni(const std::string& path, const TestProcedureStruct& rec, const SYSTEM_INI& sys,
                    ParameterPageView& page, ConfigWriteScope scope = ConfigWriteScope::Page);
bool WriteConfigIni(const std::string& path, ParameterPageView& page);

// Makes the file writable when it is read-only, then writes it. On failure shows
// "Unable to write to %s" and returns false.
bool SaveConfigIni(const std::string& path, const TestProcedureStruct& rec, const SYSTEM_INI& sys,
                   ParameterPageView& page);
bool SaveConfigIni(const std::string& path, ParameterPageView& page);

// Writes only the begin serial number (SERIALBEGIN), making a read-only file writable
// first: Start keeps the next number of a run there before any drive gets one. No box;
// false with the system's reason in *why.
bool SaveConfigSerialBegin(const std::string& path, const std::string& serial, std::string* why = nullptr);

// Defaults that several readers share.
inline constexpr const char* kMakerPciVendorId = "1FAB";  // the maker's PCI vendor id
inline constexpr const char* kControllerPciDeviceId = "4817";  // the controller's PCI device id
