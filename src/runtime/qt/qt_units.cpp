// The widgets each unit kind is shown in, one maker per kind in one table; the web
// views replace theirs through set_unit_widget_maker.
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
#include <map>

#include "runtime/qt/qt_impl.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/qt/tree_view.h"

namespace rt::qt {

QStringList scalable_families() { return {"WenQuanYi Zen Hei Sharp", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"}; }

namespace {

MadeWidget make_label(QWidget* parent, Unit& u) {
  auto* label = new PictureLabel(parent, u.kind() == Kind::transparent_label);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(u.kind() == Kind::label);
  label->setWordWrap(u.flag("multiline"));  // a label laid out for several lines wraps at its width
  if (u.kind() == Kind::hyperlink_box) label->setCursor(Qt::PointingHandCursor);
  return {label};
}

MadeWidget make_edit_box(QWidget* parent, Unit& u) {
  if (u.flag("multiline") && u.flag("read_only")) {
    // A transcript: shown from the unit's own text, laid out only where seen.
    auto* view = new TranscriptView(parent, u);
    return {view, view->viewport()};
  }
  if (u.flag("multiline")) {
    auto* edit = new QPlainTextEdit(parent);
    return {edit, edit->viewport()};
  }
  auto* edit = new QLineEdit(parent);
  edit->setTextMargins(0, 0, 0, 0);
  return {edit};
}

MadeWidget make_picture_box(QWidget* parent, Unit& u) {
  auto* box = new PictureWidget(parent);
  box->setAutoFillBackground(u.kind() != Kind::frame);
  return {box};
}

MadeWidget make_button(QWidget* parent, Unit&) { return {new QPushButton(parent)}; }

MadeWidget make_picture_button(QWidget* parent, Unit& u) {
  return {new PictureButton(parent, u.kind() == Kind::super_button)};
}

MadeWidget make_check_box(QWidget* parent, Unit&) { return {new QCheckBox(parent)}; }

MadeWidget make_radio_button(QWidget* parent, Unit&) {
  auto* radio = new QRadioButton(parent);
  radio->setAutoExclusive(false);  // the model unchecks the others
  return {radio};
}

MadeWidget make_combo_box(QWidget* parent, Unit&) { return {new QComboBox(parent)}; }

MadeWidget make_list(QWidget* parent, Unit&) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return {list, list->viewport()};
}

MadeWidget make_tree(QWidget* parent, Unit&) {
  auto* tree = new TreeView(parent);
  return {tree, tree->viewport()};
}

MadeWidget make_tabs(QWidget* parent, Unit& u) {
  auto* tabs = new TabArea(parent);
  tabs->setAutoFillBackground(true);
  tabs->set_tabs_on_left(u.str("tab_position") == "left");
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

MadeWidget make_scroll_bar(QWidget* parent, Unit&) {
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setStyle(scroll_bar_style());
  return {bar};
}

MadeWidget make_progress_bar(QWidget* parent, Unit&) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  return {bar};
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

// clang-format off
const std::map<Kind, MadeWidget (*)(QWidget*, Unit&)> own_makers = {
    {Kind::label, make_label},              {Kind::transparent_label, make_label},
    {Kind::hyperlink_box, make_label},      {Kind::edit_box, make_edit_box},
    {Kind::picture_box, make_picture_box},  {Kind::canvas, make_picture_box},
    {Kind::panel, make_picture_box},        {Kind::frame, make_picture_box},
    {Kind::wave_display, make_picture_box}, {Kind::button, make_button},
    {Kind::super_button, make_picture_button}, {Kind::picture_button, make_picture_button},
    {Kind::check_box, make_check_box},      {Kind::radio_button, make_radio_button},
    {Kind::combo_box, make_combo_box},      {Kind::list_box, make_list},
    {Kind::list_view, make_list},           {Kind::tree_list, make_tree},
    {Kind::tab_control, make_tabs},         {Kind::scroll_bar, make_scroll_bar},
    {Kind::progress_bar, make_progress_bar}, {Kind::media_player, make_player},
    {Kind::web_browser, make_plain_web_view}, {Kind::hypertext_view, make_plain_web_view},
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
  auto own = own_makers.find(u.kind());
  return own == own_makers.end() ? MadeWidget{} : own->second(parent, u);
}

void set_unit_widget_maker(Kind kind, UnitWidgetMaker maker) {
  if (maker)
    replaced_makers()[kind] = std::move(maker);
  else
    replaced_makers().erase(kind);
}

}  // namespace rt::qt
