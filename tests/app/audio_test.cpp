// Clips reach the sound device through the engine's audio hook; the generated clip index covers the
// room's narration.
#include <filesystem>
#include <fstream>

#include "app/audio_output.h"
#include "assets/clip_index.h"
#include "engine/components.h"
#include "tests/app/view_fixture.h"
#include "tests/support/process.h"

namespace {

using Event = app::RecordingAudioBackend::Event;

// Checks the way from an audio source to the sound device, and the index that tells clips which
// generated file to play. In the fixture, calls on a scene's source pass through AudioOutput to a
// backend that only records events, so a test reads the event list in place of hearing sound. Play
// and stop show up there directly, whereas a changed volume or a destroyed source is looked for
// after Sync(). The index tests need no device: they load a JSON index, apply it to a scene's
// clips and check the clips the build generated. Tests that need generated clips skip themselves
// when the index is empty.
class AudioTest : public apptest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    auto backend = std::make_unique<app::RecordingAudioBackend>();
    // Kept as a raw pointer because ownership moves into audio_ on the next line. It is valid only
    // while audio_ lives.
    recorded_ = backend.get();
    audio_ = std::make_unique<app::AudioOutput>(*assets_, std::move(backend));
    Load("Widgets");
    source_ = Obj("Canvas/Sound")->Get<engine::AudioSource>();
  }
  void TearDown() override {
    // Released before the base class tears down, because AudioOutput was built on the fixture's
    // assets.
    audio_.reset();
    ViewTest::TearDown();
  }
  std::vector<Event>& events() { return recorded_->events; }
  app::RecordingAudioBackend* recorded_ = nullptr;
  std::unique_ptr<app::AudioOutput> audio_;
  engine::AudioSource* source_ = nullptr;
};

TEST_F(AudioTest, PlayStopVolumeAndTheEndOfTheSourcesObject) {
  if (assets_->clip_index().empty()) GTEST_SKIP() << "clips were not generated (espeak-ng or sox missing)";
  source_->clip = engine_->scenes().assets().clips.at("Befarmaeid");
  EXPECT_GT(source_->clip->length, 0.5) << "the scene's length 0 is filled from the generated clip";
  source_->Play();
  // The exact count is checked after each step, so an extra or repeated event fails the test as
  // surely as a lost one.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].kind, Event::Play);
  EXPECT_TRUE(std::filesystem::is_regular_file(events()[0].file)) << events()[0].file;
  EXPECT_FLOAT_EQ(events()[0].volume, 0.8f);
  source_->volume = 0.3f;
  // Setting the volume is a plain assignment, and the test calls Sync() to have it passed on to
  // the voice already playing.
  audio_->Sync();
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[1].kind, Event::Volume);
  EXPECT_FLOAT_EQ(events()[1].volume, 0.3f);
  source_->Stop();
  ASSERT_EQ(events().size(), 3u);
  EXPECT_EQ(events()[2].kind, Event::Stop);
  // A one-shot plays on a voice of its own; a source that goes with its scene goes silent.
  source_->Play();
  source_->PlayOneShot(engine_->scenes().assets().clips.at("Cue"));
  ASSERT_EQ(events().size(), 5u);
  // Different keys mean separate voices, so the one-shot doesn't replace what the source is
  // already playing.
  EXPECT_NE(events()[3].key, events()[4].key);
  engine_->scenes().Destroy(Obj("Canvas/Sound"));
  // Destroy() comes first, then a frame to carry it out, then Sync() to notice that the source is
  // gone.
  Frame();
  audio_->Sync();
  ASSERT_EQ(events().size(), 6u);
  EXPECT_EQ(events()[5].kind, Event::Stop);
  // The sixth event carries the key from the source's own Play. The one-shot gets no Stop event,
  // yet no voice is left afterwards.
  EXPECT_EQ(events()[5].key, events()[3].key);
  EXPECT_EQ(audio_->voices(), 0u);
}

// Needs no generated clips and so has no skip: the backend hears nothing, but the source counts as
// playing until the clip's length has passed, which the two-second frame outlasts.
TEST_F(AudioTest, ASilentClipPlaysNothingButKeepsItsLength) {
  source_->clip = engine_->scenes().assets().clips.at("Silent");
  source_->Play();
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(source_->isPlaying());
  Frame(2.0);
  EXPECT_FALSE(source_->isPlaying());
}

