// The application object's toolkit-neutral half: the posting queue that
// carries work onto the user-interface thread, the batch its tasks run in,
// and the slot that carries an escaped exception out of Application::Run.
#include <utility>

#include "base/TaskQueue.h"
#include "forms/Backend.h"
#include "forms/ControlImpl.h"
#include "forms/DirtyControls.h"
#include "forms/FormsTesting.h"

namespace forms {
namespace backend {
namespace {

std::exception_ptr g_error;
bool g_inRun = false;
DirtyControls<Control::Impl> g_dirty;
testing::DrainObserver g_drainObserver;
base::TaskQueue* g_queue = nullptr;

base::TaskQueue& Queue() {
  // Lives as long as the process: workers may post until they are joined.
  static base::TaskQueue* queue = [] {
    EnsureApplication();
    g_queue = new base::TaskQueue(MakeWaker());
    return g_queue;
  }();
  return *queue;
}

}  // namespace

void RunPosted() {
  if (!g_queue) return;
  const std::size_t count = g_queue->Drain([](base::Task& task) { Guarded(task); });
  if (count == 0) return;
  // Property changes of the batch reach the screen once.
  g_dirty.ApplyAll();
  if (g_drainObserver) Guarded([&] { g_drainObserver(count); });
}

bool InBatch() { return g_queue && g_queue->InBatch(); }

void MarkDirty(Control::Impl& impl) { g_dirty.Mark(impl); }

void Forget(Control::Impl& impl) { g_dirty.Forget(impl); }

bool InRun() { return g_inRun; }

void Fail(std::exception_ptr error) {
  if (!g_error) g_error = std::move(error);
  if (g_inRun) QuitMessageLoop(1);
}

}  // namespace backend

// ---- Application ----

// The program's manifest or the platform style picks the look; what is left
// is setting the toolkit up.
void Application::EnableVisualStyles() { backend::EnsureApplication(); }

// Each backend has one text renderer; nothing to choose.
void Application::SetCompatibleTextRenderingDefault(bool) { backend::EnsureApplication(); }

void Application::Run(Form& mainForm) {
  backend::EnsureApplication();
  // The queue's receiver belongs to this thread, made before any job posts.
  backend::Queue();
  mainForm.Show();
  backend::g_inRun = true;
  backend::RunMessageLoop(mainForm);
  backend::g_inRun = false;
  if (auto error = std::exchange(backend::g_error, nullptr)) std::rethrow_exception(error);
}

Application::PostFunction Application::Poster() { return backend::Queue().Poster(); }

// ---- test hooks ----

namespace testing {

void OnDrained(DrainObserver observer) { backend::g_drainObserver = std::move(observer); }

std::exception_ptr TakeError() { return std::exchange(backend::g_error, nullptr); }

}  // namespace testing
}  // namespace forms
