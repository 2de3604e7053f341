#pragma once
// UDP discovery: answers the datagram "Hello" with the application's name, the
// address of our interface that reaches the requester and the advertised HTTP
// port. Lives on the UI thread; the window owns it, supplies the port text and
// receives the operator messages.
//
// The interface address comes from the routing table, so the socket is never
// connected to a requester and keeps answering everyone. After each reply the
// socket is still bound afresh once TimerResetUDP (2000 ms) fires.

#include <functional>

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

class QNetworkDatagram;

class TUdpDiscoveryResponder : public QObject {
  Q_OBJECT
public:
  static constexpr quint16 DefaultPort = 15999;
  static constexpr int ResetIntervalMs = 2000;

  using TPortText = std::function<QString()>;
  using TAddMessage = std::function<void(const QString&)>;

  // Binds 0.0.0.0:port (0 = ephemeral) at once; a port that cannot be bound
  // is logged and leaves the responder inactive. Made inactive, it binds
  // nothing until SetActive(true).
  TUdpDiscoveryResponder(quint16 port, TPortText portText, TAddMessage addMessage, QObject* parent = nullptr,
                         bool active = true);

  bool IsActive() const;
  void SetActive(bool active);
  // The port actually bound, or the one asked for while it could not be
  // (also kept while inactive, for re-activation).
  quint16 Port() const { return FPort; }
  // Why the last bind failed, naming the port; empty once bound.
  const QString& BindError() const { return FBindError; }
  bool BroadcastEnabled() const { return FBroadcastEnabled; }
  QTimer& TimerResetUDP() { return FTimerResetUDP; }

  // The reply text for a requester reached through `host`.
  static QByteArray ReplyText(const QString& host, const QString& port);

private:
  void IdUDPServer1UDPRead();
  void IdUDPServer1UDPException(QAbstractSocket::SocketError error);
  void TimerResetUDPTimer();

  void HandleDatagram(const QNetworkDatagram& datagram);
  void Reply(const QHostAddress& peer, quint16 peerPort);
  bool Bind();
  void Unbind();
  void ApplyBroadcast();

  TPortText FPortText;
  TAddMessage FAddMessage;
  QUdpSocket* FSocket = nullptr;
  QTimer FTimerResetUDP;
  quint16 FPort;
  QString FBindError;
  bool FBroadcastEnabled = false;
};
