// The Qt back end on the offscreen platform: windows built from layouts, widgets
// at the layout's pixels, model and widgets in step both ways, timers, modal
// windows, boxes, dialogs, menus and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>
#include <thread>

#include "runtime/input.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/qt/tree_view.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/runtime/do_events_case.h"
#include "tests/runtime/item_choice_case.h"

namespace {

using rt::Unit;
using rt::Window;

// Layout texts by window name, read by the layout source that SetUp installs. open() fills in the
// window it creates. A window that a routine opens later, such as the modal dialog, must be put in
// here before that happens.
std::map<std::string, std::string> layouts;
std::vector<std::string> trace;  // what the bound routines saw, in order
// A copy of the event that a routine made by record() saw last, so its fields can be checked after
// the routine has returned. Routines that a test registers itself do not set it.
rt::Event last_event;

// The one back end that main installs for the whole process. Tests share it, so what a test leaves
// in it has to be cleared in TearDown.
rt::qt::QtBackend& qt() { return *rt::qt::installed(); }

// The entry joins the routine's name and the event's, as in "on_press:left_button_down", so one
// routine bound to several events still shows which of them came. The name is captured by value
// because the routine is called long after this function has returned.
void record(const std::string& routine) {
  rt::register_routine(routine, [routine](rt::Event& e) {
    trace.push_back(routine + ":" + e.name);
    last_event = e;
  });
}

// Encodes a plain rectangle as PNG in memory. The format is lossless and the image has no alpha,
// so a test can compare drawn pixels with the colour given here exactly.
rt::Bytes png(QColor color, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return rt::Bytes(data.begin(), data.end());
}

template <class T>
T* widget(Unit& u) {
  // Gives null when the unit has no widget or its widget is of another class, so a test that
  // depends on the class can assert on the pointer first.
  return dynamic_cast<T*>(qt().unit_widget(u));
}

// Null once the window is destroyed, even while the Qt widget itself still waits for its deferred
// deletion.
QWidget* top(Window& w) { return qt().window_widget(w); }

// Runs fn from the event loop as soon as a visible top-level widget of type T is up.
template <class T>
void when_shown(std::function<void(T*)> fn) {
  // Message boxes, dialogs and modal windows keep their caller waiting in a nested event loop.
  // Call this before opening one: the timer fires inside that loop and lets fn answer the box,
  // after which the blocked call returns.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, fn] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) {
        // The timer stops before fn runs, since fn may run an event loop itself and would
        // otherwise be called a second time. It is deleted later because its own timeout signal is
        // still being delivered.
        poll->stop();
        poll->deleteLater();
        fn(found);
        return;
      }
    }
  });
  // Looks every 10 ms, so fn runs shortly after the widget shows and not from within its show
  // call.
  poll->start(10);
}

class QtView : public ::testing::Test {
 protected:
  // The recorded state lives outside the fixture and would carry over from the test before. The
  // services are new for each test, so they are given the shared back end, the layout source and
  // the common routines again.
  void SetUp() override {
    trace.clear();
    last_event = {};
    layouts.clear();
    runtime.set_backend(&qt());
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      auto it = layouts.find(name);
      if (it == layouts.end()) return std::nullopt;
      return it->second;
    });
    for (const char* r : {"on_click", "on_press", "on_change", "on_focus", "on_choose", "on_tab", "on_scroll", "on_key",
                          "on_created", "on_menu"})
      record(r);
  }

  void TearDown() override {
    for (auto& w : rt::live_windows()) rt::destroy_window(*w);
    qt().forget_all();
    QApplication::setActiveWindow(nullptr);
    // No event loop runs between tests, so widgets that were marked for later deletion are deleted
    // here by hand. Without this they could still be among the top-level widgets that when_shown
    // searches in the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::shared_ptr<Window> open(const std::string& name, const std::string& json) {
    layouts[name] = json;
    auto w = rt::create_window(name);
    // Waiting for exposure also runs the event loop, so a window's first show and paint are over
    // before the test looks at visible regions or pixels. A laid-out timer may already tick during
    // this wait.
    if (QWidget* t = top(*w); t && t->isVisible()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(t));
    }
    return w;
  }

  rt::Services runtime;
};

// Places are left, top, width and height, counted from the container named by "in" or else from
// the window. The unit "below" starts at 230 in a window 200 high, so it lies wholly outside.
const char* kinds_layout = R"J({
  "title": "kinds", "left": 10, "top": 20, "width": 300, "height": 200,
  "units": [
    {"name": "box", "kind": "picture_box", "place": [5, 6, 100, 50]},
    {"name": "inner", "kind": "label", "in": "box", "place": [7, 8, 40, 12], "text": "inner"},
    {"name": "label", "kind": "label", "place": [120, 4, 60, 16], "text": "label"},
    {"name": "edit", "kind": "edit_box", "place": [120, 24, 80, 18]},
    {"name": "memo", "kind": "edit_box", "place": [120, 44, 80, 40], "multiline": true, "scroll_bar": 2},
    {"name": "button", "kind": "button", "place": [210, 4, 80, 24], "text": "go"},
    {"name": "check", "kind": "check_box", "place": [210, 30, 80, 16], "text": "check"},
    {"name": "tree", "kind": "tree_list", "place": [5, 60, 100, 80]},
    {"name": "combo", "kind": "combo_box", "place": [120, 90, 80, 20], "items": ["x", "y"]},
    {"name": "bar", "kind": "scroll_bar", "place": [5, 150, 100, 16], "max": 10},
    {"name": "progress", "kind": "progress_bar", "place": [120, 150, 80, 10]},
    {"name": "link", "kind": "hyperlink_box", "place": [210, 50, 60, 16], "text": "link"},
    {"name": "player", "kind": "media_player", "place": [210, 70, 80, 60]},
    {"name": "web", "kind": "web_browser", "place": [210, 135, 80, 20]},
    {"name": "hidden", "kind": "label", "place": [5, 170, 40, 12], "visible": false, "text": "hidden"},
    {"name": "below", "kind": "label", "place": [5, 230, 40, 12], "text": "below the client area"},
    {"name": "hidden_box", "kind": "frame", "place": [60, 170, 40, 20], "visible": false},
    {"name": "in_hidden", "kind": "button", "in": "hidden_box", "place": [0, 0, 20, 10]},
    {"name": "off", "kind": "button", "place": [120, 170, 60, 20], "enabled": false},
    {"name": "clock", "kind": "timer", "in": "box"},
    {"name": "socket", "kind": "tcp_client"}
  ]})J";

TEST_F(QtView, UnitsSitAtTheirLayoutPixelsInTheirContainers) {
  auto w = open("kinds", kinds_layout);
  QWidget* t = top(*w);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size(), QSize(300, 200));
  EXPECT_EQ(t->pos(), QPoint(10, 20));
  EXPECT_EQ(t->windowTitle(), "kinds");
  EXPECT_TRUE(t->isVisible());

  struct Case {
    const char* unit;
    const char* qt_class;
    const char* parent;  // null: the window
  };
  const Case cases[] = {
      {"box", "QWidget", nullptr},           {"inner", "QLabel", "box"},
      {"label", "QLabel", nullptr},          {"edit", "QLineEdit", nullptr},
      {"memo", "QPlainTextEdit", nullptr},   {"button", "QPushButton", nullptr},
      {"check", "QCheckBox", nullptr},       {"tree", "QTreeView", nullptr},
      {"combo", "QComboBox", nullptr},       {"bar", "QScrollBar", nullptr},
      {"progress", "QProgressBar", nullptr}, {"link", "QLabel", nullptr},
      {"player", "QWidget", nullptr},        {"web", "QLabel", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    Unit& u = w->unit(c.unit);
    QWidget* wid = qt().unit_widget(u);
    ASSERT_NE(wid, nullptr);
    // inherits also accepts a derived class, so the back end may use its own subclass, as it does
    // with TreeView for a QTreeView.
    EXPECT_TRUE(wid->inherits(c.qt_class));
    // Qt counts a child's geometry from its parent, as the layout does, so "inner" is expected at
    // 7,8 and not at its place in the window.
    EXPECT_EQ(wid->geometry(), QRect(u.left(), u.top(), u.width(), u.height()));
    QWidget* expected_parent = c.parent ? qt().unit_widget(w->unit(c.parent)) : t;
    EXPECT_EQ(wid->parentWidget(), expected_parent);
    EXPECT_TRUE(wid->isVisible());
  }
  // Non-visual units have no widget.
  EXPECT_EQ(qt().unit_widget(w->unit("clock")), nullptr);
  EXPECT_EQ(qt().unit_widget(w->unit("socket")), nullptr);
  // Hidden units, and units inside hidden containers, exist but do not show.
  EXPECT_FALSE(qt().unit_widget(w->unit("hidden"))->isVisible());
  // The button inside was never hidden itself. isVisible is false because its container is hidden,
  // and showing the container is enough to bring it up.
  EXPECT_FALSE(qt().unit_widget(w->unit("in_hidden"))->isVisible());
  // A unit below the client area is there but nothing of it shows.
  QWidget* below = qt().unit_widget(w->unit("below"));
  // isVisibleTo tells that the widget is not hidden, while the empty visible region tells that the
  // window's edge clips it away. The two together separate a unit out of sight from a hidden one.
  EXPECT_TRUE(below->isVisibleTo(t));
  EXPECT_TRUE(below->visibleRegion().isEmpty());
  EXPECT_FALSE(qt().unit_widget(w->unit("off"))->isEnabled());
  auto* memo = widget<QPlainTextEdit>(w->unit("memo"));
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(widget<QComboBox>(w->unit("combo"))->count(), 2);
  EXPECT_EQ(widget<QScrollBar>(w->unit("bar"))->maximum(), 10);
}

