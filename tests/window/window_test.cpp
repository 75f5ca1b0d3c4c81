// The window on Qt's offscreen platform, driven through its own buttons and
// folder dialog, over real folders. File operations pass through a gate so
// that each step of a job can be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>
#include <cmath>
#include <thread>

#include "base/FalseWarning.h"
#include "support/PhoneDump.h"
#include "WindowDriver.h"
#include "forms/Forms.h"
#include "forms/FormsTesting.h"
#include "support/TempTree.h"

namespace {

using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Today;
using windowtest::GatedFileSystem;
using windowtest::WindowDriver;
namespace fs = std::filesystem;

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : installed(gate) {
    fs::create_directories(in());
    fs::create_directories(out());
  }

  // No event handler or posted task may have thrown.
  void TearDown() override { EXPECT_FALSE(static_cast<bool>(forms::testing::TakeError())); }

  fs::path in() const { return root.path() / "in"; }
  fs::path out() const { return root.path() / "out"; }
  std::string In(const std::string& rel = "") const { return rel.empty() ? in().string() : (in() / rel).string(); }
  static std::string Coping(const std::string& path) { return "coping '" + path + "'"; }

  void ChooseBoth(WindowDriver& w) {
    w.ChooseFolder("SelectInputBT", in().string());
    w.ChooseFolder("SelectOutputBT", out().string());
  }

  bool Enabled(WindowDriver& w, const char* name) { return w.Find(name)->isEnabled(); }

  static std::string Tip(WindowDriver& w) { return w.Status()->toolTip().toStdString(); }

  // The status line ends within the window, by the bar's right edge.
  static void ExpectWithinTheWindow(WindowDriver& w) {
    QLabel* status = w.Status();
    EXPECT_GE(status->width(), status->sizeHint().width());
    EXPECT_LE(status->x() + status->width(), w.Bar()->x() + w.Bar()->width() + 1) << w.StatusText();
    EXPECT_LE(status->x() + status->width(), w.Window()->width());
  }

  // Waits for the end line: the job has ended and the window is idle.
  static bool WaitForEnd(WindowDriver& w) {
    return WindowDriver::WaitFor([&] { return w.Find("StartBT")->isEnabled() && !w.Bar()->isVisible(); });
  }

  // The settings that tell the idle window from the busy one.
  void ExpectIdle(WindowDriver& w) {
    EXPECT_TRUE(Enabled(w, "StartBT"));
    EXPECT_FALSE(Enabled(w, "CancelBT"));
    EXPECT_TRUE(Enabled(w, "SelectInputBT"));
    EXPECT_TRUE(Enabled(w, "SelectOutputBT"));
    EXPECT_TRUE(Enabled(w, "DeleteFileCB"));
    EXPECT_FALSE(w.Bar()->isVisible());
  }
  void ExpectBusy(WindowDriver& w) {
    EXPECT_FALSE(Enabled(w, "StartBT"));
    EXPECT_TRUE(Enabled(w, "CancelBT"));
    EXPECT_FALSE(Enabled(w, "SelectInputBT"));
    EXPECT_FALSE(Enabled(w, "SelectOutputBT"));
    EXPECT_FALSE(Enabled(w, "DeleteFileCB"));
    EXPECT_TRUE(w.Bar()->isVisible());
  }

  TempDir root;
  GatedFileSystem gate;
  fsys::ScopedFileSystem installed;
};

