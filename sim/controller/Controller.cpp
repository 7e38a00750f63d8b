#include "sim/controller/Controller.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "sim/controller/Sha256.h"
#include "sim/controller/TcgSession.h"
#include "sim/core/Bytes.h"
#include "sim/core/IniText.h"
#include "sim/core/StationConfig.h"
#include "sim/drive/NvmeDrive.h"

namespace sim {
namespace {

// Image layout of the kit's firmware files: the digest header, the identity record.
constexpr uint32_t kDigestStart = 660, kDigestLength = 664, kDigest = 672, kDigestEnd = 704;
constexpr uint32_t kIdentityMagic = 768, kIdentityKind = 776, kIdentityRevision = 792,
                   kIdentityLength = 832;
constexpr uint32_t kCidPageFromEnd = 0x10000;
constexpr uint32_t kMpInfoEui64 = 4704;  // 8 bytes of the MP-info block

constexpr uint8_t kRefused = 0xC1;  // status code (type 7) of a command the firmware refuses
constexpr uint8_t kSpareInfoMark = 0xE1;
constexpr uint8_t kSpareMpInfoMark = 0xE7;
constexpr char kRomRevisionA1[] = "02350100";
constexpr char kRomRevisionA2[] = "02400100";
constexpr char kMpispRevision[] = "MP00R100";
constexpr char kIspVersion[] = "Q1030_";

void Refuse(NvmeCqe* q) { q->SetStatus(7, kRefused); }
void BadField(NvmeCqe* q) { q->SetStatus(0, kScInvalidField); }

// Where the digested range of an image ends (0: no header yet).
uint64_t DigestedEnd(const uint8_t* image, size_t size) {
  if (size < kDigestEnd) return 0;
  return uint64_t(Le32(image + kDigestStart)) + Le32(image + kDigestLength);
}

bool DigestValid(const uint8_t* image, size_t size) {
  if (size < kDigestEnd) return false;
  uint64_t start = Le32(image + kDigestStart), length = Le32(image + kDigestLength);
  if (length == 0 || start + length > size) return false;
  uint8_t digest[32];
  Sha256(image + start, size_t(length), digest);
  return std::memcmp(digest, image + kDigest, 32) == 0;
}

// The images every drive of the machine is given are kept once: an image equal to one another
// drive holds shares its bytes (read-only from then on).
std::shared_ptr<std::vector<uint8_t>> Interned(std::shared_ptr<std::vector<uint8_t>> image) {
  static std::mutex lock;
  static std::multimap<size_t, std::weak_ptr<std::vector<uint8_t>>> pool;
  const size_t key = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(image->data()), image->size()));
  std::lock_guard guard(lock);
  auto [first, last] = pool.equal_range(key);
  for (auto it = first; it != last;) {
    std::shared_ptr<std::vector<uint8_t>> held = it->second.lock();
    if (!held) {
      it = pool.erase(it);
      continue;
    }
    if (*held == *image) return held;
    ++it;
  }
  pool.emplace(key, image);
  return image;
}

std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
  if (b.size() < at + n) return {};
  std::string s(reinterpret_cast<const char*>(b.data() + at), n);
  s.resize(std::strlen(s.c_str()));
  return s;
}

bool Printable(const std::string& s) {
  if (s.empty() || s.find_first_not_of(' ') == std::string::npos) return false;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) return false;
  return true;
}

}  // namespace

Controller::Controller(NvmeDrive& drive, const DriveConfig& config, const FlashGeometry& geometry)
    : drive_(drive),
      seed_(config.seed),
      defaultSerial_(config.serial),
      defaultModel_(config.model),
      flash_(geometry, config.seed) {}

bool Controller::FlashIdInDriveInfo() const { return drive_.StateValue("FlashIdInDriveInfo") == "1"; }

const Controller::StateFlags& Controller::Flags() const {
  const uint64_t generation = drive_.StateGeneration();
  if (generation != flags_.generation) {
    flags_.kindA1 = !SameText(drive_.StateValue("DriveKind"), "A2");
    flags_.noSecurity = drive_.StateValue("NoSecurity") == "1";
    flags_.eui64InOrder = drive_.StateValue("Eui64InOrder") == "1";
    flags_.generation = generation;
  }
  return flags_;
}

bool Controller::DriveKindA1() const { return Flags().kindA1; }

// ---------------------------------------------------------------------------------------------
// Addressing.

PageAddress Controller::AddressOfIndex(uint32_t blockIndex, uint32_t page) const {
  const FlashGeometry& g = flash_.Geometry();
  const uint32_t a = g.Units(), b = g.planesPerDie, c = g.channels, d = g.diesPerCe;
  PageAddress p;
  p.block = blockIndex / (a * b);
  const uint32_t r1 = blockIndex % (a * b);
  p.plane = r1 / a;
  const uint32_t r2 = r1 % a;
  const uint32_t unit = r2 / c;
  p.channel = r2 % c;
  p.ce = unit / d;
  p.die = unit % d;
  p.page = page;
  return p;
}

uint32_t Controller::InfoBlockMpInfoOffset() const {
  // The firmware keeps the MP info behind core0 in the information block.
  const std::vector<uint8_t>& image = Image();
  uint32_t core1 = image.size() >= kIdentityLength + 4 ? Le32(image.data() + kIdentityLength) : 0;
  uint32_t core0 = image.size() > core1 ? uint32_t(image.size()) - core1 : 0;
  return core0 == 0xA0000 ? 0x90000 : 0xE0000;
}

uint32_t Controller::ReportPage() const {
  // The information block fills its system block from the header pages up to the RDT report's
  // copy, which sits at the last page the parameter table's one byte can name, so that the
  // report ends within the block; the same place for every firmware the drive is given.
  const FlashGeometry& g = flash_.Geometry();
  const uint32_t reportPages = (kRdtReportBytes + g.pageBytes - 1) / g.pageBytes;
  const uint32_t last = std::min<uint32_t>(255, g.pagesPerBlock);
  if (g.pagesPerBlock >= last + reportPages) return last;
  // A block too short for that: the report takes the block's last pages when they leave room.
  return g.pagesPerBlock > kInfoHeaderPages + reportPages ? g.pagesPerBlock - reportPages : last;
}

std::vector<uint8_t> Controller::OriginalBadTable() const {
  // 64 bytes per block of a plane, one byte per unit and plane: 1 for a factory-bad block.
  const FlashGeometry& g = flash_.Geometry();
  std::vector<uint8_t> table((uint64_t(g.BlocksPerPlane()) * 64 + 511) / 512 * 512, 0);
  if (g.Units() * g.planesPerDie > 64) return table;
  for (uint32_t unit = 0; unit < g.Units(); ++unit)
    for (uint32_t p = 0; p < g.planesPerDie; ++p)
      for (uint32_t b = 0; b < g.BlocksPerPlane(); ++b)
        if (flash_.FactoryBad(unit, p, b)) table[size_t(b) * 64 + unit * g.planesPerDie + p] = 1;
  return table;
}