TEST_F(QtView, ModelWritesShowInTheWidgets) {
  auto w = open("kinds", kinds_layout);
  Unit& label = w->unit("label");
  label.set_text("新的文字");
  EXPECT_EQ(widget<QLabel>(label)->text(), "新的文字");
  w->unit("edit").set_text("abc");
  EXPECT_EQ(widget<QLineEdit>(w->unit("edit"))->text(), "abc");
  w->unit("memo").set_text("one\ntwo");
  EXPECT_EQ(widget<QPlainTextEdit>(w->unit("memo"))->toPlainText(), "one\ntwo");

  label.set_visible(false);
  EXPECT_FALSE(qt().unit_widget(label)->isVisible());
  label.set_visible(true);
  EXPECT_TRUE(qt().unit_widget(label)->isVisible());
  w->unit("hidden_box").set_visible(true);
  EXPECT_TRUE(qt().unit_widget(w->unit("in_hidden"))->isVisible());

  // A label moved inside its picture box is clipped by it, as the ticker needs.
  Unit& inner = w->unit("inner");
  // The box is 50 pixels high and the label 12. At top 45 the label reaches to 57, so 5 rows of it
  // remain; at top 60 nothing does.
  inner.set_top(45);
  QWidget* inner_widget = qt().unit_widget(inner);
  EXPECT_EQ(inner_widget->y(), 45);
  EXPECT_EQ(inner_widget->visibleRegion().boundingRect().height(), 5);
  inner.set_top(60);
  EXPECT_TRUE(inner_widget->visibleRegion().isEmpty());

  w->unit("button").set_enabled(false);
  EXPECT_FALSE(qt().unit_widget(w->unit("button"))->isEnabled());
  w->unit("check").set_checked(true);
  EXPECT_TRUE(widget<QCheckBox>(w->unit("check"))->isChecked());
  w->unit("bar").set_position(7);
  EXPECT_EQ(widget<QScrollBar>(w->unit("bar"))->value(), 7);
  w->unit("progress").set_position(40);
  EXPECT_EQ(widget<QProgressBar>(w->unit("progress"))->value(), 40);
  w->unit("combo").set_current(1);
  EXPECT_EQ(widget<QComboBox>(w->unit("combo"))->currentIndex(), 1);

  Unit& edit = w->unit("edit");
  edit.set("password", true);
  edit.set("mask", std::string("#"));
  EXPECT_EQ(widget<QLineEdit>(edit)->echoMode(), QLineEdit::Password);
  // The mask character reaches the line edit through its style sheet, which takes the character's
  // code: "#" must appear there as 35.
  EXPECT_TRUE(widget<QLineEdit>(edit)->styleSheet().contains(QString::number('#')));

  // Window properties.
  QWidget* t = top(*w);
  w->set_title("标题");
  EXPECT_EQ(t->windowTitle(), "标题");
  w->set_height(150);
  EXPECT_EQ(t->height(), 150);
  // Qt hides a window when its flags change. The back end has to show it again, which is why
  // visibility is checked along with the flag.
  w->set("topmost", true);
  EXPECT_TRUE(t->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(t->isVisible());
  w->set("icon", png(Qt::red, 16, 16));
  EXPECT_FALSE(t->windowIcon().isNull());
  w->hide();
  EXPECT_FALSE(t->isVisible());
}

const char* transcript_layout = R"J({
  "title": "transcript", "left": 10, "top": 20, "width": 320, "height": 200,
  "units": [
    {"name": "log", "kind": "edit_box", "place": [5, 5, 300, 150], "multiline": true, "read_only": true,
     "scroll_bar": 2}
  ]})J";

// The read-only transcript box, as a person meets it: the newest line in view as text
// comes, the oldest dropped without a jump, a selection made with the mouse copied
// exactly, nothing selected while locked, a long line without breaks, clear.
TEST_F(QtView, TranscriptFollowsTheEndAndCopiesWhatIsSelected) {
  auto w = open("transcript", transcript_layout);
  Unit& log = w->unit("log");
  auto* view = widget<rt::qt::TranscriptView>(log);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Paints the view at once and then runs the events that are pending, so that the lines read next
  // are those a person would see.
  auto settle = [&] {
    view->viewport()->repaint();
    QCoreApplication::processEvents();
  };
  // Appended lines end in a break, so the text's last line is an empty one. Trailing empty lines
  // are dropped here to reach the last line that has characters.
  auto last_text_line = [&] {
    QStringList lines = view->shown_lines();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.isEmpty() ? QString() : lines.last();
  };
  // A text shorter than the box stands at its top, as in any edit box.
  log.set_text("one\r\ntwo");
  settle();
  EXPECT_EQ(view->shown_lines(), (QStringList{"one", "two"}));
  const QImage face = view->viewport()->grab().toImage();
  // Counts the rows from one height to another that hold at least one dark pixel; the break makes
  // a row count once however much ink it has.
  auto inked_rows = [&](int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < face.width(); ++x)
        if (qGray(face.pixel(x, y)) < 128) {
          ++n;
          break;
        }
    return n;
  };
  // Two lines need less than a third of the 150-pixel box, so ink belongs in the upper third and
  // none below it. Text pushed to the bottom edge would fail both checks.
  EXPECT_GT(inked_rows(0, face.height() / 3), 0);
  EXPECT_EQ(inked_rows(face.height() / 3, face.height()), 0);
  log.set_text("");
  for (int round = 0; round < 2; ++round) {  // the second round after a clear
    SCOPED_TRACE(round);
    for (int i = 0; i < 2000; ++i) log.append_text("第" + std::to_string(i) + "行 line\r\n");
    settle();
    EXPECT_TRUE(view->at_end());
    EXPECT_EQ(last_text_line(), "第1999行 line");
    // The oldest lines go: the view keeps showing the end, its index follows.
    log.cap_text(log.text().size() / 2);
    settle();
    EXPECT_TRUE(view->at_end());
    EXPECT_EQ(last_text_line(), "第1999行 line");
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->shown_lines().value(0).toStdString(), log.text().substr(0, log.text().find('\r')));
    // The view stands at the top of the text here, after Ctrl+Home. New text must bring it back to
    // the end even so.
    log.append_text("newest\r\n");
    settle();
    EXPECT_EQ(last_text_line(), "newest");

    // Drag across the first two lines shown, then Ctrl+C.
    QStringList shown = view->shown_lines();
    ASSERT_GE(shown.size(), 3);
    QFontMetrics fm(view->font());
    // The last line shown is the empty one after "newest". Three line heights up from the lower
    // margin, plus half a line, is the middle of the third line from the bottom, and the drag ends
    // one line further down at the right edge.
    QPoint from(4, view->viewport()->height() - 4 - fm.lineSpacing() * 3 + fm.lineSpacing() / 2);
    QPoint to(view->viewport()->width() - 2, from.y() + fm.lineSpacing());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    const std::string selected = view->selected_text();
    // The drag covers the third and the second line from the bottom. The copied text must join
    // them with "\r\n", the break the model's text uses, and not with a bare line feed.
    const std::string expected = (shown[shown.size() - 3] + "\r\n" + shown[shown.size() - 2]).toStdString();
    EXPECT_EQ(selected, expected);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);

    // The right button's menu selects everything, and copies it.
    for (const char* item : {"Select All", "&Copy"}) {
      // Set up before the event that opens the menu, since the menu may hold its caller until it
      // closes. The first pass selects the whole text and the second copies that selection, so the
      // order of the two items matters.
      when_shown<QMenu>([item](QMenu* menu) {
        for (QAction* a : menu->actions())
          if (a->text() == item) a->trigger();
        menu->close();
      });
      QContextMenuEvent right(QContextMenuEvent::Mouse, from, view->viewport()->mapToGlobal(from));
      QApplication::sendEvent(view->viewport(), &right);
    }
    EXPECT_EQ(view->selected_text(), log.text());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), log.text());
    // A plain click drops the selection. The locked box further down gets the same press and
    // release and has to keep its selection.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, from);
    EXPECT_EQ(view->selected_text(), "");

    // Locked: no selecting; text still arrives and shows.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    // The selection is made before the box is locked, so there is something that a press in the
    // locked box could wrongly clear or change.
    log.set_enabled(false);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from);
    EXPECT_EQ(view->selected_text(), expected);
    log.append_text("while locked\r\n");
    settle();
    EXPECT_EQ(last_text_line(), "while locked");
    log.set_enabled(true);

    // One line of 200 KB without a break: its end is what shows.
    std::string long_line;
    while (long_line.size() < 200000) long_line += "没有换行";
    // The piece takes 12 bytes in UTF-8, so the loop stops after 16667 rounds at 200004 bytes. The
    // END mark shows that the view reaches the true end of the line and not just some part of it.
    log.append_text(long_line + "END");
    settle();
    EXPECT_TRUE(view->at_end());
    EXPECT_TRUE(last_text_line().endsWith("没有换行END"));

    log.set_text("");
    settle();
    // An empty text still has one line, the empty one, so the list is not empty.
    EXPECT_EQ(view->shown_lines(), QStringList{""});
    EXPECT_EQ(view->selected_text(), "");
  }
}