TEST_F(WindowTest, StartsIdleWithTheControlsOfTheLayoutTable) {
  WindowDriver w;
  QWidget* window = w.Window();
  EXPECT_EQ(window->windowTitle(), "MyForm");
  EXPECT_EQ(window->objectName(), "MyForm");

  struct Row {
    const char* name;
    const char* text;
    QRect design;
    bool enabled;
  };
  const Row rows[] = {
      {"InputL", "Input :", {38, 21, 37, 13}, true},
      {"InputB", "", {41, 39, 197, 20}, false},
      {"SelectInputBT", "...", {244, 36, 24, 23}, true},
      {"ouputL", "Output :", {38, 75, 45, 13}, true},
      {"outputB", "", {41, 96, 197, 20}, false},
      {"SelectOutputBT", "...", {244, 93, 24, 23}, true},
      {"DeleteFileCB", "Delete file", {41, 135, 73, 17}, true},
      {"CurentFileL", "", {40, 178, 0, 13}, true},
      {"progressBar1", nullptr, {12, 194, 285, 23}, true},
      {"StartBT", "Start", {41, 238, 75, 23}, true},
      {"CancelBT", "Cancel", {193, 238, 75, 23}, false},
  };
  // Design pixels scale with the font; the client area gives the factor.
  const double sx = window->width() / 309.0, sy = window->height() / 284.0;
  EXPECT_GE(sx, 1.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QWidget* c = w.Find(r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->isEnabled(), r.enabled);
    EXPECT_NEAR(c->x(), r.design.x() * sx, 1.0);
    EXPECT_NEAR(c->y(), r.design.y() * sy, 1.0);
    const bool autoSized = qobject_cast<QLabel*>(c) || qobject_cast<QCheckBox*>(c);
    if (!autoSized) {
      EXPECT_NEAR(c->width(), r.design.width() * sx, 1.0);
      EXPECT_NEAR(c->height(), r.design.height() * sy, 1.0);
    }
    if (auto* label = qobject_cast<QLabel*>(c)) {
      EXPECT_EQ(label->text(), r.text);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(c)) {
      EXPECT_EQ(button->text(), r.text);
    }
    if (auto* box = qobject_cast<QLineEdit*>(c)) {
      EXPECT_EQ(box->text(), r.text);
    }
  }
  ExpectIdle(w);
  EXPECT_TRUE(w.Find("InputL")->isVisible());
  EXPECT_TRUE(qobject_cast<QCheckBox*>(w.Find("DeleteFileCB"))->isChecked());

  // Added in this order; Qt keeps children in the order they were placed.
  QStringList added;
  for (QObject* child : window->children())
    if (child->isWidgetType()) added << child->objectName();
  EXPECT_EQ(added, QStringList({"CurentFileL", "SelectOutputBT", "SelectInputBT", "outputB", "InputB", "StartBT",
                                "CancelBT", "progressBar1", "DeleteFileCB", "ouputL", "InputL"}));
}

