// A Guide clip: a short muted video that repeats without end, shown inside its row, with a
// play/pause control on top when it does not start by itself.
//
// The video itself comes from a GuideClipPlayer, made for each clip as it is shown and
// dropped (paused first) as it is hidden, so every opening starts afresh.
#pragma once

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace tessaloom::ui::shell {

// What plays one clip. It shows its picture in the clip's area, letterboxed, and never
// keeps the display awake.
class GuideClipPlayer {
 public:
  virtual ~GuideClipPlayer() = default;
  // Loads the clip at `url` to repeat without end.
  virtual void loadLooping(const QUrl& url) = 0;
  virtual void mute() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
};

// Makes the player of a clip about to show.
using GuideClipPlayerFactory = std::function<std::unique_ptr<GuideClipPlayer>()>;

// The video's area: black where the picture leaves room.
class GuideClipLayer final : public QWidget {
 public:
  explicit GuideClipLayer(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class WorkspaceGuideClip final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 300;

  // Mutes `player`, loads `url` looping and, with `autoplay`, starts it. `player` must not
  // be null.
  WorkspaceGuideClip(const QUrl& url, bool autoplay, std::unique_ptr<GuideClipPlayer> player,
                     QWidget* parent = nullptr);
  // Pauses the player.
  ~WorkspaceGuideClip() override;

  bool playing() const { return playing_; }
  // The play/pause control; null with autoplay.
  QAbstractButton* control() const { return control_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void toggle();
  void refreshControl();

  std::unique_ptr<GuideClipPlayer> player_;
  GuideClipLayer* layer_;
  QAbstractButton* control_ = nullptr;
  bool playing_ = false;
};

}  // namespace tessaloom::ui::shell
