#include "UdpDiscoveryResponder.h"

#include <sys/socket.h>

#include <stdexcept>
#include <string>

#include <QNetworkDatagram>
#include <QStringDecoder>

#include "HandlerGuard.h"
#include "InterfaceAddress.h"
#include "LoggingUnit.h"

namespace {

// Datagrams handled per turn of the event loop, so that a flood of requests
// leaves room for painting, timers and the service's hand-overs.
constexpr int kDatagramsPerTurn = 64;

const QString kRequest = QStringLiteral("Hello");

// The reply travels as single-byte characters: anything outside ASCII in the
// operator's port text becomes '?'.
QByteArray ToAscii(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (const QChar c : text) bytes.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
  return bytes;
}

}  // namespace

TUdpDiscoveryResponder::TUdpDiscoveryResponder(quint16 port, TPortText portText, TAddMessage addMessage,
                                               QObject* parent, bool active)
    : QObject(parent), FPortText(std::move(portText)), FAddMessage(std::move(addMessage)), FPort(port) {
  FTimerResetUDP.setInterval(ResetIntervalMs);
  FTimerResetUDP.setSingleShot(false);
  GuardedConnect(&FTimerResetUDP, &QTimer::timeout, this, [this] { TimerResetUDPTimer(); });
  if (active) Bind();
}

bool TUdpDiscoveryResponder::IsActive() const {
  return FSocket != nullptr && FSocket->state() == QAbstractSocket::BoundState;
}

void TUdpDiscoveryResponder::SetActive(bool active) {
  if (active == IsActive()) return;
  if (active) {
    Bind();
  } else {
    FTimerResetUDP.stop();
    Unbind();
  }
}

QByteArray TUdpDiscoveryResponder::ReplyText(const QString& host, const QString& port) {
  return "{\"Application\":\"Pelm\",\"Host\":\"" + ToAscii(host) + "\",\"Port\":\"" + ToAscii(port) + "\"}";
}

bool TUdpDiscoveryResponder::Bind() {
  auto* socket = new QUdpSocket(this);
  if (!socket->bind(QHostAddress::AnyIPv4, FPort)) {
    FBindError = QStringLiteral("UDP discovery cannot listen on port %1: %2").arg(FPort).arg(socket->errorString());
    TLogging::Send("Pelm UDP Server Exception:" + FBindError.toStdString(), TLogSeverity::info);
    delete socket;
    return false;
  }
  FBindError.clear();
  FSocket = socket;
  FPort = socket->localPort();
  GuardedConnect(socket, &QUdpSocket::readyRead, this, [this] { IdUDPServer1UDPRead(); });
  GuardedConnect(socket, &QUdpSocket::errorOccurred, this,
                 [this](QAbstractSocket::SocketError error) { IdUDPServer1UDPException(error); });
  if (FBroadcastEnabled) ApplyBroadcast();
  return true;
}

void TUdpDiscoveryResponder::Unbind() {
  if (FSocket == nullptr) return;
  QUdpSocket* socket = FSocket;
  FSocket = nullptr;
  socket->disconnect(this);
  socket->close();
  socket->deleteLater();
}

void TUdpDiscoveryResponder::ApplyBroadcast() {
  const int on = 1;
  if (FSocket == nullptr) return;
  if (::setsockopt(static_cast<int>(FSocket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    throw std::runtime_error("Cannot turn broadcast sending on");
  }
}

// At most kDatagramsPerTurn, then back to the event loop. Nothing but this
// handler reads between two readyRead signals: the socket announces itself
// again while datagrams wait, and its next readyRead comes only after one was
// read here. Reading from anywhere else (a queued continuation) could leave a
// readyRead that finds nothing to read, after which the socket never
// announces itself again.
void TUdpDiscoveryResponder::IdUDPServer1UDPRead() {
  for (int handled = 0; handled < kDatagramsPerTurn && FSocket != nullptr && FSocket->hasPendingDatagrams();
       ++handled) {
    const QNetworkDatagram datagram = FSocket->receiveDatagram();
    if (!datagram.isValid()) return;
    HandleDatagram(datagram);
  }
}

void TUdpDiscoveryResponder::HandleDatagram(const QNetworkDatagram& datagram) {
  try {
    // A byte-order mark is decoded as the character it is, not skipped: with
    // one in front the payload is not exactly "Hello".
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(datagram.data());
    TLogging::Send("Pelm UDP Received " + text.toStdString(), TLogSeverity::info);
    if (text == kRequest) Reply(datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
  } catch (const std::exception& e) {
    TLogging::Send(std::string("Pelm UDP Send Exception ") + e.what(), e, TLogSeverity::info);
  }
}

void TUdpDiscoveryResponder::Reply(const QHostAddress& peer, quint16 peerPort) {
  const QHostAddress local = LocalAddressFacing(peer);
  const QByteArray reply = ReplyText(local.toString(), FPortText ? FPortText() : QString());
  if (FSocket->writeDatagram(reply, peer, peerPort) != reply.size()) {
    throw std::runtime_error("Cannot send to " + peer.toString().toStdString() + ": " +
                             FSocket->errorString().toStdString());
  }
  const std::string line = "Pelm UDP Sending Response " + reply.toStdString() + " to " +
                           peer.toString().toStdString() + ":" + std::to_string(peerPort);
  TLogging::Send(line, TLogSeverity::info);
  if (FAddMessage) FAddMessage(QString::fromStdString(line));
  FBroadcastEnabled = true;
  ApplyBroadcast();
  if (!FTimerResetUDP.isActive()) FTimerResetUDP.start();
}

void TUdpDiscoveryResponder::IdUDPServer1UDPException(QAbstractSocket::SocketError) {
  if (FSocket == nullptr) return;
  TLogging::Send("Pelm UDP Server Exception:" + FSocket->errorString().toStdString(), TLogSeverity::info);
}

void TUdpDiscoveryResponder::TimerResetUDPTimer() {
  FTimerResetUDP.stop();
  if (FSocket == nullptr) return;  // switched off by the operator meanwhile: stays off
  // Whatever already waits on the old socket is answered before it closes.
  for (int handled = 0; handled < kDatagramsPerTurn && FSocket->hasPendingDatagrams(); ++handled) {
    const QNetworkDatagram datagram = FSocket->receiveDatagram();
    if (!datagram.isValid()) break;
    HandleDatagram(datagram);
  }
  Unbind();
  Bind();
}
