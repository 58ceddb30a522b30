// How each unit kind is shown: one adapter per kind in one table (its widget, what
// that widget does with the model's state, the signals that turn its input into
// model events, and what the kind does whichever widget shows it). The web views
// replace a kind's widget through set_unit_widget_maker.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTextCursor>
#include <QTimer>
#include <map>

#include "runtime/input.h"
#include "runtime/qt/qt_impl.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/qt/tree_view.h"

namespace rt::qt {

QStringList scalable_families() { return {"WenQuanYi Zen Hei Sharp", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"}; }

namespace {

std::string s(const QString& t) { return t.toStdString(); }

// A multi-line box holds CR LF line ends, as the system's texts do; the widget shows "\n".
std::string held_lines(const QString& shown) {
  QString text = shown;
  text.replace('\n', "\r\n");
  return text.toStdString();
}
QString shown_lines(QString text) {
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

// Each input goes to the model; then the widget shows the model's state again.
auto input_of(QtBackend::Impl& d, Unit* u) {
  return [&d, u](const std::function<void()>& fn) {
    if (d.syncing || !d.view(u)) return;
    d.call(fn);
    d.after_input(u);
  };
}

// true or 2 vertical, 1 horizontal, 3 both.
std::pair<bool, bool> scroll_bars(Unit& u) {
  std::int64_t bars = u.num(prop::scroll_bar);
  if (std::get_if<bool>(&u.get(prop::scroll_bar))) bars = u.flag(prop::scroll_bar) ? 2 : 0;
  return {bars == 1 || bars == 3, bars == 2 || bars == 3};
}

// ---- text units ----

MadeWidget make_label(QWidget* parent, Unit& u) {
  auto* label = new PictureLabel(parent, u.kind() == Kind::transparent_label);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(u.kind() == Kind::label);
  label->setWordWrap(u.flag(prop::multiline));  // a label laid out for several lines wraps at its width
  if (u.kind() == Kind::hyperlink_box) label->setCursor(Qt::PointingHandCursor);
  return {label};
}

void label_text(UnitView& v) { static_cast<QLabel*>(v.widget)->setText(q(v.unit->text())); }

void label_pictures(UnitView& v) { static_cast<PictureLabel*>(v.widget)->set_image(decode_picture(v.unit->picture())); }

// A link is underlined, and blue unless the unit gives its colour.
void link_font(QFont& font, QColor& color) {
  font.setUnderline(true);
  if (!color.isValid()) color = Qt::blue;
}

// A hyperlink box is as high as its text (with its underline) and as wide as its
// text, whatever its laid-out size: an address shows whole. (Measured on its
// beginning: no box grows past a screen's width.)
QSize link_size(UnitView& v) {
  const QFont& font = v.widget->font();
  return {caption_width(font, q(v.unit->text()).left(1024)), caption_layout(font).line_step + 2};
}

// An edit box is one of three widgets, each with an adapter of its own: a line, a
// box of lines, or a transcript. Its maker hands back the adapter of the one it made.

void line_box_text(UnitView& v) {
  auto* edit = static_cast<QLineEdit*>(v.widget);
  QString text = q(v.unit->text());
  if (edit->text() != text) edit->setText(text);
}

void line_box_state(QtBackend::Impl&, UnitView& v) {
  Unit& u = *v.unit;
  auto* edit = static_cast<QLineEdit*>(v.widget);
  edit->setReadOnly(u.flag(prop::read_only));
  bool password = u.flag(prop::password);
  edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
  QString sheet;
  if (password) {
    QString mask = q(u.str(prop::mask));
    char32_t ch = mask.isEmpty() ? U'*' : mask.toUcs4().value(0, U'*');
    sheet = QString("QLineEdit { lineedit-password-character: %1 }").arg(static_cast<uint>(ch));
  }
  if (edit->styleSheet() != sheet) edit->setStyleSheet(sheet);
}

void line_box_signals(QtBackend::Impl& d, UnitView& v) {
  Unit* u = v.unit;
  auto* edit = static_cast<QLineEdit*>(v.widget);
  auto input = input_of(d, u);
  QtBackend::Impl* dp = &d;
  QObject::connect(edit, &QLineEdit::textEdited, edit, [=](const QString& text) {
    int cursor = edit->cursorPosition();
    input([&] { user::type(*u, s(text)); });
    // Characters the box refused leave the cursor where the accepted ones end.
    if (dp->view(u) && edit->text() != text)
      edit->setCursorPosition(std::max<int>(0, cursor - static_cast<int>(text.size() - edit->text().size())));
  });
}

constexpr UnitAdapter line_box_adapter{
    .widget = {.apply_text = line_box_text, .apply_state = line_box_state, .connect_signals = line_box_signals},
};

void text_box_text(UnitView& v) {
  auto* edit = static_cast<QPlainTextEdit*>(v.widget);
  QString text = shown_lines(q(v.unit->text()));
  if (edit->toPlainText() != text) edit->setPlainText(text);
}

void text_box_state(QtBackend::Impl&, UnitView& v) {
  Unit& u = *v.unit;
  auto* edit = static_cast<QPlainTextEdit*>(v.widget);
  edit->setReadOnly(u.flag(prop::read_only));
  auto [horizontal, vertical] = scroll_bars(u);
  edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

// Qt's 4-pixel inner margin leaves a box laid out one line high no room for its
// line: it shrinks until the line fits.
void text_box_geometry(UnitView& v) {
  auto* edit = static_cast<QPlainTextEdit*>(v.widget);
  int spare = edit->contentsRect().height() - QFontMetrics(edit->font()).height();
  edit->document()->setDocumentMargin(std::clamp(spare / 2, 0, 4));
}

void text_box_signals(QtBackend::Impl& d, UnitView& v) {
  Unit* u = v.unit;
  auto* edit = static_cast<QPlainTextEdit*>(v.widget);
  auto input = input_of(d, u);
  QtBackend::Impl* dp = &d;
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [=] {
    if (dp->syncing || !dp->view(u)) return;
    std::string text = held_lines(edit->toPlainText());
    if (text == u->text()) return;
    QString shown = edit->toPlainText();
    int cursor = edit->textCursor().position();
    input([&] { user::type(*u, text); });
    // Characters the box refused leave the cursor where the accepted ones end.
    if (dp->view(u) && edit->toPlainText() != shown) {
      QTextCursor c = edit->textCursor();
      c.setPosition(std::max<int>(0, cursor - static_cast<int>(shown.size() - edit->toPlainText().size())));
      edit->setTextCursor(c);
    }
  });
}

void text_box_append(QtBackend::Impl& d, UnitView& v, const std::string& tail) {
  auto* edit = static_cast<QPlainTextEdit*>(v.widget);
  Sync sync(&d);
  QTextCursor end(edit->document());
  end.movePosition(QTextCursor::End);
  end.insertText(shown_lines(QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size()))));
  // The view follows what comes in, as an edit box whose caret is at the end does.
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

constexpr UnitAdapter text_box_adapter{
    .widget = {.apply_text = text_box_text,
               .apply_state = text_box_state,
               .after_geometry = text_box_geometry,
               .connect_signals = text_box_signals,
               .append_text = text_box_append},
};

void transcript_text(UnitView& v) { static_cast<TranscriptView*>(v.widget)->reset(); }

void transcript_state(QtBackend::Impl&, UnitView& v) {
  auto* transcript = static_cast<TranscriptView*>(v.widget);
  auto [horizontal, vertical] = scroll_bars(*v.unit);
  transcript->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  transcript->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  transcript->set_wrap(!horizontal);
}

void transcript_append(QtBackend::Impl&, UnitView& v, const std::string& tail) {
  static_cast<TranscriptView*>(v.widget)->appended(tail.size());
}

void transcript_drop(UnitView& v, std::size_t bytes) { static_cast<TranscriptView*>(v.widget)->dropped(bytes); }

constexpr UnitAdapter transcript_adapter{
    .widget = {.apply_text = transcript_text,
               .apply_state = transcript_state,
               .append_text = transcript_append,
               .drop_text = transcript_drop},
};

MadeWidget make_edit_box(QWidget* parent, Unit& u) {
  if (u.flag(prop::multiline) && u.flag(prop::read_only)) {
    // A transcript: shown from the unit's own text, laid out only where seen.
    auto* view = new TranscriptView(parent, u);
    return {.widget = view, .mouse = view->viewport(), .adapter = &transcript_adapter};
  }
  if (u.flag(prop::multiline)) {
    auto* edit = new QPlainTextEdit(parent);
    return {.widget = edit, .mouse = edit->viewport(), .adapter = &text_box_adapter};
  }
  auto* edit = new QLineEdit(parent);
  edit->setTextMargins(0, 0, 0, 0);
  return {.widget = edit, .adapter = &line_box_adapter};
}

// ---- pictures and players ----

MadeWidget make_picture_box(QWidget* parent, Unit& u) {
  auto* box = new PictureWidget(parent);
  box->setAutoFillBackground(u.kind() != Kind::frame);
  return {box};
}

void picture_box_pictures(UnitView& v) {
  static_cast<PictureWidget*>(v.widget)->set_image(decode_picture(v.unit->picture()));
}

// ---- buttons ----

MadeWidget make_button(QWidget* parent, Unit&) { return {new QPushButton(parent)}; }

void button_text(UnitView& v) { static_cast<QAbstractButton*>(v.widget)->setText(q(v.unit->text())); }

void button_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  QObject::connect(static_cast<QAbstractButton*>(v.widget), &QAbstractButton::clicked, v.widget,
                   [=] { input([&] { user::click(*u); }); });
}

void checked_state(QtBackend::Impl&, UnitView& v) {
  static_cast<QAbstractButton*>(v.widget)->setCheckable(true);
  static_cast<QAbstractButton*>(v.widget)->setChecked(v.unit->checked());
}

MadeWidget make_picture_button(QWidget* parent, Unit& u) {
  return {new PictureButton(parent, u.kind() == Kind::super_button)};
}

void picture_button_pictures(UnitView& v) {
  Unit& u = *v.unit;
  static_cast<PictureButton*>(v.widget)->set_images(
      decode_picture(u.picture()), decode_picture(u.bytes(prop::picture2)), decode_picture(u.bytes(prop::picture3)),
      decode_picture(u.bytes(prop::picture4)));
}

MadeWidget make_check_box(QWidget* parent, Unit&) { return {new QCheckBox(parent)}; }

MadeWidget make_radio_button(QWidget* parent, Unit&) {
  auto* radio = new QRadioButton(parent);
  radio->setAutoExclusive(false);  // the model unchecks the others
  return {radio};
}

// ---- lists and trees ----

bool same_item(const Item& a, const Item& b) { return a.level == b.level && a.text == b.text; }

// Items are added one at a time: the new one alone is inserted instead of refilling.
template <class ItemWidget>
void show_items(UnitView& v, ItemWidget* widget) {
  const std::vector<Item>& now = v.unit->items();
  std::vector<Item>& old = v.shown_items;
  bool inserted = false;
  if (now.size() == old.size() + 1) {
    std::size_t p = 0;
    while (p < old.size() && same_item(old[p], now[p])) ++p;
    bool rest_same = true;
    for (std::size_t i = p; i < old.size() && rest_same; ++i) rest_same = same_item(old[i], now[i + 1]);
    if (rest_same) {
      widget->insertItem(static_cast<int>(p), q(now[p].text));
      inserted = true;
    }
  }
  if (!inserted) {
    QStringList texts;
    for (const Item& item : now) texts << q(item.text);
    widget->clear();
    widget->addItems(texts);
  }
  old = now;
}

MadeWidget make_combo_box(QWidget* parent, Unit&) { return {new QComboBox(parent)}; }

void combo_box_current(QtBackend::Impl&, UnitView& v) {
  auto* combo = static_cast<QComboBox*>(v.widget);
  int current = v.unit->current();
  combo->setCurrentIndex(current >= 0 && current < combo->count() ? current : -1);
}

void combo_box_items(QtBackend::Impl& d, UnitView& v) {
  show_items(v, static_cast<QComboBox*>(v.widget));
  combo_box_current(d, v);
}

void combo_box_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  QObject::connect(static_cast<QComboBox*>(v.widget), &QComboBox::activated, v.widget,
                   [=](int index) { input([&] { user::choose_item(*u, index); }); });
}

MadeWidget make_list(QWidget* parent, Unit&) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return {list, list->viewport()};
}

void list_current(QtBackend::Impl&, UnitView& v) {
  auto* list = static_cast<QListWidget*>(v.widget);
  int current = v.unit->current();
  if (current >= 0 && current < list->count()) {
    list->setCurrentRow(current);
  } else {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
}

void list_items(QtBackend::Impl& d, UnitView& v) {
  show_items(v, static_cast<QListWidget*>(v.widget));
  list_current(d, v);
}

int list_item_at(UnitView& v, std::optional<QPoint> at) {
  auto* list = static_cast<QListWidget*>(v.widget);
  QListWidgetItem* item = at ? list->itemAt(list->viewport()->mapFrom(list, *at)) : list->currentItem();
  return item ? list->row(item) : -1;
}

void list_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  auto* list = static_cast<QListWidget*>(v.widget);
  QObject::connect(list, &QListWidget::itemSelectionChanged, v.widget, [=] {
    auto selected = list->selectedItems();
    if (selected.isEmpty()) return;
    int index = list->row(selected.first());
    input([&] { user::click_item(*u, index); });
  });
}

MadeWidget make_tree(QWidget* parent, Unit&) {
  auto* tree = new TreeView(parent);
  return {tree, tree->viewport()};
}

void tree_current(QtBackend::Impl&, UnitView& v) {
  static_cast<TreeView*>(v.widget)->set_current_flat(v.unit->current());
}

void tree_items(QtBackend::Impl& d, UnitView& v) {
  static_cast<TreeView*>(v.widget)->items()->show_items(v.unit->take_items());  // the tree's model keeps what it shows
  tree_current(d, v);
}

int tree_item_at(UnitView& v, std::optional<QPoint> at) {
  auto* tree = static_cast<TreeView*>(v.widget);
  QModelIndex index = at ? tree->indexAt(tree->viewport()->mapFrom(tree, *at)) : tree->currentIndex();
  return tree->items()->flat_of(index);
}

void tree_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  auto* tree = static_cast<TreeView*>(v.widget);
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, v.widget, [=] {
    int index = tree->selected_flat();
    if (index < 0) return;
    input([&] { user::click_item(*u, index); });
  });
}

