// Writes a few valid inputs for each fuzz target, so that short fuzzing runs start past
// the outer format checks: make_fuzz_seeds <folder>, one subfolder per target.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "DeviceBridge/gridscribe/tools/pinned_phone.h"
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/ActivityStoreFixtures.h"
#include "test-support/ApplyRequestFixtures.h"
#include "test-support/CaptureFixtures.h"
#include "test-support/IconStateFixtures.h"
#include "test-support/TempDir.h"

namespace fs = std::filesystem;
using namespace tessaloom;

namespace {

void seed(const fs::path& root, const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(root / target);
  testing::writeFile(root / target / name, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> importLayoutInput(const std::vector<uint8_t>& metrics, const std::vector<uint8_t>& iconState) {
  std::vector<uint8_t> out{uint8_t(metrics.size() >> 8), uint8_t(metrics.size() & 0xFF)};
  out.insert(out.end(), metrics.begin(), metrics.end());
  out.insert(out.end(), iconState.begin(), iconState.end());
  return out;
}

// The optimiser cost target's input: a header byte (weight count, bit 7 for imported
// working pages), 9-byte launch weight records, then 10-byte transition records.
std::vector<uint8_t> optimizerCostsInput() {
  std::vector<uint8_t> out{0x80 | 2};
  auto append = [&](std::initializer_list<uint8_t> head, double weight) {
    out.insert(out.end(), head);
    uint8_t raw[sizeof weight];
    std::memcpy(raw, &weight, sizeof weight);
    out.insert(out.end(), raw, raw + sizeof raw);
  };
  append({0}, 5.0);
  append({1}, 2.0);
  append({0, 1}, 1.0);
  append({0x80 | 1, 5}, 3.0);
  append({2, 0}, 0.5);
  return out;
}

// The read worker's records: a toolchain record (first byte even) and a source record
// (odd), each as the application's runtime writes it.
void customizationRecordSeeds(const fs::path& root) {
  auto text = [](uint8_t which, const std::string& s) {
    std::vector<uint8_t> out{which};
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  const std::string digest(64, 'c');
  seed(root, "fuzz_customization_records", "toolchain",
       text(0, R"({"schemaVersion": 1, "mode": "readPreviewOnly", "runtimeReceiptSHA256": ")" + digest + "\"}"));
  seed(root, "fuzz_customization_records", "source",
       text(1, R"({"schemaVersion": 1, "sourceSHA256": {"customization.so": ")" + digest + R"(", "transport.so": ")" +
                   digest + "\"}}"));
}

// The apply worker's responses: a dispatched write, an uncertain setter, a preflight
// failure with stage and code, and the same failure as XML.
void applyWriteResponseSeeds(const fs::path& root) {
  using plist::Dictionary;
  using plist::Value;
  const Dictionary dispatched{{"schemaVersion", Value::integer(1)},
                              {"action", Value("apply")},
                              {"status", Value("setter-dispatched")},
                              {"writeInvoked", Value(true)},
                              {"sendReturnCode", Value::integer(0)}};
  Dictionary uncertain = dispatched;
  uncertain.set("status", Value("setter-result-uncertain"));
  const Dictionary preflight{
      {"schemaVersion", Value::integer(1)},
      {"action", Value("apply")},
      {"status", Value("preflight-failed")},
      {"writeInvoked", Value(false)},
      {"preflightFailure",
       Value(Dictionary{{"category", Value("device_locked")},
                        {"stage", Value(reading::rawValue(reading::LiveCustomizationReadStage::lockdownConnection))},
                        {"nativeCode", Value::integer(-17)}})}};
  seed(root, "fuzz_apply_write_response", "dispatched", plist::writeBinary(Value(dispatched)));
  seed(root, "fuzz_apply_write_response", "uncertain", plist::writeBinary(Value(uncertain)));
  seed(root, "fuzz_apply_write_response", "preflight", plist::writeBinary(Value(preflight)));
  seed(root, "fuzz_apply_write_response", "preflight-xml", plist::writeXml(Value(preflight)));
}

// The packaged runtime's records, each as the build writes it.
void runtimeRecordSeeds(const fs::path& root) {
  using namespace reading;
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::string digest(64, 'e');
  seed(root, "fuzz_runtime_records", "receipt",
       text(encodeRuntimeReceipt({1,
                                  {{"libplist-2.0.so.3", digest}, {"libusbmuxd-2.0.so.6", digest}},
                                  {{"bin/python3.11", digest}, {"lib/python3.11/os.py", digest}}})));
  seed(root, "fuzz_runtime_records", "source", text(encodeWorkerSourceRecord({1, {{"gridcommit.so", digest}}})));
  seed(root, "fuzz_runtime_records", "toolchain", text(encodeReadToolchainRecord({1, kReadPreviewOnlyMode, digest})));
}

// The device workers' answer streams: a failure receipt after other output, a capture line
// among CR LF lines, and the provisioning worker's two replies.
void readWorkerAnswerSeeds(const fs::path& root) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  seed(root, "fuzz_read_worker_answers", "receipt",
       text("Traceback\nTESSALOOM_READ_FAILURE {\"schemaVersion\": 1, \"category\": \"transport\", \"stage\": "
            "\"lockdown connection\", \"nativeCode\": -17}\n"));
  seed(root, "fuzz_read_worker_answers", "crashed",
       text("TESSALOOM_READ_FAILURE {\"schemaVersion\": 1.0, \"category\": \"worker_crashed\", \"exitCode\": 139}"));
  seed(root, "fuzz_read_worker_answers", "capture-line",
       text("reading\r\nCustomization capture customization-0123456789abcdef0123456789abcdef complete; order-only, "
            "not restorable.\r\n"));
  seed(root, "fuzz_read_worker_answers", "discover-reply",
       text("{\"schemaVersion\": 1, \"result\": [\"00008030-001A2B3C4D5E6F70\"]}\n"));
  seed(root, "fuzz_read_worker_answers", "inspect-reply",
       text("{\"result\": {\"identifier\": \"00008030-001A2B3C4D5E6F70\", \"model\": \"iPhone15,2\", "
            "\"osVersion\": \"17.5.1\", \"osBuild\": \"21F90\"}, \"schemaVersion\": 1}\n"));
}

// The agent protocol's JSON parser: a socket request, nesting at the bound, escapes.
void jsonValueSeeds(const fs::path& root) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  seed(root, "fuzz_json_value", "request",
       text(R"({"tool":"get_apps","arguments":{"offset":0,"limit":50,"query":"a\/b \u00e9"},"clientName":"c"})"));
  seed(root, "fuzz_json_value", "depth-64", text(std::string(64, '[') + std::string(64, ']')));
  seed(root, "fuzz_json_value", "escapes", text(R"(["\\\"[{",-0.5e-3,1e308,true,null,{"e\u0301":[]}])"));
}

