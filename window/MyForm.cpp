#include "window/MyForm.h"

#include <any>
#include <string>
#include <utility>

#include "engine/FileHandler.h"
#include "engine/fs/PathText.h"
#include "engine/run/RunSummary.h"
#include "window/StatusLine.h"

using namespace forms;

namespace Brindlecot {

MyForm::MyForm() {
  try {
    InitializeComponent();
  } catch (...) {
    Dispose(true);
    throw;
  }
}

MyForm::~MyForm() { Dispose(true); }

void MyForm::Dispose(bool disposing) {
  if (disposing) {
    // A job still running reads controls of this window: it is asked to
    // stop after the file in hand, and waited for.
    if (backgroundWorker1) {
      if (backgroundWorker1->IsBusy()) backgroundWorker1->CancelAsync();
      backgroundWorker1.reset();
    }
    if (components) components->Dispose();
  }
  Form::Dispose(disposing);
}

void MyForm::InitializeComponent() {
  InputL = std::make_unique<Label>();
  ouputL = std::make_unique<Label>();
  DeleteFileCB = std::make_unique<CheckBox>();
  progressBar1 = std::make_unique<ProgressBar>();
  CancelBT = std::make_unique<Button>();
  StartBT = std::make_unique<Button>();
  InputB = std::make_unique<TextBox>();
  outputB = std::make_unique<TextBox>();
  SelectInputBT = std::make_unique<Button>();
  CurentFileL = std::make_unique<Label>();
  backgroundWorker1 = std::make_unique<BackgroundWorker>(Application::Poster());
  SelectOutputBT = std::make_unique<Button>();
  toolTip1 = std::make_unique<ToolTip>();
  SuspendLayout();
  //
  // InputL
  //
  InputL->AutoSize(true);
  InputL->Location(Point(38, 21));
  InputL->Name("InputL");
  InputL->Size(forms::Size(37, 13));
  InputL->TabIndex(0);
  InputL->Text("Input :");  // " :" on purpose, here and below: users and scripts rely on that spelling
  //
  // ouputL
  //
  ouputL->AutoSize(true);
  ouputL->Location(Point(38, 75));
  ouputL->Name("ouputL");
  ouputL->Size(forms::Size(45, 13));
  ouputL->TabIndex(1);
  ouputL->Text("Output :");
  //
  // DeleteFileCB
  //
  DeleteFileCB->AutoSize(true);
  DeleteFileCB->Checked(true);
  DeleteFileCB->Location(Point(41, 135));
  DeleteFileCB->Name("DeleteFileCB");
  DeleteFileCB->Size(forms::Size(73, 17));
  DeleteFileCB->TabIndex(4);
  DeleteFileCB->Text("Delete file");
  DeleteFileCB->UseVisualStyleBackColor(true);
  //
  // progressBar1
  //
  progressBar1->Location(Point(12, 194));
  progressBar1->Name("progressBar1");
  progressBar1->Size(forms::Size(285, 23));
  progressBar1->TabIndex(5);
  progressBar1->Visible(false);
  //
  // CancelBT
  //
  CancelBT->Enabled(false);
  CancelBT->Location(Point(193, 238));
  CancelBT->Name("CancelBT");
  CancelBT->Size(forms::Size(75, 23));
  CancelBT->TabIndex(6);
  CancelBT->Text("Cancel");
  CancelBT->UseVisualStyleBackColor(true);
  CancelBT->Click += [this](Control& sender, EventArgs& e) { CancelBT_Click(sender, e); };
  //
  // StartBT
  //
  StartBT->Location(Point(41, 238));
  StartBT->Name("StartBT");
  StartBT->Size(forms::Size(75, 23));
  StartBT->TabIndex(7);
  StartBT->Text("Start");
  StartBT->UseVisualStyleBackColor(true);
  StartBT->Click += [this](Control& sender, EventArgs& e) { StartBT_Click(sender, e); };
  //
  // InputB
  //
  InputB->Enabled(false);
  InputB->Location(Point(41, 39));
  InputB->Name("InputB");
  InputB->Size(forms::Size(197, 20));
  InputB->TabIndex(8);
  //
  // outputB
  //
  outputB->Enabled(false);
  outputB->Location(Point(41, 96));
  outputB->Name("outputB");
  outputB->Size(forms::Size(197, 20));
  outputB->TabIndex(9);
  //
  // SelectInputBT
  //
  SelectInputBT->Location(Point(244, 36));
  SelectInputBT->Name("SelectInputBT");
  SelectInputBT->Size(forms::Size(24, 23));
  SelectInputBT->TabIndex(10);
  SelectInputBT->Text("...");
  SelectInputBT->UseVisualStyleBackColor(true);
  SelectInputBT->Click += [this](Control& sender, EventArgs& e) { SelectInputBT_Click(sender, e); };
  //
  // CurentFileL
  //
  CurentFileL->AutoSize(true);
  CurentFileL->Location(Point(40, 178));
  CurentFileL->Name("CurentFileL");
  CurentFileL->Size(forms::Size(0, 13));
  CurentFileL->TabIndex(12);
  //
  // backgroundWorker1
  //
  backgroundWorker1->WorkerReportsProgress = true;
  backgroundWorker1->WorkerSupportsCancellation = true;
  backgroundWorker1->DoWork += [this](BackgroundWorker& sender, DoWorkEventArgs& e) {
    backgroundWorker1_DoWork(sender, e);
  };
  backgroundWorker1->ProgressChanged += [this](BackgroundWorker& sender, ProgressChangedEventArgs& e) {
    BWChange(sender, e);
  };
  backgroundWorker1->RunWorkerCompleted += [this](BackgroundWorker& sender, RunWorkerCompletedEventArgs& e) {
    BWFinish(sender, e);
  };
  //
  // SelectOutputBT
  //
  SelectOutputBT->Location(Point(244, 93));
  SelectOutputBT->Name("SelectOutputBT");
  SelectOutputBT->Size(forms::Size(24, 23));
  SelectOutputBT->TabIndex(11);
  SelectOutputBT->Text("...");
  SelectOutputBT->UseVisualStyleBackColor(true);
  SelectOutputBT->Click += [this](Control& sender, EventArgs& e) { SelectOutputBT_Click(sender, e); };
  //
  // MyForm
  //
  AutoScaleDimensions(SizeF(6.0F, 13.0F));
  AutoScaleMode(forms::AutoScaleMode::Font);
  ClientSize(forms::Size(309, 284));
  Controls().Add(*CurentFileL);
  Controls().Add(*SelectOutputBT);
  Controls().Add(*SelectInputBT);
  Controls().Add(*outputB);
  Controls().Add(*InputB);
  Controls().Add(*StartBT);
  Controls().Add(*CancelBT);
  Controls().Add(*progressBar1);
  Controls().Add(*DeleteFileCB);
  Controls().Add(*ouputL);
  Controls().Add(*InputL);
  Name("MyForm");
  Text("MyForm");
  FormClosing += [this](Form& sender, FormClosingEventArgs& e) { MyForm_FormClosing(sender, e); };
  ResumeLayout(false);
  PerformLayout();
}

void MyForm::SelectInputBT_Click(Control& /*sender*/, EventArgs& /*e*/) { SetPath(*InputB); }

void MyForm::SelectOutputBT_Click(Control& /*sender*/, EventArgs& /*e*/) { SetPath(*outputB); }

void MyForm::SetPath(TextBox& SelTextBox) {
  FolderBrowserDialog dialog;
  if (dialog.ShowDialog() == DialogResult::OK) SelTextBox.Text(dialog.SelectedPath());
}

void MyForm::StartBT_Click(Control& /*sender*/, EventArgs& /*e*/) {
  if (InputB->Text() != "" && outputB->Text() != "") {
    CancelBT->Enabled(true);
    StartBT->Enabled(false);
    progressBar1->Value(0);
    progressBar1->Visible(true);
    SelectInputBT->Enabled(false);
    SelectOutputBT->Enabled(false);
    DeleteFileCB->Enabled(false);
    CurentFileL->Text("Scaning...");  // spelt so on purpose: users and scripts rely on that spelling
    toolTip1->SetToolTip(*CurentFileL, "");
    progressBar1->Style(ProgressBarStyle::Marquee);
    backgroundWorker1->RunWorkerAsync();
  }
}

// Worker thread. The folder boxes and the check box are disabled while the
// job runs, so reading them here sees the values the user started with.
// What the run did is counted here, as the engine tells it, and handed to
// the window with the completion as a value, a failure's included.
void MyForm::backgroundWorker1_DoWork(BackgroundWorker& sender, DoWorkEventArgs& e) {
  BackgroundWorker& bw = sender;
  FileHandler handler(pathtext::FromUtf8(InputB->Text()), pathtext::FromUtf8(outputB->Text()));
  RunSummary summary;
  handler.SetOutcomeHook([&summary](const FileOutcome& f) { summary.counts.Add(f); }, false);
  try {
    handler.StartExplore(bw);
    if (bw.CancellationPending()) {
      e.Cancel = true;
      e.Result = std::move(summary);
      return;
    }
    summary.scanned = true;
    summary.collected = handler.Files().size();
    summary.left = ListNotCollected(handler.Skipped());
    handler.CopyFiles(DeleteFileCB->Checked(), bw);
  } catch (...) {
    e.Result = std::move(summary);
    throw;
  }
  if (bw.CancellationPending()) e.Cancel = true;
  e.Result = std::move(summary);
}

void MyForm::BWChange(BackgroundWorker& /*sender*/, ProgressChangedEventArgs& e) {
  if (progressBar1->Style() == ProgressBarStyle::Marquee) progressBar1->Style(ProgressBarStyle::Blocks);
  progressBar1->Value(e.ProgressPercentage);
  CurentFileL->Text(e.UserState);
}

// Comes after the job's last report. A failure is named, a stopped job reads
// "canceled", and only a run that went through reads "finished"; then what
// was done and what was left in the input. The line ends at the bar's right
// edge, its details giving way to fit; the tip holds the whole text.
void MyForm::BWFinish(BackgroundWorker& /*sender*/, RunWorkerCompletedEventArgs& e) {
  CancelBT->Enabled(false);
  StartBT->Enabled(true);
  progressBar1->Visible(false);
  SelectInputBT->Enabled(true);
  SelectOutputBT->Enabled(true);
  DeleteFileCB->Enabled(true);
  RunEnd end;
  // The check box is enabled again only above, so it still holds the run's choice.
  end.copy = !DeleteFileCB->Checked();
  if (const auto* summary = std::any_cast<RunSummary>(&e.Result)) end.summary = *summary;
  if (e.Error) {
    end.how = RunEnd::How::Failed;
    end.failure = DescribeFailure(e.Error);
  } else if (e.Cancelled) {
    end.how = RunEnd::How::Canceled;
  }
  const int room = progressBar1->Location().X + progressBar1->Size().Width - CurentFileL->Location().X;
  CurentFileL->Text(FittedEndText(end, [this, room](const std::string& line) {
    return TextRenderer::MeasureText(line, *CurentFileL).Width <= room;
  }));
  toolTip1->SetToolTip(*CurentFileL, EndText(end));
}

// The job stops after the file in hand; the window turns idle when it has
// ended (BWFinish), so "Start" cannot meet a job still running.
void MyForm::CancelBT_Click(Control& /*sender*/, EventArgs& /*e*/) {
  backgroundWorker1->CancelAsync();
  CancelBT->Enabled(false);
}

// Closing while a job runs asks it to stop after the file in hand; disposing
// the window then waits for it.
void MyForm::MyForm_FormClosing(Form& /*sender*/, FormClosingEventArgs& /*e*/) {
  if (backgroundWorker1->IsBusy()) backgroundWorker1->CancelAsync();
}

}  // namespace Brindlecot
