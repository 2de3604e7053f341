/*
 * Builds the answer texts a tunnel sends and checks the text clients supply. Every envelope goes
 * through a rapidjson Writer into a StringBuffer, and the result is copied out with its explicit
 * size. ChannelList turns the two channel arguments into one ordered list. IsValidUtf8 and
 * CheckJsonValue only report or throw, and keep nothing.
 */
#include "ChannelMessages.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace remoting::channels {

namespace {

using TextWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Strips only spaces and tabs; an all-blank segment becomes empty, which AddUnique then drops.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A client sends the list: the repeat check must not grow with its square.
void AddUnique(std::vector<std::string>& names, std::unordered_set<std::string>& seen, std::string name) {
  // One insert both tests for a repeat and records the name, so the first occurrence wins.
  if (name.empty() || !seen.insert(name).second) return;
  names.push_back(std::move(name));
}

}  // namespace

std::string CreatedText(const std::string& callbackId) {
  rapidjson::StringBuffer buffer;
  TextWriter writer(buffer);
  writer.StartObject();
  writer.Key("invoke");
  writer.StartArray();
  writer.String(callbackId.data(), static_cast<rapidjson::SizeType>(callbackId.size()));
  writer.StartObject();
  writer.Key("created");
  writer.Bool(true);
  writer.EndObject();
  writer.Int(1);
  writer.EndArray();
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::string BroadcastText(const std::string& jsonValue, const std::string* channel) {
  rapidjson::StringBuffer buffer;
  TextWriter writer(buffer);
  writer.StartObject();
  writer.Key("broadcast");
  writer.StartArray();
  // The value is copied in verbatim, neither parsed nor escaped, so it must already be a single
  // JSON value or the envelope itself becomes invalid.
  writer.RawValue(jsonValue.data(), jsonValue.size(), rapidjson::kStringType);
  writer.Int(1);
  writer.EndArray();
  if (channel != nullptr) {
    writer.Key("channel");
    writer.String(channel->data(), static_cast<rapidjson::SizeType>(channel->size()));
  }
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

std::vector<std::string> ChannelList(const std::string& channelName, const std::string& channelNames) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  AddUnique(names, seen, channelName);
  std::size_t start = 0;
  // The `<=` visits the segment after the last comma too. With ChannelList("a", "b, a ,,c"), the
  // segments are "b", " a ", "" and "c", giving a, b, c. An empty ChannelNames yields one empty
  // segment, which is dropped.
  while (start <= channelNames.size()) {
    auto comma = channelNames.find(',', start);
    if (comma == std::string::npos) comma = channelNames.size();
    AddUnique(names, seen, Trimmed(channelNames.substr(start, comma - start)));
    start = comma + 1;
  }
  return names;
}

// The validating writer makes String return false on a malformed UTF-8 sequence; its output is
// discarded.
bool IsValidUtf8(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteValidateEncodingFlag>
      writer(buffer);
  return writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void CheckJsonValue(const std::string& json) {
  rapidjson::Document document;
  // Iterative parsing avoids recursion, so deeply nested input cannot exhaust the stack. Encoding
  // validation rejects malformed UTF-8, and any text after the one value is a parse error.
  document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (document.HasParseError()) {
    throw std::invalid_argument(std::string("Not a JSON value: ") +
                                rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                                std::to_string(document.GetErrorOffset()));
  }
}

}  // namespace remoting::channels
