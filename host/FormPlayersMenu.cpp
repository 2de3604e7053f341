// The players list's context menu: computer players are added and players
// removed through the operations, as a client would, on the UI thread that
// holds no lock.

#include <QListWidget>
#include <QMenu>

#include "FormUnitPelmServer.h"
#include "HandlerGuard.h"
#include "ServerDataModule.h"
#include "ServerMethodsUnitFMX.h"

std::unique_ptr<QMenu> TFormPelmServer::PlayersMenu(int ARow) {
  auto menu = std::make_unique<QMenu>(this);
  QAction* add = menu->addAction(QStringLiteral("Add computer player"));
  connect(add, &QAction::triggered, this, [this] { Guarded(this, [this] { AddComputerPlayerClick(); }); });
  QAction* remove = menu->addAction(QStringLiteral("Remove"));
  // Row 0 is the heading; the players follow it.
  const int seat = ARow - 1;
  const bool onPlayer = seat >= 0 && seat < static_cast<int>(FStatusSeatNames.size());
  remove->setEnabled(onPlayer);
  if (onPlayer) {
    const std::string name = FStatusSeatNames[static_cast<std::size_t>(seat)];
    connect(remove, &QAction::triggered, this, [this, name] { Guarded(this, [&] { RemovePlayerClick(name); }); });
  }
  return menu;
}

void TFormPelmServer::ListBoxStatusContextMenu(const QPoint& APosition) {
  const QListWidgetItem* item = ListBoxStatus->itemAt(APosition);
  const std::unique_ptr<QMenu> menu = PlayersMenu(item ? ListBoxStatus->row(item) : -1);
  menu->exec(ListBoxStatus->viewport()->mapToGlobal(APosition));
}

// A refusal (a running game, a full table) is shown as the service's errors are.
void TFormPelmServer::AddComputerPlayerClick() {
  try {
    TServerMethods1(*DataModuleServer).AddComputerPlayer("strong");
  } catch (const std::exception& e) {
    SyncAddMessage(std::string("PelServer Error ") + e.what());
  }
}

void TFormPelmServer::RemovePlayerClick(const std::string& AName) {
  TServerMethods1(*DataModuleServer).DeletePlayer(AName);
}
