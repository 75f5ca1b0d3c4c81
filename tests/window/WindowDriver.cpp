#include "WindowDriver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>

#include "forms/FormsTesting.h"

namespace windowtest {

WindowDriver::WindowDriver() : form_(std::make_unique<Brindlecot::MyForm>()) {
  form_->Show();
  (void)QTest::qWaitForWindowExposed(Window());
}

WindowDriver::~WindowDriver() { form_.reset(); }

QWidget* WindowDriver::Window() const { return forms::testing::WidgetOf(*form_); }

QWidget* WindowDriver::Find(const char* name) const { return Window()->findChild<QWidget*>(QString::fromUtf8(name)); }

QLabel* WindowDriver::Status() const { return Window()->findChild<QLabel*>("CurentFileL"); }

QProgressBar* WindowDriver::Bar() const { return Window()->findChild<QProgressBar*>("progressBar1"); }

std::string WindowDriver::StatusText() const { return Status()->text().toStdString(); }

bool WindowDriver::Marquee() const { return Bar()->minimum() == 0 && Bar()->maximum() == 0; }

void WindowDriver::Click(const char* name) {
  QWidget* w = Find(name);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QString WindowDriver::ChooseFolder(const char* button, const std::string& path) {
  QString openedAt;
  bool answered = false;
  // The dialog runs its own loop inside the click; a timer answers it there.
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer.stop();
    answered = true;
    openedAt = dialog->directory().absolutePath();
    if (path.empty()) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    edit->setFocus();
    // Pasted in one piece: typed key by key, the dialog's completion selects
    // matching entries as they load and rewrites the box meanwhile.
    edit->setText(QString::fromStdString(path));
    QTest::keyClick(edit, Qt::Key_Return);
  });
  timer.start();
  Click(button);
  timer.stop();
  if (!answered) return QString();
  // Nothing may stay open: a dialog that refused the answer is a failure.
  if (auto* left = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
    left->reject();
    return QStringLiteral("<dialog stayed open>");
  }
  return openedAt;
}

bool WindowDriver::WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

void WindowDriver::CloseAndDispose() {
  Window()->close();
  form_.reset();
}

// ---- GatedFileSystem ----

void GatedFileSystem::GateMoves() {
  std::lock_guard lock(mutex_);
  movesGated_ = true;
}

void GatedFileSystem::GateScan() {
  std::lock_guard lock(mutex_);
  scanGated_ = true;
}

void GatedFileSystem::AllowMoves(int n) {
  std::lock_guard lock(mutex_);
  movePermits_ += n;
  changed_.notify_all();
}

void GatedFileSystem::OpenScan() {
  std::lock_guard lock(mutex_);
  scanGated_ = false;
  changed_.notify_all();
}

void GatedFileSystem::OpenAll() {
  std::lock_guard lock(mutex_);
  scanGated_ = false;
  movesGated_ = false;
  changed_.notify_all();
}

void GatedFileSystem::FailCopyOf(const std::string& suffix, std::errc reason) {
  std::lock_guard lock(mutex_);
  failSuffix_ = suffix;
  failReason_ = reason;
}

std::error_code GatedFileSystem::List(const Path& folder, const std::function<void(const fsys::DirEntry&)>& each) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !scanGated_; });
  }
  return real_.List(folder, each);
}

std::error_code GatedFileSystem::RenameNoReplace(const Path& from, const Path& to) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !movesGated_ || movePermits_ > 0; });
    if (movesGated_) --movePermits_;
  }
  return real_.RenameNoReplace(from, to);
}

std::error_code GatedFileSystem::CopyNew(const Path& from, const Path& to, std::uint64_t& size,
                                         const fsys::CopyOptions& options) {
  {
    std::lock_guard lock(mutex_);
    if (!failSuffix_.empty() && from.size() >= failSuffix_.size() &&
        from.compare(from.size() - failSuffix_.size(), failSuffix_.size(), failSuffix_) == 0)
      return std::make_error_code(failReason_);
  }
  return real_.CopyNew(from, to, size, options);
}

}  // namespace windowtest