// The MCP connection: first line the canned tool reply, then JSON-RPC lines (a leading '!'
// skips the automatic handshake).
void mcpConnectionSeeds(const fs::path& root) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)";
  seed(root, "fuzz_mcp_connection", "success", text("{\"ok\":true}\n" + call + R"({"name":"get_status"}})" + "\n"));
  seed(root, "fuzz_mcp_connection", "icons",
       text("-\n" + call + R"({"name":"get_icons","arguments":{"sessionID":"S","expectedRevision":1}}})" + "\n"));
  seed(root, "fuzz_mcp_connection", "transport-failure",
       text("4\n" + call + R"({"name":"undo_edit","arguments":{"sessionID":"S","expectedRevision":1}}})" + "\n"));
  seed(root, "fuzz_mcp_connection", "error-reply",
       text(R"({"error":{"code":"BUSY"},"revision":3})"
            "\n" +
            call + R"({"name":"get_apps","arguments":{"sessionID":"S","expectedRevision":1,"limit":5}}})" + "\n"));
  seed(root, "fuzz_mcp_connection", "handshake",
       text("!{}\n"
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"x","capabilities":{},)"
            R"("clientInfo":{"name":"n","version":"v"}}})"
            "\n"
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
            "\n"
            R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
            "\n"));
}

