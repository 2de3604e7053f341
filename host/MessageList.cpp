/*
 * Keeps two deques: FLines, the full list that Prepend updates at once, and FShown, the rows the
 * view knows about. Prepend counts new lines in FUnshown and arms a single-shot timer. Publish
 * then inserts the unshown lines at row 0 in one insertion and removes the rows trimmed off the
 * end, so the view trails FLines by about PublishIntervalMs at most.
 */
#include "MessageList.h"

#include <algorithm>
#include <stdexcept>
#include <string>

TMessageListModel::TMessageListModel(int maxLines, QObject* parent)
    : QAbstractListModel(parent), FMaxLines(static_cast<std::size_t>(std::max(maxLines, 1))) {
  FPublishTimer.setSingleShot(true);
  connect(&FPublishTimer, &QTimer::timeout, this, [this] { Publish(); });
}

void TMessageListModel::Prepend(const QString& line) {
  FLines.push_front(line);
  FUnshown = std::min(FUnshown + 1, FLines.size());
  // Trimming waits for one extra line: with maxLines 2000, the 2001st line stays, and the 2002nd
  // cuts the list back to 2000, so the resize runs on every other line.
  if (FLines.size() > FMaxLines + 1) FLines.resize(FMaxLines);
  // Trimming can drop lines that were still unshown, so FUnshown must not count past the lines
  // that remain.
  FUnshown = std::min(FUnshown, FLines.size());
  // A publish is already pending and will carry this line with it.
  if (FPublishTimer.isActive()) return;
  // Before the first publish the timer is invalid and the delay is 0. After it, the wait is what
  // remains of 100 ms; for example, 30 ms since the last publish gives a 70 ms timer.
  const qint64 since = FSincePublish.isValid() ? FSincePublish.elapsed() : PublishIntervalMs;
  FPublishTimer.start(static_cast<int>(std::max<qint64>(0, PublishIntervalMs - since)));
}

const QString& TMessageListModel::Line(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= FLines.size())
    throw std::out_of_range("No message line " + std::to_string(row));
  return FLines[static_cast<std::size_t>(row)];
}

QStringList TMessageListModel::Lines() const { return QStringList(FLines.begin(), FLines.end()); }

// The lines are FLines = (the unshown newest) + (a prefix of FShown): old
// lines only ever leave from the end.
void TMessageListModel::Publish() {
  FSincePublish.start();
  if (FUnshown > 0) {
    beginInsertRows(QModelIndex(), 0, static_cast<int>(FUnshown) - 1);
    FShown.insert(FShown.begin(), FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(FUnshown));
    FUnshown = 0;
    endInsertRows();
  }
  // After the insertion FShown starts with FLines, so any surplus rows are exactly the lines
  // trimmed off the end.
  if (FShown.size() > FLines.size()) {
    beginRemoveRows(QModelIndex(), static_cast<int>(FLines.size()), static_cast<int>(FShown.size()) - 1);
    FShown.resize(FLines.size());
    endRemoveRows();
  }
}

int TMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(FShown.size())) return {};
  return FShown[static_cast<std::size_t>(index.row())];
}

TMessageList::TMessageList(int maxLines, QWidget* parent)
    : QListView(parent), FModel(new TMessageListModel(maxLines, this)) {
  setModel(FModel);
}
