#pragma once
// The connection a call came in on, as an asynchronous method sees it: the
// peer's address, and word that the connection went before the call's answer
// was written. A parked channel poll uses it to give its slot back, and a
// delivered message to return to its queue.

#include <functional>
#include <mutex>
#include <string>

namespace remoting {

// How the peer of a connected socket stands, asked without waiting and
// without taking any byte it sent: still sending, finished sending (it may
// still read: an end of stream is no goodbye), or reset.
enum class PeerState { Open, Ended, Reset };
PeerState PeerStateOf(int socket);

class ClientLink {
public:
  using Handler = std::function<void()>;
  using Report = std::function<void(const std::string&)>;

  ClientLink() = default;
  ClientLink(std::string peerAddress, bool loopback) : FPeer(std::move(peerAddress)), FLoopback(loopback) {}
  ClientLink(const ClientLink&) = delete;
  ClientLink& operator=(const ClientLink&) = delete;

  // The client as the per-address caps and the logs see it: behind a
  // trusted proxy, the address it forwarded, not the proxy's own.
  const std::string& PeerAddress() const { return FPeer; }
  bool Loopback() const { return FLoopback; }

  // Replaces the handler to run if the connection goes before the answer is
  // written, or if the client ends its sending side meanwhile: a handler is
  // set only by a poll, and a poll gives back its place, or the message it
  // carries, to a client that has said it asks for nothing more. False, and
  // `handler` dropped unrun, when the connection has gone or ended already:
  // the caller may hold its own locks, so the handler never runs from here.
  bool OnGone(Handler handler);
  // The answer was written: nothing is to be undone any more.
  void Delivered();
  // The transport: the connection went (reset, or the answer could not be
  // written). Runs the handler once, on the calling thread.
  void Gone();
  bool IsGone() const;
  // A handler is set: the answer is a poll's, which a client that has ended
  // its sending side no longer takes.
  bool HasHandler() const;
  // The transport: the client ended its sending side while the call ran.
  // True when that ends the call (a poll's handler ran: its answer is not to
  // be written); false when the answer is still to be written.
  bool Ended();

  // Names the call being answered ("TServerMethods1.PlayCard") and where to
  // report a reply that was lost.
  void SetCall(std::string name, Report report);
  // The transport could not write the reply of the named call: reported once.
  void ReplyNotWritten(const std::string& why);

private:
  mutable std::mutex FMutex;
  Handler FHandler;
  bool FGone = false;
  bool FEnded = false;
  std::string FCallName;
  Report FReport;
  const std::string FPeer;
  const bool FLoopback = true;
};

}  // namespace remoting