TEST_F(WindowTest, CarriesTheProgramsIconInTheDesktopsSizes) {
  WindowDriver w;
  const QIcon icon = w.Window()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : {48, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(WindowTest, TabFollowsTheTabIndicesAndSkipsTheFolderBoxes) {
  WindowDriver w;
  QApplication::setActiveWindow(w.Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.Window()));
  w.Find("DeleteFileCB")->setFocus();
  QStringList order;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  // 4 the check box, 6 Cancel (disabled), 7 Start, 8 and 9 the boxes
  // (disabled), 10 and 11 the "..." buttons, then round again.
  EXPECT_EQ(order, QStringList({"StartBT", "SelectInputBT", "SelectOutputBT", "DeleteFileCB"}));

  // A click into a folder box neither focuses it nor lets it take typing.
  auto* box = qobject_cast<QLineEdit*>(w.Find("InputB"));
  QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
  QTest::keyClicks(box, "typed");
  EXPECT_FALSE(box->hasFocus());
  EXPECT_EQ(box->text(), "");
}

TEST_F(WindowTest, FolderPickerFillsTheBoxOnlyOnOk) {
  WindowDriver w;
  auto* input = qobject_cast<QLineEdit*>(w.Find("InputB"));
  auto* output = qobject_cast<QLineEdit*>(w.Find("outputB"));

  // Closed without OK: the box stays empty.
  EXPECT_FALSE(w.ChooseFolder("SelectInputBT", "").isEmpty());
  EXPECT_EQ(input->text(), "");

  w.ChooseFolder("SelectInputBT", in().string());
  EXPECT_EQ(input->text().toStdString(), in().string());
  EXPECT_EQ(output->text(), "");

  // A second choice replaces the first; the picker opens afresh, not at the
  // previous choice.
  const fs::path other = root.path() / "other";
  fs::create_directories(other);
  const QString openedAt = w.ChooseFolder("SelectInputBT", other.string());
  EXPECT_NE(openedAt.toStdString(), in().string());
  EXPECT_EQ(input->text().toStdString(), other.string());

  // Closed without OK after a choice: the choice stays.
  w.ChooseFolder("SelectInputBT", "");
  EXPECT_EQ(input->text().toStdString(), other.string());

  w.ChooseFolder("SelectOutputBT", out().string());
  EXPECT_EQ(output->text().toStdString(), out().string());
  EXPECT_EQ(input->text().toStdString(), other.string());
}

TEST_F(WindowTest, StartWithAFolderBoxEmptyDoesNothing) {
  MakeTree(in(), {{"a.jpg", "a"}});
  for (const char* chosen : {"SelectInputBT", "SelectOutputBT"}) {
    SCOPED_TRACE(chosen);
    WindowDriver w;
    w.ChooseFolder(chosen, std::string(chosen) == "SelectInputBT" ? in().string() : out().string());
    w.Click("StartBT");
    QTest::qWait(200);
    ExpectIdle(w);
    EXPECT_EQ(w.StatusText(), "");
  }
  EXPECT_EQ(Snapshot(in()), (support::Tree{{"a.jpg", "a"}}));
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(WindowTest, RunWithoutMediaScansWithMarqueeThenFinishes) {
  MakeTree(in(), {{"notes.txt", "n"}, {"x.jpg/notes", "n"}, {"sub/photo.JPG", "p"}});
  const auto before = Snapshot(in());
  WindowDriver w;
  ChooseBoth(w);
  gate.GateScan();
  w.Click("StartBT");
  ExpectBusy(w);
  EXPECT_EQ(w.StatusText(), "Scaning...");
  EXPECT_TRUE(w.Marquee());

  gate.OpenScan();
  ASSERT_TRUE(WaitForEnd(w));
  ExpectIdle(w);
  // The files the rule passed over are named, by extension as written,
  // the photo first; the line names the photo only.
  EXPECT_EQ(Tip(w),
            "finished: nothing to sort; 1 photo or video left in the input (1 .JPG); 2 other files left in the input "
            "(1 without extension, 1 .txt); to collect them: brindlecot-sort --ignore-case INPUT OUTPUT");
  EXPECT_EQ(w.StatusText().rfind("finished: nothing to sort; 1 photo or video left", 0), 0u) << w.StatusText();
  EXPECT_EQ(w.StatusText().find(".txt"), std::string::npos) << w.StatusText();
  ExpectWithinTheWindow(w);
  EXPECT_EQ(Snapshot(in()), before);
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(WindowTest, ThreeFilesShowEachReportThenFinishedAndASecondRunStartsAfresh) {
  // One file per folder level: the scan order is fixed.
  MakeTree(in(), {{"a.jpg", "a"}, {"s/b.png", "b"}, {"s/t/c.mp4", "c"}});
  WindowDriver w;
  ChooseBoth(w);
  gate.GateMoves();
  w.Click("StartBT");
  ExpectBusy(w);
  EXPECT_EQ(w.StatusText(), "Scaning...");
  EXPECT_TRUE(w.Marquee());

  const struct {
    std::string path;
    int percent;
  } reports[] = {{In("a.jpg"), 33}, {In("s/b.png"), 66}};
  for (const auto& r : reports) {
    SCOPED_TRACE(r.path);
    gate.AllowMoves(1);
    ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == Coping(r.path); }));
    EXPECT_FALSE(w.Marquee());
    EXPECT_EQ(w.Bar()->maximum(), 100);
    EXPECT_EQ(w.Bar()->value(), r.percent);
    EXPECT_TRUE(w.Bar()->isVisible());
  }
  // The last report and the end arrive together; the hidden bar keeps the
  // last report's value.
  gate.AllowMoves(1);
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == "finished: 3 moved"; }));
  EXPECT_EQ(Tip(w), "finished: 3 moved");
  EXPECT_FALSE(w.Marquee());
  EXPECT_EQ(w.Bar()->value(), 100);
  ExpectIdle(w);
  const std::string day = Today();
  EXPECT_EQ(Snapshot(out()), (support::Tree{{day + "/Images/others/a.jpg", "a"},
                                            {day + "/Images/others/b.png", "b"},
                                            {day + "/Video/others/c.mp4", "c"}}));
  EXPECT_EQ(Snapshot(in()), (support::Tree{{"s/t/", ""}}));

  // The second run begins as the first did: marquee and "Scaning...", and
  // its first report counts from its own start.
  MakeTree(in(), {{"d.jpg", "d"}, {"s/e.jpg", "e"}});
  w.Click("StartBT");
  ExpectBusy(w);
  EXPECT_EQ(w.StatusText(), "Scaning...");
  EXPECT_TRUE(w.Marquee());
  gate.AllowMoves(1);
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == Coping(In("d.jpg")); }));
  EXPECT_EQ(w.Bar()->value(), 50);
  EXPECT_EQ(Tip(w), "");
  gate.AllowMoves(1);
  // Counted afresh: d.jpg and e.jpg only.
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == "finished: 2 moved"; }));
  EXPECT_TRUE(fs::exists(out() / day / "Images/others/e.jpg"));
}