MadeWidget make_tabs(QWidget* parent, Unit& u) {
  auto* tabs = new TabArea(parent);
  tabs->setAutoFillBackground(true);
  tabs->set_tabs_on_left(u.str(prop::tab_position) == "left");
  if (tabs->bar()->shape() == QTabBar::RoundedWest) {
    // Tabs on the left edge draw their text turned, which a bitmap face cannot.
    QFont turned = QApplication::font();
    turned.setFamilies(scalable_families());
    tabs->bar()->setFont(turned);
  }
  tabs->bar()->setAttribute(Qt::WA_NoMousePropagation);
  MadeWidget made{tabs};
  made.also_mouse = tabs->bar();
  return made;
}

void tabs_state(QtBackend::Impl& d, UnitView& v) {
  Unit& u = *v.unit;
  auto* tabs = static_cast<TabArea*>(v.widget);
  QTabBar* bar = tabs->bar();
  Strings names = u.strings(prop::tabs);
  bool same = bar->count() == static_cast<int>(names.size());
  for (int i = 0; same && i < bar->count(); ++i) same = bar->tabText(i) == q(names[i]);
  if (!same) {
    while (bar->count()) bar->removeTab(0);
    for (auto& name : names) bar->addTab(q(name));
    bar->setGeometry(0, 0, tabs->width(), bar->sizeHint().height());
  }
  if (u.current() >= 0 && u.current() < bar->count()) bar->setCurrentIndex(u.current());
  for (Unit* child : u.children())
    if (UnitView* cv = d.view(child)) d.apply_visibility(*cv);
}