// The lines shown are the text's lines exactly, wherever its breaks fall, empty lines and
// bytes that look like a break's (CJK continuation bytes) included, whole or in pieces.
TEST_F(QtView, TranscriptLinesAreTheTextsLines) {
  auto w = open("transcript", transcript_layout);
  Unit& log = w->unit("log");
  auto* view = widget<rt::qt::TranscriptView>(log);
  ASSERT_NE(view, nullptr);
  // The pieces are appended one by one, so a line may be spread over several of them. "1234",
  // "5678\n9", "\n" and "abcdefgh" must give the three lines "12345678", "9" and "abcdefgh". A
  // break at the end of the text adds an empty last line.
  struct Case {
    std::vector<std::string> pieces;
    QStringList lines;
  };
  const Case cases[] = {
      {{"x\n\ny"}, {"x", "", "y"}},
      {{"\n\n\n"}, {"", "", "", ""}},
      {{"12345678\n1234567\r\n123456789"}, {"12345678", "1234567", "123456789"}},
      {{"第一行\r\n第二行\r\n"}, {"第一行", "第二行", ""}},
      {{"1234", "5678\n9", "\n", "abcdefgh"}, {"12345678", "9", "abcdefgh"}},
      {{"行行行行", "行行\n", "\n行"}, {"行行行行行行", "", "行"}},
  };
  for (const Case& c : cases) {
    log.set_text("");
    for (const std::string& piece : c.pieces) log.append_text(piece);
    view->viewport()->repaint();
    EXPECT_EQ(view->shown_lines(), c.lines) << log.text();
  }
  // Text that comes and is mostly dropped again before it is drawn, the second time after
  // part of it was drawn: the end shows, and the top is the kept text's first line.
  log.set_text("");
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      log.append_text("第" + std::to_string(i) + "行\r\n");
      log.cap_text(4096);
      if (round == 1 && i == 1500) view->viewport()->repaint();
    }
    view->viewport()->repaint();
    EXPECT_TRUE(view->at_end());
    // The text ends in a break, so the last line shown is empty and the newest text is the one
    // before it.
    EXPECT_EQ(view->shown_lines().value(view->shown_lines().size() - 2), "第2999行");
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    view->viewport()->repaint();
    EXPECT_EQ(view->shown_lines().value(0).toStdString(), log.text().substr(0, log.text().find('\r')));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  }
}

// Walks down from the root, one row number for each level: {1, 0} is the first child of the second
// top item. A path that leads nowhere ends in an invalid index and gives an empty text.
QString row_text(QAbstractItemModel* m, std::initializer_list<int> path) {
  QModelIndex at;
  for (int row : path) at = m->index(row, 0, at);
  return at.data().toString();
}

TEST_F(QtView, TreeItemsFollowTheModelAndAChoiceGivesTheFlatNumber) {
  auto w = open("kinds", kinds_layout);
  Unit& tree_unit = w->unit("tree");
  tree_unit.bind("item_chosen", "on_choose");
  tree_unit.bind("right_button_down", "on_choose");
  auto* tree = widget<rt::qt::TreeView>(tree_unit);
  ASSERT_NE(tree, nullptr);
  QAbstractItemModel* m = tree->model();
  int a = tree_unit.add_item("甲");
  // b is 1 at this point and stays right only until an item goes in before it. The child of b is
  // therefore added first; "甲一" then moves "乙" to 2, while a stays 0 and can be used again further
  // down.
  int b = tree_unit.add_item("乙", -1, 7);
  tree_unit.add_item("乙一", b);
  tree_unit.add_item("甲一", a);      // inserted in the middle: flat order 甲, 甲一, 乙, 乙一
  QCoreApplication::processEvents();  // the view catches up once per turn of the loop
  ASSERT_EQ(m->rowCount(), 2);
  EXPECT_EQ(row_text(m, {0}), "甲");
  EXPECT_EQ(row_text(m, {0, 0}), "甲一");
  EXPECT_EQ(row_text(m, {1, 0}), "乙一");
  // The value 7 given to add_item travels with the item under Qt::UserRole.
  EXPECT_EQ(m->index(1, 0).data(Qt::UserRole).toLongLong(), 7);

  // Clicks on items, twice each way: each gives that item's flat number.
  const struct {
    int flat;
    const char* text;
  } clicks[] = {{3, "乙一"}, {1, "甲一"}, {3, "乙一"}, {0, "甲"}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.text);
    trace.clear();
    // The middle of the item's rectangle in viewport coordinates, which is where the view expects
    // its mouse events. Comparing the whole trace also shows that one click gives exactly one
    // choice.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->item_rect(c.flat).center());
    ASSERT_EQ(trace, std::vector<std::string>{"on_choose:item_chosen"});
    EXPECT_EQ(last_event.value, c.flat);
    EXPECT_EQ(last_event.text, c.text);
    EXPECT_EQ(tree_unit.current(), c.flat);
  }
  // A key moves the choice too.
  trace.clear();
  // The last click left "甲" current, so one step down reaches its child "甲一", flat number 1.
  QTest::keyClick(tree, Qt::Key_Down);
  ASSERT_EQ(trace, std::vector<std::string>{"on_choose:item_chosen"});
  EXPECT_EQ(last_event.value, 1);
  // A right press is the unit's press alone: nothing chosen, the current item stays.
  for (int i = 0; i < 2; ++i) {
    trace.clear();
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, tree->item_rect(3).center());
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, tree->item_rect(3).center());
    EXPECT_EQ(trace, std::vector<std::string>{"on_choose:right_button_down"});
    EXPECT_EQ(tree_unit.current(), 1);
    EXPECT_EQ(tree->current_flat(), 1);
  }
  trace.clear();

  // An item added alone leaves open branches open; the flat numbers after it move.
  ASSERT_TRUE(tree->isExpanded(m->index(1, 0)));
  tree_unit.add_item("甲二", a);  // flat 2: 甲, 甲一, 甲二, 乙, 乙一
  QCoreApplication::processEvents();
  EXPECT_TRUE(tree->isExpanded(m->index(1, 0)));
  EXPECT_EQ(row_text(m, {0, 1}), "甲二");
  // "乙一" was number 3 before "甲二" went in at 2. A click on it must now give 4, so the view's
  // numbers have to follow the model's after an insertion.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->item_rect(4).center());
  EXPECT_EQ(last_event.text, "乙一");
  EXPECT_EQ(last_event.value, 4);
  tree->collapse(m->index(1, 0));
  // Qt gives an item inside a collapsed branch no rectangle, so an invalid one shows that the
  // branch really closed.
  EXPECT_FALSE(tree->visualRect(m->index(0, 0, m->index(1, 0))).isValid());

  // The model's current item is the view's selection; clearing empties both.
  trace.clear();
  tree_unit.set_current(2);
  EXPECT_EQ(tree->currentIndex().data().toString(), "甲二");
  // The current item and the selection are separate things in a Qt view. Both have to follow the
  // model, and -1 must leave nothing selected.
  EXPECT_EQ(tree->selected_flat(), 2);
  tree_unit.set_current(-1);
  EXPECT_EQ(tree->selected_flat(), -1);
  tree_unit.clear_items();
  QCoreApplication::processEvents();
  EXPECT_EQ(m->rowCount(), 0);
  tree_unit.add_item("丙");
  QCoreApplication::processEvents();
  EXPECT_EQ(m->rowCount(), 1);
  EXPECT_TRUE(trace.empty());  // writes from the model raise no choice
}

