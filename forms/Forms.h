#pragma once
// The window toolkit of Brindlecot: a small set of controls with the names
// and behaviour the window needs, independent of the toolkit underneath.
//
// Backends. This header names no toolkit type. The toolkit-neutral half of
// forms/ (Controls.cpp, Application.cpp) defines the members declared below
// and keeps every setting in Control::Impl (forms/ControlImpl.h). A backend
// (forms/qt/ draws with Qt 6 Widgets, forms/win32/ with Windows' own
// controls), chosen by forms/CMakeLists.txt, supplies the native part of
// Control::Impl, its hooks (create, attach, apply a setting, detach), the
// message loop, the posting queue's wake-up (forms/Backend.h) and
// FolderBrowserDialog::ShowDialog.
// What the facade promises, whichever backend draws it:
//   - All calls come from the user-interface thread, except Control::Text()
//     and CheckBox::Checked(), which may also be read from a worker thread
//     while the control is disabled (a job reads its settings that way); the
//     shared half keeps them guarded (mutex, atomic).
//   - Location, Size and ClientSize are design pixels; with
//     AutoScaleMode::Font they are scaled by the user's font size over
//     AutoScaleDimensions when layout runs (PerformLayout, ResumeLayout(true),
//     or on Show when no layout ran yet).
//   - Controls are owned by their creator (MyForm keeps them in fields);
//     Controls().Add() only places one inside the form. A control destroyed
//     before its form leaves the form.
//   - Tab order follows TabIndex among the enabled, focusable controls;
//     disabled controls take neither focus nor input.
//   - Click is raised for a button or check box clicked by mouse or keyboard.
//   - FormClosing is raised when the user closes the window or Close() is
//     called; Run returns once the main form has closed.
//   - An exception escaping an event handler or a posted task ends Run,
//     which rethrows it.
//   - Posting (Application::Poster()): any thread may post; tasks run on the
//     user-interface thread in posting order, every one of them
//     (base/TaskQueue.h). The message loop is woken only when the queue was
//     empty and then runs everything queued in one go; text and value
//     changes made by those tasks are drawn once after the batch instead of
//     once per task.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Event.h"

namespace forms {

struct Point {
  int X = 0;
  int Y = 0;
  constexpr Point() = default;
  constexpr Point(int x, int y) : X(x), Y(y) {}
  bool operator==(const Point&) const = default;
};

struct Size {
  int Width = 0;
  int Height = 0;
  constexpr Size() = default;
  constexpr Size(int width, int height) : Width(width), Height(height) {}
  bool operator==(const Size&) const = default;
};

struct SizeF {
  float Width = 0;
  float Height = 0;
  constexpr SizeF() = default;
  constexpr SizeF(float width, float height) : Width(width), Height(height) {}
  bool operator==(const SizeF&) const = default;
};

enum class DialogResult { None, OK, Cancel };
enum class ProgressBarStyle { Blocks, Marquee };
enum class AutoScaleMode { None, Font };
enum class ControlKind { Form, Label, TextBox, Button, CheckBox, ProgressBar };

struct EventArgs {};

// Raised before a form closes; set Cancel to keep it open.
struct FormClosingEventArgs {
  bool Cancel = false;
};

class Control;
class Form;
using EventHandler = base::Event<Control, EventArgs>;

class Control {
 public:
  struct Impl;  // defined by the backend

  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::string Name() const;
  void Name(const std::string& value);
  // UTF-8. Readable from any thread.
  std::string Text() const;
  void Text(const std::string& value);
  Point Location() const;
  void Location(Point value);
  forms::Size Size() const;
  void Size(forms::Size value);
  int TabIndex() const;
  void TabIndex(int value);
  bool AutoSize() const;
  void AutoSize(bool value);
  bool Enabled() const;
  void Enabled(bool value);
  bool Visible() const;
  void Visible(bool value);

  EventHandler Click;

  ControlKind Kind() const noexcept { return kind_; }
  // For the backend and its test hooks.
  Impl& Backend() const noexcept { return *impl_; }

 protected:
  explicit Control(ControlKind kind);

