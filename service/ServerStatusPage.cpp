// The HTML status page of the server module: channels with their callbacks
// and clients, the seated players, the game document and every player's
// update document. Names and ids are escaped as plain text so that a player
// cannot inject markup; the JSON blocks use the code-unit escaping.

#include <mutex>

#include <rapidjson/document.h>

#include "ChannelRegistry.h"
#include "JsonText.h"
#include "LoggingUnit.h"
#include "RemoteServer.h"
#include "ServerDataModule.h"
#include "uHTMLHelper.h"
#include "uPelmEngine.h"

namespace {

std::string ListItem(const std::string& content) { return "<li>" + content + "</li>"; }

// Equal in every pair and in their order (repeated keys included), so that
// equal documents are written out as the same text.
bool SameDocument(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.GetType() != b.GetType()) return false;
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
      if (!SameDocument(a[i], b[i])) return false;
    return true;
  }
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y)
      if (!SameDocument(x->name, y->name) || !SameDocument(x->value, y->value)) return false;
    return true;
  }
  return a == b;
}

template <class Range>
std::string EscapedList(const Range& items) {
  std::string html = "<ul>";
  for (const auto& item : items) html += ListItem(HTMLEscapeText(item));
  return html + "</ul>";
}

}  // namespace

// GameLock is held for the whole build so that every section shows one state.
std::string TDataModuleServer::Status() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  std::string page = "<html><head><title>Pelm Game Server</title></head><body><h1>Pelm Game Server</h1>";
  page += ChannelsHTML();
  page += PlayersHTML();
  page += ServerStatusHTML();
  page += PlayerUpdatesHTML();
  page += "</body>";
  page += "</html>";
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

std::string TDataModuleServer::PlayerItemHTML(const TPlayer& APlayer) {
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

std::string TDataModuleServer::ServerStatusHTML() {
  try {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    rapidjson::Document document;
    const std::string json = JSONToIndentedText(GameEngine.ServerStatus(document.GetAllocator()));
    return HTMLH1("Server Status") + "<pre>" + HTMLEscapeJSONBlock(json) + "</pre>";
  } catch (const std::exception& e) {
    TLogging::Send(std::string("Web Server Status ") + e.what(), e, TLogSeverity::info);
    return {};
  }
}

// The documents do not depend on who asks, so one that equals the previous
// one reuses its escaped text: writing them out is most of a page's cost.
struct TDataModuleServer::TUpdateTextCache {
  rapidjson::Document previous;
  std::string block;
  bool filled = false;
};

std::string TDataModuleServer::PlayerUpdateHTML(const std::string& AName, TUpdateTextCache& ACache) {
  rapidjson::Document document;
  const TJSONValue update = GameEngine.PlayerUpdate(AName, document.GetAllocator());
  if (!ACache.filled || !SameDocument(update, ACache.previous)) {
    ACache.block = HTMLEscapeJSONBlock(JSONToIndentedText(update));
    ACache.previous.CopyFrom(update, ACache.previous.GetAllocator());
    ACache.filled = true;
  }
  return HTMLH1("Player Update data for " + HTMLEscapeText(AName)) + "<pre>" + ACache.block + "</pre>";
}

// Each build notifies "Player Update for %s" once per seated player, as the
// engine's PlayerUpdate does for any caller.
std::string TDataModuleServer::PlayerUpdatesHTML() {
  std::string html;
  TUpdateTextCache cache;
  const TPlayers& players = GameEngine.Players();
  for (int seat = 0; seat < players.Count(); ++seat) {
    const std::string name = players[seat].Name;  // the listener runs in between
    html += PlayerUpdateHTML(name, cache);
  }
  return html;
}