// Real mouse input (through the window, so a double click is press, release, double
// click, release) and keys on a tree's and a list's items give the headless choices.
TEST_F(QtView, ClicksDoubleClicksAndEnterOnItemsGiveTheSameChoicesAsHeadless) {
  item_choice_case::register_routines();
  auto w = open("items", item_choice_case::layout);
  item_choice_case::fill(*w);
  QCoreApplication::processEvents();
  QWidget* t = top(*w);
  for (int round = 0; round < 2; ++round) {
    for (const auto& step : item_choice_case::steps) {
      SCOPED_TRACE(item_choice_case::name(step.input) + " on " + step.unit + " " + std::to_string(step.item));
      Unit& u = w->unit(step.unit);
      QAbstractScrollArea* view = widget<QAbstractScrollArea>(u);
      ASSERT_NE(view, nullptr);
      QPoint at;
      if (auto* tree = dynamic_cast<rt::qt::TreeView*>(view))
        at = tree->item_rect(step.item).center();
      else
        at = static_cast<QListWidget*>(view)->visualItemRect(static_cast<QListWidget*>(view)->item(step.item)).center();
      // The item's rectangle is in the viewport, while the mouse events go to the window's handle,
      // so the point is carried over into window coordinates.
      const QPoint in_window = view->viewport()->mapTo(t, at);
      item_choice_case::trace().clear();
      using item_choice_case::Input;
      if (step.input == Input::click) QTest::mouseClick(t->windowHandle(), Qt::LeftButton, {}, in_window);
      if (step.input == Input::double_click) QTest::mouseDClick(t->windowHandle(), Qt::LeftButton, {}, in_window);
      if (step.input == Input::enter) {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
      }
      EXPECT_EQ(item_choice_case::trace(), step.events);
      // Holds after steps that give no event too: clicking the current item again leaves it
      // current.
      EXPECT_EQ(u.current(), step.item);
    }
    // The second round starts from other current items.
    w->unit("tree").set_current(3);
    // The first steps expect a choice from a click on tree item 1 and list item 0, so neither may
    // be current when a round starts. The first round ends with the tree on 1, and without the
    // reset the next round's first click would give nothing.
    w->unit("list").set_current(1);
  }
}

// The main window's channel tree at its largest: a click on a channel deep in it chooses
// that channel, the second time as the first.
TEST_F(QtView, AClickInATreeOf200000ChannelsChoosesTheChannel) {
  auto w = open("kinds", kinds_layout);
  Unit& tree_unit = w->unit("tree");
  tree_unit.bind("item_chosen", "on_choose");
  auto* tree = widget<rt::qt::TreeView>(tree_unit);
  // Gives 2000 categories with 100 channels each, so the tree holds 202000 items.
  constexpr int channels = 200000, categories = channels / 100;
  for (int c = 0; c < categories; ++c) tree_unit.add_item("分类" + std::to_string(c));
  // The last category is filled first. A channel then goes in behind the categories still to be
  // filled, so the number c that each of them got when it was added stays right. Filling upwards
  // would move the later categories with every channel.
  for (int c = categories - 1; c >= 0; --c)
    for (int i = c; i < channels; i += categories) tree_unit.add_item("频道" + std::to_string(i), c);
  QCoreApplication::processEvents();
  ASSERT_EQ(tree->items()->item_count(), categories + channels);
  // Category c sits at flat c * 101, its k-th channel after it.
  for (int category : {1500, 7}) {
    // Each category takes 101 numbers, itself and its channels. For category 1500 the channel at
    // index 42 is 151500 + 1 + 42 = 151543, and its text is 1500 + 42 * 2000, "频道85500".
    const int flat = category * 101 + 1 + 42;
    const std::string text = "频道" + std::to_string(category + 42 * categories);
    SCOPED_TRACE(text);
    trace.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->item_rect(flat).center());
    ASSERT_EQ(trace, std::vector<std::string>{"on_choose:item_chosen"});
    EXPECT_EQ(last_event.value, flat);
    EXPECT_EQ(last_event.text, text);
    EXPECT_EQ(tree_unit.current(), flat);
    EXPECT_EQ(tree->currentIndex().data().toString().toStdString(), text);
  }
  tree_unit.clear_items();
  QCoreApplication::processEvents();
}

TEST_F(QtView, PersonsInputReachesTheModel) {
  // Writes to the unit whose change it is handling. The write raises a nested content_changed; the
  // comparison finds that text already in capitals and ends the chain there.
  rt::register_routine("upper", [](rt::Event& e) {
    trace.push_back("upper:" + e.unit->text());
    QString t = QString::fromStdString(e.unit->text());
    if (t != t.toUpper()) e.unit->set_text(t.toUpper().toStdString());
  });
  auto w = open("input", R"J({
    "width": 300, "height": 200,
    "units": [
      {"name": "edit", "kind": "edit_box", "place": [5, 5, 100, 20], "events": {"content_changed": "upper"}},
      {"name": "button", "kind": "button", "place": [5, 30, 60, 24], "text": "ok",
       "events": {"clicked": "on_click", "left_button_down": "on_press"}},
      {"name": "label", "kind": "label", "place": [5, 60, 60, 16], "text": "label",
       "events": {"clicked": "on_click", "right_button_down": "on_press"}},
      {"name": "check", "kind": "check_box", "place": [5, 80, 80, 16], "text": "check", "events": {"clicked": "on_click"}},
      {"name": "tabs", "kind": "tab_control", "place": [110, 5, 180, 120], "tabs": ["one", "two"],
       "events": {"tab_changed": "on_tab"}},
      {"name": "page0", "kind": "label", "in": "tabs", "place": [10, 40, 60, 16], "text": "first"},
      {"name": "page1", "kind": "label", "in": "tabs", "place": [10, 40, 60, 16], "text": "second", "page": 1},
      {"name": "bar", "kind": "scroll_bar", "place": [5, 130, 100, 16], "events": {"position_changed": "on_scroll"}},
      {"name": "memo", "kind": "edit_box", "place": [5, 150, 100, 40], "multiline": true,
       "events": {"content_changed": "on_change", "got_focus": "on_focus", "char_input": "on_key"}}
    ]})J");

  // Typing: every change goes to the model, whose write-back shows and loops no further.
  auto* edit = widget<QLineEdit>(w->unit("edit"));
  QTest::keyClicks(edit, "ab");
  EXPECT_EQ(w->unit("edit").text(), "AB");
  EXPECT_EQ(edit->text(), "AB");
  // Each key gives two entries: the change as typed, then the one from the routine's own write.
  // The second key finds "A" in the box, so its first entry is "Ab".
  EXPECT_EQ(trace, (std::vector<std::string>{"upper:a", "upper:A", "upper:Ab", "upper:AB"}));

  // A button: press on the way down, click on release inside.
  trace.clear();
  QTest::mouseClick(qt().unit_widget(w->unit("button")), Qt::LeftButton);
  // The whole trace is compared because the order matters: a routine bound to the press must have
  // run before the one bound to the click.
  EXPECT_EQ(trace, (std::vector<std::string>{"on_press:left_button_down", "on_click:clicked"}));
  EXPECT_EQ(last_event.unit, &w->unit("button"));

  // A label: the right button is a press with button 2 and the place; the left a click.
  trace.clear();
  QTest::mousePress(qt().unit_widget(w->unit("label")), Qt::RightButton, {}, QPoint(3, 4));
  QTest::mouseRelease(qt().unit_widget(w->unit("label")), Qt::RightButton, {}, QPoint(3, 4));
  ASSERT_EQ(trace, std::vector<std::string>{"on_press:right_button_down"});
  EXPECT_EQ(last_event.button, 2);
  // The place is counted from the unit's own corner, so the point pressed in the widget arrives
  // unchanged.
  EXPECT_EQ(last_event.x, 3);
  EXPECT_EQ(last_event.y, 4);
  trace.clear();
  QTest::mouseClick(qt().unit_widget(w->unit("label")), Qt::LeftButton);
  EXPECT_EQ(trace, std::vector<std::string>{"on_click:clicked"});

  // A check box: the model toggles, the widget shows the model's state.
  QTest::mouseClick(qt().unit_widget(w->unit("check")), Qt::LeftButton);
  EXPECT_TRUE(w->unit("check").checked());
  EXPECT_TRUE(widget<QCheckBox>(w->unit("check"))->isChecked());

  // A tab: the model's current tab changes and the pages show accordingly.
  trace.clear();
  auto* bar = qt().unit_widget(w->unit("tabs"))->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  // Both labels have the same place in the tab control, and "page" decides which is seen. page0
  // gives none and belongs to the first tab.
  EXPECT_TRUE(qt().unit_widget(w->unit("page0"))->isVisible());
  EXPECT_FALSE(qt().unit_widget(w->unit("page1"))->isVisible());
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(w->unit("tabs").current(), 1);
  EXPECT_EQ(trace, std::vector<std::string>{"on_tab:tab_changed"});
  EXPECT_FALSE(qt().unit_widget(w->unit("page0"))->isVisible());
  EXPECT_TRUE(qt().unit_widget(w->unit("page1"))->isVisible());
  w->unit("tabs").set_current(0);  // and back from the model
  EXPECT_EQ(bar->currentIndex(), 0);
  EXPECT_TRUE(qt().unit_widget(w->unit("page0"))->isVisible());

  // A scroll bar step.
  trace.clear();
  // triggerAction moves the bar as a person's step would, and the model must take over the new
  // position: one step from 0 gives 1.
  widget<QScrollBar>(w->unit("bar"))->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(w->unit("bar").position(), 1);
  EXPECT_EQ(trace, std::vector<std::string>{"on_scroll:position_changed"});

  // Focus, then a character typed into a multi-line box.
  trace.clear();
  // In a window that is not active, setFocus merely notes which widget is to have the focus and
  // sends no focus event. The window must be active before got_focus can be expected.
  ASSERT_TRUE(QTest::qWaitForWindowActive(top(*w)));
  auto* memo = widget<QPlainTextEdit>(w->unit("memo"));
  memo->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(trace, std::vector<std::string>{"on_focus:got_focus"});
  trace.clear();
  QTest::keyClick(memo, 'x');
  // The character is reported before the text changes, so a char_input routine runs while the unit
  // still holds the old text.
  EXPECT_EQ(trace, (std::vector<std::string>{"on_key:char_input", "on_change:content_changed"}));
  EXPECT_EQ(w->unit("memo").text(), "x");
}