void tabs_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  QObject::connect(static_cast<TabArea*>(v.widget)->bar(), &QTabBar::currentChanged, v.widget,
                   [=](int index) { input([&] { user::select_tab(*u, index); }); });
}

MadeWidget make_scroll_bar(QWidget* parent, Unit&) {
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setStyle(scroll_bar_style());
  return {bar};
}

// A range of min..max, 0..100 unless set.
std::pair<int, int> range_of(Unit& u) {
  int lo = static_cast<int>(u.num(prop::min)), hi = u.has(prop::max) ? static_cast<int>(u.num(prop::max)) : 100;
  return {lo, std::max(lo, hi)};
}

void scroll_bar_state(QtBackend::Impl&, UnitView& v) {
  auto* bar = static_cast<QScrollBar*>(v.widget);
  auto [lo, hi] = range_of(*v.unit);
  bar->setRange(lo, hi);
  bar->setValue(static_cast<int>(v.unit->position()));
}

void scroll_bar_signals(QtBackend::Impl& d, UnitView& v) {
  auto input = input_of(d, v.unit);
  Unit* u = v.unit;
  QObject::connect(static_cast<QScrollBar*>(v.widget), &QScrollBar::valueChanged, v.widget,
                   [=](int value) { input([&] { user::scroll_to(*u, value); }); });
}

