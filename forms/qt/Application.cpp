// The application object, the posting queue that carries work onto the
// user-interface thread, and the folder picker, on Qt 6.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QObject>

#include "Version.h"

#include "forms/DirtyControls.h"
#include "forms/FormsTesting.h"
#include "forms/TaskQueue.h"
#include "forms/qt/QtBackend.h"

// The icon's resource is compiled into this static library, so nothing pulls
// it in by itself. Q_INIT_RESOURCE works only outside a namespace.
static void LoadIconResource() { Q_INIT_RESOURCE(brindlecot_icon); }

namespace forms {
namespace qtbackend {
namespace {

std::exception_ptr g_error;
bool g_inRun = false;
DirtyControls<Control::Impl> g_dirty;
testing::DrainObserver g_drainObserver;

// Receives the wake-up events of the posting queue on the user-interface
// thread.
class PostQueue : public QObject {
 public:
  PostQueue() : queue_([this] { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }) {}

  void Post(Application::Task task) { queue_.Post(std::move(task)); }
  bool InBatch() const noexcept { return queue_.InBatch(); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    queue_.Drain([](Application::Task& task) { Guarded(task); }, [](std::size_t count) { AfterBatch(count); });
    return true;
  }

 private:
  // Property changes of the batch reach the widgets once.
  static void AfterBatch(std::size_t count) {
    g_dirty.ApplyAll();
    if (g_drainObserver) g_drainObserver(count);
  }

  TaskQueue queue_;
};

PostQueue* g_queue = nullptr;

PostQueue& Queue() {
  // Lives as long as the process: workers may post until they are joined.
  static PostQueue* queue = [] {
    EnsureApplication();
    g_queue = new PostQueue;
    return g_queue;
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
  // The program's icon on its windows. Wayland compositors take the icon
  // from the desktop entry this id names instead.
  LoadIconResource();
  QIcon icon;
  for (const char* size : {"48", "128", "256"}) icon.addFile(QStringLiteral(":/brindlecot/icon-%1.png").arg(QLatin1String(size)));
  QApplication::setWindowIcon(icon);
  QGuiApplication::setDesktopFileName(QStringLiteral(BRINDLECOT_APP_ID));
}

bool InBatch() { return g_queue && g_queue->InBatch(); }

void MarkDirty(Control::Impl& impl) { g_dirty.Mark(impl); }

void Forget(Control::Impl& impl) { g_dirty.Forget(impl); }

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
