// The hooks of Control::Impl on Qt 6 Widgets: each control is one widget,
// a form's is its top-level window.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cmath>

#include "forms/Backend.h"
#include "forms/ControlImpl.h"

namespace forms {
namespace {

// The explicit size keeps text after an embedded NUL; malformed UTF-8 turns into replacement
// characters instead of failing.
QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The top-level window of a form: closing it asks the form first.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(Form& form) : form_(form) {}

 protected:
  // The title bar and CloseForm() both end up here, so a FormClosing handler can refuse either.
  // Ignoring the event leaves the window open.
  void closeEvent(QCloseEvent* event) override {
    if (backend::RaiseFormClosing(form_))
      event->accept();
    else
      event->ignore();
  }

 private:
  Form& form_;
};

// Returns a widget with no parent, which the caller owns. The signal handlers capture `owner` by
// reference, so the control must outlive its widget; ~Impl keeps to that by deleting the widget.
QWidget* MakeWidget(Control& owner, ControlKind kind) {
  switch (kind) {
    case ControlKind::Form:
      return new FormWidget(static_cast<Form&>(owner));
    case ControlKind::Label: {
      auto* label = new QLabel;
      // Paths are shown as they are, never as markup.
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::TextBox: {
      auto* edit = new QLineEdit;
      // textChanged also fires when ApplyText() sets different text, so TextTyped hears of program
      // changes as well as typing.
      QObject::connect(edit, &QLineEdit::textChanged,
                       [&owner](const QString& t) { backend::TextTyped(owner, t.toStdString()); });
      return edit;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton;
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, [&owner] { backend::RaiseClick(owner); });
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox;
      // toggled reports user and program changes alike, while clicked comes only from user action.
      // Qt emits toggled first, so a Click handler already reads the new `checked`.
      QObject::connect(box, &QCheckBox::toggled, [&owner](bool on) { owner.Backend().checked = on; });
      QObject::connect(box, &QCheckBox::clicked, [&owner] { backend::RaiseClick(owner); });
      return box;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar;
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
  }
  return new QWidget;
}

// Rounds to the nearest pixel, halves away from zero: 75 at 1.5 is 112.5 and gives 113.
int Scaled(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }

}  // namespace

Control::Impl::~Impl() {
  backend::Forget(*this);
  // If the form's window went first, it deleted this child and the QPointer is null, so nothing is
  // deleted twice.
  delete widget.data();
}

void Control::Impl::Create() {
  widget = MakeWidget(*owner, kind);
  ApplyName();
}

// Visibility is applied after setParent() because reparenting hides a widget; in the other order
// the control would stay hidden.
void Control::Impl::AttachToForm() {
  if (!widget || !form->Backend().widget) return;
  widget->setParent(form->Backend().widget);
  widget->setVisible(visible);
  widget->setEnabled(enabled);
}

// Without a parent, the widget is no longer deleted along with the form's window.
void Control::Impl::DetachFromForm() {
  if (widget) widget->setParent(nullptr);
}

void Control::Impl::ApplyName() {
  if (widget) widget->setObjectName(ToQt(name));
}

void Control::Impl::ApplyText() {
  if (!widget) return;
  const QString t = ToQt(Text());
  switch (kind) {
    case ControlKind::Form:
      widget->setWindowTitle(t);
      break;
    case ControlKind::Label:
      static_cast<QLabel*>(widget.data())->setText(t);
      break;
    case ControlKind::TextBox: {
      auto* edit = static_cast<QLineEdit*>(widget.data());
      // Setting equal text again would still move the cursor to the end and drop the selection,
      // disturbing a user who is typing.
      if (edit->text() != t) edit->setText(t);
      break;
    }
    case ControlKind::Button:
    case ControlKind::CheckBox:
      static_cast<QAbstractButton*>(widget.data())->setText(t);
      break;
    case ControlKind::ProgressBar:
      break;
  }
  // The size hint depends on the text, so a new text needs a new fit.
  if (autoSize) ApplyGeometry();
}

void Control::Impl::ApplyValue() {
  if (!widget || kind != ControlKind::ProgressBar) return;
  auto* bar = static_cast<QProgressBar*>(widget.data());
  if (style == ProgressBarStyle::Marquee) {
    // An empty range is Qt's endless busy animation.
    bar->setRange(0, 0);
  } else {
    // The range goes first: QProgressBar ignores a value outside its current range. This also ends
    // the empty range left by Marquee.
    bar->setRange(minimum, maximum);
    bar->setValue(value);
  }
}

void Control::Impl::ApplyChecked() {
  if (widget && kind == ControlKind::CheckBox) static_cast<QCheckBox*>(widget.data())->setChecked(checked);
}

// A form is sized by ApplyClientSize() instead. Before a control joins a form its factors are 1,
// so design pixels are used unscaled.
void Control::Impl::ApplyGeometry() {
  if (!widget || kind == ControlKind::Form) return;
  const double sx = form ? form->Backend().scaleX : 1.0;
  const double sy = form ? form->Backend().scaleY : 1.0;
  const QPoint at(Scaled(location.X, sx), Scaled(location.Y, sy));
  // An auto-sized label or check box takes the size its text needs.
  if (autoSize && (kind == ControlKind::Label || kind == ControlKind::CheckBox)) {
    widget->move(at);
    widget->resize(widget->sizeHint());
  } else {
    widget->setGeometry(QRect(at, QSize(Scaled(size.Width, sx), Scaled(size.Height, sy))));
  }
}

void Control::Impl::ApplyEnabled() {
  if (widget) widget->setEnabled(enabled);
}

void Control::Impl::ApplyVisible() {
  // A top-level window appears with Show(); a child follows its window.
  if (widget && (kind != ControlKind::Form || laidOut)) widget->setVisible(visible);
}

void Control::Impl::ApplyToolTip() {
  if (widget) widget->setToolTip(ToQt(toolTip));
}

// The result is in unrounded widget pixels, not design pixels. The application font stands in when
// the widget is gone.
Control::Impl::Extent Control::Impl::TextExtent(const std::string& line) const {
  const QFontMetricsF fm(widget ? widget->font() : QApplication::font());
  return {fm.horizontalAdvance(ToQt(line)), fm.height()};
}

bool Control::Impl::HasWindow() const { return widget; }

void Control::Impl::ApplyScale() {
  // Once: design pixels times the user's character size over the design
  // character size.
  if (scaled || !ScalesByFont()) return;
  const QFontMetricsF fm(widget->font());
  const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The average advance of the 52 letters, rounded to a whole pixel below. An average of 7.4
  // becomes 7; over a design width of 6 that makes scaleX about 1.167, and 100 design pixels
  // become 117.
  const double charWidth = fm.horizontalAdvance(alphabet) / 52.0;
  scaleX = std::round(charWidth) / autoScaleDimensions.Width;
  scaleY = std::round(fm.height()) / autoScaleDimensions.Height;
  scaled = true;
}

void Control::Impl::ApplyClientSize() {
  if (widget) widget->resize(Scaled(clientSize.Width, scaleX), Scaled(clientSize.Height, scaleY));
}

// Links each focusable widget to the last accepted one, so skipped controls leave no gap. For a
// label, a text box and a button, the only link made is text box to button.
void Control::Impl::ApplyTabOrder(const std::vector<Control*>& order) {
  QWidget* previous = nullptr;
  for (Control* c : order) {
    QWidget* w = c->Backend().widget;
    if (!w || w->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void Control::Impl::ShowForm() { widget->show(); }

void Control::Impl::CloseForm() {
  if (widget) widget->close();
}

// Deleting the widget clears the QPointer, so a repeated call, or ~Impl later, deletes null and
// does nothing.
void Control::Impl::DisposeWindow() {
  // Children go with the window; their controls notice through QPointer.
  delete widget.data();
}

}  // namespace forms
