// The seats of a table: created from the four edge templates under a parent, kept in index-aligned
// lists (seat object, avatar, frame, name label), placed by the table layout. Used by the game room
// and by the standalone PersonManager; what differs between them is the cap, the logging and what
// happens to a new seat (the `on_seat_created` hook).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/components.h"
#include "engine/object.h"
#include "engine/rect_transform.h"
#include "room/table_layout.h"

namespace engine {
class SceneManager;
}

namespace room {

class SeatTable {
 public:
  // Logging of the standalone table; the game room keeps quiet.
  enum class Verbosity { Quiet, Verbose };

  explicit SeatTable(Verbosity verbosity = Verbosity::Quiet) : verbosity_(verbosity) {}

  // Scene references.
  engine::Object* leftSideTemplate = nullptr;
  engine::Object* rightSideTemplate = nullptr;
  engine::Object* topSideTemplate = nullptr;
  engine::Object* bottomSideTemplate = nullptr;
  engine::Object* canvas = nullptr;
  engine::Object* playersParent = nullptr;
  // Taken from `canvas` when the scene starts; its width and height are the table's size.
  engine::RectTransform canvasRect;

  float sideRatio = kDefaultSideRatio;
  float topBottomRatio = kDefaultTopBottomRatio;

  // Index-aligned: entry i of each belongs to seat i.
  std::vector<engine::Object*> playersObjects;
  std::vector<engine::Image*> playersAvatar;
  std::vector<engine::Image*> playersFrames;
  std::vector<engine::Label*> playersName;
  // The seats grouped by the template they were made from.
  std::vector<engine::Object*> leftSideCharacters;
  std::vector<engine::Object*> rightSideCharacters;
  std::vector<engine::Object*> topSideCharacters;
  std::vector<engine::Object*> bottomSideCharacters;
  // s and t of the last arrangement.
  int currentSideCount = 0;
  int currentTopBottomCount = 0;

  // Runs for every new seat after it joined the lists (the room wires its "Challenge" button here).
  std::function<void(engine::Object& seat, int index)> on_seat_created;

  // The logged texts of a missing reference, in the order the checks run; empty when all are there.
  std::string MissingReferenceError() const;
  bool TemplatesPresent() const;

  void AddCharacter(engine::SceneManager& scenes, int count, int cap);
  void ArrangeCharacters();
  void RemoveCharacter(engine::SceneManager& scenes, int count);
  void RemoveFromLists(engine::Object* seat);
  void UpdateRatios(float newSideRatio, float newTopBottomRatio);
  EdgeCounts GetCharacterCounts() const;
  int seat_count() const { return static_cast<int>(playersObjects.size()); }

  // Texts the checks log.
  static constexpr const char* kNoCanvas = "Canvas رفرنس داده نشده است!";
  static constexpr const char* kNoPlayersParent = "Players Parent رفرنس داده نشده است!";
  static constexpr const char* kNoTemplate = "یکی از پريفبها رفرنس داده نشده است!";

 private:
  engine::Object* TemplateFor(Edge edge) const;
  std::vector<engine::Object*>& EdgeList(Edge edge);
  bool verbose() const { return verbosity_ == Verbosity::Verbose; }

  Verbosity verbosity_;
};

}  // namespace room
