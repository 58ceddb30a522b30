/*
 * Presents a flat list of items, nested by their levels, as a Qt tree. An item's id is its place
 * in item_ and is what a Qt index carries; order_ and flat_ translate between ids and flat numbers
 * and must stay each other's inverse. show_items() either inserts a single item, which leaves the
 * existing ids alone, or rebuilds everything and numbers the items anew. Qt then walks the tree
 * through index(), parent() and rowCount(), which read the child lists, parent_ and row_. TreeView
 * puts flat numbers in front of this for its callers.
 */
#include "runtime/qt/tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

namespace rt::qt {
namespace {
// The level counts as well, since it decides which parent an item goes under.
bool same_item(const Item& a, const Item& b) { return a.level == b.level && a.data == b.data && a.text == b.text; }
}  // namespace

// An id below 0 stands for the invisible root, whose children are in top_. An item without
// children gets a shared empty list.
const std::vector<int>& TreeItemModel::children_of(int id) const {
  static const std::vector<int> none;
  if (id < 0) return top_;
  const int c = children_[std::size_t(id)];
  return c < 0 ? none : lists_[std::size_t(c)];
}

// Adding a list may move the others in memory, so a reference from an earlier call must not be
// used after this one.
std::vector<int>& TreeItemModel::children_to_add(int id) {
  if (id < 0) return top_;
  int& c = children_[std::size_t(id)];
  if (c < 0) {
    c = static_cast<int>(lists_.size());
    lists_.emplace_back();
  }
  return lists_[std::size_t(c)];
}

void TreeItemModel::show_items(std::vector<Item>&& items) {
  const std::size_t old = order_.size();
  if (items.size() == old + 1) {
    // p is the first place where old and new differ. Going from A B C to A X B C, p is 1, and the
    // old B and C are then compared with the new items 2 and 3. An item equal to its neighbour
    // counts as added after it.
    std::size_t p = 0;
    while (p < old && same_item(item_[std::size_t(order_[p])], items[p])) ++p;
    bool rest_same = true;
    for (std::size_t i = p; i < old && rest_same; ++i)
      rest_same = same_item(item_[std::size_t(order_[i])], items[i + 1]);
    // insert_one() refuses before it has changed anything, so the full rebuild below can still
    // follow.
    if (rest_same && insert_one(items, p)) return;
  }
  beginResetModel();
  rebuild(std::move(items));
  endResetModel();
}

// Ids start out equal to the flat numbers and part from them with later insertions.
void TreeItemModel::rebuild(std::vector<Item> given) {
  const std::size_t n = given.size();
  item_ = std::move(given);
  const std::vector<Item>& items = item_;
  parent_.assign(n, -1);
  row_.assign(n, 0);
  children_.assign(n, -1);
  lists_.clear();
  top_.clear();
  order_.resize(n);
  flat_.resize(n);
  std::vector<int> open;  // open[L] is the last item of level L
  for (std::size_t i = 0; i < n; ++i) {
    const int id = static_cast<int>(i);
    order_[i] = flat_[i] = id;
    // A level below 0 counts as 0, and one that skips ahead is brought down to one below the last
    // item: levels 0, 2 are read as 0, 1.
    std::size_t level = std::min<std::size_t>(static_cast<std::size_t>(std::max(items[i].level, 0)), open.size());
    const int parent = level == 0 ? -1 : open[level - 1];
    std::vector<int>& siblings = children_to_add(parent);
    parent_[i] = parent;
    row_[i] = static_cast<int>(siblings.size());
    siblings.push_back(id);
    // Closes the deeper branches. For levels 0, 1, 2, 1 the last item finds items 0, 1, 2 open,
    // goes under item 0 and leaves 0, 3 open.
    open.resize(level);
    open.push_back(id);
  }
}

bool TreeItemModel::insert_one(const std::vector<Item>& items, std::size_t at) {
  const int level = items[at].level;
  // The parent is the nearest item before it one level up.
  int parent_flat = -1;
  if (level > 0) {
    for (std::size_t i = at; i-- > 0;) {
      if (items[i].level == level - 1) {
        parent_flat = static_cast<int>(i);
        break;
      }
      // A shallower item came before any parent one level up, so a level is skipped; rebuild()
      // knows how to place such an item.
      if (items[i].level < level - 1) return false;
    }
    if (parent_flat < 0) return false;
  }
  int row = 0;
  for (std::size_t i = std::size_t(parent_flat + 1); i < at; ++i)
    if (items[i].level == level) ++row;
  const int parent = parent_flat < 0 ? -1 : order_[std::size_t(parent_flat)];
  if (row > static_cast<int>(children_of(parent).size())) return false;

  // Qt has to be told the parent and row before the lists change, and endInsertRows() may come
  // only when all of them agree again.
  beginInsertRows(parent < 0 ? QModelIndex() : createIndex(row_[std::size_t(parent)], 0, quintptr(parent)), row, row);
  // The new id is one past the highest, so indexes Qt already holds keep pointing at the same
  // items.
  const int id = static_cast<int>(item_.size());
  item_.push_back(items[at]);
  parent_.push_back(parent);
  row_.push_back(row);
  children_.push_back(-1);
  std::vector<int>& siblings = children_to_add(parent);
  siblings.insert(siblings.begin() + row, id);
  // Later siblings move down a row: with 9 put between 4 and 7, the row of 7 goes from 1 to 2.
  for (std::size_t r = std::size_t(row) + 1; r < siblings.size(); ++r) ++row_[std::size_t(siblings[r])];
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), id);
  // Only makes room: the loop below sets the new item's number along with those after it, while
  // the items before `at` keep theirs.
  flat_.push_back(0);
  for (std::size_t f = at; f < order_.size(); ++f) flat_[std::size_t(order_[f])] = static_cast<int>(f);
  endInsertRows();
  return true;
}

