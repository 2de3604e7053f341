#pragma once
// Which of our addresses a peer reaches us on: the system's routing answer,
// learnt from a throw-away datagram socket connected to the peer (connecting
// a datagram socket sends nothing).

#include <QHostAddress>

// The local IPv4 address the system would send from to reach `peer`.
// Throws std::runtime_error when the peer is not IPv4 or has no route.
QHostAddress LocalAddressFacing(const QHostAddress& peer);