uint32_t Controller::OriginalBadPage() const {
  // Right before the report; without room for it the table is not kept.
  const uint32_t p = flash_.Geometry().pageBytes;
  const uint32_t pages = uint32_t((uint64_t(flash_.Geometry().BlocksPerPlane()) * 64 + 511) / 512 * 512 + p - 1) / p;
  const uint32_t reportPage = ReportPage();
  return reportPage > kInfoHeaderPages + pages ? reportPage - pages : reportPage;
}

uint64_t Controller::InfoAreaBytes() const {
  const uint32_t end = OriginalBadPage();
  return end > kInfoHeaderPages ? uint64_t(end - kInfoHeaderPages) * flash_.Geometry().pageBytes : 0;
}

// ---------------------------------------------------------------------------------------------
// Blocks the flows read.

uint32_t Controller::StateMask(const char* key) const {
  unsigned long long v = 0xFF;
  ParseNumber(drive_.StateValue(key), &v);
  return uint32_t(v);
}

std::vector<uint8_t> Controller::DriveInfo() const {
  std::vector<uint8_t> d(dinfo::kSize, 0);
  // A controller that keeps the flash id in its drive information gives it in every mode.
  if (FlashIdInDriveInfo()) std::memcpy(d.data() + dinfo::kFlashId, flash_.Geometry().id, 6);
  if (mode_ == RunMode::Rom) return d;  // the ROM knows no other parameters
  // "Vendor.IspDriveInfo = NoTable": the run-time firmware gives its version, not the table.
  if (mode_ == RunMode::Isp && SameText(drive_.StateValue("IspDriveInfo"), "NoTable")) {
    const std::string version = IspVersionText();
    std::memcpy(d.data() + dinfo::kVersionText, version.data(), std::min<size_t>(version.size(), 16));
    return d;
  }
  const FlashGeometry& g = flash_.Geometry();
  std::memcpy(d.data(), "QN4817PARA", 10);
  d[dinfo::kCardMode] = 0x06;    // interleave, multi-die
  d[dinfo::kFlashParam] = uint8_t(g.bitsPerCell == 3 ? 0x22 : 0x20);
  d[dinfo::kFlashOption] = 0x1B;
  // Vendor.ChannelMask and Vendor.CeMask take channels or CEs out of the drive's masks.
  d[dinfo::kChannelMap] = uint8_t(((1u << g.channels) - 1) & StateMask("ChannelMask"));
  d[dinfo::kCeMap] = uint8_t(((1u << g.cesPerChannel) - 1) & StateMask("CeMask"));
  d[dinfo::kCesPerChannel] = uint8_t(g.cesPerChannel);
  d[dinfo::kPlanes] = uint8_t(g.planesPerDie);
  d[dinfo::kChannels] = uint8_t(g.channels);
  d[dinfo::kCes] = uint8_t(g.cesPerChannel);
  d[dinfo::kInterleave] = uint8_t(g.Units());
  d[dinfo::kDiesPerCe] = uint8_t(g.diesPerCe);
  for (uint32_t i = 0; i < 8; ++i) d[dinfo::kSystemBlocks + i] = uint8_t(i);
  d[dinfo::kMpInfoPhysicalBlock] = uint8_t(AddressOfIndex(2, 0).block);
  unsigned long long total = g.BlocksPerPlane();
  ParseNumber(drive_.StateValue("TotalBlocks"), &total);  // Vendor.TotalBlocks names another count
  PutLe16(d.data() + dinfo::kTotalBlocks, uint16_t(total));
  PutLe16(d.data() + dinfo::kOriginalBad, uint16_t(flash_.FactoryBadCount()));
  PutLe16(d.data() + dinfo::kPretestBad, uint16_t(pretestBad_ ? pretestBad_ : flash_.FactoryBadCount()));
  d[dinfo::kPageKb] = uint8_t(g.pageBytes / 1024);
  d[dinfo::kSectorsPerPage] = uint8_t(g.SectorsPerPage());
  PutLe16(d.data() + dinfo::kPageNumber, uint16_t(g.pagesPerBlock));
  PutLe16(d.data() + dinfo::kPagesPerBlock, uint16_t(g.pagesPerBlock));
  PutLe32(d.data() + dinfo::kSlcGranularity,
          g.slcPagesPerBlock * g.SectorsPerPage() * g.Units() * g.planesPerDie);
  d[dinfo::kOriginalBadPage] = uint8_t(OriginalBadPage());
  d[dinfo::kInfoHeaderPages] = uint8_t(kInfoHeaderPages);
  d[dinfo::kReportPage] = uint8_t(ReportPage());
  d[dinfo::kFlashMaker] = g.id[0];
  const std::string version = mode_ == RunMode::Isp ? IspVersionText() : std::string(kMpispRevision);
  std::memcpy(d.data() + dinfo::kVersionText, version.data(), std::min<size_t>(version.size(), 16));
  return d;
}

std::string Controller::IspVersionText() const {
  // "Vendor.IspVersion = Q1026" names the firmware's version; its separator follows.
  std::string prefix = drive_.StateValue("IspVersion");
  prefix = prefix.empty() ? std::string(kIspVersion) : prefix.substr(0, 5) + "_";
  return imageRdt_ ? prefix + "RDT" + imageRevision_.substr(0, 7) : prefix + imageRevision_;
}

uint16_t Controller::CommitImage(const std::vector<uint8_t>& image, std::string* revision) {
  // The run-time firmware takes an image that passes its check; the next boot runs it.
  if (ImageRevision(image).empty()) return kErrNoImage;
  const uint16_t e = InstallIspImage(image);
  if (e == 0 && revision) *revision = imageRevision_;
  SaveStores();
  return e;
}

std::vector<uint8_t> Controller::FlashIdBlock(uint32_t length) const {
  std::vector<uint8_t> b(std::max<uint32_t>(length, 2048), 0);
  const FlashGeometry& g = flash_.Geometry();
  b[4] = uint8_t(mode_);
  for (uint32_t ce = 0; ce < g.cesPerChannel && ce < 4; ++ce)
    for (uint32_t ch = 0; ch < g.channels && ch < 4; ++ch)
      std::memcpy(b.data() + 48 + (ce * 4 + ch) * 8, g.id, 6);
  if (FlashIdInDriveInfo()) std::memcpy(b.data() + 48, kFlashIdInDriveInfoMark, 7);
  std::memcpy(b.data() + 496, "QN4817", 6);
  b.resize(length);
  return b;
}

std::vector<uint8_t> Controller::MpInfo() const {
  std::vector<uint8_t> out(kMpInfoBytes, 0);
  PageAddress a = AddressOfIndex(2, 0);
  if (!flash_.Programmed(a)) return out;
  std::vector<uint8_t> page(flash_.Geometry().pageBytes);
  flash_.Read(a, page.data(), page.size(), nullptr, 0);
  std::memcpy(out.data(), page.data(), std::min<size_t>(page.size(), kMpInfoBytes));
  return out;
}

