// The "Most opened apps" section: a header with "Last 30 days", then "Syncing activity…",
// an em dash, or up to five rows of icon, name and count. Read-only.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/MostOpenedApps.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"

namespace tessaloom::ui::analysis {

// One app's row: its 20-point icon, its name on one line cut at the tail, and the count,
// read to assistive technology as one element.
class MostOpenedAppRow final : public QWidget {
  Q_OBJECT
 public:
  MostOpenedAppRow(const MostOpenedAppEntry& entry, std::shared_ptr<const workspace::IconImage> image,
                   QWidget* parent = nullptr);
  const MostOpenedAppEntry& entry() const { return entry_; }
  bool hasArtwork() const { return image_ != nullptr; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MostOpenedAppEntry entry_;
  std::shared_ptr<const workspace::IconImage> image_;
};

class MostOpenedAppsView final : public QWidget {
  Q_OBJECT
 public:
  explicit MostOpenedAppsView(QWidget* parent = nullptr);

  void refresh(const MostOpenedAppsState& state,
               const std::map<std::string, std::shared_ptr<const workspace::IconImage>>& artwork);

  const MostOpenedAppsState& state() const { return state_; }
  QLabel& message() const { return *message_; }
  const std::vector<MostOpenedAppRow*>& rows() const { return rows_; }

 private:
  MostOpenedAppsState state_;
  QLabel* message_;
  QVBoxLayout* rowsColumn_;
  std::vector<MostOpenedAppRow*> rows_;
  std::vector<const workspace::IconImage*> shownArtwork_;
  bool filled_ = false;
};

}  // namespace tessaloom::ui::analysis
