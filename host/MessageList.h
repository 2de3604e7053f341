#pragma once
// The main window's message list: newest line first, at most a fixed number
// of lines. A busy server adds thousands of lines a second, so a line costs a
// string in a deque here; the view learns of new lines in one insertion at
// most ten times a second, rather than line by line: laying out and drawing
// the list once per line took more than the server's own work.

#include <cstddef>
#include <deque>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>

class TMessageListModel : public QAbstractListModel {
  Q_OBJECT
public:
  // After an insertion that leaves more than maxLines + 1 lines, the oldest
  // go until maxLines remain.
  explicit TMessageListModel(int maxLines, QObject* parent = nullptr);

  // The list as it stands, also before the view has been told.
  void Prepend(const QString& line);
  int Count() const { return static_cast<int>(FLines.size()); }
  const QString& Line(int row) const;  // row 0 is the newest
  QStringList Lines() const;

  // What the view has been told so far.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  void Publish();

  static constexpr int PublishIntervalMs = 100;
  const std::size_t FMaxLines;
  std::deque<QString> FLines;
  std::deque<QString> FShown;  // the view's rows
  std::size_t FUnshown = 0;    // lines at the front of FLines the view has not had
  QTimer FPublishTimer;
  QElapsedTimer FSincePublish;
};

class TMessageList : public QListView {
  Q_OBJECT
public:
  explicit TMessageList(int maxLines, QWidget* parent = nullptr);

  void Prepend(const QString& line) { FModel->Prepend(line); }
  int count() const { return FModel->Count(); }
  const QString& Line(int row) const { return FModel->Line(row); }
  QStringList Lines() const { return FModel->Lines(); }

private:
  TMessageListModel* FModel;
};