// A phone's camera roll beside its WhatsApp photos: the rule takes only the
// WhatsApp ones, and the end line says what it left, by extension. The line
// fits in the window's font; the tip names every kind.
TEST_F(WindowTest, ARunThatLeavesFilesBehindSaysWhatItLeft) {
  support::Tree tree;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 30; ++i) tree["DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG"] = "j";
  BRINDLECOT_FALSE_WARNING_END
  for (int i = 0; i < 5; ++i) tree["DCIM/100APPLE/IMG_" + std::to_string(2000 + i) + ".HEIC"] = "h";
  for (int i = 0; i < 3; ++i) tree["DCIM/100APPLE/IMG_" + std::to_string(2000 + i) + ".AAE"] = "a";
  tree["DCIM/100APPLE/IMG_3000.MOV"] = "m";
  for (int i = 0; i < 2; ++i) tree["WhatsApp/Media/IMG-20240517-WA000" + std::to_string(i) + ".jpg"] = "w";
  MakeTree(in(), tree);
  const struct {
    const char* what;
    bool copy;
    std::string whole;
    std::string shownStart;  // at the window's design size
  } cases[] = {
      {"moved", false, "finished: 2 moved; 36 photos and videos left in the input (30 .JPG, 5 .HEIC, 1 .MOV); 3 "
                       "other files left in the input (3 .AAE); to collect them: brindlecot-sort --ignore-case --ext "
                       "heic INPUT OUTPUT",
       "finished: 2 moved; 36 photos and videos left"},
      // The second run finds the WhatsApp photos gone from the input.
      {"copied", true, "finished: nothing to sort; 36 photos and videos left in the input (30 .JPG, 5 .HEIC, 1 "
                       ".MOV); 3 other files left in the input (3 .AAE); to collect them: brindlecot-sort "
                       "--ignore-case --ext heic INPUT OUTPUT",
       "finished: nothing to sort"},
  };
  WindowDriver w;
  ChooseBoth(w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.copy) w.Click("DeleteFileCB");
    w.Click("StartBT");
    ASSERT_TRUE(WaitForEnd(w));
    EXPECT_EQ(Tip(w), c.whole);
    const std::string shown = w.StatusText();
    ExpectWithinTheWindow(w);
    // Too long for the line: what was done stays; the kinds, "in the
    // input" and then the photos and videos left give way, and the other
    // files are the tip's alone.
    EXPECT_NE(shown, c.whole);
    EXPECT_EQ(shown.rfind(c.shownStart, 0), 0u) << shown;
    EXPECT_EQ(shown.find(".MOV"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(".AAE"), std::string::npos) << shown;
  }
  EXPECT_EQ(Snapshot(in()).size(), 40u);  // the 39 files and the emptied WhatsApp folder
}

// The phone dump of the report: the count moved stays in view at the
// window's design size, the photo left is named before the marker files,
// which only the tip lists, ending with the command that collects it.
TEST_F(WindowTest, APhoneDumpReadsWhatWasMovedThenThePhotoLeft) {
  MakeTree(in(), support::PhoneDump());
  WindowDriver w;
  ChooseBoth(w);
  w.Click("StartBT");
  ASSERT_TRUE(WaitForEnd(w));
  EXPECT_EQ(Tip(w), support::kPhoneDumpWhole);
  EXPECT_EQ(w.StatusText().rfind("finished: 22 moved; 1 photo or video left", 0), 0u) << w.StatusText();
  EXPECT_EQ(w.StatusText().find(".nomedia"), std::string::npos) << w.StatusText();
  ExpectWithinTheWindow(w);
  EXPECT_EQ(Snapshot(in()).size(), 9u + 1u);  // the 9 files left and the emptied camera folder
}