bool Controller::InfoBlockPresent() const {
  return flash_.Programmed(AddressOfIndex(0, 0)) || flash_.Programmed(AddressOfIndex(1, 0));
}

// ---------------------------------------------------------------------------------------------
// Resets and firmware.

void Controller::ResetToRom() {
  mode_ = RunMode::Rom;
  mpispRx_.clear();
  ClearIspReceive();
  efuseRx_.clear();
  ram_.clear();
  AfterChange();
}

void Controller::Restart() {
  mpispRx_.clear();
  ClearIspReceive();
  efuseRx_.clear();
  ram_.clear();
  Boot();
  AfterChange();
}

void Controller::PowerOn() {
  EnsureLoaded();
  // Power-on boots like a plain restart; RAM and the MPISP firmware are gone.
  Restart();
}

void Controller::Boot() {
  // "Vendor.RdtReport = 1": the drive comes with the report an earlier RDT run left.
  if (drive_.StateValue("RdtReport") == "1" && !flash_.Programmed(AddressOfIndex(3, 0))) WriteRdtReport();
  // The ROM loads the installed firmware when the image and its information block are intact.
  if (HasInstalledImage() && InfoBlockPresent()) {
    mode_ = RunMode::Isp;
    std::string serial = PaddedText(MpInfo().data() + 4608, 20);
    std::string model = PaddedText(MpInfo().data() + 4640, 40);
    drive_.SetIdentity(Printable(serial) ? serial : std::string(),
                       Printable(model) ? model : std::string(), imageRevision_);
    if (imageRdt_ && rdtPending_) WriteRdtReport();
  } else {
    mode_ = RunMode::Rom;
  }
}

uint16_t Controller::LoadMpisp(const std::vector<uint8_t>& image) {
  if (!DigestValid(image.data(), image.size())) return kErrImageDigest;
  mode_ = RunMode::Mpisp;
  return 0;
}

std::string Controller::ImageRevision(const std::vector<uint8_t>& image) const {
  if (image.size() < kIdentityLength + 4 || std::memcmp(image.data() + kIdentityMagic, "FKIMAGE1", 8) != 0)
    return {};
  std::string kind = TextAt(image, kIdentityKind, 16);
  std::string rev = TextAt(image, kIdentityRevision, 8);
  if (kind.rfind("RDT", 0) == 0) return rev;
  // The station puts the configuration's parameter page into core0; its revision field is what
  // the delivered firmware reports.
  uint32_t core1 = Le32(image.data() + kIdentityLength);
  if (core1 < image.size() && image.size() - core1 > kIdentityLength + 4) {
    uint32_t core0 = Le32(image.data() + core1 + kIdentityLength);
    uint64_t page = uint64_t(core1) + core0;
    if (core0 && page <= image.size() && page >= kCidPageFromEnd) {
      std::string cid = TextAt(image, size_t(page - kCidPageFromEnd) + 8, 8);
      if (cid.size() == 8 && Printable(cid)) return cid;
    }
  }
  return rev;
}

const std::vector<uint8_t>& Controller::Image() const {
  static const std::vector<uint8_t> kNone;
  return image_ ? *image_ : kNone;
}

std::vector<uint8_t>& Controller::OwnImage() {
  // Once handed to the drive's stores the bytes stay as they are; a change works on a copy.
  if (!image_ || imageShared_) image_ = std::make_shared<std::vector<uint8_t>>(Image());
  imageShared_ = false;
  return *image_;
}

uint16_t Controller::InstallIspImage(const std::vector<uint8_t>& package) {
  if (package.empty() || package.size() > kMaxImage) return kErrNoImage;
  if (!DigestValid(package.data(), package.size())) return kErrImageDigest;
  InstallCheckedImage(std::make_shared<std::vector<uint8_t>>(package));
  return 0;
}

void Controller::InstallCheckedImage(std::shared_ptr<std::vector<uint8_t>> package) {
  image_ = std::move(package);
  imageShared_ = false;
  blobsDirty_ = true;
  imageValid_ = true;
  ImageGrew();
  rdtPending_ = imageRdt_;
  storesDirty_ = true;
}

void Controller::ImageGrew() {
  const std::vector<uint8_t>& image = Image();
  imageRdt_ = TextAt(image, kIdentityKind, 16).rfind("RDT", 0) == 0;
  imageRevision_ = ImageRevision(image);
  if (imageRevision_.empty()) imageRevision_ = "FW000000";
}

void Controller::ClearIspReceive() {
  ispRx_.clear();
  ispRx_.shrink_to_fit();
  ispState_ = IspReceive::Gathering;
}

uint16_t Controller::IspPacket(uint32_t index, const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return kErrNoImage;
  const uint64_t offset = uint64_t(index) * length;
  if (offset + length > kMaxImage) return kErrNoImage;
  if (index == 0) ClearIspReceive();
  // The image is programmed as soon as its digested range has arrived and checks out; what
  // follows that range goes straight into the installed image, which is not digested again.
  if (ispState_ == IspReceive::Installed) {
    if (offset >= ispDigestedEnd_) {
      std::vector<uint8_t>& image = OwnImage();
      if (image.size() < offset + length) image.resize(size_t(offset + length), 0);
      std::memcpy(image.data() + offset, data, length);
      ImageGrew();
      blobsDirty_ = true;
      return 0;
    }
    ispRx_ = Image();  // the digested range changes: checked again
    ispState_ = IspReceive::Gathering;
  }
  if (ispState_ == IspReceive::Refused && offset >= ispDigestedEnd_) return kErrImageDigest;
  if (ispRx_.size() < offset + length) {
    // Room for the whole digested range at once, once the header has said how long it is: the
    // buffer is not grown (and copied) packet by packet.
    if (const uint64_t end = DigestedEnd(ispRx_.data(), ispRx_.size());
        end > offset + length && end <= kMaxImage && ispRx_.capacity() < end)
      ispRx_.reserve(size_t(end));
    ispRx_.resize(size_t(offset + length), 0);
  }
  std::memcpy(ispRx_.data() + offset, data, length);
  const uint64_t end = DigestedEnd(ispRx_.data(), ispRx_.size());
  if (end == 0 || end > ispRx_.size()) return 0;
  ispDigestedEnd_ = end;
  if (!DigestValid(ispRx_.data(), ispRx_.size())) {
    ispState_ = IspReceive::Refused;
    return kErrImageDigest;
  }
  InstallCheckedImage(std::make_shared<std::vector<uint8_t>>(std::move(ispRx_)));
  ClearIspReceive();
  ispState_ = IspReceive::Installed;
  return 0;
}

