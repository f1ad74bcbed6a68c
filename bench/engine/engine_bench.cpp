// Cost of one frame-loop tick with an idle scene: the baseline other frame benchmarks compare against.
#include <benchmark/benchmark.h>

#include "engine/components.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene_manager.h"

namespace {

void BuildIdleScene(engine::Engine& e, int objects) {
  auto root = engine::Object::Create("Canvas");
  int made = 1;
  // Rows of ten, like list rows with an image and a label each.
  while (made < objects) {
    auto row = engine::Object::Create("Row");
    row->Add<engine::Image>();
    ++made;
    for (int i = 0; i < 9 && made < objects; ++i, ++made) {
      auto cell = engine::Object::Create("Cell");
      cell->Add<engine::Label>().text = "بازیکن";
      row->AddChild(cell);
    }
    root->AddChild(row);
  }
  e.scenes().Add(root);
}

void BM_IdleTick500(benchmark::State& state) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  BuildIdleScene(e, 500);
  for (auto _ : state) {
    clock.advance(e.frame_interval());
    e.Tick();
  }
  state.counters["objects"] = static_cast<double>(e.scenes().object_count());
}
BENCHMARK(BM_IdleTick500);

}  // namespace

BENCHMARK_MAIN();