TEST_F(QtView, CloseBoxAsksTheModelWhichDestroysTheWindow) {
  // The routine reads this by reference, so the same routine refuses the first close and allows
  // the second.
  bool allow = false;
  rt::register_routine("may_close", [&](rt::Event& e) {
    trace.push_back("may_close");
    e.allow = allow;
  });
  auto w = open("closing", R"J({"width": 100, "height": 80, "events": {"close_query": "may_close"}, "units": []})J");
  // A QPointer turns null when its widget is deleted. This lets the test tell a window that is
  // merely hidden from one that is gone.
  QPointer<QWidget> t = top(*w);
  t->close();
  EXPECT_EQ(trace, std::vector<std::string>{"may_close"});
  EXPECT_FALSE(w->destroyed());
  EXPECT_TRUE(t->isVisible());

  allow = true;
  t->close();
  EXPECT_TRUE(w->destroyed());
  EXPECT_EQ(top(*w), nullptr);
  // Its own close event was on the stack: the widget goes once control is back in the loop.
  EXPECT_FALSE(t.isNull());
  EXPECT_FALSE(t->isVisible());
  // Deferred deletion waits for the event loop. The test runs none here, so it delivers those
  // events itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(t.isNull());

  // Destroyed by code outside any handler, the widget goes at once.
  auto w2 = open("closing", R"J({"width": 100, "height": 80, "units": []})J");
  QPointer<QWidget> t2 = top(*w2);
  rt::destroy_window(*w2);
  EXPECT_TRUE(t2.isNull());
}

TEST_F(QtView, TimersTickOnTheQtLoopAndStop) {
  int ticks = 0;
  rt::register_routine("tick", [&](rt::Event&) { ++ticks; });
  auto w = open("timers", R"J({"width": 100, "height": 80, "units": [
      {"name": "laid_out", "kind": "timer", "interval": 10, "events": {"tick": "tick"}},
      {"name": "stopped", "kind": "timer", "interval": 0, "events": {"tick": "tick"}}]})J");
  // A timer laid out with an interval runs from the window's creation.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  w->unit("laid_out").set_interval(0);
  // The count is taken right after the stop. A timer still running at 10 ms would add about ten
  // ticks during the wait, and the unit laid out with interval 0 uses the same counter, so it is
  // shown to be still as well.
  int at_stop = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, at_stop);

  // Giving an interval to a timer that had none starts it; no other call is needed.
  w->unit("stopped").set_interval(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= at_stop + 3; }, 5000));
  // The timer is running at this point. Destroying its window must end it, or a tick would reach a
  // unit whose window has gone.
  rt::destroy_window(*w);
  int at_destroy = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, at_destroy);
}

TEST_F(QtView, ATickWhoseHandlerRunsANestedLoopIsNotReentered) {
  int ticks = 0, running = 0, most = 0;
  rt::register_routine("slow_tick", [&](rt::Event&) {
    ++ticks;
    // running is the number of calls now in progress and most the highest it reached. The first
    // call stays in a nested loop for 100 ms while the 5 ms timer keeps coming due; a second entry
    // would raise most to 2.
    most = std::max(most, ++running);
    if (ticks == 1) rt::backend().delay(100);  // the timer keeps running meanwhile
    --running;
  });
  auto w = open("slow", R"J({"width": 100, "height": 80, "units": [
      {"name": "t", "kind": "timer", "interval": 5, "events": {"tick": "slow_tick"}}]})J");
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  EXPECT_EQ(most, 1);
}

TEST_F(QtView, ModalWindowBlocksItsOpenerUntilItIsDestroyed) {
  rt::register_routine("open_modal", [](rt::Event&) {
    trace.push_back("before");
    // Returns only when the dialog has been destroyed, so "after" in the trace marks the end of
    // the modal wait.
    rt::load_modal("dialog");
    trace.push_back("after");
  });
  // Destroys the window from inside the click handler of a button in that same window, which is
  // what ends the modal wait.
  rt::register_routine("close_dialog", [](rt::Event& e) { rt::destroy_window(*e.window); });
  layouts["dialog"] = R"J({"width": 120, "height": 80, "units": [
      {"name": "e", "kind": "edit_box", "place": [5, 5, 100, 20]},
      {"name": "ok", "kind": "button", "place": [5, 40, 60, 24], "text": "ok", "events": {"clicked": "close_dialog"}}]})J";
  auto opener = open("opener", R"J({"width": 200, "height": 100, "units": [
      {"name": "open", "kind": "button", "place": [5, 5, 80, 24], "text": "open", "events": {"clicked": "open_modal"}},
      {"name": "e", "kind": "edit_box", "place": [5, 40, 100, 20]}]})J");
  QWidget* open_button = qt().unit_widget(opener->unit("open"));
  auto* opener_edit = widget<QLineEdit>(opener->unit("e"));

  bool checked_inside = false;
  // The click that opens the dialog does not return until the dialog has gone, so the checks have
  // to be scheduled before it. They run from the dialog's own event loop.
  QTimer::singleShot(50, [&] {
    Window* dialog = rt::find_window("dialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(top(*dialog)->isVisible());
    EXPECT_FALSE(opener->accepts_input());
    // The opener takes no input: neither its button nor its edit box react.
    QTest::mouseClick(open_button, Qt::LeftButton);
    QTest::keyClicks(opener_edit, "zz");
    EXPECT_EQ(opener_edit->text(), "");
    EXPECT_EQ(opener->unit("e").text(), "");
    EXPECT_EQ(trace, std::vector<std::string>{"before"});
    top(*opener)->close();  // nor its close box
    EXPECT_FALSE(opener->destroyed());
    // The modal window does.
    QTest::keyClicks(widget<QLineEdit>(dialog->unit("e")), "ok");
    EXPECT_EQ(dialog->unit("e").text(), "ok");
    // A failed ASSERT leaves just this lambda and not the test. The flag shows the test that the
    // checks ran through to this point.
    checked_inside = true;
    QTest::mouseClick(qt().unit_widget(dialog->unit("ok")), Qt::LeftButton);
  });
  QTest::mouseClick(open_button, Qt::LeftButton);  // returns when the modal window has gone
  EXPECT_TRUE(checked_inside);
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(opener->accepts_input());
  QTest::keyClicks(opener_edit, "y");
  EXPECT_EQ(opener->unit("e").text(), "y");
}