uint16_t Controller::LoadBootIsp(const std::vector<uint8_t>& image) {
  if (!DigestValid(image.data(), image.size())) return kErrImageDigest;
  bootIsp_ = image;
  blobsDirty_ = true;
  storesDirty_ = true;
  return 0;
}

uint16_t Controller::ChunkOfMpisp(uint32_t sector, bool last, const uint8_t* data, uint32_t length) {
  const uint64_t offset = uint64_t(sector) * 512;
  if (offset + length > kMaxImage) return kErrNoImage;
  if (mpispRx_.size() < offset + length) mpispRx_.resize(size_t(offset + length), 0);
  std::memcpy(mpispRx_.data() + offset, data, length);
  if (!last) return 0;
  uint16_t e = LoadMpisp(mpispRx_);
  std::vector<uint8_t>().swap(mpispRx_);  // checked and run: nothing of it is kept
  return e;
}

// ---------------------------------------------------------------------------------------------
// MP info, information block, pretest, RDT report.

bool Controller::EraseUnitBlock(uint32_t channel, uint32_t ce, uint32_t die, uint32_t block) {
  const FlashGeometry& g = flash_.Geometry();
  if (channel >= g.channels || ce >= g.cesPerChannel || die >= g.diesPerCe) return false;
  PageAddress a;
  a.channel = channel, a.ce = ce, a.die = die;
  const uint32_t unit = flash_.UnitOf(a);
  bool ok = true;
  for (uint32_t p = 0; p < g.planesPerDie; ++p) ok = flash_.Erase(unit, p, block) && ok;
  return ok;
}

bool Controller::ProgramPages(const PageAddress& first, const std::vector<uint8_t>& data,
                              uint8_t spareMark, uint32_t fillToPage) {
  const uint32_t p = flash_.Geometry().pageBytes;
  const uint32_t pages = uint32_t((data.size() + p - 1) / p);
  return ProgramPagesFrom(first, pages, spareMark, fillToPage, [&](uint32_t i, uint8_t* page) {
    const size_t at = size_t(i) * p;
    std::memcpy(page, data.data() + at, std::min<size_t>(p, data.size() - at));
  });
}

bool Controller::ProgramPagesFrom(const PageAddress& first, uint32_t pages, uint8_t spareMark, uint32_t fillToPage,
                                  const std::function<void(uint32_t, uint8_t*)>& fill) {
  const uint32_t p = flash_.Geometry().pageBytes;
  uint8_t spare[FlashModel::kSpareSector];
  std::memset(spare, 0, sizeof spare);
  spare[0] = spareMark;
  PageAddress a = first;
  const uint32_t total = std::max(pages, fillToPage);
  if (a.page + total > flash_.Geometry().pagesPerBlock) return false;
  std::vector<uint8_t> page(p, 0);
  for (uint32_t i = 0; i < total; ++i, ++a.page) {
    std::fill(page.begin(), page.end(), uint8_t(0));
    if (i < pages) fill(i, page.data());
    if (!flash_.Program(a, page.data(), p, spare, sizeof spare)) return false;
  }
  return true;
}

uint16_t Controller::WriteMpInfo(const uint8_t* block) {
  PageAddress a = AddressOfIndex(2, 0);
  EraseUnitBlock(a.channel, a.ce, a.die, a.block);
  std::vector<uint8_t> page(flash_.Geometry().pageBytes, 0xFF);
  std::memcpy(page.data(), block, std::min<size_t>(page.size(), kMpInfoBytes));
  uint8_t spare[FlashModel::kSpareSector];
  std::memset(spare, 0xFF, sizeof spare);
  spare[a.plane * 32] = kSpareMpInfoMark;
  spare[a.plane * 32 + 16] = kSpareMpInfoMark;
  for (uint32_t i = 0; i < 4 && i < flash_.Geometry().pagesPerBlock; ++i) {
    a.page = i;
    if (!flash_.Program(a, page.data(), page.size(), spare, sizeof spare)) return kErrProgram;
  }
  return 0;
}

std::vector<uint8_t> Controller::ComposeInfoBlock() const {
  const uint32_t mpAt = InfoBlockMpInfoOffset(), tail = mpAt + 0x2000;
  std::vector<uint8_t> info(tail + 1024, 0);
  const std::vector<uint8_t>& image = Image();
  std::memcpy(info.data(), image.data(), std::min<size_t>(image.size(), info.size()));
  std::vector<uint8_t> mp = MpInfo();
  std::memcpy(info.data() + mpAt, mp.data(), mp.size());
  std::string rev = "ISP Rev:" + imageRevision_;
  std::memcpy(info.data() + tail, rev.data(), rev.size());
  return info;
}

uint16_t Controller::WriteInfoBlock(const std::vector<uint8_t>& data) { return WriteInfoBlock(data.data(), data.size()); }

uint16_t Controller::WriteInfoBlock(const uint8_t* data, size_t size) {
  const uint32_t p = flash_.Geometry().pageBytes;
  const uint32_t reportPage = ReportPage();
  if (size > InfoAreaBytes() || (size && !data)) return kErrProgram;
  // The block's bytes: header pages, the data, and the original bad blocks (for a later
  // production that finds this block) at their own page; built page by page as programmed.
  const uint64_t header = uint64_t(kInfoHeaderPages) * p;
  uint64_t length = header + size;
  const uint32_t tablePage = OriginalBadPage();
  std::vector<uint8_t> table;
  uint64_t tableAt = 0;
  if (tablePage < reportPage) {
    table = OriginalBadTable();
    tableAt = uint64_t(tablePage) * p;
    length = tableAt + table.size();
  }
  auto copyPart = [p](uint8_t* page, uint64_t pageAt, const uint8_t* part, uint64_t partAt, uint64_t partSize) {
    const uint64_t from = std::max(pageAt, partAt), to = std::min(pageAt + p, partAt + partSize);
    if (from < to) std::memcpy(page + (from - pageAt), part + (from - partAt), size_t(to - from));
  };
  uint8_t head[20] = {};
  std::memcpy(head, "QN4817INFOBLOCK", 15);
  PutLe32(head + 16, uint32_t(size));
  const auto fill = [&](uint32_t i, uint8_t* page) {
    const uint64_t at = uint64_t(i) * p;
    copyPart(page, at, head, 0, sizeof head);
    copyPart(page, at, data, header, size);
    copyPart(page, at, table.data(), tableAt, table.size());
  };
  const uint32_t pages = uint32_t((length + p - 1) / p);
  for (uint32_t copy = 0; copy < 2; ++copy) {
    PageAddress a = AddressOfIndex(copy, 0);
    EraseUnitBlock(a.channel, a.ce, a.die, a.block);
    // Pages up to the report's first page are filled so that page offsets survive a dump.
    if (!ProgramPagesFrom(a, pages, kSpareInfoMark, reportPage, fill)) return kErrProgram;
  }
  return 0;
}