TEST(ClipIndex, FillsMissingFilesAndLengthsByNameOrFileStem) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/audio");
  // Four bytes are enough, because the length is taken from the JSON and not from the sound data.
  std::ofstream(dir.file("audio/Hello.wav")) << "RIFF";
  std::ofstream(dir.file("clips.json"))
      << R"({"clips": {"Hello": {"file": "audio/Hello.wav", "length": 1.25}}, "clip_arrays": {"Calls": ["Hello"]}})";
  auto index = assets::LoadClipIndex(dir.file("clips.json"));
  ASSERT_NE(index.Find("Hello"), nullptr);
  // The index names its file relative to its own folder, and loading turns that into a full path.
  EXPECT_EQ(index.Find("Hello")->path, dir.file("audio/Hello.wav"));
  EXPECT_EQ(index.arrays.at("Calls"), std::vector<std::string>{"Hello"});

  engine::SceneAssets scene;
  // Its file doesn't exist, but its name is in the index, so path and length are both filled in.
  auto by_name = std::make_shared<engine::AudioClip>(engine::AudioClip{"Hello", "/nowhere/x.wav", 0});
  // The name "Greeting" isn't in the index; the match comes from the file's stem, "Hello".
  auto by_stem = std::make_shared<engine::AudioClip>(engine::AudioClip{"Greeting", "audio/Hello.wav", 0});
  // A clip that plays a file of its own keeps the length given for it; one that plays the generated
  // file waits the generated length, not a scene's shorter guess.
  std::ofstream(dir.file("audio/Own.wav")) << "RIFF";
  auto kept = std::make_shared<engine::AudioClip>(engine::AudioClip{"Hello", dir.file("audio/Own.wav"), 3});
  auto guessed = std::make_shared<engine::AudioClip>(engine::AudioClip{"Hello", "audio/Hello.wav", 0.5});
  auto unknown = std::make_shared<engine::AudioClip>(engine::AudioClip{"Other", "", 0});
  // The keys "a" to "e" play no part in the match, which goes by the clip's own name or file.
  scene.clips = {{"a", by_name}, {"b", unknown}, {"c", kept}, {"e", guessed}};
  scene.clip_arrays = {{"d", {by_stem, by_name}}};
  // Three clips change: by_name, guessed and by_stem. by_name is listed twice, under "a" and in
  // the array, but counts once; kept has a file of its own and unknown matches nothing.
  EXPECT_EQ(assets::ApplyClipIndex(index, scene), 3);
  EXPECT_DOUBLE_EQ(guessed->length, 1.25) << "the generated file's length, not the scene's guess";
  EXPECT_EQ(by_name->path, dir.file("audio/Hello.wav"));
  EXPECT_DOUBLE_EQ(by_name->length, 1.25);
  EXPECT_EQ(by_stem->path, dir.file("audio/Hello.wav"));
  EXPECT_DOUBLE_EQ(kept->length, 3) << "a length given for a file of the clip's own stays";
  EXPECT_TRUE(unknown->path.empty());

  // An absent index is an ordinary case and loads as empty, which the skips in these tests rely
  // on. A file that is there but can't be parsed throws.
  EXPECT_TRUE(assets::LoadClipIndex(dir.file("absent.json")).empty());
  std::ofstream(dir.file("bad.json")) << "{";
  EXPECT_THROW(assets::LoadClipIndex(dir.file("bad.json")), std::runtime_error);
}

TEST(ClipIndex, TheBuildSpeaksEveryClipTheRoomAndTheTitleScreenName) {
  auto index = assets::LoadClipIndex(assets::DefaultClipIndexPath());
  if (index.empty()) GTEST_SKIP() << "clips were not generated (espeak-ng or sox missing)";
  // Names are looked up exactly as written, so their spelling, odd or not, has to agree with the
  // index.
  for (const char* name : {"alarmMusic",
                           "blindDaySound",
                           "onShotMusic",
                           "Befarmaeid",
                           "Understood",
                           "darksWon",
                           "explotion",
                           "ambulance",
                           "independentWon",
                           "whitesWon",
                           "gameOver",
                           "inquirySound",
                           "blindDayFinished",
                           "blindNightMafia",
                           "wakeupMafia",
                           "readyForJudgement",
                           "primaryJudgementEnd",
                           "exileJudgementEnd",
                           "lastCardSound",
                           "beautifulMindCard",
                           "redCarpetCard",
                           "imperisonCard",
                           "silenceCard",
                           "shotCard",
                           "showIdentityCard",
                           "faceOffCard",
                           "greenMileCard",
                           "thanksSound",
                           "nightMusic",
                           "mainMusic",
                           "chaos",
                           "kaneAsk",
                           "nostraAsk",
                           "guardAsk",
                           "commanderAsk",
                           "detectiveAsk",
                           "reporterAsk",
                           "lawyerAsk",
                           "sherlockAsk",
                           "bodyguardAsk",
                           "bombcodeAsk",
                           "gunnerAsk",
                           "hunterAsk",
                           "jackAsk",
                           "keeperAsk",
                           "keeperAgreed",
                           "keeperDeclined",
                           "natashaAsk",
                           "oceanAsk",
                           "oceanWakeup",
                           "proAsk",
                           "strongmanAsk",
                           "loenAsk",
                           "constantineAsk",
                           "doctorAsk",
                           "kaneDid",
                           "constantineDid",
                           "darksShot",
                           "darksBuy",
                           "darksSixSense",
                           "welcomeToDarks",
                           "vasiatSound",
                           "micCue"}) {
    const engine::AudioClip* clip = index.Find(name);
    // Has to stop the test, since the next checks read through the pointer.
    ASSERT_NE(clip, nullptr) << name;
    EXPECT_GT(clip->length, 0.05) << name;
    // A WAV header alone is 44 bytes, so this rules out files that exist but hold next to no
    // sound.
    EXPECT_GT(std::filesystem::file_size(clip->path), 1000u) << name;
  }
  struct ArrayCase {
    const char* name;
    // A minimum, not an exact count: further variants may be added without touching the test.
    size_t at_least;
  };
  for (ArrayCase a : {ArrayCase{"nextSound", 2}, ArrayCase{"ItIsDay", 3}, ArrayCase{"ItIsNight", 1},
                      ArrayCase{"titleMusic", 1}}) {
    // Checked first because at() throws on a name that isn't there.
    ASSERT_TRUE(index.arrays.count(a.name)) << a.name;
    EXPECT_GE(index.arrays.at(a.name).size(), a.at_least) << a.name;
    // Arrays hold clip names, so each member must also be found as a clip of its own.
    for (auto& member : index.arrays.at(a.name)) EXPECT_NE(index.Find(member), nullptr) << member;
  }
}

}  // namespace