TEST_F(QtView, MessageBoxShowsTextIconButtonsAndTitleAndReturnsTheAnswer) {
  // One call of message_box and what the box must show. Flags of 1 | 32 give the question icon and
  // two buttons, and pressing Cancel returns IDCANCEL. An empty title falls back to the default
  // caption set below.
  struct Case {
    int flags;
    std::string title;
    QMessageBox::StandardButton press;
    QString shown_title;
    QMessageBox::Icon icon;
    int buttons;
    int answer;
  };
  runtime.set_default_caption("程序名");  // what the program sets at start
  const Case cases[] = {
      {0, "", QMessageBox::Ok, "程序名", QMessageBox::NoIcon, 1, rt::IDOK},
      {16, "密码错误", QMessageBox::Ok, "密码错误", QMessageBox::Critical, 1, rt::IDOK},
      {1 | 32, "问题", QMessageBox::Cancel, "问题", QMessageBox::Question, 2, rt::IDCANCEL},
      {1 | 48, "", QMessageBox::Ok, "程序名", QMessageBox::Warning, 2, rt::IDOK},
      {64, "t", QMessageBox::Ok, "t", QMessageBox::Information, 1, rt::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    QString text, title;
    QMessageBox::Icon icon{};
    int buttons = 0;
    // The box exists only while message_box runs, so its properties are copied out here and
    // compared afterwards. Pressing a button comes last, since that ends the call.
    when_shown<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->button(c.press)->click();
    });
    int answer = rt::message_box("<b>您的帐号</b>", c.flags, c.title);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(text, "<b>您的帐号</b>");
    EXPECT_EQ(title, c.shown_title);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST_F(QtView, InputBoxAndFileDialog) {
  when_shown<QInputDialog>([](QInputDialog* d) {
    EXPECT_EQ(d->labelText(), "名字");
    EXPECT_EQ(d->textValue(), "旧");
    d->setTextValue("新");
    d->accept();
  });
  EXPECT_EQ(rt::input_box("名字", "", "旧"), std::optional<std::string>("新"));
  // Cancelling gives no value at all, so a caller can tell it from a text that was accepted.
  when_shown<QInputDialog>([](QInputDialog* d) { d->reject(); });
  EXPECT_EQ(rt::input_box("名字"), std::nullopt);

  auto w = open("dialogs", R"J({"width": 100, "height": 80, "units": [
      {"name": "dlg", "kind": "common_dialog", "filter": "视频文件|*.avi;*.wmv|所有文件|*.*", "filter_index": 1,
       "default_extension": "avi"}]})J");
  Unit& dlg = w->unit("dlg");
  QString folder = QString::fromUtf8(ZOLVA_QT_TEST_OUT);
  dlg.set("folder", folder.toStdString());
  dlg.set("file", (folder + "/录像").toStdString());
  QStringList filters;
  QString selected, suffix;
  when_shown<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    selected = d->selectedNameFilter();
    suffix = d->defaultSuffix();
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    // accept is a protected member of QFileDialog, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(d, "accept");
    if (d->isVisible()) d->reject();  // a failed accept fails the test instead of hanging it
  });
  ASSERT_TRUE(rt::open_file_dialog(dlg, true));
  // The unit's filter is a list of pairs, name and patterns, split by "|" with ";" between
  // patterns. Qt wants the patterns in brackets with spaces between them. filter_index counts from
  // 0, so 1 selects the second pair.
  EXPECT_EQ(filters, (QStringList{"视频文件 (*.avi *.wmv)", "所有文件 (*.*)"}));
  EXPECT_EQ(selected, "所有文件 (*.*)");
  EXPECT_EQ(suffix, "avi");
  // The name was given without an extension, and the default one must have been added when the
  // dialog was accepted.
  EXPECT_EQ(QString::fromStdString(dlg.str("file")), folder + "/录像.avi");

  when_shown<QFileDialog>([](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(rt::open_file_dialog(dlg, false));
}

// Qt's own texts in the program's language, and a filter whose text names its patterns
// shown without Qt's copy of them.
TEST_F(QtView, QtsOwnDialogsAndButtonsSpeakChinese) {
  auto w = open("dialogs", R"J({"width": 100, "height": 80, "units": [
      {"name": "dlg", "kind": "common_dialog"}]})J");
  Unit& dlg = w->unit("dlg");
  // A filter whose name already lists its patterns is shown as it is when it stands alone.
  // Together with a filter that does not list them, both keep Qt's added patterns, because the
  // setting holds for the whole dialog.
  const struct {
    const char* filter;
    QStringList shown;
  } cases[] = {
      {"AVI媒体(*.avi)|*.avi", {"AVI媒体(*.avi)"}},
      {"所有文件|*.*", {"所有文件 (*.*)"}},
      {"视频(*.avi;*.wmv)|*.avi;*.wmv", {"视频(*.avi;*.wmv)"}},
      {"AVI媒体(*.avi)|*.avi|所有文件|*.*",
       {"AVI媒体(*.avi) (*.avi)", "所有文件 (*.*)"}},  // one would lose its patterns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    dlg.set("filter", std::string(c.filter));
    QStringList shown;
    QString title, look_in, name_label, open_text, cancel_text;
    when_shown<QFileDialog>([&](QFileDialog* d) {
      // These are the object names inside Qt's own widget dialog. The desktop's native dialog has
      // no such children, so the lookups work only while the back end uses Qt's.
      auto* types = d->findChild<QComboBox*>("fileTypeCombo");
      for (int i = 0; types && i < types->count(); ++i) shown << types->itemText(i);
      title = d->windowTitle();
      look_in = d->findChild<QLabel*>("lookInLabel")->text();
      name_label = d->findChild<QLabel*>("fileNameLabel")->text();
      auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
      open_text = buttons->button(QDialogButtonBox::Open)->text();
      cancel_text = buttons->button(QDialogButtonBox::Cancel)->text();
      d->reject();
    });
    EXPECT_FALSE(rt::open_file_dialog(dlg, false));
    EXPECT_EQ(shown.join(" | ").toStdString(), c.shown.join(" | ").toStdString());
    EXPECT_EQ(title.toStdString(), "打开");  // a dialog without a title of its own
    EXPECT_EQ(look_in.toStdString(), "查找范围：");
    EXPECT_EQ(name_label.toStdString(), "文件名称(&N)：");
    EXPECT_EQ(open_text.toStdString(), "打开(&O)");
    EXPECT_EQ(cancel_text.toStdString(), "取消");
  }
  QStringList box_buttons;
  when_shown<QMessageBox>([&](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons()) box_buttons << b->text();
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(rt::message_box("问题", 1 | 32, "提示"), rt::IDCANCEL);
  // Which button comes first depends on the style, so the texts are sorted and the comparison
  // covers just the words.
  box_buttons.sort();
  EXPECT_EQ(box_buttons.join(" ").toStdString(), "取消 确定");
}

// A save dialog whose routine takes an empty name is confirmed with its box empty, by
// the Save button and by Enter; any other save dialog is not.
TEST_F(QtView, ASaveDialogThatTakesAnEmptyNameConfirmsWithItsBoxEmpty) {
  auto w = open("dialogs", R"J({"width": 100, "height": 80, "units": [
      {"name": "empty_ok", "kind": "common_dialog", "filter": "AVI媒体(*.avi)|*.avi", "default_extension": "avi",
       "accepts_empty_name": true},
      {"name": "plain", "kind": "common_dialog", "filter": "AVI媒体(*.avi)|*.avi"}]})J");
  const QString folder = QString::fromUtf8(ZOLVA_QT_TEST_OUT);
  // Round 0 empties a box that held a name and clicks Save, round 1 does the same and presses
  // Enter, and round 2 starts with the box already empty.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Unit& dlg = w->unit("empty_ok");
    dlg.set("folder", folder.toStdString());
    // The name box starts with the last name, or empty after a save under the default name.
    dlg.set("file", round == 2 ? std::string() : (folder + "/上次.avi").toStdString());
    bool save_enabled = false;
    when_shown<QFileDialog>([&](QFileDialog* d) {
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      QPushButton* save = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
      name->selectAll();
      QTest::keyClick(name, Qt::Key_Delete);
      // Read after the box was emptied. Qt disables Save for an empty name, so the back end has to
      // enable it again for this unit.
      save_enabled = save->isEnabled();
      if (round == 1)
        QTest::keyClick(name, Qt::Key_Return);
      else
        QTest::mouseClick(save, Qt::LeftButton);
      if (d->isVisible()) d->reject();  // not confirmed: fails below instead of hanging
    });
    ASSERT_TRUE(rt::open_file_dialog(dlg, true));
    EXPECT_TRUE(save_enabled);
    // The call succeeds and leaves "file" empty. The default extension must not be added, or the
    // caller would get ".avi" in place of an empty name.
    EXPECT_EQ(dlg.str("file"), "");
  }
  bool save_enabled = true;
  when_shown<QFileDialog>([&](QFileDialog* d) {
    save_enabled = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->isEnabled();
    QTest::keyClick(d->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    if (d->isVisible()) d->reject();
  });
  // Enter in the empty box must leave this dialog open. The callback then rejects it, which is why
  // the call returns false.
  EXPECT_FALSE(rt::open_file_dialog(w->unit("plain"), true));
  EXPECT_FALSE(save_enabled) << "a save dialog that needs a name";
}