// What the agent projections read: a phone blob with reviewed and unreviewed keys in both
// property-list forms, and edited layout objects laid over the target's own baseline.
void agentProjectionSeeds(const fs::path& root) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const plist::Value blob(
      plist::Dictionary{{"displayIdentifier", plist::Value("com.example.mail")},
                        {"displayName", plist::Value("Mail")},
                        {"homeScreenIconColumns", plist::Value::integer(4)},
                        {"capturedAtUTC", plist::Value("2026-01-02T03:04:05.678Z")},
                        {"iconImageData", plist::Value(plist::Data(64, 7))},
                        {"nested", plist::Value(plist::Array{plist::Value(true), plist::Value::real(2.5)})}});
  seed(root, "fuzz_source_evidence", "reviewed-keys.bin", plist::writeBinary(blob));
  seed(root, "fuzz_source_evidence", "reviewed-keys.xml", plist::writeXml(blob));
  seed(root, "fuzz_agent_layout_parsing", "page-moved",
       text(R"({"pages":[{"id":"p2","customName":"Work","visibility":"hidden","placements":[],)"
            R"("unresolvedItems":[],"sourceEvidence":{"available":false,"reason":"noEvidence"}}]})"));
  seed(root, "fuzz_agent_layout_parsing", "dock-and-bank",
       text(R"({"dock":[{"kind":"app","id":"b"}],"bank":[{"kind":"app","id":"e"},{"kind":"app","id":"g"}]})"));
  seed(root, "fuzz_agent_layout_parsing", "placement",
       text(R"({"pages":[{"id":"p1","customName":null,"visibility":"visible","placements":[{"item":{"kind":"app",)"
            R"("id":"a"},"cells":{"column":3,"row":5,"width":1,"height":1},"origin":"manualDraft"}],)"
            R"("unresolvedItems":[],"sourceEvidence":{"available":false,"reason":"noEvidence"}}]})"));
}

}  // namespace

// The Apply request checks: a valid app-only request (binary and XML), and requests that
// stop at a later check (a profile key, a payload that is not a property list, a modern
// payload without pins, an expected state that changes the Dock).
// gridscribe's request: the read and the apply shapes, in both forms.
void gridscribeRequestSeeds(const fs::path& root) {
  const std::string target = "fuzz_gridscribe_request";
  const plist::Value read(plist::Dictionary{{"action", "read"}});
  const plist::Value apply(plist::Dictionary{
      {"action", "apply"},
      {"iconState", plist::Value(plist::writeBinary(testing::makeIconState({.pages = 1, .apps = 4})))}});
  seed(root, target, "read.xml", plist::writeXml(read));
  seed(root, target, "read.bin", plist::writeBinary(read));
  seed(root, target, "apply.xml", plist::writeXml(apply));
  seed(root, target, "apply.bin", plist::writeBinary(apply));
}

void applyRequestSeeds(const fs::path& root) {
  const std::string target = "fuzz_request_baseline";
  const plist::Dictionary request = testing::makeApplyRequest();
  auto changed = [&](const std::string& key, plist::Value value) {
    plist::Dictionary copy = request;
    copy.set(key, std::move(value));
    return plist::writeBinary(plist::Value(copy));
  };
  seed(root, target, "app-only.bin", testing::makeApplyRequestFile());
  seed(root, target, "app-only.xml", plist::writeXml(plist::Value(request)));
  seed(root, target, "profile-key", changed("folderNameApply", plist::Value(plist::Dictionary{})));
  seed(root, target, "metrics-not-plist", changed("metrics", plist::Value(plist::Data{'x', 'y'})));
  testing::ApplyRequestParts parts;
  parts.modern = plist::Value(testing::makeModernPayload(parts.expected, {}));
  seed(root, target, "no-pins", testing::makeApplyRequestFile(parts));
  parts = {};
  plist::Array expected = *parts.expected.asArray();
  expected.front() = plist::Value(plist::Array{testing::applyAppRecord("com.example.phone", "Phone")});
  parts.expected = plist::Value(expected);
  seed(root, target, "dock-changed", testing::makeApplyRequestFile(parts));
}

// The structural candidate check on the canonical authored target: an options byte (bit 0
// structural trial, bit 1 Library preservation, bit 2 trailing false normalisation, bit 3
// no folder locations, bit 4 no folder bindings, bits 5-7 the grid), then 5-byte
// mutations of the states, the payload and the profile.
void structuralCandidateSeeds(const fs::path& root) {
  const std::string target = "fuzz_structural_candidate";
  seed(root, target, "authored-path", {7});
  seed(root, target, "host-widgets", {0});
  seed(root, target, "no-locations", {7 | 8});
  seed(root, target, "no-bindings", {7 | 16});
  seed(root, target, "no-grid", {7 | (5 << 5)});
  seed(root, target, "expected-swapped", {7, 1, 0, 5, 2, 1});
  seed(root, target, "both-states-edited", {7, 8, 0, 9, 0, 0});
  seed(root, target, "payload-edited", {7, 2, 0, 30, 4, 3});
  seed(root, target, "profile-edited", {7, 3, 0, 2, 1, 0});
  seed(root, target, "payload-bytes", {7, 4, 2, 0, 40, 1});
}

