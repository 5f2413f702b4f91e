// The interface's palette: every colour the interface shows is a role here, with its one
// value in `color()`. Nothing here knows Qt; qt/QtColor.h gives a role as a QColor or as a
// style-sheet colour. The palette sits in the canvas library, the lowest of the interface,
// so the Qt-free scenes of the canvas, the window column and the chrome all name roles.
// Roles whose values differ, however slightly, stay separate roles.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "TessaloomApp/ui/canvas/Color.h"

namespace tessaloom::ui::canvas {

enum class ColorRole {
  // Plain colours, mostly drawn at an opacity of the caller's.
  white,
  black,
  clear,

  // The window and its surfaces.
  window,         // the window, the menu bar, the top of the dialogs' backdrop
  windowMiddle,   // the middle of the dialogs' backdrop, lists in pop-ups
  windowBottom,   // the workspace's backdrop, the bottom of the dialogs' backdrop
  foregroundTop,  // the foreground gradient of pages, from the top to the bottom
  foregroundMiddle,
  foregroundBottom,
  supportField,      // the support page's text field
  menuSurface,       // pop-up menus
  surfaceBorder,     // the border of cards and page frames
  pageSectionFill,   // a page's grouped section
  panelSectionFill,  // an analysis panel section
  chooserRowFill,    // a row of the phone chooser
  startCardBorder,
  sheetDim,    // the window behind a sheet drawn inside it
  welcomeDim,  // the window behind the walkthrough's welcome
  welcomeShadow,
  cardShadow,  // the AI Integration page's cards
  pageRowShadow,

  // Text and symbols.
  text,  // primary text and symbols
  secondaryText,
  disabledMenuText,
  guidedLabel,  // a toolbar button's label while the walkthrough points at it
  optimizeLabel,
  optimizeProgress,
  statusText,
  menuGlyph,
  helpText,  // the help bubble's text and symbol
  helpButtonTint,
  link,  // the AI Integration page's links
  linkPressed,
  statusLink,  // the pages column's status links
  statusLinkPressed,

  // Accents.
  accent,         // the pale indigo of the sample indicator and the dialogs' tint
  selection,      // selected menu items and text, the prominent button
  listSelection,  // the selected row of a pop-up list
  attention,      // amber: something wants the owner
  settled,        // green: done, or fewer swipes
  syncing,
  fullDiskAccessNextStep,
  walkthroughCallout,  // the walkthrough's callout, pointer and outlines

  // Rules, borders and fills of controls.
  dialogRule,  // the dialog shell's rules
  menuRule,    // menu borders and separators, the hovered menu-bar item
  listBorder,
  divider,  // the analysis panel's dividers
  helpScrollHandle,
  surfaceScrollHandle,
  menuButtonDown,
  switchTrackOff,
  closeButtonStroke,
  closeButtonStrokeDown,
  closeButtonFill,
  restoreRowFill,
  restoreRowFillChecked,
  navigationSymbol,  // the walkthrough's navigation buttons
  navigationSymbolDisabled,
  navigationFill,
  navigationFillDisabled,
  navigationBorder,
  navigationBorderDisabled,
  chevronSymbol,
  chevronSymbolDisabled,
  chevronTop,
  chevronBottom,
  pageRowDropTarget,
  pageRowAddFill,
  pageRowAddSymbol,

  // Guided button materials: the toolbar's, then the dialogs'.
  toolbarBaseTop,
  toolbarBaseBottom,
  toolbarHighlightTop,
  toolbarHighlightBottom,
  toolbarBorder,
  toolbarHighlightBorder,
  guidedBase,
  guidedHighlightBottom,
  guidedBorder,
  guidedHighlightBorder,

  // The swipe comparison.
  swipeCaption,
  swipeNeutral,  // also the top of the read layout's bar
  swipeUnchanged,
  readBarBottom,
  currentBarTop,
  currentBarBottom,
  barBorder,
  swipeBaseline,

