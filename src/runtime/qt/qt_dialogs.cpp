// Message and input boxes, file dialogs and pop-up menus of the Qt back end.
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "runtime/qt/qt_impl.h"

namespace rt::qt {
namespace {

QString title_or_default(const std::string& title) { return q(title.empty() ? default_caption() : title); }

// True when every description of a "desc|*.avi|..." filter names its own patterns
// ("AVI媒体(*.avi)"), so that Qt's " (*.avi)" after it would say the same again.
bool filters_name_their_patterns(const std::string& filter) {
  QStringList parts = q(filter).split('|');
  bool any = false;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    const QStringList patterns = parts[i + 1].split(QRegularExpression("[; ]"), Qt::SkipEmptyParts);
    if (patterns.isEmpty()) continue;
    any = true;
    for (const QString& p : patterns)
      if (!desc.isEmpty() && !desc.contains(p)) return false;
  }
  return any;
}

// Qt's file dialog, which in "empty name" mode can also be confirmed with its name box
// empty (its own Save button is disabled then).
class FileDialog : public QFileDialog {
 public:
  FileDialog(const QString& title, const QString& folder, bool save, bool empty_name)
      : QFileDialog(nullptr, title, folder), empty_name_(save && empty_name) {
    // Qt's own dialog: the same on every desktop, and findable by tests.
    setOption(QFileDialog::DontUseNativeDialog);
    // Each change of mode makes new buttons: the mode is set here, once.
    setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!empty_name_) return;
    name_ = findChild<QLineEdit*>("fileNameEdit");
    if (auto* box = findChild<QDialogButtonBox*>("buttonBox")) save_ = box->button(QDialogButtonBox::Save);
    if (save_) save_->installEventFilter(this);
  }
  bool confirmed_empty() const { return confirmed_empty_; }

  void accept() override {
    if (empty_name_ && name_ && name_->text().trimmed().isEmpty()) {
      confirmed_empty_ = true;
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 protected:
  // The dialog disables Save whenever its name box is empty: it stays enabled here.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == save_ && event->type() == QEvent::EnabledChange) keep_save_enabled();
    return QFileDialog::eventFilter(object, event);
  }
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    keep_save_enabled();
  }

 private:
  void keep_save_enabled() {
    if (save_ && !save_->isEnabled() && name_ && name_->text().trimmed().isEmpty()) save_->setEnabled(true);
  }

  bool empty_name_;
  bool confirmed_empty_ = false;
  QLineEdit* name_ = nullptr;
  QPointer<QPushButton> save_;
};

int title_room(const QString& title) {
  // Title bars draw their text bold, beside the window's icon and its buttons.
  QFont bold = QApplication::font();
  bold.setBold(true);
  constexpr int icon_and_buttons = 96;
  return QFontMetrics(bold).horizontalAdvance(title) + icon_and_buttons;
}