// The narrow profiles and the authored target through the request check: a byte picking
// the starting request (a Dock order, a Dock exchange, a Dock transfer each way, a folder
// rename, a folder intake each way, a folder removal, a general folder removal, the
// authored target), then 5-byte mutations of the profile, the states, the payload, the
// metrics and the inventory.
void narrowProfileSeeds(const fs::path& root) {
  const std::string target = "fuzz_narrow_profiles";
  const char* const names[] = {"dock-order",      "dock-exchange",  "dock-to-home",   "home-to-dock",
                               "folder-name",     "home-to-folder", "folder-to-home", "folder-removal",
                               "general-removal", "authored-target"};
  for (uint8_t start = 0; start < 10; ++start) seed(root, target, names[start], {start});
  seed(root, target, "profile-edited", {0, 0, 0, 3, 1, 2});
  seed(root, target, "states-edited", {4, 12, 0, 2, 2, 0});
  seed(root, target, "payload-edited", {8, 6, 0, 20, 4, 3});
  seed(root, target, "inventory-edited", {5, 15, 0, 4, 1, 1});
  seed(root, target, "profile-moved", {1, 23, 4, 0, 0, 0});
}

// The pinned change profile as it ships (XML) and in binary form, whose payloads lie
// in the file as they are, so that mutations reach their decoding.
void pinnedProfileSeeds(const fs::path& root) {
  seed(root, "fuzz_pinned_profile", "shipped.xml", gridscribe::tools::pinned_profile_file());
  seed(root, "fuzz_pinned_profile", "shipped.bin",
       plist::writeBinary(plist::Value(gridscribe::tools::pinned_profile_document())));
}