MadeWidget make_progress_bar(QWidget* parent, Unit&) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  return {bar};
}

void progress_bar_state(QtBackend::Impl&, UnitView& v) {
  auto* bar = static_cast<QProgressBar*>(v.widget);
  auto [lo, hi] = range_of(*v.unit);
  bar->setRange(lo, hi);
  bar->setValue(std::clamp(static_cast<int>(v.unit->position()), lo, hi));
}

MadeWidget make_player(QWidget* parent, Unit&) { return {new PlayerWidget(parent)}; }

void player_pictures(UnitView& v) {
  static_cast<PlayerWidget*>(v.widget)->set_image(decode_picture(v.unit->picture()));
}

void player_frame(UnitView& v, const QImage& frame) { static_cast<PlayerWidget*>(v.widget)->set_frame(frame); }

// Esc or a double click leaves full screen, as a person expects of a video control; so does
// anything else that ends the full-screen window (its close, the window manager
// taking the state away), so the unit's flag always says what is shown.
class FullScreenExit : public QObject {
 public:
  // Owned by the player's widget, so it goes with it.
  FullScreenExit(Unit* u, QWidget* view) : QObject(view), unit_(u), view_(view) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (!view_->isWindow() || !unit_->flag(prop::full_screen)) return false;
    switch (e->type()) {
      case QEvent::MouseButtonDblClick:
        leave();
        return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
        leave();
        return true;
      case QEvent::Close:
        e->ignore();
        leave();
        return true;
      case QEvent::WindowStateChange:
        // Taken away from outside: leave once Qt has finished with this change.
        if (!(view_->windowState() & Qt::WindowFullScreen))
          QTimer::singleShot(0, this, [this] {
            if (view_->isWindow() && unit_->flag(prop::full_screen)) leave();
          });
        return false;
      default:
        return false;
    }
  }

 private:
  void leave() { unit_->set(prop::full_screen, false); }
  Unit* unit_;
  QWidget* view_;
};

