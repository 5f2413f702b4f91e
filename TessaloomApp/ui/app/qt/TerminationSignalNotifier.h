// Turns SIGTERM into a Qt signal on the GUI thread, so that a termination request from the
// system goes through the application's quit protocol like any other. The signal handler
// only writes one byte into a pipe (all it may safely do); a socket notifier reads the pipe
// on the GUI thread and reports each request.
//
// One notifier at a time; it puts the previous handler back when it goes.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>

namespace tessaloom::ui::shell {

class TerminationSignalNotifier final : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignalNotifier(QObject* parent = nullptr);
  ~TerminationSignalNotifier() override;
  TerminationSignalNotifier(const TerminationSignalNotifier&) = delete;
  TerminationSignalNotifier& operator=(const TerminationSignalNotifier&) = delete;

  // Whether the handler is installed (false when the pipe could not be made).
  bool isListening() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  // The process was asked to terminate; one emission per delivered signal, or fewer when
  // several arrive at once.
  void terminationRequested();

 private:
  void drain();

  int readEnd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_ {};
};

}  // namespace tessaloom::ui::shell
