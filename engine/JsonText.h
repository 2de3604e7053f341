#pragma once
// Writers for the JSON documents: compact for replies, indented (4 blanks a
// level, CR LF line breaks) for the status page.
#include <string>
#include <rapidjson/document.h>

std::string JSONToCompactText(const rapidjson::Value& value);
std::string JSONToIndentedText(const rapidjson::Value& value);
// A JSON string literal (with its quotes) of a UTF-8 text, characters below 32
// and above 127 escaped as \uXXXX.
std::string JSONQuotedASCII(const std::string& text);