uint16_t Controller::Pretest() {
  const FlashGeometry& g = flash_.Geometry();
  for (uint32_t u = 0; u < g.Units(); ++u)
    for (uint32_t p = 0; p < g.planesPerDie; ++p)
      for (uint32_t b = 0; b < g.BlocksPerPlane(); ++b) flash_.Erase(u, p, b);
  flash_.FindGrownBad();
  unsigned long long extra = 0;
  ParseNumber(drive_.StateValue("ExtraBadBlocks"), &extra);
  if (extra) {
    flash_.AddGrownBad(uint32_t(std::min<unsigned long long>(extra, 0xFFFF)));
    drive_.SetStateValue("ExtraBadBlocks", "0");
  }
  pretestBad_ = flash_.BadCount();
  storesDirty_ = true;
  // "Vendor.PretestError = 1234": the firmware's pretest ends with that code (hexadecimal).
  unsigned long long forced = 0;
  const std::string error = drive_.StateValue("PretestError");
  if (!error.empty() && ParseNumber("0x" + error, &forced) && forced) return uint16_t(forced);
  return flash_.WorstDieBad() > g.maxBadPerDie ? kErrTooManyBad : 0;
}

std::vector<uint8_t> Controller::RdtReport() const {
  std::vector<uint8_t> r(kRdtReportBytes, 0);
  std::memcpy(r.data(), "RDT@", 4);
  r[4] = 0x20, r[5] = 0x24, r[6] = 0x03, r[7] = 0x15;
  r[8] = drive_.StateValue("RdtUnfinished") == "1" ? 0 : 1;  // finished unless told otherwise
  r[9] = 55;   // highest temperature
  unsigned long long bits = 0;
  ParseNumber(drive_.StateValue("RdtErrorBits"), &bits);
  PutLe16(r.data() + 10, uint16_t(bits));
  PutLe16(r.data() + 12, 2);
  PutLe16(r.data() + 14, uint16_t(seed_ % 3600));  // seconds beyond the hours
  const FlashGeometry& g = flash_.Geometry();
  for (uint32_t ce = 0; ce < 4; ++ce)
    for (uint32_t ch = 0; ch < 4; ++ch)
      for (uint32_t die = 0; die < 4; ++die)
        if (ch < g.channels && ce < g.cesPerChannel && die < g.diesPerCe)
          r[48 + ce * 16 + ch * 4 + die] = uint8_t(20 + (seed_ + ce * 16 + ch * 4 + die) % 40);
  // The settings the test ran with.
  r[656] = 3;     // SLC loop
  r[657] = 0x87;  // erase, program and read tests, all blocks written before the reads
  r[660] = 0;     // reference: total bad
  r[661] = 40, r[662] = 80, r[663] = 85;
  PutLe16(r.data() + 664, 200);
  PutLe16(r.data() + 666, 50);
  PutLe16(r.data() + 668, 60);
  PutLe16(r.data() + 670, 70);
  r[688] = 2;     // TLC loop
  // The CH-CE thresholds the firmware keeps in the report: erase, program, read.
  for (int i = 0; i < 48; ++i) r[16288 + i] = uint8_t(2 + i % 7);
  for (int i = 0; i < 64; ++i) {
    PutLe16(r.data() + 2080 + 2 * i, uint16_t(300 + (seed_ + i) % 50));
    PutLe16(r.data() + 2208 + 2 * i, uint16_t(1500 + (seed_ + 3 * i) % 200));
  }
  for (int i = 0; i < 32; ++i) {
    PutLe16(r.data() + 3872 + 2 * i, uint16_t(250 + (seed_ + 5 * i) % 90));
    PutLe16(r.data() + 3936 + 2 * i, uint16_t(1400 + (seed_ + 7 * i) % 300));
  }
  // "Vendor.RdtBadEntries = N": N bad-block entries from the seed, every fail type and one
  // the station does not know, inside the drive's geometry, with the counts they make.
  unsigned long long entries = 0;
  ParseNumber(drive_.StateValue("RdtBadEntries"), &entries);
  entries = std::min<unsigned long long>(entries, 4096);
  uint16_t counts[3] = {};
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* e = r.data() + 0x8000 + size_t(i) * 32;
    const uint64_t v = seed_ * 2654435761u + i * 40503u;
    const uint8_t type = i == 3 ? 5 : uint8_t(i % 3);
    if (type < 3) ++counts[type];
    e[0] = uint8_t(1 + i % 3);
    e[1] = type;
    e[2] = i % 2 ? 2 : 0;  // SLC, TLC
    e[3] = uint8_t((v % g.channels) << 4 | (v / 7) % g.cesPerChannel);
    e[4] = uint8_t(((v / 11) % g.diesPerCe) << 4 | (v / 13) % g.planesPerDie);
    e[5] = uint8_t(30 + v % 60);
    PutLe16(e + 6, uint16_t((v / 17) % std::max<uint32_t>(g.BlocksPerPlane(), 1)));
    PutLe16(e + 8, uint16_t((v / 19) % g.pagesPerBlock));
    e[10] = uint8_t(40 + v % 30);
    e[15] = i % 5 == 4;  // every fifth timed out
  }
  PutLe16(r.data() + 32, uint16_t(entries));
  PutLe16(r.data() + 34, counts[0]);
  PutLe16(r.data() + 36, counts[1]);
  PutLe16(r.data() + 38, counts[2]);
  return r;
}

void Controller::WriteRdtReport() {
  std::vector<uint8_t> report = RdtReport();
  // "Vendor.RdtExtendedKB = n": the report goes on past its fixed part with n KB of logs.
  unsigned long long extendedKb = 0;
  ParseNumber(drive_.StateValue("RdtExtendedKB"), &extendedKb);
  if (extendedKb) {
    report[2065] = 2;
    const size_t fixed = report.size();
    report.resize(fixed + size_t(std::min<unsigned long long>(extendedKb, 0x4000)) * 1024);
    for (size_t i = fixed; i < report.size(); ++i) report[i] = uint8_t((i - fixed) / 1024 + 1 + seed_);
  }
  PageAddress a = AddressOfIndex(3, 0);
  EraseUnitBlock(a.channel, a.ce, a.die, a.block);
  uint8_t spare[FlashModel::kSpareSector] = {};
  spare[0] = kSpareInfoMark;
  const uint32_t p = flash_.Geometry().pageBytes;
  for (uint32_t i = 0; i * p < report.size(); ++i) {
    a.page = i;
    flash_.Program(a, report.data() + size_t(i) * p, std::min<size_t>(p, report.size() - size_t(i) * p),
                   spare, sizeof spare);
    // A copy in the information block from its report page, as the firmware keeps it.
    PageAddress b = AddressOfIndex(0, ReportPage() + i);
    if (flash_.InRange(b) && !flash_.Programmed(b))
      flash_.Program(b, report.data() + size_t(i) * p, std::min<size_t>(p, report.size() - size_t(i) * p),
                     spare, sizeof spare);
  }
  rdtPending_ = false;
  storesDirty_ = true;
}

