// The application object, the posting queue that carries work onto the
// user-interface thread, and the folder picker, on Qt 6.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QObject>
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "forms/FormsTesting.h"
#include "forms/qt/QtBackend.h"

namespace forms {
namespace qtbackend {
namespace {

std::exception_ptr g_error;
bool g_inRun = false;
bool g_inBatch = false;
std::vector<Control::Impl*> g_dirty;
testing::DrainObserver g_drainObserver;

// Tasks from any thread, run on the user-interface thread in posting order.
// The thread is woken only when the queue was empty, and one wake runs
// everything queued by then: a job that reports thousands of times a second
// costs one event and one repaint per batch, not per report.
class PostQueue : public QObject {
 public:
  void Post(Application::Task task) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      wake = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (wake) QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    Drain();
    return true;
  }

 private:
  void Drain() {
    std::deque<Application::Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    if (batch.empty()) return;
    // A task that opens a nested loop must not let later tasks overtake the
    // rest of this batch; the outer drain goes on where it stopped.
    if (draining_) {
      std::lock_guard lock(mutex_);
      batch.insert(batch.end(), std::make_move_iterator(tasks_.begin()), std::make_move_iterator(tasks_.end()));
      tasks_.swap(batch);
      return;
    }
    draining_ = true;
    g_inBatch = true;
    const std::size_t count = batch.size();
    for (auto& task : batch) Guarded(task);
    batch.clear();
    g_inBatch = false;
    draining_ = false;
    // Property changes of the batch reach the widgets once.
    std::vector<Control::Impl*> dirty;
    dirty.swap(g_dirty);
    for (Control::Impl* impl : dirty) {
      impl->dirty = false;
      impl->ApplyText();
      impl->ApplyValue();
    }
    if (g_drainObserver) g_drainObserver(count);
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

  std::mutex mutex_;
  std::deque<Application::Task> tasks_;
  bool draining_ = false;
};

PostQueue& Queue() {
  // Lives as long as the process: workers may post until they are joined.
  static PostQueue* queue = [] {
    EnsureApplication();
    return new PostQueue;
  }();
  return *queue;
}

}  // namespace

void EnsureApplication() {
  if (QApplication::instance()) return;
  // Kept for the life of the process: Qt reads argc and argv later.
  static int argc = 1;
  static char name[] = "Brindlecot";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

bool InBatch() { return g_inBatch; }

void MarkDirty(Control::Impl& impl) {
  if (impl.dirty) return;
  impl.dirty = true;
  g_dirty.push_back(&impl);
}

void Forget(Control::Impl& impl) {
  if (!impl.dirty) return;
  g_dirty.erase(std::remove(g_dirty.begin(), g_dirty.end(), &impl), g_dirty.end());
}

void Fail(std::exception_ptr error) {
  if (!g_error) g_error = std::move(error);
  if (g_inRun) QCoreApplication::exit(1);
}

}  // namespace qtbackend

// ---- Application ----

void Application::EnableVisualStyles() { qtbackend::EnsureApplication(); }

// Qt has one text renderer; nothing to choose.
void Application::SetCompatibleTextRenderingDefault(bool) { qtbackend::EnsureApplication(); }

void Application::Run(Form& mainForm) {
  qtbackend::EnsureApplication();
  mainForm.Show();
  qtbackend::g_inRun = true;
  QApplication::exec();
  qtbackend::g_inRun = false;
  if (auto error = std::exchange(qtbackend::g_error, nullptr)) std::rethrow_exception(error);
}

Application::PostFunction Application::Poster() {
  auto* queue = &qtbackend::Queue();
  return [queue](Task task) { queue->Post(std::move(task)); };
}

// ---- FolderBrowserDialog ----

struct FolderBrowserDialog::Impl {
  std::string selectedPath;
};

FolderBrowserDialog::FolderBrowserDialog() : impl_(std::make_unique<Impl>()) { qtbackend::EnsureApplication(); }

FolderBrowserDialog::~FolderBrowserDialog() = default;

DialogResult FolderBrowserDialog::ShowDialog() {
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  // Without a desktop (offscreen, bare X server) Qt's own dialog is the
  // picker; on a desktop the platform theme supplies the desktop's own.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    options |= QFileDialog::DontUseNativeDialog;
  const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), QString(), options);
  if (chosen.isEmpty()) return DialogResult::Cancel;
  const QByteArray native = QFile::encodeName(QDir::toNativeSeparators(chosen));
  impl_->selectedPath.assign(native.constData(), static_cast<std::size_t>(native.size()));
  return DialogResult::OK;
}

std::string FolderBrowserDialog::SelectedPath() const { return impl_->selectedPath; }

// ---- test hooks ----

namespace testing {

QWidget* WidgetOf(const Control& control) { return control.Backend().widget; }

void OnDrained(DrainObserver observer) { qtbackend::g_drainObserver = std::move(observer); }

std::exception_ptr TakeError() { return std::exchange(qtbackend::g_error, nullptr); }

}  // namespace testing
}  // namespace forms
