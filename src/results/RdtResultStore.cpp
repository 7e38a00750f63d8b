/*
 * Keeps each port's report, thresholds and read status, the first two in flat blocks where port n
 * starts at n times the slot size. The blocks must be allocated first: until then the accessors
 * give null, and storing or copying a port skips that part. Clearing zeroes the contents and keeps
 * the blocks for the next run.
 */
#include "results/RdtResultStore.h"

#include <cstring>
#include <new>

#include "platform/os/Memory.h"

// StorePort copies by these sizes, so a record field of another size has to stop the build.
static_assert(sizeof(PortRecord::RdtChCeThresholds) == kRdtThresholdBytes);
static_assert(sizeof(PortRecord::RdtCopy) == kRdtReportSize);

namespace {

std::unique_ptr<uint8_t[]> Zeroed(size_t n) {
  // The nothrow form makes a failed allocation come back as null, which AllocateThresholds reports
  // as false.
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n]);
  if (p) std::memset(p.get(), 0, n);
  return p;
}

constexpr size_t kReportsBytes = kRdtReportSize * kRdtStorePorts;

}  // namespace

void RdtResultStore::FreePages::operator()(uint8_t* p) const { plat::FreeZeroedPages(p, kReportsBytes); }

bool RdtResultStore::AllocateReports() {
  if (!reports_) reports_.reset(static_cast<uint8_t*>(plat::AllocateZeroedPages(kReportsBytes)));
  return reports_ != nullptr;
}

bool RdtResultStore::AllocateThresholds() {
  if (!thresholds_) thresholds_ = Zeroed(kRdtThresholdBytes * kRdtStorePorts);
  return thresholds_ != nullptr;
}

void RdtResultStore::Clear() {
  if (reports_) plat::ClearZeroedPages(reports_.get(), kReportsBytes);
  if (thresholds_) std::memset(thresholds_.get(), 0, kRdtThresholdBytes * kRdtStorePorts);
  std::memset(status_, 0, sizeof status_);
}

uint8_t* RdtResultStore::Report(int port) {
  return reports_ && Valid(port) ? reports_.get() + size_t(port) * kRdtReportSize : nullptr;
}
const uint8_t* RdtResultStore::Report(int port) const {
  return reports_ && Valid(port) ? reports_.get() + size_t(port) * kRdtReportSize : nullptr;
}
uint8_t* RdtResultStore::Thresholds(int port) {
  return thresholds_ && Valid(port) ? thresholds_.get() + size_t(port) * kRdtThresholdBytes : nullptr;
}
const uint8_t* RdtResultStore::Thresholds(int port) const {
  return thresholds_ && Valid(port) ? thresholds_.get() + size_t(port) * kRdtThresholdBytes : nullptr;
}

bool RdtResultStore::CopyShown(int port, uint8_t* out) const {
  if (!Valid(port) || !out) return false;
  // Zeroing first keeps data of an earlier port in the caller's buffer from showing through where
  // a block is absent.
  std::memset(out, 0, kRdtShownBufferBytes);
  if (const uint8_t* r = Report(port)) std::memcpy(out, r, kRdtReportSize);
  if (const uint8_t* t = Thresholds(port)) std::memcpy(out + kRdtReportSize, t, kRdtThresholdBytes);
  return true;
}

void RdtResultStore::StorePort(int port, const PortRecord& rec) {
  if (!Valid(port)) return;
  if (uint8_t* r = Report(port)) std::memcpy(r, rec.RdtCopy, kRdtReportSize);
  if (uint8_t* t = Thresholds(port)) std::memcpy(t, rec.RdtChCeThresholds, kRdtThresholdBytes);
  // The status is kept even when neither block was allocated.
  status_[port] = rec.RdtStatus;
}
