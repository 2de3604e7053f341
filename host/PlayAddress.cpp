/*
 * Builds the browser client's URL from the HTTP port and the first IPv4 address of an interface
 * that is up and not loopback.
 */
#include "PlayAddress.h"

#include <QNetworkInterface>

namespace {

std::string LanAddress() {
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      // IPv6 entries are skipped; the first IPv4 entry ends both loops.
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) return entry.ip().toString().toStdString();
    }
  }
  return "localhost";
}

}  // namespace

std::string PlayAddress(unsigned httpPort) {
  return "http://" + LanAddress() + ":" + std::to_string(httpPort) + "/play/";
}
