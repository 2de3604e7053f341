#pragma once
// The texts a tunnel answers with, and the parsing of channel lists. Every
// name or id placed into a text is JSON-escaped by the writer, so a client
// cannot break the reply envelope with a quote in its callback id.

#include <string>
#include <vector>

namespace remoting::channels {

inline constexpr const char* kCloseText = "{\"close\":true}";
inline constexpr const char* kTimeoutText = "{\"timeout\":true}";
inline constexpr const char* kReplacedMessage = "tunnel_replaced";

// {"invoke":["<callbackId>",{"created":true},1]}
std::string CreatedText(const std::string& callbackId);

// {"broadcast":[<jsonValue>,1]}, plus "channel":"<channel>" when `channel`
// is given (a message for another than the tunnel's first channel).
std::string BroadcastText(const std::string& jsonValue, const std::string* channel);

// ChannelName followed by the comma-separated ChannelNames: blanks around
// names trimmed, empty names and repeats left out, first occurrence kept.
std::vector<std::string> ChannelList(const std::string& channelName, const std::string& channelNames);

bool IsValidUtf8(const std::string& text);

// Throws std::invalid_argument unless `json` is exactly one JSON value.
void CheckJsonValue(const std::string& json);

}  // namespace remoting::channels
