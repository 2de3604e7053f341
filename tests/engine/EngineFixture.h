#pragma once
// A fresh engine per test, its notifications and log lines captured, and short
// ways to put it into an exact state: who holds what, what lies on the table,
// how much of the deck is left, whose turn it is.
//
// A fresh engine's deck is unshuffled (card i at position i), so a test that
// leaves k cards in the deck knows they are 52-k .. 51, drawn in that order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturingLogSinks.h"
#include "JsonText.h"
#include "uPelmEngine.h"

using Texts = std::vector<std::string>;
using Cards = std::vector<TCardNumber>;

class EngineTest : public ::testing::Test {
protected:
  EngineTest() {
    engine.SetUpdateCallback([this](const std::string& AMess) {
      notes.push_back(AMess);
      noteAfter.push_back(log.debug->Texts().size());
    });
  }

  void Seat(const std::vector<std::string>& names) {
    for (const std::string& name : names) engine.AddPlayer(name);
  }

  TPlayer& At(int seat) { return engine.Players()[seat]; }

  // Replaces the hand at `seat`; the cards are owned by that player's id.
  void Give(int seat, const std::vector<TCardNumber>& cards) {
    TPlayer& player = At(seat);
    player.Cards().Clear();
    for (TCardNumber card : cards) player.Cards().Add(TCardInPlay(card, player.ID()));
  }

  std::vector<TCardNumber> Hand(int seat) { return CardsOf(At(seat).Cards()); }

  static std::vector<TCardNumber> CardsOf(const TCardsInPlay& list) {
    std::vector<TCardNumber> cards;
    for (const TCardInPlay& entry : list.Items()) cards.push_back(entry.Card);
    return cards;
  }

  // A table entry played by `owner`, beaten by `killer` with `killing` when given.
  void Lay(TCardNumber card, int owner, TCardNumber killing = -1, int killer = 0) {
    TCardInPlay entry(card, owner);
    entry.KillingCard = killing;
    entry.KillingCardOwner = killer;
    engine.CardsInPlay().Add(entry);
  }

  void LeaveInDeck(int remaining) { engine.CardDeck().SetCardIndex(52 - remaining); }

  void Turn(int seat, TPlayMode mode) {
    engine.SetCurrentPlayer(seat);
    engine.Players().SetCurrent(seat);
    engine.SetCurrentMode(mode);
  }

  // The whole game as text, to show that a refused move changed nothing.
  std::string Snapshot() const {
    rapidjson::Document doc;
    const TJSONValue game = engine.ToJSON(doc.GetAllocator());
    return JSONToCompactText(game) + " mode " + std::to_string(static_cast<int>(engine.CurrentMode())) +
           " cursor " + std::to_string(engine.Players().Current());
  }

  // The engine's own log lines, without the listener's "Updating callback
  // function" that precedes every notification.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (const std::string& text : log.debug->Texts()) {
      const std::string line = text.substr(0, 1) == ":" ? text.substr(1) : text;
      if (line != "Updating callback function") lines.push_back(line);
    }
    return lines;
  }

  // Log lines and notifications ("notify: ...") merged in the order they happened.
  Texts Trail() const {
    const Texts debug = log.debug->Texts();
    Texts trail;
    std::size_t note = 0;
    for (std::size_t line = 0; line <= debug.size(); ++line) {
      for (; note < notes.size() && noteAfter[note] == line; ++note) trail.push_back("notify: " + notes[note]);
      if (line == debug.size()) break;
      const std::string text = debug[line].substr(0, 1) == ":" ? debug[line].substr(1) : debug[line];
      if (text != "Updating callback function") trail.push_back(text);
    }
    return trail;
  }

  void Forget() {
    notes.clear();
    noteAfter.clear();
    log.debug->Clear();
    log.viewer->Clear();
  }

  TLogCapture log;
  TPelmEngine engine;
  std::vector<std::string> notes;
  std::vector<std::size_t> noteAfter;  // how many log texts preceded each note
};
