// The application object's native half (the QApplication, the message loop,
// the posting queue's wake-ups) and the folder picker, on Qt 6.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QObject>

#include "Version.h"

#include "forms/Backend.h"
#include "forms/ControlImpl.h"
#include "forms/FormsTesting.h"

// The icon's resource is compiled into this static library, so nothing pulls
// it in by itself. Q_INIT_RESOURCE works only outside a namespace.
static void LoadIconResource() { Q_INIT_RESOURCE(brindlecot_icon); }

namespace forms {
namespace backend {
namespace {

// Receives the posting queue's wake-ups on the user-interface thread.
class Waker : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    RunPosted();
    return true;
  }
};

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

std::function<void()> MakeWaker() {
  // Lives as long as the queue, the whole process.
  auto* waker = new Waker;
  return [waker] { QCoreApplication::postEvent(waker, new QEvent(QEvent::User)); };
}

void RunMessageLoop(Form&) { QApplication::exec(); }

void QuitMessageLoop(int code) { QCoreApplication::exit(code); }

}  // namespace backend

// ---- FolderBrowserDialog ----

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

// ---- test hooks ----

QWidget* testing::WidgetOf(const Control& control) { return control.Backend().widget; }

}  // namespace forms
