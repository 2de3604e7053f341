#include "JSONBlockCache.h"

#include "JsonText.h"
#include "uHTMLHelper.h"

const std::string& TJSONBlockCache::For(const rapidjson::Value& document) {
  if (FFilled && SameJSONDocument(document, FShown)) return FBlock;
  FFilled = false;  // a failure below must not leave a block with the wrong document
  FBlock = HTMLEscapeJSONBlock(JSONToIndentedText(document));
  FShown.SetNull();
  FShown.GetAllocator().Clear();  // the copies of earlier documents would pile up
  FShown.CopyFrom(document, FShown.GetAllocator());
  FFilled = true;
  return FBlock;
}

const std::string* TKeyedJSONBlock::Find(const std::string& fingerprint) const {
  return FFilled && FFingerprint == fingerprint ? &FBlock : nullptr;
}

const std::string& TKeyedJSONBlock::Write(std::string fingerprint, const rapidjson::Value& document) {
  FFilled = false;  // a failure below must not leave a block under the wrong fingerprint
  FBlock = HTMLEscapeJSONBlock(JSONToIndentedText(document));
  FFingerprint = std::move(fingerprint);
  FFilled = true;
  return FBlock;
}

bool SameJSONDocument(const rapidjson::Value& a, const rapidjson::Value& b) {
  if (a.GetType() != b.GetType()) return false;
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
      if (!SameJSONDocument(a[i], b[i])) return false;
    return true;
  }
  if (a.IsObject()) {
    if (a.MemberCount() != b.MemberCount()) return false;
    for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y)
      if (!SameJSONDocument(x->name, y->name) || !SameJSONDocument(x->value, y->value)) return false;
    return true;
  }
  return a == b;
}
