#pragma once
// Rebuilding the namespaces of a drive: format all, detach and delete them, tell the controller
// the SLC share of the flash, create and attach new ones; and the split of a capacity into an
// SLC namespace and a normal one. Each command function takes the drive's object first and
// returns 1 on success, 0 on failure (also for a null object, without sending anything).
#include <cstdint>

class QN4812;

constexpr uint32_t kAllNamespaces = 0xFFFFFFFFu;
constexpr uint32_t kNamespaceDataSize = 4096;
constexpr uint32_t kNamespaceSlcMarkOffset = 1024;

int FormatAllNamespaces(QN4812* drive);
int DetachNamespace(QN4812* drive, uint32_t nsid);
int AttachNamespace(QN4812* drive, uint32_t nsid);
int DeleteAllNamespaces(QN4812* drive);
// structure: the caller's 4096-byte namespace create structure; length its size (at least 4096).
int CreateNamespace(QN4812* drive, uint32_t nsid, const void* structure, uint32_t length);
int SetSlcNamespacePercentage(QN4812* drive, uint32_t percent);
// Identify with CNS 02h: the active namespace ids (little-endian, ascending, 0 ends the list).
int ReadActiveNamespaceList(QN4812* drive, uint8_t out[kNamespaceDataSize]);

// The controller list of the attachment commands: one identifier, controller 0.
void BuildControllerList(uint8_t out[kNamespaceDataSize]);
// A create structure: NSZE and NCAP (low 32 bits) = blocks, byte 1024 = 1 for the SLC namespace.
void BuildNamespaceStructure(uint8_t out[kNamespaceDataSize], uint32_t blocks, bool slc);

// percent 0: all normal; 100: a third of the total as SLC, nothing normal; otherwise
// normal = (100 - percent) x (total / 100) rounded down to a multiple of 8 and
// slc = (total - normal) / 3, rounded down to a multiple of the granularity when larger.
void SplitNamespaceSize(uint32_t total, uint32_t* slcSize, uint32_t* normalSize, uint32_t percent,
                        uint32_t granularity);