 private:
  ControlKind kind_;
  std::unique_ptr<Impl> impl_;
};

class Label : public Control {
 public:
  Label();
};

class TextBox : public Control {
 public:
  TextBox();
};

class ButtonBase : public Control {
 public:
  bool UseVisualStyleBackColor() const;
  void UseVisualStyleBackColor(bool value);

 protected:
  using Control::Control;
};

class Button : public ButtonBase {
 public:
  Button();
};

class CheckBox : public ButtonBase {
 public:
  CheckBox();
  // Readable from any thread.
  bool Checked() const;
  void Checked(bool value);
};

class ProgressBar : public Control {
 public:
  ProgressBar();
  ProgressBarStyle Style() const;
  void Style(ProgressBarStyle value);
  // Clamped to Minimum..Maximum (0..100 unless changed).
  int Value() const;
  void Value(int value);
  int Minimum() const;
  void Minimum(int value);
  int Maximum() const;
  void Maximum(int value);
};

// The controls placed inside a form, in the order they were added.
class ControlCollection {
 public:
  explicit ControlCollection(Form& owner) : owner_(owner) {}
  void Add(Control& control);
  void Remove(Control& control);
  const std::vector<Control*>& Items() const noexcept { return items_; }

 private:
  friend class Form;
  Form& owner_;
  std::vector<Control*> items_;
};

class Form : public Control {
 public:
  Form();
  ~Form() override;

  forms::Size ClientSize() const;
  void ClientSize(forms::Size value);
  forms::AutoScaleMode AutoScaleMode() const;
  void AutoScaleMode(forms::AutoScaleMode value);
  SizeF AutoScaleDimensions() const;
  void AutoScaleDimensions(SizeF value);

  void SuspendLayout();
  void ResumeLayout(bool performLayout);
  void PerformLayout();

  ControlCollection& Controls() noexcept { return controls_; }

  void Show();
  // Asks the form to close, as the user does with the title bar.
  void Close();

  // Releases the native window; safe to call more than once. Derived forms
  // release their own resources first, then call the base.
  virtual void Dispose(bool disposing);
  void Dispose() { Dispose(true); }

  base::Event<Form, FormClosingEventArgs> FormClosing;

 private:
  friend class ControlCollection;
  ControlCollection controls_;
};

// Shows a caption in a small window while the mouse rests on a control.
// Captions are kept with their controls (a control keeps its caption when
// its native window is made anew, and after the ToolTip is gone).
class ToolTip {
 public:
  ToolTip();
  ~ToolTip();
  ToolTip(const ToolTip&) = delete;
  ToolTip& operator=(const ToolTip&) = delete;

  // UTF-8; an empty caption removes the control's tip.
  void SetToolTip(Control& control, const std::string& caption);
  std::string GetToolTip(const Control& control) const;
};

// Measures text as the controls draw it.
class TextRenderer {
 public:
  // The size one line of `text` (UTF-8) takes in the font `control` draws
  // with, in design pixels of the control's form once it is laid out
  // (rounded up), in the backend's pixels before. Windows Forms passes the
  // font; here the control stands for its font.
  static forms::Size MeasureText(const std::string& text, const Control& control);
};

// Holds components that are not controls; a form disposes it with itself.
class Container {
 public:
  virtual ~Container() = default;
  virtual void Dispose() {}
};

class FolderBrowserDialog {
 public:
  struct Impl;

  FolderBrowserDialog();
  ~FolderBrowserDialog();
  FolderBrowserDialog(const FolderBrowserDialog&) = delete;
  FolderBrowserDialog& operator=(const FolderBrowserDialog&) = delete;

  // Modal, with no owner. OK when the user chose a folder.
  DialogResult ShowDialog();
  // UTF-8 full path of the chosen folder; empty before a choice.
  std::string SelectedPath() const;

 private:
  std::unique_ptr<Impl> impl_;
};

class Application {
 public:
  using Task = std::function<void()>;
  using PostFunction = std::function<void(Task)>;

  static void EnableVisualStyles();
  static void SetCompatibleTextRenderingDefault(bool defaultValue);
  // Shows the form and runs the message loop until it is closed.
  static void Run(Form& mainForm);
  // Carries tasks from any thread onto the user-interface thread, in order.
  static PostFunction Poster();
};

}  // namespace forms