void player_full_screen(QtBackend::Impl& d, UnitView& v) {
  QWidget* w = v.widget;
  bool on = v.unit->flag(prop::full_screen);
  if (on && !w->isWindow()) {
    if (!w->property("zolva_full_screen_filter").toBool()) {
      w->installEventFilter(new FullScreenExit(v.unit, w));
      w->setProperty("zolva_full_screen_filter", true);
    }
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setFocusPolicy(Qt::StrongFocus);
    w->showFullScreen();
    w->raise();
    w->activateWindow();
    w->setFocus();
  } else if (!on && w->isWindow()) {
    // The state goes with the window: a child keeping "full screen" would make the
    // next showFullScreen() a no-op that shows a plain window instead.
    w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
    w->setWindowFlags(Qt::Widget);
    d.apply_geometry(v);
    d.apply_visibility(v);
    if (QWidget* top = w->window()) {
      top->raise();
      top->activateWindow();
    }
  }
}

MadeWidget make_plain_web_view(QWidget* parent, Unit&) {
  // No web engine: the text is shown as it is.
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, Qt::white);
  label->setPalette(pal);
  return {label};
}

// The adapters, then the kinds they show (kinds shown alike share one). A kind
// without a row has no widget.
constexpr UnitAdapter label_adapter{
    .make = make_label,
    .widget = {.apply_text = label_text, .apply_pictures = label_pictures},
    .click_on_release = true,
};
constexpr UnitAdapter hyperlink_adapter{
    .make = make_label,
    .widget = {.apply_text = label_text, .apply_pictures = label_pictures},
    .click_on_release = true,
    .own_font = link_font,
    .least_size = link_size,
};
// The edit box's widgets have adapters of their own (above).
constexpr UnitAdapter edit_box_adapter{.make = make_edit_box};
constexpr UnitAdapter picture_box_adapter{
    .make = make_picture_box,
    .widget = {.apply_pictures = picture_box_pictures},
    .click_on_release = true,
};
constexpr UnitAdapter button_adapter{
    .make = make_button,
    .widget = {.apply_text = button_text, .connect_signals = button_signals},
};
constexpr UnitAdapter picture_button_adapter{
    .make = make_picture_button,
    .widget = {.apply_text = button_text, .apply_pictures = picture_button_pictures, .connect_signals = button_signals},
};
constexpr UnitAdapter check_box_adapter{
    .make = make_check_box,
    .widget = {.apply_text = button_text, .apply_state = checked_state, .connect_signals = button_signals},
};
constexpr UnitAdapter radio_button_adapter{
    .make = make_radio_button,
    .widget = {.apply_text = button_text, .apply_state = checked_state, .connect_signals = button_signals},
};
constexpr UnitAdapter combo_box_adapter{
    .make = make_combo_box,
    .widget = {.apply_items = combo_box_items, .apply_state = combo_box_current, .connect_signals = combo_box_signals},
};
constexpr UnitAdapter list_adapter{
    .make = make_list,
    .widget = {.apply_items = list_items,
               .apply_state = list_current,
               .connect_signals = list_signals,
               .item_at = list_item_at,
               .takes_right_press = true},
};
constexpr UnitAdapter tree_adapter{
    .make = make_tree,
    .widget = {.apply_items = tree_items,
               .apply_state = tree_current,
               .connect_signals = tree_signals,
               .item_at = tree_item_at,
               .takes_right_press = true},
};
constexpr UnitAdapter tabs_adapter{
    .make = make_tabs,
    .widget = {.apply_state = tabs_state, .connect_signals = tabs_signals},
    .shows_pages = true,
};
constexpr UnitAdapter scroll_bar_adapter{
    .make = make_scroll_bar,
    .widget = {.apply_state = scroll_bar_state, .connect_signals = scroll_bar_signals},
};
constexpr UnitAdapter progress_bar_adapter{
    .make = make_progress_bar,
    .widget = {.apply_state = progress_bar_state},
    .click_on_release = true,
};
constexpr UnitAdapter player_adapter{
    .make = make_player,
    .widget = {.apply_pictures = player_pictures, .show_frame = player_frame},
    .click_on_release = true,
    .apply_full_screen = player_full_screen,
};
constexpr UnitAdapter plain_web_view_adapter{
    .make = make_plain_web_view,
    .widget = {.apply_text = label_text},
    .click_on_release = true,
};

