// How each unit kind is shown: one adapter per kind in one table (its widget, the
// properties only it has, the signals that turn its input into model events). The
// web views replace a kind's widget through set_unit_widget_maker.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
#include <map>

#include "runtime/input.h"
#include "runtime/qt/qt_impl.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/qt/tree_view.h"

namespace rt::qt {

QStringList scalable_families() { return {"WenQuanYi Zen Hei Sharp", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"}; }

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// A multi-line box holds CR LF line ends, as the system's texts do; the widget shows "\n".
std::string held_lines(const QString& shown) {
  QString text = shown;
  text.replace('\n', "\r\n");
  return text.toStdString();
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

MadeWidget make_edit_box(QWidget* parent, Unit& u) {
  if (u.flag(prop::multiline) && u.flag(prop::read_only)) {
    // A transcript: shown from the unit's own text, laid out only where seen.
    auto* view = new TranscriptView(parent, u);
    return {view, view->viewport()};
  }
  if (u.flag(prop::multiline)) {
    auto* edit = new QPlainTextEdit(parent);
    return {edit, edit->viewport()};
  }
  auto* edit = new QLineEdit(parent);
  edit->setTextMargins(0, 0, 0, 0);
  return {edit};
}

void edit_box_state(QtBackend::Impl&, UnitView& v) {
  Unit& u = *v.unit;
  QWidget* w = v.widget;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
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
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    edit->setReadOnly(u.flag(prop::read_only));
    auto [horizontal, vertical] = scroll_bars(u);
    edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  } else if (auto* transcript = dynamic_cast<TranscriptView*>(w)) {
    auto [horizontal, vertical] = scroll_bars(u);
    transcript->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    transcript->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    transcript->set_wrap(!horizontal);
  }
}

void edit_box_signals(QtBackend::Impl& d, UnitView& v) {
  Unit* u = v.unit;
  QWidget* w = v.widget;
  auto input = input_of(d, u);
  QtBackend::Impl* dp = &d;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    QObject::connect(edit, &QLineEdit::textEdited, w, [=](const QString& text) {
      int cursor = edit->cursorPosition();
      input([&] { user::type(*u, s(text)); });
      // Characters the box refused leave the cursor where the accepted ones end.
      if (dp->view(u) && edit->text() != text)
        edit->setCursorPosition(std::max<int>(0, cursor - static_cast<int>(text.size() - edit->text().size())));
    });
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, w, [=] {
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
}

// ---- pictures and players ----

MadeWidget make_picture_box(QWidget* parent, Unit& u) {
  auto* box = new PictureWidget(parent);
  box->setAutoFillBackground(u.kind() != Kind::frame);
  return {box};
}

// ---- buttons ----

MadeWidget make_button(QWidget* parent, Unit&) { return {new QPushButton(parent)}; }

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

MadeWidget make_check_box(QWidget* parent, Unit&) { return {new QCheckBox(parent)}; }

MadeWidget make_radio_button(QWidget* parent, Unit&) {
  auto* radio = new QRadioButton(parent);
  radio->setAutoExclusive(false);  // the model unchecks the others
  return {radio};
}

// ---- lists and trees ----

MadeWidget make_combo_box(QWidget* parent, Unit&) { return {new QComboBox(parent)}; }

void current_state(QtBackend::Impl& d, UnitView& v) { d.apply_current(v); }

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

// Units clicked without being buttons are clicked on the left button's release.
constexpr bool on_release = true;
// clang-format off
const std::map<Kind, UnitAdapter> adapters = {
    //                       make                 state               signals             clicked on release
    {Kind::label,             {make_label,         nullptr,            nullptr,            on_release}},
    {Kind::transparent_label, {make_label,         nullptr,            nullptr,            on_release}},
    {Kind::hyperlink_box,     {make_label,         nullptr,            nullptr,            on_release}},
    {Kind::edit_box,          {make_edit_box,      edit_box_state,     edit_box_signals}},
    {Kind::picture_box,       {make_picture_box,   nullptr,            nullptr,            on_release}},
    {Kind::canvas,            {make_picture_box,   nullptr,            nullptr,            on_release}},
    {Kind::panel,             {make_picture_box,   nullptr,            nullptr,            on_release}},
    {Kind::frame,             {make_picture_box,   nullptr,            nullptr,            on_release}},
    {Kind::wave_display,      {make_picture_box,   nullptr,            nullptr,            on_release}},
    {Kind::button,            {make_button,        nullptr,            button_signals}},
    {Kind::super_button,      {make_picture_button, nullptr,           button_signals}},
    {Kind::picture_button,    {make_picture_button, nullptr,           button_signals}},
    {Kind::check_box,         {make_check_box,     checked_state,      button_signals}},
    {Kind::radio_button,      {make_radio_button,  checked_state,      button_signals}},
    {Kind::combo_box,         {make_combo_box,     current_state,      combo_box_signals}},
    {Kind::list_box,          {make_list,          current_state,      list_signals}},
    {Kind::list_view,         {make_list,          current_state,      list_signals}},
    {Kind::tree_list,         {make_tree,          current_state,      tree_signals}},
    {Kind::tab_control,       {make_tabs,          tabs_state,         tabs_signals}},
    {Kind::scroll_bar,        {make_scroll_bar,    scroll_bar_state,   scroll_bar_signals}},
    {Kind::progress_bar,      {make_progress_bar,  progress_bar_state, nullptr,            on_release}},
    {Kind::media_player,      {make_player,        nullptr,            nullptr,            on_release}},
    {Kind::web_browser,       {make_plain_web_view, nullptr,           nullptr,            on_release}},
    {Kind::hypertext_view,    {make_plain_web_view, nullptr,           nullptr,            on_release}},
};
// clang-format on

std::map<Kind, UnitWidgetMaker>& replaced_makers() {
  static std::map<Kind, UnitWidgetMaker> makers;
  return makers;
}

}  // namespace

MadeWidget make_unit_widget(QWidget* parent, Unit& u) {
  auto replaced = replaced_makers().find(u.kind());
  if (replaced != replaced_makers().end())
    if (QWidget* widget = replaced->second(parent, u)) return {widget};
  const UnitAdapter* own = unit_adapter(u.kind());
  if (!own) return {};
  MadeWidget made = own->make(parent, u);
  made.adapter = own;
  return made;
}

const UnitAdapter* unit_adapter(Kind k) {
  auto it = adapters.find(k);
  return it == adapters.end() ? nullptr : &it->second;
}

void set_unit_widget_maker(Kind kind, UnitWidgetMaker maker) {
  if (maker)
    replaced_makers()[kind] = std::move(maker);
  else
    replaced_makers().erase(kind);
}

}  // namespace rt::qt