std::vector<uint8_t> Controller::ReadRam(uint32_t address, uint32_t length) const {
  std::vector<uint8_t> out(length, 0);
  for (const auto& [at, bytes] : ram_) {
    if (at + bytes.size() <= address || at >= uint64_t(address) + length) continue;
    uint64_t from = std::max<uint64_t>(at, address), to = std::min<uint64_t>(at + bytes.size(), uint64_t(address) + length);
    std::memcpy(out.data() + (from - address), bytes.data() + (from - at), size_t(to - from));
  }
  return out;
}

bool Controller::WriteRam(uint32_t address, const uint8_t* data, uint32_t length) {
  uint64_t total = length;
  for (const auto& r : ram_) total += r.second.size();
  if (total > kMaxRam) return false;
  // Later writes win: drop what they cover completely, keep the rest in order.
  ram_.erase(std::remove_if(ram_.begin(), ram_.end(),
                            [&](const auto& r) {
                              return r.first >= address && r.first + r.second.size() <= uint64_t(address) + length;
                            }),
             ram_.end());
  ram_.emplace_back(address, std::vector<uint8_t>(data, data + length));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The command set.

void Controller::Complete(NvmeCqe* q) const {
  // The production firmware completes its commands with the vendor-specific "done".
  if (mode_ == RunMode::Mpisp) q->SetStatus(7, 0xC0);
  else q->SetStatus(0, 0);
}

void Controller::SetStatus(uint8_t subCode, uint16_t error) {
  std::memset(status_, 0, sizeof status_);
  std::memcpy(status_, "FWST", 4);
  status_[16] = subCode;
  status_[17] = error ? 0 : 1;
  status_[18] = uint8_t(error);
  status_[20] = uint8_t(error >> 8);
  storesDirty_ = true;
}

void Controller::EnsureLoaded() {
  if (!loaded_) Load();
}

bool Controller::VendorCommand(const NvmeSqe& cmd, uint8_t* data, uint32_t length, NvmeCqe* cqe) {
  EnsureLoaded();
  bool handled = false;
  switch (cmd.Opcode()) {
    case 0xC0: handled = NonData(cmd, cqe); break;
    case 0xC1: handled = DataOut(cmd, data, length, cqe); break;
    case 0xC2: handled = DataIn(cmd, data, length, cqe); break;
    default: break;
  }
  const uint8_t sub = uint8_t(cmd.dw[12]);
  if (cmd.Opcode() == 0xC1 && sub == 0x96) return handled;  // a packet stream is saved after its end
  AfterChange(sub == 0x4E || sub == 0x83);
  return handled;
}

bool Controller::NonData(const NvmeSqe& c, NvmeCqe* q) {
  const uint8_t sub = uint8_t(c.dw[12]);
  switch (sub) {
    case 0x00:  // SLC share of the flash
      if (mode_ != RunMode::Isp) return Refuse(q), true;
      if (c.dw[10] > 100) return BadField(q), true;
      slcPercent_ = int(c.dw[10]);
      storesDirty_ = true;
      return Complete(q), true;
    case 0x01:  // reset
      if (c.dw[13] == 1) ResetToRom();
      else Restart();
      return q->SetStatus(0, 0), true;
    case 0x03: {  // erase block: block, address byte 1 (CE << 4 | channel), byte 2 (die)
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      uint32_t block = c.dw[13] & 0xFFFF, a1 = c.dw[14] & 0xFF, a2 = (c.dw[14] >> 8) & 0xFF;
      if (!EraseUnitBlock(a1 & 0xF, a1 >> 4, a2 & 0xF, block)) return Refuse(q), true;
      return Complete(q), true;
    }
    case 0x04: {  // index block from the installed image and the MP info
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      uint16_t e = HasInstalledImage() ? WriteInfoBlock(ComposeInfoBlock()) : kErrNoImage;
      SetStatus(sub, e);
      return Complete(q), true;
    }
    case 0x07:  // production flag
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      productionFlag_ = true;
      storesDirty_ = true;
      return Complete(q), true;
    case 0x0C:  // burn the downloaded eFuse key (once; the same key again is accepted)
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      if (efuseRx_.empty() || (!efuse_.empty() && efuse_ != efuseRx_)) {
        SetStatus(sub, kErrNoKey);
        return Refuse(q), true;
      }
      efuse_ = efuseRx_;
  blobsDirty_ = true;
      storesDirty_ = true;
      SetStatus(sub, 0);
      return Complete(q), true;
    case 0x0E:  // clear SMART
      if (mode_ != RunMode::Isp) return Refuse(q), true;
      drive_.ClearSmart();
      drive_.SetStateValue("SmartCleared", "1");
      return Complete(q), true;
    default:
      return false;
  }
}

bool Controller::DataOut(const NvmeSqe& c, const uint8_t* data, uint32_t length, NvmeCqe* q) {
  const uint8_t sub = uint8_t(c.dw[12]);
  if (!data && length) return BadField(q), true;
  switch (sub) {
    case 0x80: {  // RAM
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      uint64_t bytes = uint64_t(c.dw[14]) * 512;
      if (bytes == 0 || bytes > length) return BadField(q), true;
      bool ok = WriteRam(c.dw[13], data, uint32_t(bytes));
      SetStatus(sub, ok ? 0 : kErrProgram);
      return ok ? Complete(q) : Refuse(q), true;
    }
    case 0x83:  // flash page
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      return PageCommand(c, const_cast<uint8_t*>(data), length, true, q);
    case 0x85:  // eFuse key into RAM
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      if (length < 1024) return BadField(q), true;
      efuseRx_.assign(data, data + 1024);
      SetStatus(sub, 0);
      return Complete(q), true;
    case 0x88: {  // MPISP: one block (bit 31 of dword 12 clear) or a chunk at a sector
      if (mode_ != RunMode::Rom) return Refuse(q), true;
      if (length == 0) return BadField(q), true;
      uint16_t e = (c.dw[12] & 0x80000000u)
                       ? ChunkOfMpisp(c.dw[13] & 0x7FFFFFFFu, (c.dw[13] & 0x80000000u) != 0, data, length)
                       : ChunkOfMpisp(0, true, data, length);
      SetStatus(sub, e);
      if (e) return Refuse(q), true;
      return q->SetStatus(0, 0), true;
    }
    case 0x94: {  // SPI ROM
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      if (c.dw[13] == 0 || c.dw[13] > length) return BadField(q), true;
      spiRom_.assign(data, data + c.dw[13]);
  blobsDirty_ = true;
      storesDirty_ = true;
      SetStatus(sub, 0);
      return Complete(q), true;
    }
    case 0x95: {  // boot image
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      uint16_t e = LoadBootIsp(std::vector<uint8_t>(data, data + length));
      SetStatus(sub, e);
      return e ? Refuse(q) : Complete(q), true;
    }
    case 0x96: {  // ISP packet; the status sector tells the outcome
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      SetStatus(sub, IspPacket(c.dw[13], data, length));
      return Complete(q), true;
    }
    case 0x97:
      if (mode_ == RunMode::Mpisp) {  // MP-info block
        if (length < kMpInfoBytes) return BadField(q), true;
        SetStatus(sub, WriteMpInfo(data));
        return Complete(q), true;
      }
      if (mode_ == RunMode::Isp) {  // sealed change of serial number and model
        if (length < 1024) return BadField(q), true;
        std::vector<uint8_t> cmd(data, data + 1024);
        uint8_t want[32], got[32];
        std::memcpy(want, cmd.data() + 992, 32);
        std::memset(cmd.data() + 992, 0, 32);
        Sha256(cmd.data(), cmd.size(), got);
        if (std::memcmp(want, got, 32) != 0) return Refuse(q), true;
        std::string serial = (cmd[0] & 2) ? PaddedText(cmd.data() + 24, 20) : std::string();
        std::string model = (cmd[0] & 4) ? PaddedText(cmd.data() + 44, 40) : std::string();
        drive_.SetIdentity(serial, model, std::string());
        return Complete(q), true;
      }
      return Refuse(q), true;
    case 0xCC:  // PSID and MSID
      if (mode_ != RunMode::Isp) return Refuse(q), true;
      if (length < 48) return BadField(q), true;
      psid_.assign(reinterpret_cast<const char*>(data), 32);
      msid_.assign(reinterpret_cast<const char*>(data) + 32, 16);
      storesDirty_ = true;
      return Complete(q), true;
    default:
      return false;
  }
}

bool Controller::DataIn(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q) {
  const uint8_t sub = uint8_t(c.dw[12]);
  if (!data && length) return BadField(q), true;
  auto give = [&](const std::vector<uint8_t>& b) {
    if (data) std::memcpy(data, b.data(), std::min<size_t>(length, b.size()));
  };
  switch (sub) {
    case 0x40:  // flash ids, run mode, chip signature
      give(FlashIdBlock(length));
      return q->SetStatus(0, 0), true;
    case 0x4E:
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      return PageCommand(c, data, length, false, q);
    case 0x52:  // RAM
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      if (uint64_t(c.dw[14]) * 512 > length) return BadField(q), true;
      give(ReadRam(c.dw[13], uint32_t(c.dw[14]) * 512));
      return Complete(q), true;
    case 0x53: {  // erase count per block: 16-bit entries, 0xFFFF for a bad block
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      const FlashGeometry& g = flash_.Geometry();
      std::vector<uint8_t> b(length, 0);
      for (uint32_t blk = 0; blk < g.BlocksPerPlane() && uint64_t(blk) * 2 + 2 <= length; ++blk) {
        bool bad = false;
        for (uint32_t u = 0; u < g.Units() && !bad; ++u)
          for (uint32_t p = 0; p < g.planesPerDie && !bad; ++p) bad = flash_.Bad(u, p, blk);
        PutLe16(b.data() + 2 * blk, bad ? 0xFFFF : uint16_t(flash_.MaxEraseCount(blk)));
      }
      give(b);
      return Complete(q), true;
    }
    case 0x58:  // MP-info block
      if (mode_ == RunMode::Rom) return Refuse(q), true;
      give(MpInfo());
      return Complete(q), true;
    case 0x87:  // drive information / parameter table
      give(DriveInfo());
      return mode_ == RunMode::Rom ? q->SetStatus(0, 0) : Complete(q), true;
    case 0x88:  // firmware status sector
      give(std::vector<uint8_t>(status_, status_ + sizeof status_));
      return q->SetStatus(0, 0), true;
    case 0x90:
      if (mode_ == RunMode::Mpisp) {  // the firmware pretest and its result block
        uint16_t e = Pretest();
        SetStatus(sub, e);
        std::vector<uint8_t> r(1024, 0);
        std::memcpy(r.data(), "PTST", 4);
        std::vector<uint8_t> info = DriveInfo();
        std::memcpy(r.data() + 16, info.data() + 16, 96);
        give(r);
        return Complete(q), true;
      }
      if (mode_ == RunMode::Isp) {  // PCIe configuration with the link width
        std::vector<uint8_t> r(512, 0);
        if (drive_.StateValue("PcieNoAnswer") == "1") {
          std::memcpy(r.data(), "UNKNOWN", 7);
        } else {
          unsigned long long lanes = 4;
          ParseNumber(drive_.StateValue("PcieLanes"), &lanes);
          PutLe16(r.data() + 0, NvmeDrive::kPciVendor);
          PutLe16(r.data() + 2, NvmeDrive::kPciDevice);
          r[130] = uint8_t((lanes & 7) << 4 | 3);  // width, Gen3
        }
        give(r);
        return q->SetStatus(0, 0), true;
      }
      return Refuse(q), true;
    case 0xFE: {  // vendor pages of the running MPISP
      if (mode_ != RunMode::Mpisp) return Refuse(q), true;
      std::vector<uint8_t> r(length, 0);
      for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(c.dw[13] * 16 + i);
      give(r);
      return Complete(q), true;
    }
    default:
      return false;
  }
}

bool Controller::PageCommand(const NvmeSqe& c, uint8_t* data, uint32_t length, bool write, NvmeCqe* q) {
  const uint8_t mode = uint8_t(c.dw[12] >> 8);
  PageAddress a;
  a.block = c.dw[13] & 0xFFFF;
  a.page = c.dw[13] >> 16;
  a.channel = c.dw[14] & 0xF;
  a.ce = (c.dw[14] >> 4) & 0xF;
  a.plane = (c.dw[14] >> 8) & 0xFF;
  a.die = (c.dw[14] >> 24) & 0xFF;
  if (!flash_.InRange(a) || length == 0) return BadField(q), true;
  const uint32_t p = flash_.Geometry().pageBytes, s = FlashModel::kSpareSector;
  const bool withSpare = (mode & 0x50) != 0 && length >= s;
  if (write) {
    const uint8_t* spare = withSpare && length >= p + s ? data + p : nullptr;
    if (!flash_.Program(a, data, std::min(length, p), spare, spare ? s : 0)) return Refuse(q), true;
    return Complete(q), true;
  }
  std::memset(data, 0, length);
  if (withSpare) {
    // Data first, the spare in the last 512 bytes of the reply.
    flash_.Read(a, data, std::min(length - s, p), data + (length - s), s);
  } else {
    flash_.Read(a, data, std::min(length, p), nullptr, 0);
  }
  return Complete(q), true;
}

// ---------------------------------------------------------------------------------------------
// Standard commands the controller shapes.

void Controller::IdentifyController(uint8_t* d) {
  EnsureLoaded();
  if (mode_ == RunMode::Rom) {
    PutPadded(d + 64, 8, DriveKindA1() ? kRomRevisionA1 : kRomRevisionA2);
  } else if (mode_ == RunMode::Mpisp) {
    PutPadded(d + 64, 8, kMpispRevision);
  } else {
    // Serial number and model follow the drive's identity (set from the MP info at boot).
    if (!imageRevision_.empty()) PutPadded(d + 64, 8, imageRevision_);
  }
  // A drive without the security commands (Optional Admin Command Support bit 0).
  if (Flags().noSecurity) d[256] &= uint8_t(~1u);
}

void Controller::IdentifyNamespace(uint32_t, uint8_t* d) {
  EnsureLoaded();
  if (mode_ != RunMode::Isp || !flash_.Programmed(AddressOfIndex(2, 0))) return;
  const std::vector<uint8_t> mp = MpInfo();
  const uint8_t* e = mp.data() + kMpInfoEui64;
  if (Flags().eui64InOrder) {
    std::memcpy(d + 120, e, 8);
    return;
  }
  // Each half reversed: bytes 2, 1, 0, then 7 down to 3.
  for (int i = 0; i < 3; ++i) d[120 + i] = e[2 - i];
  for (int i = 0; i < 5; ++i) d[123 + i] = e[7 - i];
}

bool Controller::SecurityReply(uint8_t protocol, uint16_t field, const uint8_t* sent, uint32_t length,
                               std::vector<uint8_t>* reply) {
  EnsureLoaded();
  if (mode_ != RunMode::Isp || protocol != tcg::kProtocol || field != tcg::kComId) return false;
  return tcg::StartSessionReply(sent, length, psid_, 0x1001 + tperSessions_++, reply);
}

bool Controller::LogPage(uint8_t id, uint8_t* data, uint32_t length) {
  EnsureLoaded();
  if (id != 0xC6 || length < 640) return false;
  uint64_t avg = 0, max = 0, min = 0;
  flash_.EraseCountStats(&avg, &max, &min);
  PutLe64(data + 8, pretestBad_ > flash_.FactoryBadCount() ? pretestBad_ - flash_.FactoryBadCount() : 0);
  // Host traffic in sectors; the SLC share of the writes follows the drive's SLC percentage.
  const uint64_t written = drive_.BlocksWritten();
  const uint64_t slc = written * uint64_t(slcPercent_) / 100;
  PutLe64(data + 96, written);
  PutLe64(data + 104, drive_.BlocksRead());
  PutLe64(data + 240, written - slc);
  PutLe64(data + 248, slc);
  PutLe64(data + 368, avg);
  PutLe64(data + 376, max);
  PutLe64(data + 384, min);
  // Write amplification 1.xx: the firmware's own erases over the host's writes.
  PutLe64(data + 592, 1);
  PutLe64(data + 600, std::min<uint64_t>(avg, 99));
  PutLe32(data + 624, 3000);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Persistence.

void Controller::AfterChange(bool pageCommand) {
  if (storesDirty_ || blobsDirty_) SaveStores();
  // A run of page commands is saved by the next command of another kind, a reset or Save.
  if (!pageCommand) SaveFlash();
}

void Controller::SaveStores() {
  if (blobsDirty_) {
    if (imageValid_ && image_) {
      image_ = Interned(std::move(image_));
      drive_.SaveBlob("ctl-image.bin", std::shared_ptr<const std::vector<uint8_t>>(image_));
      imageShared_ = true;
    } else {
      drive_.SaveBlob("ctl-image.bin", std::vector<uint8_t>());
    }
    drive_.SaveBlob("ctl-bootisp.bin", bootIsp_);
    drive_.SaveBlob("ctl-spirom.bin", spiRom_);
    drive_.SaveBlob("ctl-efuse.bin", efuse_);
    blobsDirty_ = false;
  }
  drive_.SaveBlob("ctl-status.bin", std::vector<uint8_t>(status_, status_ + sizeof status_));
  drive_.SetStateValue("ProductionFlag", productionFlag_ ? "1" : "0", "Controller");
  drive_.SetStateValue("Psid", psid_.empty() ? "" : "set", "Controller");
  drive_.SaveBlob("ctl-psid.bin", std::vector<uint8_t>(psid_.begin(), psid_.end()));
  drive_.SaveBlob("ctl-msid.bin", std::vector<uint8_t>(msid_.begin(), msid_.end()));
  drive_.SetStateValue("SlcPercentage", std::to_string(slcPercent_), "Controller");
  drive_.SetStateValue("PretestBad", std::to_string(pretestBad_), "Controller");
  drive_.SetStateValue("RdtPending", rdtPending_ ? "1" : "0", "Controller");
  storesDirty_ = false;
}

void Controller::SaveFlash() {
  if (!flash_.Dirty()) return;
  // The flash as it is now, serialized when its file is written (its pages are shared, not copied).
  auto snapshot = std::make_shared<const FlashModel>(flash_);
  drive_.SaveBlobMade("ctl-flash.bin", [snapshot] { return snapshot->Serialize(); });
  flash_.ClearDirty();
}

void Controller::Load() {
  loaded_ = true;
  std::vector<uint8_t> b;
  if (drive_.LoadBlob("ctl-flash.bin", &b)) flash_.Deserialize(b);
  b.clear();
  if (auto stored = drive_.LoadBlob("ctl-image.bin");
      stored && !stored->empty() && stored->size() <= kMaxImage && DigestValid(stored->data(), stored->size())) {
    InstallCheckedImage(std::make_shared<std::vector<uint8_t>>(*stored));
    rdtPending_ = drive_.StateValue("RdtPending", "Controller") == "1";
  }
  drive_.LoadBlob("ctl-bootisp.bin", &bootIsp_);
  drive_.LoadBlob("ctl-spirom.bin", &spiRom_);
  drive_.LoadBlob("ctl-efuse.bin", &efuse_);
  b.clear();
  if (drive_.LoadBlob("ctl-status.bin", &b) && b.size() == sizeof status_) std::memcpy(status_, b.data(), b.size());
  b.clear();
  if (drive_.LoadBlob("ctl-psid.bin", &b)) psid_.assign(b.begin(), b.end());
  b.clear();
  if (drive_.LoadBlob("ctl-msid.bin", &b)) msid_.assign(b.begin(), b.end());
  productionFlag_ = drive_.StateValue("ProductionFlag", "Controller") == "1";
  unsigned long long v = 0;
  if (ParseNumber(drive_.StateValue("SlcPercentage", "Controller"), &v) && v <= 100) slcPercent_ = int(v);
  if (ParseNumber(drive_.StateValue("PretestBad", "Controller"), &v)) pretestBad_ = uint32_t(v);
  storesDirty_ = false;
  Boot();
}

void Controller::Save() {
  EnsureLoaded();
  storesDirty_ = true;
  SaveStores();
  SaveFlash();
}

}  // namespace sim
