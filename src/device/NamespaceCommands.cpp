#include "device/NamespaceCommands.h"

#include <cstring>

#include "device/QN4812.h"

namespace {

// The namespace commands go through the vendor entry point: dword 0, the NSID and dwords 10
// to 15, with the vendor success rule.
int Send(QN4812* drive, uint8_t opcode, uint32_t nsid, uint32_t dw10, void* data, uint32_t length) {
  if (!drive) return 0;
  VendorCommandTemplate t;
  t.SetOpcode(opcode).SetNsid(nsid).SetCdw(10, dw10);
  return drive->SendVendorCommand(data, length, t) == kVendorOk ? 1 : 0;
}

int Attachment(QN4812* drive, uint32_t nsid, uint32_t select) {
  if (!drive) return 0;
  uint8_t list[kNamespaceDataSize];
  BuildControllerList(list);
  return Send(drive, nvme_op::kNamespaceAttachment, nsid, select, list, sizeof list);
}

}  // namespace

void BuildControllerList(uint8_t out[kNamespaceDataSize]) {
  std::memset(out, 0, kNamespaceDataSize);
  out[0] = 1;  // one identifier; controller id 0 follows at byte 2
}

void BuildNamespaceStructure(uint8_t out[kNamespaceDataSize], uint32_t blocks, bool slc) {
  std::memset(out, 0, kNamespaceDataSize);
  for (int i = 0; i < 4; ++i) {
    out[0 + i] = uint8_t(blocks >> (8 * i));  // NSZE
    out[8 + i] = uint8_t(blocks >> (8 * i));  // NCAP
  }
  out[kNamespaceSlcMarkOffset] = slc ? 1 : 0;
}

int FormatAllNamespaces(QN4812* drive) {
  return Send(drive, nvme_op::kFormatNvm, kAllNamespaces, 0, nullptr, 0);
}

int DetachNamespace(QN4812* drive, uint32_t nsid) { return Attachment(drive, nsid, 1); }
int AttachNamespace(QN4812* drive, uint32_t nsid) { return Attachment(drive, nsid, 0); }

int DeleteAllNamespaces(QN4812* drive) {
  if (!drive) return 0;
  uint8_t zeros[kNamespaceDataSize] = {};
  return Send(drive, nvme_op::kNamespaceManagement, kAllNamespaces, 1, zeros, sizeof zeros);
}

int CreateNamespace(QN4812* drive, uint32_t nsid, const void* structure, uint32_t length) {
  // The controller reads a whole create structure; a shorter one would be read past its end.
  if (!drive || !structure || length < kNamespaceDataSize) return 0;
  return Send(drive, nvme_op::kNamespaceManagement, nsid, 0, const_cast<void*>(structure),
              kNamespaceDataSize);
}

int SetSlcNamespacePercentage(QN4812* drive, uint32_t percent) {
  if (!drive) return 0;
  VendorParams p;
  p.dw10 = percent;
  return drive->SendVendorOp(VendorOp::SetSlcPercentage, nullptr, 0, p) == kVendorOk ? 1 : 0;
}

int ReadActiveNamespaceList(QN4812* drive, uint8_t out[kNamespaceDataSize]) {
  if (!drive || !out) return 0;
  std::memset(out, 0, kNamespaceDataSize);
  return Send(drive, nvme_op::kIdentify, 0, 2, out, kNamespaceDataSize);
}

void SplitNamespaceSize(uint32_t total, uint32_t* slcSize, uint32_t* normalSize, uint32_t percent,
                        uint32_t granularity) {
  uint32_t slc = 0, normal = 0;
  if (percent == 0) {
    normal = total;
  } else if (percent >= 100) {
    // Above 100 there is no normal share either; the rule for 100 keeps the sizes in range.
    slc = total / 3;
  } else {
    normal = (100 - percent) * (total / 100);
    slc = (total - normal) / 3;
    if (granularity && slc > granularity) slc = slc / granularity * granularity;
    normal = normal / 8 * 8;
  }
  if (slcSize) *slcSize = slc;
  if (normalSize) *normalSize = normal;
}