TEST_F(QtView, PopupMenuIsBuiltFromTheItemsAfterItAndAChoiceRunsTheHandler) {
  auto w = open("menus", R"J({"width": 100, "height": 80, "units": [
      {"name": "file", "kind": "menu_item", "level": 0, "text": "菜单", "visible": false},
      {"name": "play", "kind": "menu_item", "level": 1, "text": " 播放文件(K)", "shortcut": "Ctrl+K",
       "events": {"clicked": "on_menu"}},
      {"name": "sep", "kind": "menu_item", "level": 1, "separator": true},
      {"name": "volume", "kind": "menu_item", "level": 1, "text": "调整音量"},
      {"name": "up", "kind": "menu_item", "level": 2, "text": "增大音量+", "enabled": false},
      {"name": "gone", "kind": "menu_item", "level": 1, "text": "hidden", "visible": false},
      {"name": "gone_child", "kind": "menu_item", "level": 2, "text": "hidden child"},
      {"name": "mute", "kind": "menu_item", "level": 1, "text": "静音", "checked": true},
      {"name": "tray", "kind": "menu_item", "level": 0, "text": "托盘菜单"},
      {"name": "quit", "kind": "menu_item", "level": 1, "text": "退出软件"}]})J");
  // Returns with the menu still open, so the test can look at it as the active popup and choose
  // from it directly.
  rt::popup_menu(*w, "file", 30, 40);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->pos(), QPoint(30, 40));
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
  // The menu takes the items after "file" up to the next one of level 0, which is "tray". The
  // hidden item is left out together with its child, and the shortcut stands behind a tab, where
  // Qt draws it at the right.
  EXPECT_EQ(texts, (QStringList{" 播放文件(K)\tCtrl+K", "-", "调整音量", "静音"}));
  // "up" has level 2 and follows "volume", so it belongs in the submenu of that entry, the third
  // in the menu.
  QMenu* sub = menu->actions()[2]->menu();
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->actions().size(), 1);
  EXPECT_FALSE(sub->actions()[0]->isEnabled());
  EXPECT_TRUE(menu->actions()[3]->isChecked());

  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_TRUE(trace.empty());  // delivered from the loop, not from inside the menu
  EXPECT_TRUE(QTest::qWaitFor([] { return !trace.empty(); }, 2000));
  EXPECT_EQ(trace, std::vector<std::string>{"on_menu:clicked"});
  EXPECT_EQ(last_event.unit, &w->unit("play"));

  // The item's shortcut works while its window is active.
  trace.clear();
  top(*w)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top(*w)));
  QTest::keyClick(top(*w), Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(trace, std::vector<std::string>{"on_menu:clicked"});
}

TEST_F(QtView, PicturesAndPlayerFramesAreDrawn) {
  auto w = open("pictures", R"J({"width": 200, "height": 120, "units": [
      {"name": "box", "kind": "picture_box", "place": [0, 0, 40, 40]},
      {"name": "pic", "kind": "picture_button", "place": [50, 0, 20, 20]},
      {"name": "player", "kind": "media_player", "place": [100, 0, 80, 60]},
      {"name": "bad", "kind": "picture_box", "place": [0, 50, 20, 20]}]})J");
  // Renders the unit's widget anew at each call, so a colour read after a change shows the changed
  // state. The point is counted from the widget's corner.
  auto pixel = [&](const char* unit, QPoint at) {
    return qt().unit_widget(w->unit(unit))->grab().toImage().pixelColor(at);
  };
  w->unit("box").set_picture(png(Qt::red, 20, 20));
  EXPECT_EQ(pixel("box", {5, 5}), QColor(Qt::red));

  Unit& pic = w->unit("pic");
  pic.set_picture(png(Qt::green, 20, 20));
  // The button draws picture4 while it is disabled. The two pictures differ in colour, so the
  // pixel tells which one is in use.
  pic.set("picture4", png(Qt::blue, 20, 20));
  EXPECT_EQ(pixel("pic", {10, 10}), QColor(Qt::green));
  pic.set_enabled(false);
  EXPECT_EQ(pixel("pic", {10, 10}), QColor(Qt::blue));

  EXPECT_EQ(pixel("player", {40, 30}), QColor(Qt::black));
  // 8 by 6 pixels of 4 bytes, with 32 bytes from one row to the next. The frame has the same 4:3
  // shape as the 80 by 60 view, and the pixel checked is the middle of the view.
  std::vector<std::uint8_t> frame(8 * 6 * 4);
  for (std::size_t i = 0; i < frame.size(); i += 4) frame[i] = 255;  // B, G, R, x: blue
  qt().set_player_frame(w->unit("player"), 8, 6, 8 * 4, frame.data());
  EXPECT_EQ(pixel("player", {40, 30}), QColor(Qt::blue));
  // A frame of no size with no data takes the picture away, and the view is black again.
  qt().set_player_frame(w->unit("player"), 0, 0, 0, nullptr);
  EXPECT_EQ(pixel("player", {40, 30}), QColor(Qt::black));

  // Bytes that are no picture draw nothing and break nothing.
  w->unit("bad").set_picture(rt::Bytes{1, 2, 3, 4});
  EXPECT_NE(pixel("bad", {5, 5}), QColor(Qt::red));
}

TEST_F(QtView, PlayerGoesFullScreenAndEscapeBringsItBack) {
  auto w = open("full", R"J({"width": 200, "height": 120, "units": [
      {"name": "player", "kind": "media_player", "place": [10, 20, 80, 60]}]})J");
  Unit& player = w->unit("player");
  QWidget* view = qt().unit_widget(player);
  player.set("full_screen", true);
  // For full screen the view leaves its parent and becomes a window of its own. On the way back it
  // needs the parent, the place and the size it had, which are checked at the end.
  EXPECT_TRUE(view->isWindow());
  EXPECT_TRUE(view->windowState() & Qt::WindowFullScreen);
  QTest::keyClick(view, Qt::Key_Escape);
  // The key reaches the view and not the model, so the back end has to write the property back.
  // Otherwise the program would still take the player to be in full screen.
  EXPECT_FALSE(player.flag("full_screen")) << "the person left full screen";
  EXPECT_FALSE(view->isWindow());
  EXPECT_EQ(view->geometry(), QRect(10, 20, 80, 60));
  EXPECT_EQ(view->parentWidget(), top(*w));
}

// The full-screen exit filter belongs to the player's widget: one for any number of
// turns, and freed with the window.
TEST_F(QtView, FullScreenExitFilterIsFreedWithItsPlayer) {
  auto w = open("full_twice", R"J({"width": 200, "height": 120, "units": [
      {"name": "player", "kind": "media_player", "place": [10, 20, 80, 60]}]})J");
  Unit& player = w->unit("player");
  QWidget* view = qt().unit_widget(player);
  // Event filters are plain QObjects, so leaving out child widgets makes a filter owned by the
  // view stand out.
  auto non_widgets = [&] {
    QList<QObject*> found;
    for (QObject* c : view->children())
      if (!c->isWidgetType()) found.push_back(c);
    return found;
  };
  const auto before = non_widgets().size();
  for (int i = 0; i < 2; ++i) {
    player.set("full_screen", true);
    player.set("full_screen", false);
  }
  QList<QObject*> added = non_widgets();
  // Two turns into full screen and back must add one object in total. A second one would mean that
  // a new filter is made at each turn, and none that it belongs to something else.
  ASSERT_EQ(added.size(), before + 1) << "the filter is not owned by the player's widget";
  // Qt appends a new child at the end of its parent's list, so the last one is the filter just
  // added.
  QPointer<QObject> filter = added.back();
  rt::destroy_window(*w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(filter.isNull());
}

TEST_F(QtView, PostsFromOtherThreadsRunOnTheGuiThreadInOrder) {
  std::vector<int> order;
  auto gui = std::this_thread::get_id();
  bool all_on_gui = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      rt::post_to_gui([&, i] {
        // order and all_on_gui need no lock: the posted functions run on the GUI thread, which is
        // also the one that reads them. i is captured by value because the worker's loop moves on
        // before the function runs.
        order.push_back(i);
        all_on_gui = all_on_gui && std::this_thread::get_id() == gui;
      });
  });
  // The posts are carried out by this thread's event loop, so it has to run until the last has
  // come. Joining the worker alone would run none of them.
  rt::backend().run_until([&] { return order.size() == 50; });
  worker.join();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(all_on_gui);

  // A delay lets events go on and lasts at least as long as asked.
  bool ran = false;
  // Posted before the delay starts and run during it, which shows that delay keeps the event loop
  // going where sleep_without_input does not.
  rt::post_to_gui([&] { ran = true; });
  auto start = rt::backend().now_ms();
  rt::backend().delay(30);
  EXPECT_TRUE(ran);
  EXPECT_GE(rt::backend().now_ms() - start, 30);
}

TEST_F(QtView, DoEventsRunsWhatWaitsInTheSameOrderAsHeadless) {
  do_events_case::register_routines();
  auto w = open("do_events", do_events_case::layout);
  do_events_case::steps(*w);
  EXPECT_TRUE(QTest::qWaitFor([] { return do_events_case::trace().size() >= do_events_case::expected.size(); }, 5000));
  QTest::qWait(30);  // nothing more may follow
  EXPECT_EQ(do_events_case::trace(), do_events_case::expected);
}

TEST_F(QtView, AWaitWithoutInputRunsNothingThatComesMeanwhile) {
  // Set after the post, so once the main thread sees it the function is surely in the queue.
  // Yielding runs no events, so nothing can run it before the wait begins. ran needs no atomic
  // because it is used on the GUI thread alone.
  std::atomic<bool> posted{false};
  bool ran = false;
  std::thread worker([&] {
    rt::post_to_gui([&] { ran = true; });
    posted = true;
  });
  while (!posted) std::this_thread::yield();
  rt::sleep_without_input(20);
  EXPECT_FALSE(ran);
  // The post was held back and not lost: the first turn of the loop after the wait runs it.
  rt::do_events();
  EXPECT_TRUE(ran);
  worker.join();
}

