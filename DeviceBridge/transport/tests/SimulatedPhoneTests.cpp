// The simulated phone that the session and read tests stand on: its write path, its
// faults and what it records must be right for those tests to mean anything.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/transport/native_bridge.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport {
namespace {

using testing::SimulatedPhone;
using Strings = std::vector<std::string>;

// These tests check the in-memory phone that other tests use in place of the native libraries. A
// phone hands out a bridge through its factory, and the bridge's calls are answered from the
// phone's scripted values while the phone records writes, open handles, releases and misuse.
// Scripting is done on the phone before the calls it should affect. This struct keeps one bridge
// together with the handles opened through it, so a test can start from a fully opened connection.
struct Opened {
  std::unique_ptr<NativeBridge> native;
  detail::VoidCell device, lockdown, service, springboard, session;
};

// Opens everything in the order the handles depend on each other: device, lockdown, session,
// service, SpringBoard. The results are not checked, so a test that scripts a failure for one of
// these steps gets an empty cell back instead of an error.
Opened open(SimulatedPhone& phone) {
  Opened o;
  // The paths only have to fill the structure; nothing is loaded from them.
  o.native = phone.factory()(detail::NativePaths{"/l/libimobiledevice.so", "/l/libusbmuxd.so", "/l/libplist.so"});
  detail::IntCell ssl;
  o.native->new_device(o.device, phone.udid, IDEVICE_LOOKUP_USBMUX);
  o.native->new_lockdown(o.device.value, o.lockdown, "label");
  o.native->start_session(o.lockdown.value, o.native->existing_host_id(phone.udid), o.session, ssl);
  o.native->start_service(o.lockdown.value, "com.apple.springboardservices", o.service);
  o.native->new_sb(o.device.value, o.service.value, o.springboard);
  return o;
}

// Turns a value into the text form that the bound parser takes, so tests can describe a proposal
// as a plist value.
std::string xmlOf(const plist::Value& value) {
  std::vector<uint8_t> bytes = plist::writeXml(value);
  return {bytes.begin(), bytes.end()};
}

TEST(SimulatedPhone, TheBoundParserAndSetterRecordTheWrite) {
  SimulatedPhone phone;
  Opened o = open(phone);
  detail::BoundFunction parse = o.native->bind(o.native->plist_library(), "plist_from_xml",
                                               {detail::CHAR, detail::U32, detail::OUT}, detail::NativeType::INT);
  detail::BoundFunction setter =
      o.native->bind(o.native->device_library(), "sbservices_set_icon_state",
                     {detail::NativeType::VOID, detail::NativeType::VOID}, detail::NativeType::INT);
  plist::Value proposal(plist::Dictionary{{"buttonBar", plist::Value(plist::Array{"com.example.mail"})}});
  std::string xml = xmlOf(proposal);
  detail::VoidCell parsed;
  // The simulated parser has the same calling shape as the real one: text, length and cell in, 0
  // out, with the result in the cell.
  EXPECT_EQ(parse({xml, static_cast<uint32_t>(xml.size()), &parsed}), NativeResult(int64_t{0}));
  ASSERT_TRUE(parsed.held());
  EXPECT_EQ(setter({o.springboard.value, parsed.value}), NativeResult(int64_t{0}));
  o.native->plist_free(parsed);
  // The phone records the plist as a value, so the comparison shows that the proposal survived
  // being written as XML, parsed and handed to the setter.
  EXPECT_EQ(phone.writtenStates, std::vector<plist::Value>{proposal});
  // Five handles remain because this test does not release them. The parsed plist is missing from
  // the list because it was freed above.
  EXPECT_EQ(phone.openHandles(), (Strings{"device", "lockdown", "service", "session", "springboard"}));
  EXPECT_TRUE(phone.misuse.empty());

  // Bound with other types, or a function the phone does not have, fails.
  EXPECT_THROW(o.native->bind(o.native->device_library(), "sbservices_set_icon_state", {detail::NativeType::VOID},
                              detail::NativeType::INT),
               std::runtime_error);
  // The length is left out, so the argument count does not match the binding. The real bridge
  // throws the same type for this.
  EXPECT_THROW(parse({xml, &parsed}), std::invalid_argument);
}

TEST(SimulatedPhone, ScriptedResultsFaultsAndOccurrences) {
  SimulatedPhone phone;
  // A boolean is scripted on purpose: it is not the integer 0 that the real setter gives on
  // success, so callers can be tested against a result of the wrong type.
  phone.on("sbservices_set_icon_state").returns(true);
  // Imitates a parser that reports 0 and yet produces nothing, which only a check of the cell can
  // notice.
  phone.on("plist_from_xml").leavesEmpty();
  // The number picks the call that fails. Of the three icon-state reads below, the first and the
  // third succeed and only the second throws.
  phone.on("icon_state", 2).throwsTransport("icon-state read", -4);
  phone.on("free_sb").returns(int64_t{1});
  Opened o = open(phone);

  detail::BoundFunction parse = o.native->bind(o.native->plist_library(), "plist_from_xml",
                                               {detail::CHAR, detail::U32, detail::OUT}, detail::NativeType::INT);
  std::string xml = xmlOf(plist::Value(plist::Array{}));
  detail::VoidCell parsed;
  EXPECT_EQ(parse({xml, static_cast<uint32_t>(xml.size()), &parsed}), NativeResult(int64_t{0}));
  EXPECT_FALSE(parsed.held());
  detail::BoundFunction setter =
      o.native->bind(o.native->device_library(), "sbservices_set_icon_state",
                     {detail::NativeType::VOID, detail::NativeType::VOID}, detail::NativeType::INT);
  // A SpringBoard handle is passed where a parsed plist belongs. The scripted result still comes
  // back, and the mistake is noted on the side in `misuse`.
  EXPECT_EQ(setter({o.springboard.value, o.springboard.value}), NativeResult(true));
  EXPECT_EQ(phone.misuse.size(), 1u) << "the setter was handed something that is no parsed plist";

  EXPECT_NO_THROW(o.native->icon_state(o.springboard.value));
  auto error = testing::thrownError<TransportError>([&] { o.native->icon_state(o.springboard.value); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->native_code(), common::NativeCode(int64_t{-4}));
  EXPECT_NO_THROW(o.native->icon_state(o.springboard.value));

  // The scripted 1 is returned as a failed release but is not counted as misuse, since the caller
  // did nothing wrong.
  EXPECT_EQ(o.native->free_sb(o.springboard), NativeResult(int64_t{1}));
  EXPECT_EQ(o.native->free_service(o.service), NativeResult(int64_t{0}));
  o.native->free_service(o.service);
  // The count of two is the wrong setter argument from above plus the second release of the
  // service.
  EXPECT_EQ(phone.misuse.size(), 2u) << "a second release is noticed";
  // Every call is listed, including the failed one and the repeated one, so tests can check the
  // order of releases and not just their effect.
  EXPECT_EQ(phone.releaseCalls(), (Strings{"free_sb", "free_service", "free_service"}));
}

TEST(SimulatedPhone, IdentityChangesAfterTheScriptedReads) {
  SimulatedPhone phone;
  // The limit applies to each kind of read separately. With 1, the first identifier read and the
  // first metadata read both give the original, and the second of each gives the changed value. A
  // shared count would already have changed the first metadata read.
  phone.identityChangeAfter = 1;
  // The changed metadata may be any plist value, even one of the wrong type, so readers can be
  // tested against a malformed answer.
  phone.changedMetadata = plist::Value("not a dictionary");
  Opened o = open(phone);
  EXPECT_EQ(o.native->unique_device_id(o.lockdown.value), phone.udid);
  EXPECT_EQ(o.native->metadata(o.lockdown.value), phone.metadata);
  EXPECT_EQ(o.native->unique_device_id(o.lockdown.value), phone.changedUdid);
  EXPECT_EQ(o.native->metadata(o.lockdown.value), plist::Value("not a dictionary"));
}

}  // namespace
}  // namespace tessaloom::transport
