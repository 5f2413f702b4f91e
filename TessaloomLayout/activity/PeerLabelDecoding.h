// The human-readable label of a paired peer, taken from the `ModifiedByDevice` entry of
// the keyed archives that the activity store keeps as AppLaunch record metadata.
//
// A keyed archive is a property list {"$archiver": "NSKeyedArchiver", "$objects": [...],
// "$top": {...}} whose objects refer to each other by UID references into `$objects`.
// The label is `$top.ModifiedByDevice` when it is a string, or the string it refers to.
// Nothing here proves which device a label belongs to, and nothing fails: a malformed,
// oversized, late or unexpected blob yields no label.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::activity::PeerLabelDecoding {

inline constexpr size_t kMaxBlobs = 2;
inline constexpr size_t kMaxBlobBytes = 16384;
inline constexpr size_t kMaxArchiveObjects = 512;
inline constexpr size_t kMaxLabelBytes = 512;
inline constexpr size_t kMaxXmlBytes = 131072;
inline constexpr size_t kMaxXmlElements = 32;
inline constexpr size_t kMaxXmlOpenElements = 12;
inline constexpr size_t kMaxXmlTextBytes = 131072;

// The label found in the first of at most two blobs that yields one. A blob is skipped
// once the monotonic clock (CLOCK_MONOTONIC, nanoseconds) is past `deadlineNanoseconds`.
std::optional<std::string> peerDisplayName(const std::vector<std::vector<uint8_t>>& blobs,
                                           uint64_t deadlineNanoseconds);

// The number of a UID reference, read back from the XML form of {"ModifiedByDevice": value}.
std::optional<uint64_t> keyedArchiveUID(const plist::Value& value);

// The number of the one UID reference in an XML property list of exactly the form
// <plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>n</integer>
// </dict></dict></plist>. At most 32 elements, 12 open at once and 128 KiB of text;
// external entities are never fetched and internal entity declarations are refused.
std::optional<uint64_t> uidFromXML(std::span<const uint8_t> xml);

// Trimmed of white space and newlines; 1 to 512 UTF-8 bytes without control characters.
std::optional<std::string> normalizedLabel(const std::optional<std::string>& label);

}  // namespace tessaloom::activity::PeerLabelDecoding
