#pragma once
// The connection a call came in on, as an asynchronous method sees it: the
// peer's address, and word that the connection went before the call's answer
// was written. A parked channel poll uses it to give its slot back, and a
// delivered message to return to its queue.

#include <functional>
#include <mutex>
#include <string>

namespace remoting {

// Whether the peer of this connected socket has closed or reset it, asked
// without waiting and without taking any byte it sent.
bool PeerHasClosed(int socket);

class ClientLink {
public:
  using Handler = std::function<void()>;

  ClientLink() = default;
  ClientLink(std::string peerAddress, bool loopback) : FPeer(std::move(peerAddress)), FLoopback(loopback) {}
  ClientLink(const ClientLink&) = delete;
  ClientLink& operator=(const ClientLink&) = delete;

  // The client as the per-address caps and the logs see it: behind a
  // trusted proxy, the address it forwarded, not the proxy's own.
  const std::string& PeerAddress() const { return FPeer; }
  bool Loopback() const { return FLoopback; }

  // Replaces the handler to run if the connection goes before the answer is
  // written. False, and `handler` dropped unrun, when it has already gone:
  // the caller may hold its own locks, so the handler never runs from here.
  bool OnGone(Handler handler);
  // The answer was written: nothing is to be undone any more.
  void Delivered();
  // The transport: the connection went (closed, reset, or the answer could
  // not be written). Runs the handler once, on the calling thread.
  void Gone();
  bool IsGone() const;

private:
  mutable std::mutex FMutex;
  Handler FHandler;
  bool FGone = false;
  const std::string FPeer;
  const bool FLoopback = true;
};

}  // namespace remoting
