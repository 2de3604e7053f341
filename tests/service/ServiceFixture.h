#pragma once
// The fixture of the service tests: a fresh global engine, captured logs, an
// event-loop host standing in for the UI thread and a server module on
// ephemeral ports with that host attached. Also the main window's Deal and
// Reset buttons, run on the host's loop as the window runs them.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CapturingLogSinks.h"
#include "EventLoopServiceHost.h"
#include "HttpTestClient.h"
#include "JsonText.h"
#include "ServerDataModule.h"
#include "uPelmEngine.h"

namespace service_test {

// Back to the state of a freshly started program.
inline void ResetGlobalEngine() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  GameEngine.ResetGame();
  GameEngine.SetStatusText("");
  GameEngine.SetGameOver(false);
  GameEngine.SetGameReset(false);
  GameEngine.SetCurrentPlayer(0);
  GameEngine.SetCurrentMode(TPlayMode::pmSending);
  GameEngine.SetPelmPlayer("");
  GameEngine.SetTrumpCard(0);
  GameEngine.SetUpdateCallback(nullptr);
}

// Replaces a seat's hand by the given cards (no cards are taken from the
// deck: the tests only need known hands).
inline void GiveHand(int seat, const std::vector<TCardNumber>& cards) {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  TPlayer& player = GameEngine.Players()[seat];
  player.Cards().Clear();
  for (TCardNumber card : cards) player.Cards().AddCard(TCardInPlay(card, player.ID()), true);
}

// The game document as compact text: a refused call leaves it as it was.
inline std::string GameDocumentText() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  rapidjson::Document document;
  return JSONToCompactText(GameEngine.ToJSON(document.GetAllocator()));
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

inline int CountOf(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const std::string& t : texts) n += t == text ? 1 : 0;
  return n;
}

// A message logged at severity info ("info::" + mess on the viewer).
inline bool LoggedInfo(const TLogCapture& log, const std::string& mess) {
  return Contains(log.viewer->Texts(), "info::" + mess);
}

inline int CountLoggedInfo(const TLogCapture& log, const std::string& mess) {
  return CountOf(log.viewer->Texts(), "info::" + mess);
}

// A message logged with an object whose description mentions `objectText`.
inline bool LoggedWithObject(const TLogCapture& log, const std::string& mess, const std::string& objectText) {
  for (const auto& entry : log.viewer->Entries()) {
    const bool sameText = entry.text.size() >= mess.size() &&
                          entry.text.compare(entry.text.size() - mess.size(), mess.size(), mess) == 0;
    if (entry.kind == TCapturingViewerSink::TKind::object && sameText &&
        entry.objectText.find(objectText) != std::string::npos)
      return true;
  }
  return false;
}

class ServiceTest : public ::testing::Test {
protected:
  ServiceTest() {
    ResetGlobalEngine();
    module = std::make_unique<TDataModuleServer>(ServerOptions{0, 0, std::chrono::milliseconds(36000000)});
    module->AttachHost(&host);
  }

  ~ServiceTest() override {
    module->Stop();
    module.reset();
    host.Stop();
    ResetGlobalEngine();
  }

  std::uint16_t Port() const { return module->HttpPort(); }

  // ButtonDealClick: everything inside GameLock, on the UI thread.
  void ClickDeal() {
    host.RunOnUiAndWait([this] {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      GameEngine.Deal();
      module->Broadcast("PelmUpdate", "updateneeded");
      module->UpdateStatus();
    });
  }

  // ButtonResetClick.
  void ClickReset() {
    host.RunOnUiAndWait([this] {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      GameEngine.ResetGame();
      TLogging::Send("Pelm server reset game", TLogSeverity::info);
      module->Broadcast("PelmUpdate", "registrationneeded");
      module->UpdateStatus();
    });
  }

  TLogCapture log;
  TEventLoopServiceHost host;
  std::unique_ptr<TDataModuleServer> module;
};

}  // namespace service_test
