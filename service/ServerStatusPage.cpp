// The HTML status page of the server module: channels with their callbacks
// and clients, the seated players, the game document and every player's
// update document. Names and ids are escaped as plain text so that a player
// cannot inject markup; the JSON blocks use the code-unit escaping.

#include <mutex>

#include <rapidjson/document.h>

#include "ChannelRegistry.h"
#include "HandPrivacy.h"
#include "JSONBlockCache.h"
#include "JsonText.h"
#include "LoggingUnit.h"
#include "RemoteServer.h"
#include "ServerDataModule.h"
#include "uHTMLHelper.h"
#include "uPelmEngine.h"

namespace {

std::string ListItem(const std::string& content) { return "<li>" + content + "</li>"; }

template <class Range>
std::string EscapedList(const Range& items) {
  std::string html = "<ul>";
  for (const auto& item : items) html += ListItem(HTMLEscapeText(item));
  return html + "</ul>";
}

}  // namespace

// A status page is rebuilt after every change, in series with every other
// change, so its cost bounds how many changes a second the server takes. The
// JSON blocks are most of it and rarely all change at once: each is written
// out only when its document differs from the last page's.
// GameLock is held for the whole build so that every section shows one state.
std::string TDataModuleServer::Status() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  if (!FServerStatusBlock) FServerStatusBlock = std::make_unique<TJSONBlockCache>();
  if (!FPlayerUpdateBlock) FPlayerUpdateBlock = std::make_unique<TKeyedJSONBlock>();
  std::string page;
  page.reserve(FLastPageSize + FLastPageSize / 8);
  page += "<html><head><title>Pelm Game Server</title></head><body><h1>Pelm Game Server</h1>";
  if (FFairPlay) page += "<p>Fair play: seats are owned, and each hand is shown to its owner only.</p>";
  page += ChannelsHTML();
  page += PlayersHTML();
  AppendServerStatusHTML(page);
  AppendPlayerUpdatesHTML(page);
  page += "</body>";
  page += "</html>";
  FLastPageSize = page.size();
  return page;
}

std::string TDataModuleServer::ChannelsHTML() {
  std::string html = HTMLH1("Current Channels") + "<ul>";
  for (const remoting::ChannelInfo& channel : FServer->Channels().Channels())
    html += ListItem(ChannelConnectionsHTML(channel));
  return html + "</ul>";
}

std::string TDataModuleServer::ChannelConnectionsHTML(const remoting::ChannelInfo& AChannel) {
  return HTMLH1("Channel connections for " + HTMLEscapeText(AChannel.name)) + EscapedList(AChannel.callbackIds) +
         EscapedList(AChannel.clientIds);
}

// In fair play a client id may be a seat's token, which no page shows.
std::string TDataModuleServer::PlayerItemHTML(const TPlayer& APlayer) {
  if (FFairPlay) return ListItem(std::to_string(APlayer.ID()) + " " + HTMLEscapeText(APlayer.Name));
  return ListItem(std::to_string(APlayer.ID()) + " " + HTMLEscapeText(APlayer.Name) + ":" +
                  HTMLEscapeText(APlayer.ClientID));
}

// A failure here costs the section, not the page.
std::string TDataModuleServer::PlayersHTML() {
  try {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    std::string html = HTMLH1("Current Players") + "<ul>";
    const TPlayers& players = GameEngine.Players();
    for (int seat = 0; seat < players.Count(); ++seat) html += PlayerItemHTML(players[seat]);
    return html + "</ul>";
  } catch (const std::exception& e) {
    TLogging::Send(std::string("Web Player Data ") + e.what(), e, TLogSeverity::info);
    return {};
  }
}

void TDataModuleServer::AppendServerStatusHTML(std::string& page) {
  const std::size_t sectionStart = page.size();
  try {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    rapidjson::Document document;
    TJSONValue status = GameEngine.ServerStatus(document.GetAllocator());
    // The page is served to anyone: in fair play it shows no hand.
    if (FFairPlay) {
      HideOtherHands(status, std::nullopt);
      HideDeckOrder(status);
    }
    page += HTMLH1("Server Status");
    page += "<pre>";
    page += FServerStatusBlock->For(status);
    page += "</pre>";
  } catch (const std::exception& e) {
    page.resize(sectionStart);
    TLogging::Send(std::string("Web Server Status ") + e.what(), e, TLogSeverity::info);
  }
}

// Each build notifies "Player Update for %s" once per seated player, as the
// engine's PlayerUpdate does for any caller. The documents do not depend on
// who asks, so they mostly share one block, written only when the state
// changed.
void TDataModuleServer::AppendPlayerUpdatesHTML(std::string& page) {
  const TPlayers& players = GameEngine.Players();
  for (int seat = 0; seat < players.Count(); ++seat) {
    const std::string name = players[seat].Name;  // the listener runs in between
    rapidjson::Document document;
    std::string fingerprint;
    const std::string* block = nullptr;
    TJSONValue update =
        GameEngine.PlayerUpdate(name, document.GetAllocator(), [&](const std::string& AFingerprint) {
          block = FPlayerUpdateBlock->Find(AFingerprint);
          if (!block) fingerprint = AFingerprint;
          return block != nullptr;
        });
    // Fair play is on or off for the module's life, so a kept block always
    // hides the hands when it is on.
    if (FFairPlay && !block) HideOtherHands(update, std::nullopt);
    page += HTMLH1("Player Update data for " + HTMLEscapeText(name));
    page += "<pre>";
    page += block ? *block : FPlayerUpdateBlock->Write(std::move(fingerprint), update);
    page += "</pre>";
  }
}
