#pragma once
// The firmware packages of the export for the Linux tool: core1 followed by core0 in one
// file, the form in which the worker downloads the run-time (or reliability-test)
// firmware. ISP packages come per drive kind (A1, A2), sealed with the authentication block
// when authentication is on; beside the plain ones the two core images are written into
// "LsCoreBin". Called by the export after its MP-info template is complete. UI thread.
#include <string>

#include "firmware/ExportFiles.h"

inline constexpr char kIspPackageName[] = "4817LV_ISP_Package.bin";
inline constexpr char kIspPackageA2Name[] = "4817LV_ISP_Package_A2.bin";
inline constexpr char kRdtPackageName[] = "4817LV_RDT_Package.bin";
inline constexpr char kRdtCore1FileName[] = "4817LV_RDT__Core1.bin";
inline constexpr char kRdtCore0FileName[] = "4817LV_RDT__Core0.bin";
inline constexpr char kWdBistFileName[] = "WD_BIST.bin";

// True when the export seals the ISP packages (FWAuthentication and EnableFWAuth).
bool IspAuthenticationOn();

// The ISP packages from "Firmware\ISP4817LV_core1.bin", "..._core0.bin" and the core0
// variants "..._core0_A1.bin" / "..._core0_A2.bin" (flash information of the flash part and
// the template's CID page put into each core0). A variant file that exists but cannot be
// read or does not fit is a failure, never taken as absent. Without a variant the plain
// package serves both drive kinds under both names (sealed or not).
ExportStatus SaveIspBinForLinux(const std::string& flashListText);

// The RDT package from "Firmware\ISP4817LV_RDT_core1.bin" and "..._RDT_core0.bin", with
// "Firmware\WD_BIST.bin" over its core0 from 0x60000 when ShowWDBIST and EnableWDBIST are on.
ExportStatus SaveRDTBinForLinux();
