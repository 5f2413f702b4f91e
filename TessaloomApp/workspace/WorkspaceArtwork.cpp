/*
 * Prepares the icons and widget labels of a read layout for display. Each app's PNG goes through a
 * decoder given by the caller, and the images are collected by app ID, with one image shared among
 * apps of the same bundle identifier. An icon that is missing or cannot be decoded simply leaves
 * its app out. A read session uses the decoder from its dependencies or, without one, a headless
 * decoder that keeps only the pixel size.
 */
#include "TessaloomApp/workspace/WorkspaceArtwork.h"

#include <optional>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/image/PngCheck.h"

namespace tessaloom::workspace {

namespace {

// An icon known by its pixel size only: what a headless model needs to lay out and test.
class SizedIconImage final : public IconImage {
 public:
  SizedIconImage(int width, int height) : width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }

 private:
  int width_;
  int height_;
};

class HeadlessIconImageDecoding final : public IconImageDecoding {
 public:
  std::shared_ptr<const IconImage> decode(const std::vector<uint8_t>& png) const override {
    // Checks the PNG and its size limit without keeping any pixels. A refused file gives a null
    // image, which decodeArtwork skips.
    const std::optional<image::PngSize> size = image::checkSinglePng(png, model::AppIconLoader::kMaxIconDimension);
    if (!size) return nullptr;
    return std::make_shared<SizedIconImage>(static_cast<int>(size->width), static_cast<int>(size->height));
  }
};

}  // namespace

ArtworkImages decodeArtwork(const model::Layout& layout, const model::AppIconResults& icons,
                            const IconImageDecoding& decoder) {
  ArtworkImages images;
  std::map<std::string, std::shared_ptr<const IconImage>> byBundleIdentifier;
  for (const model::App& app : *layout.apps) {
    if (app.bundleIdentifier) {
      const auto shared = byBundleIdentifier.find(*app.bundleIdentifier);
      if (shared != byBundleIdentifier.end()) {
        images[app.id] = shared->second;
        continue;
      }
    }
    const auto entry = icons.find(app.id);
    if (entry == icons.end()) continue;
    const model::AppIcon* icon = entry->second.icon();
    if (icon == nullptr) continue;
    std::shared_ptr<const IconImage> image = decoder.decode(icon->png.vector());
    if (!image) continue;
    // Stored only after a successful decode. If the first of two apps with one bundle identifier
    // has a broken icon, the second still tries its own.
    if (app.bundleIdentifier) byBundleIdentifier.emplace(*app.bundleIdentifier, image);
    images[app.id] = std::move(image);
  }
  return images;
}

PreparedArtwork prepareArtwork(const model::ImportedCustomization& capture, const IconImageDecoding& decoder) {
  PreparedArtwork prepared;
  prepared.images = decodeArtwork(capture.layout, capture.icons, decoder);
  for (auto& [widgetID, label] : model::WidgetLabelResolver::labels(capture.layout))
    prepared.widgetLabels.emplace(widgetID, std::move(label));
  return prepared;
}

std::shared_ptr<const IconImageDecoding> headlessIconImageDecoding() {
  // Created on first use and then shared by all callers, which works because the decoder has no
  // state.
  static const std::shared_ptr<const IconImageDecoding> decoder = std::make_shared<HeadlessIconImageDecoding>();
  return decoder;
}

const IconImageDecoding& WorkspaceReadSession::iconImageDecoder() const { return *iconImageDecoderPointer(); }

std::shared_ptr<const IconImageDecoding> WorkspaceReadSession::iconImageDecoderPointer() const {
  return model_.dependencies_.imageDecoder ? model_.dependencies_.imageDecoder : headlessIconImageDecoding();
}

}  // namespace tessaloom::workspace