// A message box sizes itself to its text and buttons, and a short text cuts its title
// ("登…败"): a row as wide as the title keeps it whole. (The box sets its own fixed
// size, so a minimum width would not hold.)
void fit_title(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(title_room(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

// Takes the text as description and pattern pairs: "Video|*.avi;*.mkv|" splits into three parts
// and gives the one filter "Video (*.avi *.mkv)". A last part without a partner is ignored, so a
// closing "|" does no harm.
QStringList file_dialog_filters(const std::string& filter) {
  QStringList parts = q(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].trimmed();
    if (patterns.isEmpty()) continue;
    // Qt separates the patterns of one filter with blanks, Windows with ';'.
    patterns.replace(';', ' ');
    QString desc = parts[i].trimmed();
    // A pair without a description shows its patterns twice, as in "*.avi (*.avi)".
    if (desc.isEmpty()) desc = patterns;
    out << desc + " (" + patterns.simplified() + ")";
  }
  return out;
}

int run_message_box(const std::string& text, int flags, const std::string& title) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      icon = QMessageBox::Critical;
      break;
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONWARNING:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONINFORMATION:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  bool with_cancel = (flags & 0x0F) == MB_OKCANCEL;
  QMessageBox box(icon, title_or_default(title), q(text),
                  with_cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  // Texts come from the service: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(with_cancel ? QMessageBox::Cancel : QMessageBox::Ok);
  fit_title(box);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Ok) || !with_cancel ? IDOK : IDCANCEL;
}

std::optional<std::string> run_input_box(const std::string& prompt, const std::string& title,
                                         const std::string& initial) {
  QInputDialog dialog;
  dialog.setWindowTitle(title_or_default(title));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(q(prompt));
  dialog.setTextValue(q(initial));
  // No value means cancelled; an accepted empty line comes back as an empty string.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

std::optional<std::string> run_file_dialog(const FileDialogRequest& request) {
  FileDialog dialog(q(request.title), q(request.folder), request.save, request.empty_name);
  QStringList filters = file_dialog_filters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setOption(QFileDialog::HideNameFilterDetails, filters_name_their_patterns(request.filter));
    dialog.setNameFilters(filters);
    int index = request.filter_index >= 0 && request.filter_index < filters.size() ? request.filter_index : 0;
    dialog.selectNameFilter(filters[index]);
  }
  QString suffix = q(request.default_extension);
  while (suffix.startsWith('.')) suffix.remove(0, 1);
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  if (!request.file.empty()) dialog.selectFile(q(request.file));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  if (dialog.confirmed_empty()) return std::string();
  if (dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

void show_popup_menu(Unit& menu, int screen_x, int screen_y, const std::function<void(Unit*)>& deliver) {
  Window& w = menu.window();
  const auto& all = w.units();
  std::size_t at = 0;
  while (at < all.size() && all[at].get() != &menu) ++at;

  // The items after the menu down to the next top-level menu; "level" is their depth.
  std::vector<Unit*> items;
  for (std::size_t i = at + 1; i < all.size(); ++i) {
    Unit* u = all[i].get();
    if (u->kind() != Kind::menu_item) continue;
    if (u->num(prop::level) <= 0) break;
    items.push_back(u);
  }

  auto* root = new QMenu();
  QObject::connect(root, &QMenu::aboutToHide, root, &QObject::deleteLater);
  std::vector<QMenu*> menus{root};  // menus[L - 1] takes the items of level L
  for (std::size_t i = 0; i < items.size(); ++i) {
    Unit* u = items[i];
    int level = static_cast<int>(u->num(prop::level));
    if (!u->visible()) {
      // A hidden item takes its sub-items with it.
      while (i + 1 < items.size() && items[i + 1]->num(prop::level) > level) ++i;
      continue;
    }
    if (level > static_cast<int>(menus.size())) level = static_cast<int>(menus.size());
    menus.resize(level);
    QMenu* parent = menus.back();
    if (u->flag(prop::separator)) {
      parent->addSeparator();
      continue;
    }
    QString text = q(u->text());
    bool has_children = i + 1 < items.size() && items[i + 1]->num(prop::level) > level;
    if (has_children) {
      QMenu* sub = parent->addMenu(text);
      sub->setEnabled(u->enabled());
      menus.push_back(sub);
      continue;
    }
    // A caption that shows its key already, "(Ctrl+K)", gets no second copy.
    const std::string keys = u->str(prop::shortcut);
    if (!keys.empty() && u->text().find("(" + keys + ")") == std::string::npos) text += "\t" + q(keys);
    QAction* action = parent->addAction(text);
    action->setEnabled(u->enabled());
    if (u->flag(prop::checked)) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    QObject::connect(action, &QAction::triggered, root, [deliver, u] { deliver(u); });
  }
  root->popup(QPoint(screen_x, screen_y));
}

std::pair<int, int> primary_screen_size() {
  QScreen* s = QApplication::primaryScreen();
  if (!s) return {1024, 768};
  // The full screen, including space that panels or a task bar take.
  return {s->geometry().width(), s->geometry().height()};
}

}  // namespace rt::qt