// An invalid index and one of another model both give -1.
int TreeItemModel::id_of(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  return static_cast<int>(index.internalId());
}

QModelIndex TreeItemModel::index_of(int flat) const {
  if (flat < 0 || flat >= item_count()) return {};
  const int id = order_[std::size_t(flat)];
  return createIndex(row_[std::size_t(id)], 0, quintptr(id));
}

int TreeItemModel::flat_of(const QModelIndex& index) const {
  const int id = id_of(index);
  return id < 0 ? -1 : flat_[std::size_t(id)];
}

QModelIndex TreeItemModel::index(int row, int column, const QModelIndex& parent) const {
  // Another model's parent has to be turned away here, since id_of() would give -1 for it and it
  // would pass for the root.
  if (column != 0 || row < 0 || (parent.isValid() && parent.model() != this)) return {};
  const std::vector<int>& siblings = children_of(id_of(parent));
  if (row >= static_cast<int>(siblings.size())) return {};
  return createIndex(row, 0, quintptr(siblings[std::size_t(row)]));
}

QModelIndex TreeItemModel::parent(const QModelIndex& child) const {
  const int id = id_of(child);
  const int p = id < 0 ? -1 : parent_[std::size_t(id)];
  // The row is read from row_ at the time of asking, so it takes earlier insertions into account.
  return p < 0 ? QModelIndex() : createIndex(row_[std::size_t(p)], 0, quintptr(p));
}

int TreeItemModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(children_of(id_of(parent)).size());
}

int TreeItemModel::columnCount(const QModelIndex&) const { return 1; }

bool TreeItemModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant TreeItemModel::data(const QModelIndex& index, int role) const {
  const int id = id_of(index);
  if (id < 0) return {};
  const Item& item = item_[std::size_t(id)];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(item.text);
  if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(item.data);
  return {};
}

// ---- TreeView ----

TreeView::TreeView(QWidget* parent) : QTreeView(parent), model_(new TreeItemModel(this)) {
  // The model was made as a child of this view and is deleted with it.
  setModel(model_);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Every row is one line of text: the view lays out no row to learn its height.
  setUniformRowHeights(true);
}

void TreeView::set_current_flat(int flat) {
  QModelIndex index = model_->index_of(flat);
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else {
    // Selection and current item are separate in Qt, so both are cleared; NoUpdate keeps the
    // second call from touching the selection.
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

// Reads the selection and not the current item, as there can be a current item with nothing
// selected.
int TreeView::selected_flat() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : model_->flat_of(selected.first());
}

QRect TreeView::item_rect(int flat) {
  QModelIndex index = model_->index_of(flat);
  if (!index.isValid()) return {};
  // An item inside a closed branch has no rectangle, so its parents are opened before the view
  // scrolls to it and measures it. The view stays scrolled and the branches open afterwards.
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
  scrollTo(index);
  return visualRect(index);
}

void TreeView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) return;
  QTreeView::mousePressEvent(e);
}

}  // namespace rt::qt
