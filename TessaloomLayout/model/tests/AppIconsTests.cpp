/*
 * Checks how AppIconLoader::load gives each app an icon or a reason for its absence, and how such
 * a result is written to and read from JSON. The load tests pair apps with returned icons by
 * bundle identifier and compare the results, which are keyed by app id. Most use the loader's own
 * image check; where the number of checks matters, CountingValidator replaces it. The JSON tests
 * cover the exact text, round trips, and the key reported when decoding fails.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TessaloomLayout/model/AppIcons.h"
#include "TessaloomLayout/model/LayoutJson.h"
#include "test-support/PngFixtures.h"
#include "test-support/ThrownError.h"

namespace fx = tessaloom::testing;
using namespace tessaloom::model;
using Reason = IconUnavailableReason;

namespace {

// Only the id and the bundle identifier vary in these tests; the other two members stay blank.
App app(std::string id, std::optional<std::string> bundleIdentifier) {
  return App{std::move(id), std::move(bundleIdentifier), std::nullopt, Bytes()};
}

Bytes png(uint32_t width, uint32_t height, std::vector<fx::PngChunk> chunks = {}) {
  return Bytes(fx::makePng({.width = width, .height = height, .extraChunks = std::move(chunks)}));
}

// Edits a copy, so the source image stays usable as the accepted case and the header size no
// longer agrees with the image data.
Bytes withHeaderSize(const Bytes& bytes, uint32_t width, uint32_t height) {
  std::vector<uint8_t> copy = bytes.vector();
  fx::setHeaderSize(copy, width, height);
  return Bytes(std::move(copy));
}

AppIconResult unavailable(Reason reason) { return AppIconResult::unavailable(reason); }

std::string describe(const AppIconResult& result) {
  // Without an icon the reason is dereferenced unchecked, so this relies on a result holding one
  // or the other.
  if (const AppIcon* icon = result.icon())
    return "available " + std::to_string(icon->width) + "x" + std::to_string(icon->height);
  return std::string("unavailable ") + rawValue(*result.reason());
}

// A check that counts its calls and accepts everything as a 1 x 1 icon.
struct CountingValidator {
  int calls = 0;
  AppIconLoader::IconValidator function() {
    // The lambda captures this, so the validator object must outlive the returned function and
    // stay where it is. In return, the count can be read from the object after the load.
    return [this](const Bytes& bytes) -> std::optional<AppIcon> {
      ++calls;
      return AppIcon{bytes, 1, 1};
    };
  }
};

}  // namespace

TEST(AppIconsLoad, ImageVerdicts) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::pair<int64_t, int64_t>> size;  // none: invalidImage
  };
  // The zero-width and truncated cases are derived from this accepted image, so each differs from
  // it by a single defect.
  const Bytes small = png(3, 2);
  // A width of 1024 is accepted, while 1025 is refused for either side. The animated case has the
  // same 3 x 2 size as the accepted image, so its refusal comes from the animation chunks and not
  // from the dimensions.
  const Case cases[] = {
      {"small PNG", small, std::pair<int64_t, int64_t>{3, 2}},
      {"1024 pixels wide", png(1024, 1), std::pair<int64_t, int64_t>{1024, 1}},
      {"1025 pixels wide", png(1025, 1), std::nullopt},
      {"1025 pixels tall", png(1, 1025), std::nullopt},
      {"zero width in the header", withHeaderSize(small, 0, 2), std::nullopt},
      {"JPEG", Bytes(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}), std::nullopt},
      {"animated PNG with 2 frames", png(3, 2, {fx::acTLChunk(2), fx::fcTLChunk(0, 3, 2)}), std::nullopt},
      {"truncated inside the image data", Bytes(fx::truncatedInsideChunk(small.span(), "IDAT")), std::nullopt},
      {"empty bytes", Bytes(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AppIconResults results = AppIconLoader::load({app("a", "com.example.a")}, {{"com.example.a", c.bytes}});
    // Stops the test here if the entry is missing, before at() would throw.
    ASSERT_EQ(results.size(), 1u);
    // An accepted icon must carry the returned bytes unchanged, along with the size found in them.
    const AppIconResult expected = c.size ? AppIconResult::available(AppIcon{c.bytes, c.size->first, c.size->second})
                                          : unavailable(Reason::invalidImage);
    EXPECT_EQ(results.at("a"), expected) << describe(results.at("a"));
  }
}

TEST(AppIconsLoad, ReasonPerApp) {
  const Bytes icon = png(2, 2);
  const ReturnedIcons icons = {
      {"", icon},
      {"com.example.mail", icon},
      {"com.example.broken", Bytes::fromString("not a png")},
      // Decomposed "é": the app below names the precomposed form.
      {"com.example.cafe\xCC\x81", icon},
  };
  // The absent app has a bundle identifier but no icon came back for it, which is a different
  // reason from having no identifier at all. The broken app did get bytes, but they are not an
  // image. The last app spells its é as C3 A9 while the icon's key uses e followed by CC 81, so it
  // is found only if the lookup treats canonically equivalent text as equal.
  const std::vector<App> apps = {
      app("no-bundle", std::nullopt),      app("empty-bundle", ""),
      app("mail", "com.example.mail"),     app("broken", "com.example.broken"),
      app("absent", "com.example.absent"), app("cafe", "com.example.caf\xC3\xA9"),
  };
  const AppIconResults results = AppIconLoader::load(apps, icons);

  const AppIconResult available = AppIconResult::available(AppIcon{icon, 2, 2});
  const AppIconResults expected = {
      {"no-bundle", unavailable(Reason::missingBundleIdentifier)},
      {"empty-bundle", unavailable(Reason::missingBundleIdentifier)},
      {"mail", available},
      {"broken", unavailable(Reason::invalidImage)},
      {"absent", unavailable(Reason::notReturned)},
      {"cafe", available},
  };
  EXPECT_EQ(results, expected);
}

// The verdict is reached once for each bundle identifier and then given to every app that names
// it.
TEST(AppIconsLoad, AppsSharingABundleIdentifierShareOneCheck) {
  const ReturnedIcons icons = {{"com.example.shared", Bytes::fromString("broken")}};
  const std::vector<App> apps = {app("first", "com.example.shared"), app("second", "com.example.shared")};

  CountingValidator counting;
  // This result is dropped on purpose: the counting check accepts anything, so it would report the
  // broken bytes as available. The second load uses the real check to show that both apps receive
  // the refusal.
  AppIconLoader::load(apps, icons, counting.function());
  EXPECT_EQ(counting.calls, 1);

  const AppIconResults results = AppIconLoader::load(apps, icons);
  EXPECT_EQ(results.at("first"), unavailable(Reason::invalidImage));
  EXPECT_EQ(results.at("second"), unavailable(Reason::invalidImage));
}

// The first app alone would be available, so the expected reason proves that the later entry wins
// even when it replaces a good icon with a failure.
TEST(AppIconsLoad, LaterAppWithTheSameIdReplacesTheEarlierEntry) {
  const AppIconResults results = AppIconLoader::load({app("same", "com.example.mail"), app("same", std::nullopt)},
                                                     {{"com.example.mail", png(1, 1)}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.at("same"), unavailable(Reason::missingBundleIdentifier));
}

// Each limit is tried at its exact value and one past it: 512 icons, 8 MiB for one icon, 64 MiB in
// all and 10,000 apps. Past a limit the whole load is refused, and each app still gets an entry
// with resourceLimit.
TEST(AppIconsLoad, ResourceLimits) {
  // Each icon is its own Bytes object, but large ones share one buffer.
  const Bytes eightMiB(std::vector<uint8_t>(AppIconLoader::kMaxIconBytes, 0x42));
  const Bytes eightMiBPlusOne(std::vector<uint8_t>(AppIconLoader::kMaxIconBytes + 1, 0x42));
  const Bytes tiny = Bytes::fromString("x");

  // The names start at filler0, the one identifier that the apps below ask for, so these icons do
  // reach the check.
  auto manyIcons = [&](size_t count) {
    ReturnedIcons icons;
    for (size_t i = 0; i < count; ++i) icons.emplace("com.example.filler" + std::to_string(i), tiny);
    return icons;
  };
  // No app asks for these names. They count towards the size limits all the same, since the limits
  // apply to what was returned and not to what is used.
  auto largeIcons = [&](size_t count, const Bytes& each, std::optional<Bytes> extra) {
    ReturnedIcons icons;
    for (size_t i = 0; i < count; ++i) icons.emplace("com.example.large" + std::to_string(i), each);
    // Eight icons of 8 MiB are exactly 64 MiB, so this single byte takes the total over while each
    // icon stays within its own limit.
    if (extra) icons.emplace("com.example.extra", *extra);
    return icons;
  };

  struct Case {
    const char* name;
    size_t apps;
    ReturnedIcons icons;
    bool overLimit;
  };
  // In the icon and size cases only two apps are present, so a refusal there cannot come from the
  // app limit; the app cases return no icons for the same reason.
  const Case cases[] = {
      {"512 icons", 2, manyIcons(512), false},
      {"513 icons", 2, manyIcons(513), true},
      {"one icon of 8 MiB", 2, largeIcons(1, eightMiB, std::nullopt), false},
      {"one icon of 8 MiB + 1 byte", 2, largeIcons(1, eightMiBPlusOne, std::nullopt), true},
      {"64 MiB in all", 2, largeIcons(8, eightMiB, std::nullopt), false},
      {"64 MiB + 1 byte in all", 2, largeIcons(8, eightMiB, tiny), true},
      {"10,000 apps", 10'000, {}, false},
      {"10,001 apps", 10'001, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<App> apps;
    // The ids differ, so the result has one entry for each app, while the shared bundle identifier
    // keeps the image work small.
    for (size_t i = 0; i < c.apps; ++i) apps.push_back(app("app" + std::to_string(i), "com.example.filler0"));

    CountingValidator counting;
    const AppIconResults results = AppIconLoader::load(apps, c.icons, counting.function());
    ASSERT_EQ(results.size(), c.apps);
    for (const auto& [id, result] : results) {
      if (c.overLimit) {
        // ASSERT ends the test at the first wrong entry; EXPECT could report up to 10,001 failures
        // for one case.
        ASSERT_EQ(result, unavailable(Reason::resourceLimit)) << id;
      } else {
        // Within the limits only the absence of resourceLimit is checked, because the outcome
        // differs by case: filler0 is available among the 512 icons but not returned in the 8 MiB
        // cases.
        ASSERT_NE(result, unavailable(Reason::resourceLimit)) << id;
      }
    }
    // Over a limit no icon is examined.
    EXPECT_EQ(counting.calls > 0, !c.overLimit && c.icons.contains("com.example.filler0"));
  }
}

// 513 icons exceed the icon limit, yet with no app to carry the reason the result is simply empty.
TEST(AppIconsLoad, NoAppsGiveAnEmptyResult) {
  ReturnedIcons icons;
  for (int i = 0; i < 513; ++i) icons.emplace("com.example.filler" + std::to_string(i), png(1, 1));
  EXPECT_TRUE(AppIconLoader::load({}, icons).empty());
  EXPECT_TRUE(AppIconLoader::load({}, {{"com.example.mail", png(1, 1)}}).empty());
}

// ordered_json keeps the order of insertion, so comparing the dumped text also fixes the order of
// the keys; plain nlohmann::json would sort them. The four bytes are no complete image, which
// shows that encoding does not examine them.
TEST(AppIconsJson, EncodesKindThenIconOrReason) {
  const Bytes bytes(std::vector<uint8_t>{0x89, 0x50, 0x4E, 0x47});
  const auto available = toJson<nlohmann::ordered_json>(AppIconResult::available(AppIcon{bytes, 16, 8}));
  EXPECT_EQ(available.dump(), R"({"kind":"available","icon":{"png":"iVBORw==","width":16,"height":8}})");
  EXPECT_FALSE(available.contains("reason"));

  const auto unavailableJson = toJson<nlohmann::ordered_json>(unavailable(Reason::notReturned));
  EXPECT_EQ(unavailableJson.dump(), R"({"kind":"unavailable","reason":"notReturned"})");
}

TEST(AppIconsJson, RoundTrips) {
  const std::vector<AppIconResult> results = {
      AppIconResult::available(AppIcon{png(2, 3), 2, 3}),
      unavailable(Reason::missingBundleIdentifier),
      unavailable(Reason::notReturned),
      unavailable(Reason::invalidImage),
      unavailable(Reason::resourceLimit),
  };
  // Both JSON types are decoded because they order the keys differently, and reading must not
  // depend on that order.
  for (const AppIconResult& result : results) {
    SCOPED_TRACE(describe(result));
    EXPECT_EQ(appIconResultFromJson(toJson<nlohmann::json>(result)), result);
    EXPECT_EQ(appIconResultFromJson(toJson<nlohmann::ordered_json>(result)), result);
  }
}

// The kind decides which member is read, and the other one is ignored even if its type is wrong. A
// failure inside the icon is reported with a dotted path such as icon.width. In the last case AA==
// is a single zero byte and still decodes as a 1 x 1 icon, so decoding checks the Base64 text but
// not the image.
TEST(AppIconsJson, Decoding) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<std::string> failingKey;  // none: decodes
  };
  const Case cases[] = {
      {"unavailable without reason", R"({"kind":"unavailable"})", "reason"},
      {"unavailable with a null reason", R"({"kind":"unavailable","reason":null})", "reason"},
      {"unknown reason", R"({"kind":"unavailable","reason":"NotReturned"})", "reason"},
      {"unknown kind", R"({"kind":"Available","icon":{"png":"","width":1,"height":1}})", "kind"},
      {"missing kind", R"({"reason":"notReturned"})", "kind"},
      {"available without icon, with a reason", R"({"kind":"available","reason":"notReturned"})", "icon"},
      {"png not Base64", R"({"kind":"available","icon":{"png":"@@@@","width":1,"height":1}})", "icon.png"},
      {"width as text", R"({"kind":"available","icon":{"png":"","width":"1","height":1}})", "icon.width"},
      {"height fractional", R"({"kind":"available","icon":{"png":"","width":1,"height":1.5}})", "icon.height"},
      {"not an object", R"(["available"])", ""},
      {"unavailable ignores an icon", R"({"kind":"unavailable","reason":"invalidImage","icon":7})", std::nullopt},
      {"available ignores a reason", R"({"kind":"available","reason":7,"icon":{"png":"AA==","width":1,"height":1}})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto json = nlohmann::json::parse(c.json);
    if (!c.failingKey) {
      EXPECT_NO_THROW(appIconResultFromJson(json));
      continue;
    }
    // Comparing the key, and not just the error type, makes sure the case failed for the intended
    // member.
    EXPECT_THAT(fx::thrownError<LayoutDecodeError>([&] { appIconResultFromJson(json); }),
                ::testing::Optional(::testing::Property(&LayoutDecodeError::key, *c.failingKey)));
  }
}

// Matching is case-sensitive and an unknown name gives no value; the decoder reports such a name
// as a failure of the reason key.
TEST(AppIconsJson, ReasonRawValuesAreExact) {
  EXPECT_EQ(iconUnavailableReasonFromRaw("resourceLimit"), Reason::resourceLimit);
  EXPECT_EQ(iconUnavailableReasonFromRaw("ResourceLimit"), std::nullopt);
  EXPECT_EQ(iconUnavailableReasonFromRaw(""), std::nullopt);
}
