// Brindlecot: sorts the photos and videos below one folder into another.
#include <memory>

#include "forms/Forms.h"
#include "window/MyForm.h"

using namespace forms;

// The command line is accepted and ignored.
int main(int /*argc*/, char* /*argv*/[]) {
  Application::EnableVisualStyles();
  Application::SetCompatibleTextRenderingDefault(false);
  auto form = std::make_unique<Brindlecot::MyForm>();
  Application::Run(*form);
  // Disposes the window once its job has stopped; also when Run throws.
  form.reset();
  return 0;
}
