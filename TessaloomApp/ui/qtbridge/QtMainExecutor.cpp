/*
 * Hands closures to the thread that owns `context_` by queueing them on its event loop, even when
 * the caller is already there.
 */
#include "TessaloomApp/ui/qtbridge/QtMainExecutor.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <utility>

namespace tessaloom::ui::qtbridge {

QtMainExecutor::QtMainExecutor() : context_(new QObject) {}

QtMainExecutor::~QtMainExecutor() { context_->deleteLater(); }

void QtMainExecutor::post(std::function<void()> work) {
  QMetaObject::invokeMethod(
      context_, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void QtMainExecutor::postAfter(exec::Clock::duration delay, std::function<void()> work) {
  // Rounded up so that no timer fires early: 1.2 ms becomes 2.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  QObject* context = context_;
  // The timer is started from the queued call because it needs a thread with an event loop.
  QMetaObject::invokeMethod(
      context_,
      [context, milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(static_cast<int>(std::max<decltype(milliseconds)>(milliseconds, 0)), Qt::PreciseTimer,
                           context, std::move(work));
      },
      Qt::QueuedConnection);
}

}  // namespace tessaloom::ui::qtbridge