// clang-format off
const std::map<Kind, const UnitAdapter*> adapters = {
    {Kind::label,             &label_adapter},
    {Kind::transparent_label, &label_adapter},
    {Kind::hyperlink_box,     &hyperlink_adapter},
    {Kind::edit_box,          &edit_box_adapter},
    {Kind::picture_box,       &picture_box_adapter},
    {Kind::canvas,            &picture_box_adapter},
    {Kind::panel,             &picture_box_adapter},
    {Kind::frame,             &picture_box_adapter},
    {Kind::wave_display,      &picture_box_adapter},
    {Kind::button,            &button_adapter},
    {Kind::super_button,      &picture_button_adapter},
    {Kind::picture_button,    &picture_button_adapter},
    {Kind::check_box,         &check_box_adapter},
    {Kind::radio_button,      &radio_button_adapter},
    {Kind::combo_box,         &combo_box_adapter},
    {Kind::list_box,          &list_adapter},
    {Kind::list_view,         &list_adapter},
    {Kind::tree_list,         &tree_adapter},
    {Kind::tab_control,       &tabs_adapter},
    {Kind::scroll_bar,        &scroll_bar_adapter},
    {Kind::progress_bar,      &progress_bar_adapter},
    {Kind::media_player,      &player_adapter},
    {Kind::web_browser,       &plain_web_view_adapter},
    {Kind::hypertext_view,    &plain_web_view_adapter},
};
// clang-format on