TEST_F(WindowTest, AFailedRunNamesTheFailureWithinTheWindowAndWholeInItsTip) {
  // A path far longer than the status line, as a phone's folders give.
  const std::string deep = "s/Holidays 2023 in Noirmoutier/WhatsApp/Media/WhatsApp Images/Sent";
  const std::string failing = deep + "/IMG-20230121-WA0046.jpg";
  const struct {
    const char* what;
    bool removeInput;
    std::string reason;
    std::string whole;
  } cases[] = {
      {"copy fails on a full disk", false, "No space left on device",
       "failed: No space left on device (copy '" + In(failing) + "'); 1 of 3 copied before it"},
      {"input folder gone before the start", true, "No such file or directory",
       "failed: No such file or directory (list '" + In() + "')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(in());
    fs::remove_all(out());
    fs::create_directories(out());
    MakeTree(in(), {{"a.jpg", "a"}, {failing, "b"}, {deep + "/t/c.jpg", "c"}});
    gate.FailCopyOf("/IMG-20230121-WA0046.jpg", std::errc::no_space_on_device);
    WindowDriver w;
    ChooseBoth(w);
    if (c.removeInput) fs::remove_all(in());
    // Copies only, so that the copy itself runs (a move would rename).
    w.Click("DeleteFileCB");
    ASSERT_FALSE(qobject_cast<QCheckBox*>(w.Find("DeleteFileCB"))->isChecked());
    w.Click("StartBT");
    ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.Find("StartBT")->isEnabled(); }));
    ExpectIdle(w);

    // The reason comes first and the whole line is within the window: it
    // ends by the bar's right edge. The path gives way from its folders.
    const std::string shown = w.StatusText();
    EXPECT_EQ(shown.rfind("failed: " + c.reason + " (", 0), 0u) << shown;
    QLabel* status = w.Status();
    ExpectWithinTheWindow(w);
    if (shown != c.whole) {
      EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    }
    // The whole text is the status line's tip.
    EXPECT_EQ(status->toolTip().toStdString(), c.whole);

    if (!c.removeInput) {
      EXPECT_NE(shown, c.whole);
      // Beside the reason, the window has no room for the whole name: its
      // folders gave way, then its start; its end, which tells it from
      // the others, stays.
      EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
      EXPECT_EQ(shown.substr(shown.size() - 10), "0046.jpg')") << shown;
      // Files before the failure stay copied (the failing one's folder was
      // made); the ones after are untouched.
      const std::string day = Today();
      EXPECT_EQ(Snapshot(out()),
                (support::Tree{{day + "/Images/WhatsApp/2023/01/", ""}, {day + "/Images/others/a.jpg", "a"}}));
      EXPECT_EQ(Snapshot(in()).size(), 3u);

      // The next run starts without the tip and goes through.
      gate.FailCopyOf("", {});
      w.Click("StartBT");
      EXPECT_EQ(w.StatusText(), "Scaning...");
      EXPECT_EQ(status->toolTip(), "");
      // a.jpg was copied by the failed run.
      ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == "finished: 2 copied, 1 already there"; }));
      EXPECT_EQ(Tip(w), "finished: 2 copied, 1 already there");
    }
  }
}

TEST_F(WindowTest, CancelStopsTheRunBetweenFilesAndIdlesWhenItHasEnded) {
  MakeTree(in(), {{"a.jpg", "a"}, {"s/b.jpg", "b"}, {"s/t/c.jpg", "c"}});
  WindowDriver w;
  ChooseBoth(w);
  gate.GateMoves();
  w.Click("StartBT");
  gate.AllowMoves(1);
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == Coping(In("a.jpg")); }));

  // The job is at b.jpg. Cancel asks it to stop; until it has, the window
  // stays busy apart from Cancel itself.
  w.Click("CancelBT");
  QTest::qWait(100);
  EXPECT_FALSE(Enabled(w, "CancelBT"));
  EXPECT_FALSE(Enabled(w, "StartBT"));
  EXPECT_FALSE(Enabled(w, "SelectInputBT"));
  EXPECT_TRUE(w.Bar()->isVisible());
  EXPECT_EQ(w.StatusText(), Coping(In("a.jpg")));

  // b.jpg, the file in hand, is finished; c.jpg is never touched.
  gate.AllowMoves(1);
  const std::string canceled = "canceled: 2 of 3 moved; nothing is half-moved";
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w.StatusText() == canceled; })) << w.StatusText();
  ExpectIdle(w);
  QTest::qWait(100);
  EXPECT_EQ(w.StatusText(), canceled);
  EXPECT_EQ(Tip(w), canceled);
  const std::string day = Today();
  EXPECT_EQ(Snapshot(out()), (support::Tree{{day + "/Images/others/a.jpg", "a"}, {day + "/Images/others/b.jpg", "b"}}));
  EXPECT_EQ(Snapshot(in()), (support::Tree{{"s/t/c.jpg", "c"}}));
}

TEST_F(WindowTest, ClosingDuringARunLetsTheFileInHandFinishThenStops) {
  MakeTree(in(), {{"a.jpg", "a"}, {"s/b.jpg", "b"}, {"s/t/c.jpg", "c"}});
  auto w = std::make_unique<WindowDriver>();
  ChooseBoth(*w);
  gate.GateMoves();
  w->Click("StartBT");
  gate.AllowMoves(1);
  ASSERT_TRUE(WindowDriver::WaitFor([&] { return w->StatusText() == Coping(In("a.jpg")); }));

  // The job waits inside the move of b.jpg while the window closes.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate.AllowMoves(1);
  });
  w->CloseAndDispose();
  later.join();
  const std::string day = Today();
  EXPECT_EQ(Snapshot(out()), (support::Tree{{day + "/Images/others/a.jpg", "a"}, {day + "/Images/others/b.jpg", "b"}}));
  EXPECT_EQ(Snapshot(in()), (support::Tree{{"s/t/c.jpg", "c"}}));
}

}  // namespace