TEST_F(QtView, ScreenshotOfAWindowWithChineseText) {
  // Checked first because a missing font would not fail the pixel check below: the empty boxes
  // drawn in place of unknown characters are ink as well.
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
      << "no font for Chinese text is installed (fonts-wqy-microhei)";
  auto w = open("chinese", R"J({"title": "ZOLVA网络电视8", "width": 243, "height": 200, "units": [
      {"name": "标签1", "kind": "label", "place": [32, 12, 88, 16], "text": "岚禾通行证:"},
      {"name": "账号输入框", "kind": "edit_box", "place": [32, 30, 176, 18], "text": "用户甲"},
      {"name": "标签3", "kind": "label", "place": [32, 57, 48, 16], "text": "密  码:"},
      {"name": "密码输入框", "kind": "edit_box", "place": [32, 75, 176, 18], "password": true, "mask": "*", "text": "secret"},
      {"name": "按钮1", "kind": "button", "place": [56, 102, 128, 24], "text": "登录"},
      {"name": "选择框2", "kind": "check_box", "place": [32, 136, 80, 16], "text": "记住密码", "checked": true},
      {"name": "超级链接框1", "kind": "hyperlink_box", "place": [120, 136, 64, 16], "text": "免费注册 "},
      {"name": "粗体", "kind": "label", "place": [32, 160, 200, 16], "text": "宋体粗体十二像素",
       "font": {"family": "宋体", "size": 12, "bold": true, "color": "#c00000"}}]})J");
  std::string path = std::string(ZOLVA_QT_TEST_OUT) + "/qt_chinese_window.png";
  ASSERT_TRUE(rt::qt::save_screenshot(*w, path));
  QImage shot(QString::fromStdString(path));
  ASSERT_EQ(shot.size(), QSize(243, 200));
  // The label's Chinese text is drawn: its pixels are not all one colour.
  QImage label = qt().unit_widget(w->unit("标签1"))->grab().toImage();
  // The corner pixel is taken as the background, and one pixel of another colour is enough to show
  // that something was drawn.
  QColor first = label.pixelColor(0, 0);
  bool inked = false;
  for (int y = 0; y < label.height() && !inked; ++y)
    for (int x = 0; x < label.width() && !inked; ++x) inked = label.pixelColor(x, y) != first;
  EXPECT_TRUE(inked);
  std::printf("screenshot: %s\n", path.c_str());
}

// A transparent label shows what lies beneath it: the pictures of the picture boxes
// under it (a cover, and a picture box on it) and a player, but not a control under it
// (a button it covers stays covered), and what it shows follows the cover's visibility.
TEST_F(QtView, TransparentLabelsShowThePicturesBeneathButNotTheControls) {
  auto w = open("surface", R"J({"title": "surface", "width": 300, "height": 130, "units": [
      {"name": "cover", "kind": "picture_box", "place": [10, 10, 100, 50]},
      {"name": "inner", "kind": "picture_box", "in": "cover", "place": [5, 25, 30, 20]},
      {"name": "button", "kind": "button", "place": [150, 10, 70, 24], "text": ""},
      {"name": "over_cover", "kind": "transparent_label", "place": [20, 40, 60, 30], "text": ""},
      {"name": "over_button", "kind": "transparent_label", "place": [150, 10, 100, 24], "text": ""},
      {"name": "player", "kind": "media_player", "place": [150, 60, 60, 30]},
      {"name": "over_player", "kind": "transparent_label", "place": [140, 55, 40, 20], "text": ""}]})J");
  QWidget* t = top(*w);
  QPalette pal = t->palette();
  // A colour that none of the pictures has, so a pixel of it can only come from the window's
  // background.
  const QColor ground(20, 40, 60);
  pal.setColor(QPalette::Window, ground);
  t->setPalette(pal);
  w->unit("cover").set_picture(png(Qt::red, 100, 50));
  w->unit("inner").set_picture(png(Qt::green, 30, 20));
  // The point is counted from the label's corner. In over_cover, which stands at 20,40, the point
  // 2,2 is 22,42 in the window. That lies in "inner", which reaches from 15,35 to 45,55, so green
  // shows; with the cover hidden "inner" goes too, and the ground shows.
  struct Case {
    const char* label;
    QPoint at;  // in the label
    QColor cover_shown, cover_hidden;
  };
  // The point 40,25 in over_cover is 60,65 in the window, below the cover's end at 60. Both points
  // in over_button lie on the button and must show the ground instead of it. Of the two in
  // over_player, 20,10 is on the player and 5,2 beside it.
  const Case cases[] = {
      {"over_cover", {40, 5}, Qt::red, ground}, {"over_cover", {2, 2}, Qt::green, ground},
      {"over_cover", {40, 25}, ground, ground}, {"over_button", {35, 12}, ground, ground},
      {"over_button", {2, 2}, ground, ground},  {"over_player", {20, 10}, Qt::black, Qt::black},
      {"over_player", {5, 2}, ground, ground},
  };
  // The second round shows the cover again after it was hidden, so a label that kept an old copy
  // of what lies beneath would be caught in both directions.
  for (int round = 1; round <= 2; ++round) {
    for (bool shown : {true, false}) {
      w->unit("cover").set_visible(shown);
      QImage shot = t->grab().toImage();
      if (round == 1 && shown)
        shot.save(QString::fromStdString(std::string(ZOLVA_QT_TEST_OUT) + "/qt_transparent_labels.png"));
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " at " + std::to_string(c.at.x()) + "," + std::to_string(c.at.y()) +
                     (shown ? ", cover shown" : ", cover hidden"));
        QPoint p = qt().unit_widget(w->unit(c.label))->mapTo(t, c.at);
        EXPECT_EQ(shot.pixelColor(p).rgb(), (shown ? c.cover_shown : c.cover_hidden).rgb());
      }
    }
  }
}

// Pictures come from layouts and from the service: each format decodes whole, a
// file whose first bytes lie about it still decodes by its content, and bytes that
// are no picture give none.
TEST(QtPictures, EveryFormatDecodesByItsContent) {
  QImage source(7, 5, QImage::Format_RGB32);
  source.fill(QColor(10, 200, 30));
  // One pixel of another colour away from the middle of the rows' ends shows that the picture was
  // decoded whole and in place, which a plain area could not.
  source.setPixelColor(3, 2, QColor(250, 5, 5));
  auto encoded = [&](const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(source.save(&buffer, format)) << format;
    return rt::Bytes(bytes.begin(), bytes.end());
  };
  for (const char* format : {"PNG", "BMP", "JPEG", "ICO"}) {
    SCOPED_TRACE(format);
    QImage image = rt::qt::decode_picture(encoded(format));
    ASSERT_EQ(image.size(), source.size());
    // JPEG is lossy and spreads a single pixel's colour into its neighbours, so only the size is
    // compared for it.
    if (std::string_view(format) != "JPEG") {
      EXPECT_EQ(image.pixelColor(3, 2), QColor(250, 5, 5));
    }
    EXPECT_FALSE(rt::qt::decode_icon(encoded(format)).isNull());
  }
  // A one-pixel red GIF, as the service sends its pictures.
  const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,"
      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  // The data holds zero bytes, so the length comes from the array and not from a search for the
  // end; one is taken off for the terminator the compiler adds.
  QImage one = rt::qt::decode_picture(rt::Bytes(gif, gif + sizeof gif - 1));
  ASSERT_EQ(one.size(), QSize(1, 1));
  EXPECT_EQ(one.pixelColor(0, 0).rgb(), QColor(255, 0, 0).rgb());
  // Starts like a bitmap and is none: no format reads it, nothing shows, nothing breaks.
  rt::Bytes png = encoded("PNG");
  rt::Bytes lying = png;
  // Overwrites the start of the PNG signature, so the content is no valid PNG any more, and what
  // follows the two letters is no bitmap header either.
  lying[0] = 'B';
  lying[1] = 'M';
  EXPECT_TRUE(rt::qt::decode_picture(lying).isNull());
  // The signature takes 8 bytes and the first chunk's length and type another 8, so the cut falls
  // inside the image header, before the height.
  rt::Bytes cut(png.begin(), png.begin() + 20);
  EXPECT_TRUE(rt::qt::decode_picture(cut).isNull());
  EXPECT_TRUE(rt::qt::decode_picture(rt::Bytes{'G', 'I', 'F', '8', '9', 'a', 0}).isNull());
  EXPECT_TRUE(rt::qt::decode_icon(rt::Bytes{0, 0, 1, 0, 9}).isNull());
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object is made, since Qt picks its platform then. The last
  // argument replaces a value already set, so the tests need no display whatever the environment
  // says.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  // Declared here so that it lives until the last test has run. Fixtures use services of their own
  // and share just the back end installed through this one.
  rt::Services process;
  rt::qt::install(process, argc, argv);
  return RUN_ALL_TESTS();
}