std::map<Kind, UnitWidgetMaker>& replaced_makers() {
  static std::map<Kind, UnitWidgetMaker> makers;
  return makers;
}

// A widget another maker made keeps what its kind does whichever widget shows it, and
// does nothing its kind's own widget does: that widget may be of another class.
const UnitAdapter* adapter_of_replaced(Kind k) {
  static const std::map<Kind, UnitAdapter> replaced = [] {
    std::map<Kind, UnitAdapter> all;
    for (const auto& [kind, own] : adapters) {
      UnitAdapter kept = *own;
      kept.make = nullptr;
      kept.widget = {};
      all[kind] = kept;
    }
    return all;
  }();
  static const UnitAdapter none;
  auto it = replaced.find(k);
  return it == replaced.end() ? &none : &it->second;
}

}  // namespace

MadeWidget make_unit_widget(QWidget* parent, Unit& u) {
  auto replaced = replaced_makers().find(u.kind());
  if (replaced != replaced_makers().end())
    if (QWidget* widget = replaced->second(parent, u))
      return {.widget = widget, .adapter = adapter_of_replaced(u.kind())};
  const UnitAdapter* own = unit_adapter(u.kind());
  if (!own) return {};
  MadeWidget made = own->make(parent, u);
  if (!made.adapter) made.adapter = own;
  return made;
}

const UnitAdapter* unit_adapter(Kind k) {
  auto it = adapters.find(k);
  return it == adapters.end() ? nullptr : it->second;
}

void set_unit_widget_maker(Kind kind, UnitWidgetMaker maker) {
  if (maker)
    replaced_makers()[kind] = std::move(maker);
  else
    replaced_makers().erase(kind);
}

}  // namespace rt::qt
