#pragma once
// What a caller may see of the hands in fair play: its own hand in full,
// every other hand as counts only. Applied to a document built for one
// caller, just before it is written: never to a text that others share.

#include <cstdint>
#include <optional>

#include <rapidjson/document.h>

// Empties the "cards" of every player document within ADocument (at any
// depth: the players document, the player update document, the game
// document) except the one whose "id" is AVisibleID; with no AVisibleID,
// every hand's. "count" and "totalcount" stay, so the backs can be drawn.
// The table, the trump and the boneyard are public and stay as they are.
void HideOtherHands(rapidjson::Value& ADocument, std::optional<std::int32_t> AVisibleID);

// Leaves only "cardsremaining" in the "deck" of a game document: the order
// of the cards still to be drawn is nobody's to know.
void HideDeckOrder(rapidjson::Value& AGameDocument);