// The structural native-geometry witness check on its sound starting witness: an options
// byte (bit 0 the request's raw baseline follows the mutated baseline, bit 1 the
// witness's baseline bytes do), then 5-byte mutations of the witness, the baseline, the
// draft, the modern pins, the bindings, the metrics and the profile.
void nativeGeometrySeeds(const fs::path& root) {
  const std::string target = "fuzz_native_geometry";
  seed(root, target, "sound-witness", {3});
  seed(root, target, "starting-raw-baseline", {0});
  seed(root, target, "witness-edited", {3, 0, 0, 7, 2, 1});
  seed(root, target, "both-states-edited", {3, 9, 0, 6, 0, 0});
  seed(root, target, "draft-edited", {3, 2, 0, 4, 5, 2});
  seed(root, target, "pins-edited", {3, 3, 0, 12, 4, 3});
  seed(root, target, "bindings-edited", {3, 4, 0, 20, 4, 1});
  seed(root, target, "metrics-edited", {3, 5, 0, 1, 3, 2});
  seed(root, target, "operations-edited", {3, 6, 0, 6, 3, 0});
  seed(root, target, "anchor-bytes", {3, 7, 0, 1, 80, 1});
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds <folder>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const plist::Value small =
      testing::makeIconState({.pages = 2, .apps = 12, .folders = 2, .widgets = 2, .dockApps = 2});
  const auto smallBinary = plist::writeBinary(small);
  const auto smallXml = plist::writeXml(small);
  const auto metrics = testing::makeMetrics();

  seed(root, "fuzz_plist_binary", "icon-state", smallBinary);
  seed(root, "fuzz_plist_binary", "metrics", metrics);
  seed(root, "fuzz_plist_xml", "icon-state", smallXml);
  seed(root, "fuzz_plist_xml", "metrics", plist::writeXml(plist::read(metrics)));
  seed(root, "fuzz_bridge_decode", "icon-state.bin", smallBinary);
  seed(root, "fuzz_bridge_decode", "icon-state.xml", smallXml);
  seed(root, "fuzz_canonical_plist", "icon-state.bin", smallBinary);
  seed(root, "fuzz_canonical_plist", "icon-state.xml", smallXml);
  seed(root, "fuzz_import_layout", "small", importLayoutInput(metrics, smallBinary));
  seed(root, "fuzz_import_layout", "small-xml", importLayoutInput(metrics, smallXml));
  seed(root, "fuzz_import_capture", "binary", testing::makeCaptureEnvelopeBytes());
  seed(root, "fuzz_import_capture", "xml", testing::makeCaptureEnvelopeBytes({}, testing::EnvelopeFormat::xml));
  seed(root, "fuzz_activity_snapshot", "two-sources",
       testing::activitySnapshot(
           {testing::generatedActivitySource("phone", 6), testing::generatedActivitySource("export", 3)})
           .encode());
  seed(root, "fuzz_optimizer_costs", "two-pages", optimizerCostsInput());
  // Options byte, then 4-byte editor operations (kind, item, page or index, cell).
  seed(root, "fuzz_encode_edits", "dock-move", {0, 2, 0, 1, 0});
  seed(root, "fuzz_encode_edits", "moves-and-rename", {0, 0, 4, 2, 2, 5, 0, 1, 7, 4, 0, 1, 0});
  seed(root, "fuzz_encode_edits", "bank-and-new-folder", {1, 3, 5, 0, 0, 6, 1, 2, 3});
  // Every Home app of the richer draft pinned: unchanged, an app moved, a folder moved
  // with widget moves permitted.
  seed(root, "fuzz_encode_edits", "richer-pinned", {8});
  seed(root, "fuzz_encode_edits", "richer-app-moved", {8, 0, 5, 1, 8});
  seed(root, "fuzz_encode_edits", "richer-folder-moved", {24, 1, 16, 1, 8});
  // Scene byte (intake into and out of a folder, two folders removed, one folder removed,
  // a folder renamed, a folder emptied onto its page), then 5-byte mutations of the raw
  // states and the proposal.
  for (uint8_t scene = 0; scene < 6; ++scene) {
    seed(root, "fuzz_projections", "scene-" + std::to_string(scene), {scene});
  }
  seed(root, "fuzz_projections", "expected-entry-dropped", {0, 1, 0, 4, 0, 1});
  seed(root, "fuzz_projections", "page-ids-swapped", {2, 5, 0, 2, 0, 0});
  seed(root, "fuzz_projections", "kind-added-pin-moved", {3, 6, 0, 0, 9, 0, 7, 0, 3, 1, 0});
  seed(root, "fuzz_projections", "authored-members", {4 | 8 | 16 | 32, 1, 0, 9, 1, 2});
  seed(root, "fuzz_projections", "both-states-edited", {2, 8, 0, 5, 0, 1});
  {
    testing::FocusPayload full;
    full.reason = "UserInteraction";
    full.kind = 1;
    full.platform = 2;
    testing::appendVarintField(full.extra, 5, 1);
    testing::FocusPayload lost;
    lost.foreground = 0;
    lost.bundle = "com.example.notes";
    testing::SegbRecord deleted = testing::focusRecord({});
    deleted.state = 3;
    const std::vector<testing::SegbRecord> records = {testing::focusRecord(full), testing::focusRecord(lost), deleted};
    seed(root, "fuzz_focus_segment", "newer", testing::newerSegb(records).bytes());
    seed(root, "fuzz_focus_segment", "older", testing::olderSegb(records).bytes);
  }
  seed(root, "fuzz_peer_label", "binary", testing::deviceLabelArchive("Anna's phone"));
  seed(root, "fuzz_peer_label", "xml", testing::deviceLabelArchive("Anna's phone", testing::ArchiveForm::xml));
  seed(root, "fuzz_peer_label", "direct", testing::keyedArchive(" Phone ", {"$null"}));
  seed(root, "fuzz_peer_label", "uid-xml",
       plist::writeXml(plist::Value(plist::Dictionary{{"ModifiedByDevice", plist::Value(plist::Uid{3})}})));
  jsonValueSeeds(root);
  agentProjectionSeeds(root);
  customizationRecordSeeds(root);
  runtimeRecordSeeds(root);
  readWorkerAnswerSeeds(root);
  applyWriteResponseSeeds(root);
  mcpConnectionSeeds(root);
  applyRequestSeeds(root);
  gridscribeRequestSeeds(root);
  structuralCandidateSeeds(root);
  narrowProfileSeeds(root);
  pinnedProfileSeeds(root);
  nativeGeometrySeeds(root);
  return 0;
}
