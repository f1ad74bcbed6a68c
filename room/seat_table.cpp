/*
 * Creates, places and removes the seats around a table. Adding works out how many seats each edge
 * will hold at the final count, makes each seat from its edge's template and then places the whole
 * table; removing takes seats from the end and places the rest again. The lists of objects,
 * avatars, frames and names share one index, so they have to grow and shrink together. A seat
 * stays with the template it was made from, while its position is worked out anew on each
 * arrangement.
 */
#include "room/seat_table.h"

#include <algorithm>
#include <string>

#include "engine/scene_manager.h"
#include "platform/log/log.h"

namespace room {

namespace {

std::string CountsLine(EdgeSizes z) {
  return "Right: " + std::to_string(z.side) + ", Bottom: " + std::to_string(z.top_bottom) +
         ", Left: " + std::to_string(z.side) + ", Top: " + std::to_string(z.top_bottom);
}

const char* EdgeWord(Edge e) {
  switch (e) {
    case Edge::Right:
      return "On Right ";
    case Edge::Bottom:
      return "On Bottom ";
    case Edge::Left:
      return "On Left ";
    case Edge::Top:
      return "On Top ";
  }
  return "";
}

// Decimal text without the trailing zeros of std::to_string (1080, not 1080.000000).
std::string FloatText(float v) {
  std::string s = std::to_string(v);
  // The trimming stops at the point, so 0.500000 becomes 0.5, and 1080.000000 becomes "1080."
  // before the point itself is dropped. Text without a point, such as "inf", is left alone.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// Gives null when the child is missing, so a template may lack a part without stopping the
// creation of the seat.
template <class C>
C* ChildComponent(engine::Object& seat, const char* path) {
  engine::Object* o = seat.TryFind(path);
  return o ? o->Get<C>() : nullptr;
}

}  // namespace

// Reports the first missing reference, so with several missing the next one shows up after the
// first is supplied.
std::string SeatTable::MissingReferenceError() const {
  if (!canvas) return kNoCanvas;
  if (!playersParent) return kNoPlayersParent;
  if (!TemplatesPresent()) return kNoTemplate;
  return {};
}

bool SeatTable::TemplatesPresent() const {
  return leftSideTemplate && rightSideTemplate && topSideTemplate && bottomSideTemplate;
}

engine::Object* SeatTable::TemplateFor(Edge edge) const {
  switch (edge) {
    case Edge::Right:
      return rightSideTemplate;
    case Edge::Bottom:
      return bottomSideTemplate;
    case Edge::Left:
      return leftSideTemplate;
    case Edge::Top:
      return topSideTemplate;
  }
  return nullptr;
}

// Top shares the final return, which gives the function a list to refer to on every path.
std::vector<engine::Object*>& SeatTable::EdgeList(Edge edge) {
  switch (edge) {
    case Edge::Right:
      return rightSideCharacters;
    case Edge::Bottom:
      return bottomSideCharacters;
    case Edge::Left:
      return leftSideCharacters;
    case Edge::Top:
      break;
  }
  return topSideCharacters;
}

// Adds up to count seats without passing cap. With 4 seats, a count of 3 and a cap of 6, the
// target is min(7, 6) = 6 and two seats are made. A negative count is treated as 0, and when there
// is nothing to add the table is not arranged again.
void SeatTable::AddCharacter(engine::SceneManager& scenes, int count, int cap) {
  int i = seat_count();
  int target = std::min(i + std::max(count, 0), cap);
  if (i >= target) {
    if (verbose() && count > 0 && i >= cap)
      platform::log::Warning("حداکثر تعداد کاراکترها (" + std::to_string(cap) + ") پر شده است.");
    return;
  }
  // Sized for the final count rather than the current one, so all the seats of this batch are
  // assigned to edges by the same division.
  EdgeSizes z = ComputeEdgeSizes(target, sideRatio, topBottomRatio);
  if (verbose()) platform::log::Info(CountsLine(z));

  while (count > 0 && i < cap) {
    Edge edge = EdgeForSeat(i, z);
    engine::Object* tmpl = TemplateFor(edge);
    if (!tmpl) break;  // checked at start; a template gone since then ends the adding
    engine::Object* seat = scenes.Instantiate(*tmpl, playersParent);
    playersObjects.push_back(seat);
    // A missing child is stored as null instead of being skipped, because a shorter list would
    // shift the entries of all later seats.
    playersAvatar.push_back(ChildComponent<engine::Image>(*seat, "Avatar"));
    playersFrames.push_back(ChildComponent<engine::Image>(*seat, "Frame"));
    playersName.push_back(ChildComponent<engine::Label>(*seat, "Name Frame/Name"));
    EdgeList(edge).push_back(seat);
    // The label counts from 1 while the index counts from 0, so seat 0 shows "1".
    if (auto* number = ChildComponent<engine::Label>(*seat, "NoFrame/Number"))
      number->text = std::to_string(i + 1);
    // Called after the seat is in the lists, so the hook can already find it by its index.
    if (on_seat_created) on_seat_created(*seat, i);
    if (verbose()) {
      platform::log::Info(EdgeWord(edge) + std::to_string(i));
      platform::log::Info("تعداد کل آبجکتها: " + std::to_string(seat_count()));
      platform::log::Info("تعداد کاراکترهای فعلی: " + std::to_string(i));
    }
    --count;
    ++i;
  }
  // One arrangement after the loop places old and new seats together. It also runs when a missing
  // template ended the loop early.
  ArrangeCharacters();
}

// Places the seats by index from the canvas size and the two ratios, and stores the edge sizes it
// used. An empty slot is skipped but keeps its position, so the seats after it do not move up.
void SeatTable::ArrangeCharacters() {
  float W = canvasRect.width, H = canvasRect.height;
  int n = seat_count();
  EdgeSizes z = ComputeEdgeSizes(n, sideRatio, topBottomRatio);
  currentSideCount = z.side;
  currentTopBottomCount = z.top_bottom;
  if (verbose()) {
    platform::log::Info("ابعاد Canvas: عرض = " + FloatText(W) + ", ارتفاع = " + FloatText(H));
    platform::log::Info(CountsLine(z));
  }
  std::vector<SeatPosition> positions = ArrangePositions(W, H, n, sideRatio, topBottomRatio);
  if (verbose()) platform::log::Info("تعداد موقعیتهای تخصیصدادهشده: " + std::to_string(positions.size()));
  for (int k = 0; k < n; ++k) {
    engine::Object* seat = playersObjects[static_cast<size_t>(k)];
    if (!seat) continue;
    if (static_cast<size_t>(k) < positions.size()) {
      seat->rect.x = positions[static_cast<size_t>(k)].x;
      seat->rect.y = positions[static_cast<size_t>(k)].y;
      seat->SetActive(true);
    } else {
      // A seat beyond the available positions is hidden, not removed. It stays in the lists and is
      // shown again once a later arrangement has a place for it.
      seat->SetActive(false);
      if (verbose())
        platform::log::Warning("کاراکتر " + std::to_string(k) + " غیرفعال شد چون موقعیت کافی وجود ندارد.");
    }
  }
}

void SeatTable::RemoveCharacter(engine::SceneManager& scenes, int count) {
  for (int c = 0; c < count; ++c) {
    if (playersObjects.empty()) {
      if (verbose()) platform::log::Warning("هیچ کاراکتری برای حذف وجود ندارد.");
      break;
    }
    engine::Object* last = playersObjects.back();
    // The seat leaves the lists before it is destroyed, so they do not keep a pointer to a
    // destroyed object.
    RemoveFromLists(last);
    scenes.Destroy(last);
  }
  ArrangeCharacters();
}

// Takes the seat out of the lists but neither destroys it nor rearranges the table;
// RemoveCharacter does both itself. A seat that is not in the table is ignored. The index found in
// the object list is used on the other three, which is why their lengths must match.
void SeatTable::RemoveFromLists(engine::Object* seat) {
  auto it = std::find(playersObjects.begin(), playersObjects.end(), seat);
  if (it == playersObjects.end()) return;
  size_t k = static_cast<size_t>(it - playersObjects.begin());
  playersObjects.erase(playersObjects.begin() + static_cast<std::ptrdiff_t>(k));
  playersAvatar.erase(playersAvatar.begin() + static_cast<std::ptrdiff_t>(k));
  playersFrames.erase(playersFrames.begin() + static_cast<std::ptrdiff_t>(k));
  playersName.erase(playersName.begin() + static_cast<std::ptrdiff_t>(k));
  // The edge lists do not share the seat index, so the seat is searched for by pointer in all
  // four.
  for (auto* list : {&leftSideCharacters, &rightSideCharacters, &topSideCharacters, &bottomSideCharacters})
    list->erase(std::remove(list->begin(), list->end(), seat), list->end());
}

// Both ratios pass through ClampRatio before they are stored, so the arrangement works with the
// clamped values and not with the raw input.
void SeatTable::UpdateRatios(float newSideRatio, float newTopBottomRatio) {
  sideRatio = ClampRatio(newSideRatio);
  topBottomRatio = ClampRatio(newTopBottomRatio);
  ArrangeCharacters();
}

EdgeCounts SeatTable::GetCharacterCounts() const {
  // The namespace is spelled out because the member of the same name hides the free function
  // inside the class.
  return room::GetCharacterCounts(seat_count(), sideRatio, topBottomRatio);
}

}  // namespace room
