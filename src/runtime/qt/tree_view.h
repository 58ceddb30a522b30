#pragma once
// A tree list unit in real widgets: a QTreeView on a model that reads the unit's items,
// so that a tree of 200,000 items costs the view only the rows Qt lays out.
#include <QAbstractItemModel>
#include <QTreeView>
#include <vector>

#include "runtime/model.h"

namespace rt::qt {

class TreeItemModel : public QAbstractItemModel {
 public:
  explicit TreeItemModel(QObject* parent) : QAbstractItemModel(parent) {}

  // Shows `items` (flat, in display order, as the unit gives them). One item more than
  // before, the rest unchanged, is inserted alone so that open branches stay open.
  // It keeps `items` itself rather than a copy.
  void show_items(std::vector<Item>&& items);

  int item_count() const { return static_cast<int>(order_.size()); }
  // Flat number <-> index; -1 and an invalid index for none.
  QModelIndex index_of(int flat) const;
  int flat_of(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Items are held by a number of their own that an insertion never changes (a Qt index
  // keeps it), beside their flat number, which it moves.
  void rebuild(std::vector<Item> items);
  bool insert_one(const std::vector<Item>& items, std::size_t at);
  const std::vector<int>& children_of(int id) const;
  std::vector<int>& children_to_add(int id);  // made for an item that has none yet
  int id_of(const QModelIndex& index) const;

  std::vector<Item> item_;               // by id
  std::vector<int> parent_;              // by id: the parent's id, -1 at the top
  std::vector<int> row_;                 // by id: the row under its parent
  std::vector<int> children_;            // by id: its entry in lists_, -1 for none (most items)
  std::vector<std::vector<int>> lists_;  // the children's ids, in order
  std::vector<int> top_;
  std::vector<int> order_;  // flat number -> id
  std::vector<int> flat_;   // id -> flat number
};

class TreeView : public QTreeView {
 public:
  explicit TreeView(QWidget* parent);
  TreeItemModel* items() const { return model_; }
  // The item with this flat number as the current and only selected one; -1 clears.
  void set_current_flat(int flat);
  int current_flat() const { return model_->flat_of(currentIndex()); }
  int selected_flat() const;
  // The rectangle of the item with this flat number, its parents opened first.
  QRect item_rect(int flat);

 protected:
  // A right press is the unit's (its pop-up menu): it neither selects nor moves the current item.
  void mousePressEvent(QMouseEvent* e) override;

 private:
  TreeItemModel* model_;
};

}  // namespace rt::qt