  // The phone picture.
  tileTitle,  // app and folder titles
  tileLabel,  // the label of an icon, of an unsupported Dock item, of a widget
  widgetSubtitle,
  widgetLabel,
  widgetBorder,
  widgetSurface,
  folderSurface,
  widgetSurfaceDark,
  widgetSurfaceTop,
  widgetSurfaceBottom,
  placeholderTile,
  dockSurfaceTop,
  dockSurfaceBottom,
  dockSurfaceStroke,
  dockCaret,
  markerFill,  // the Dock's marker of a place
  landingFill,
  markerStroke,  // outlines of markers, slots and landing places
  folderOutline,
  dropSlotFill,
  groupFolderFill,  // a folder about to form, a folder's marker, a drop target
  marquee,
  marqueeFill,
  marqueeStroke,
  selectionRing,
  refused,  // the system red of a refused drop
  carriedShade,
};

constexpr Color color(ColorRole role) {
  switch (role) {
    case ColorRole::white: return {255, 255, 255};
    case ColorRole::black: return {0, 0, 0};
    case ColorRole::clear: return {0, 0, 0, 0};

    case ColorRole::window: return {27, 34, 50};
    case ColorRole::windowMiddle: return {43, 49, 74};
    case ColorRole::windowBottom: return {58, 62, 92};
    case ColorRole::foregroundTop: return {21, 26, 41};
    case ColorRole::foregroundMiddle: return {34, 38, 58};
    case ColorRole::foregroundBottom: return {43, 46, 71};
    case ColorRole::supportField: return {21, 26, 41};
    case ColorRole::menuSurface: return {33, 40, 58};
    case ColorRole::surfaceBorder: return Color::rgba8(255, 255, 255, 20);
    case ColorRole::pageSectionFill: return Color::rgba8(255, 255, 255, 18);
    case ColorRole::panelSectionFill: return Color::rgba8(255, 255, 255, 31);
    case ColorRole::chooserRowFill: return Color::rgba8(255, 255, 255, 14);
    case ColorRole::startCardBorder: return Color::rgba8(255, 255, 255, 36);
    case ColorRole::sheetDim: return Color::rgba8(0, 0, 0, 102);
    case ColorRole::welcomeDim: return Color::rgba8(0, 0, 0, 56);
    case ColorRole::welcomeShadow: return Color::rgba8(0, 0, 0, 9);
    case ColorRole::cardShadow: return Color::rgba8(0, 0, 0, 71);
    case ColorRole::pageRowShadow: return Color::rgba8(0, 0, 0, 77);

    case ColorRole::text: return {240, 241, 245};
    case ColorRole::secondaryText: return {178, 182, 192};
    case ColorRole::disabledMenuText: return {128, 133, 148};
    case ColorRole::guidedLabel: return {244, 243, 247};
    case ColorRole::optimizeLabel: return {247, 247, 251};
    case ColorRole::optimizeProgress: return {245, 245, 250};
    case ColorRole::statusText: return {255, 255, 255, 0.8};
    case ColorRole::menuGlyph: return {255, 255, 255, 0.75};
    case ColorRole::helpText: return {240, 241, 245};
    case ColorRole::helpButtonTint: return {173, 173, 173};
    case ColorRole::link: return {127, 170, 255};
    case ColorRole::linkPressed: return {96, 136, 214};
    case ColorRole::statusLink: return {122, 162, 255};
    case ColorRole::statusLinkPressed: return {96, 132, 220};

    case ColorRole::accent: return {191, 198, 246};
    case ColorRole::selection: return {106, 116, 181};
    case ColorRole::listSelection: return Color::rgba8(191, 198, 246, 70);
    case ColorRole::attention: return {241, 201, 120};
    case ColorRole::settled: return {142, 208, 174};
    case ColorRole::syncing: return {174, 189, 235};
    case ColorRole::fullDiskAccessNextStep: return {241, 213, 156};
    case ColorRole::walkthroughCallout: return {119, 114, 154};

    case ColorRole::dialogRule: return {255, 255, 255, 0.1};
    case ColorRole::menuRule: return Color::rgba8(255, 255, 255, 26);
    case ColorRole::listBorder: return Color::rgba8(255, 255, 255, 40);
    case ColorRole::divider: return {255, 255, 255, 0.12};
    case ColorRole::helpScrollHandle: return Color::rgba8(240, 241, 245, 90);
    case ColorRole::surfaceScrollHandle: return Color::rgba8(255, 255, 255, 56);
    case ColorRole::menuButtonDown: return Color::rgba8(255, 255, 255, 15);
    case ColorRole::switchTrackOff: return Color::rgba8(255, 255, 255, 41);
    case ColorRole::closeButtonStroke: return {255, 255, 255, 0.35f};
    case ColorRole::closeButtonStrokeDown: return {255, 255, 255, 0.55f};
    case ColorRole::closeButtonFill: return {255, 255, 255, 0.06f};
    case ColorRole::restoreRowFill: return {255, 255, 255, 0.04f};
    case ColorRole::restoreRowFillChecked: return {255, 255, 255, 0.1f};
    case ColorRole::navigationSymbol: return {255, 255, 255, 1.0f};
    case ColorRole::navigationSymbolDisabled: return {255, 255, 255, 0.35f};
    case ColorRole::navigationFill: return {0, 0, 0, 0.16f};
    case ColorRole::navigationFillDisabled: return {0, 0, 0, 0.08f};
    case ColorRole::navigationBorder: return {255, 255, 255, 0.3f};
    case ColorRole::navigationBorderDisabled: return {255, 255, 255, 0.14f};
    case ColorRole::chevronSymbol: return {214, 216, 224};
    case ColorRole::chevronSymbolDisabled: return {114, 120, 135};
    case ColorRole::chevronTop: return {31, 40, 56};
    case ColorRole::chevronBottom: return {43, 53, 72};
    case ColorRole::pageRowDropTarget: return Color::rgba8(169, 180, 224, 89);
    case ColorRole::pageRowAddFill: return {41, 52, 71};
    case ColorRole::pageRowAddSymbol: return {194, 202, 234};

    case ColorRole::toolbarBaseTop: return {33, 43, 61};
    case ColorRole::toolbarBaseBottom: return {41, 51, 72};
    case ColorRole::toolbarHighlightTop: return {87, 85, 119};
    case ColorRole::toolbarHighlightBottom: return {104, 101, 143};
    case ColorRole::toolbarBorder: return {104, 120, 153, 0.42};
    case ColorRole::toolbarHighlightBorder: return {166, 157, 200, 0.36};
    case ColorRole::guidedBase: return {89, 101, 139, 0.38};
    case ColorRole::guidedHighlightBottom: return {126, 136, 199};
    case ColorRole::guidedBorder: return {255, 255, 255, 0.13};
    case ColorRole::guidedHighlightBorder: return {169, 180, 224, 0.18};

    case ColorRole::swipeCaption: return {255, 255, 255, 0.68};
    case ColorRole::swipeNeutral: return {232, 237, 245, 0.88};
    case ColorRole::swipeUnchanged: return {255, 255, 255, 0.52};
    case ColorRole::readBarBottom: return {198, 206, 218, 0.62};
    case ColorRole::currentBarTop: return {154, 171, 240};
    case ColorRole::currentBarBottom: return {101, 115, 168};
    case ColorRole::barBorder: return {255, 255, 255, 0.24};
    case ColorRole::swipeBaseline: return {170, 180, 203, 0.35};

    case ColorRole::tileTitle: return {241, 242, 246};
    case ColorRole::tileLabel: return {225, 227, 234};
    case ColorRole::widgetSubtitle: return {226, 228, 235};
    case ColorRole::widgetLabel: return {227, 229, 236};
    case ColorRole::widgetBorder: return {174, 181, 209, 0.26};
    case ColorRole::widgetSurface: return {48, 57, 74, 0.72};
    case ColorRole::folderSurface: return {48, 57, 74};
    case ColorRole::widgetSurfaceDark: return {54, 58, 73, 0.92};
    case ColorRole::widgetSurfaceTop: return {48, 57, 74};
    case ColorRole::widgetSurfaceBottom: return {39, 47, 62};
    case ColorRole::placeholderTile: return {42, 50, 67};
    case ColorRole::dockSurfaceTop: return {48, 56, 71, 0.94};
    case ColorRole::dockSurfaceBottom: return {41, 50, 65, 0.96};
    case ColorRole::dockSurfaceStroke: return {166, 176, 206, 0.16};
    case ColorRole::dockCaret: return {169, 180, 224, 0.8};
    case ColorRole::markerFill: return {82, 96, 121, 0.4};
    case ColorRole::landingFill: return {82, 96, 121, 0.30};
    case ColorRole::markerStroke: return {170, 179, 215, 0.18};
    case ColorRole::folderOutline: return {170, 179, 215};
    case ColorRole::dropSlotFill: return {70, 80, 105, 0.44};
    case ColorRole::groupFolderFill: return {92, 102, 128, 0.38};
    case ColorRole::marquee: return {169, 180, 224};
    case ColorRole::marqueeFill: return {169, 180, 224, 0.09};
    case ColorRole::marqueeStroke: return {169, 180, 224, 0.7};
    case ColorRole::selectionRing: return {210, 216, 240, 0.82};
    case ColorRole::refused: return {255, 59, 48, 0.9};
    case ColorRole::carriedShade: return {0, 0, 0, 0.35};
  }
  return {};
}

// The sample layout's apps and the colour of each one's square.
inline constexpr std::pair<std::string_view, uint32_t> kSampleAppColors[] = {
    {"sample-notes", 0x2563EB},       {"sample-reminders", 0xB45309}, {"sample-calendar", 0xB91C1C},
    {"sample-mail", 0x0F4C81},        {"sample-maps", 0x166534},      {"sample-weather", 0x0369A1},
    {"sample-photos", 0x6D28D9},      {"sample-music", 0xBE185D},     {"sample-messages", 0x15803D},
    {"sample-files", 0xA16207},       {"sample-phone", 0x047857},     {"sample-browser", 0x4338CA},
    {"sample-camera", 0xA21CAF},      {"sample-settings", 0x475569},  {"sample-shortcuts", 0x7E22CE},
    {"sample-app-store", 0x1D4ED8},   {"sample-podcasts", 0xC026D3},  {"sample-contacts", 0x0891B2},
    {"sample-clock", 0x334155},       {"sample-health", 0xDC2626},    {"sample-wallet", 0x065F46},
    {"sample-news", 0x0F172A},        {"sample-books", 0x7C2D12},     {"sample-home", 0x0D9488},
    {"sample-voice-memos", 0xC2410C}, {"sample-fitness", 0x65A30D},   {"sample-facetime", 0x059669},
    {"sample-calculator", 0x374151},  {"sample-translate", 0x0284C7}, {"sample-stocks", 0x92400E},
    {"sample-tips", 0x9333EA},        {"sample-measure", 0x4F46E5},   {"sample-find-my", 0x1E40AF},
    {"sample-youtube", 0x991B1B},     {"sample-spotify", 0x16A34A},   {"sample-netflix", 0x7F1D1D},
    {"sample-instagram", 0xDB2777},   {"sample-whatsapp", 0x0F766E},  {"sample-signal", 0x0E7490},
    {"sample-discord", 0x5B21B6},     {"sample-slack", 0xEA580C},     {"sample-zoom", 0x1E3A8A},
    {"sample-gmail", 0x9F1239},       {"sample-drive", 0xCA8A04},     {"sample-docs", 0x7C3AED},
    {"sample-sheets", 0x64748B},      {"sample-chatgpt", 0x155E75},   {"sample-github", 0x111827},
    {"sample-notion", 0x44403C},
};

}  // namespace tessaloom::ui::canvas
