// The main window's message list: the lines as they stand at once, the view
// told of a burst of them in one insertion, and both kept to the bound.

#include <stdexcept>

#include <QSignalSpy>

#include "HostTestSupport.h"
#include "MessageList.h"

namespace {

QStringList ViewRows(const QAbstractItemModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << model.index(row, 0).data().toString();
  return rows;
}

void Prepend(TMessageListModel& list, const QStringList& lines) {
  for (const QString& line : lines) list.Prepend(line);
}

}  // namespace

class MessageListTest : public QObject {
  Q_OBJECT

private slots:
  void aBurstReachesTheViewInOneInsertion() {
    TMessageListModel list(2000);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    Prepend(list, {"a", "b", "c"});
    QCOMPARE(list.Lines(), (QStringList{"c", "b", "a"}));
    QCOMPARE(list.rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(list.rowCount(), 3, 5000);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(ViewRows(list), list.Lines());
  }

  // Bound 3: an insertion that leaves more than 4 lines keeps the newest 3.
  // The view follows, whether the old lines it shows go or stay.
  void theBoundHoldsForTheListAndItsView_data() {
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("four lines stay") << QStringList{"a", "b", "c"} << QStringList{"d"}
                                     << QStringList{"d", "c", "b", "a"};
    QTest::newRow("the fifth trims to three") << QStringList{"a", "b", "c", "d"} << QStringList{"e"}
                                              << QStringList{"e", "d", "c"};
    QTest::newRow("a burst longer than the bound") << QStringList{"a", "b"} << QStringList{"c", "d", "e", "f", "g"}
                                                   << QStringList{"g", "f", "e"};
    QTest::newRow("a burst in one turn, from empty") << QStringList{} << QStringList{"a", "b", "c", "d", "e"}
                                                     << QStringList{"e", "d", "c"};
  }
  void theBoundHoldsForTheListAndItsView() {
    QFETCH(QStringList, shown);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    TMessageListModel list(3);
    Prepend(list, shown);
    QTRY_COMPARE_WITH_TIMEOUT(ViewRows(list), list.Lines(), 5000);
    Prepend(list, added);
    QCOMPARE(list.Lines(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(ViewRows(list), expected, 5000);
  }

  void aLineOutsideTheListIsAnError() {
    TMessageListModel list(3);
    list.Prepend("a");
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Line(1));
    QCOMPARE(list.Line(0), QStringLiteral("a"));
  }
};

PELM_HOST_TEST_MAIN(MessageListTest)
#include "message_list_test.moc"
