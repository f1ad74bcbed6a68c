// The avatar upload checks what is cheap before it decodes anything: whether the account may upload
// (a picture already waiting, the gems), then the dimensions in the picture's header, and only then
// the full decode; each account uploads one picture at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "stb_image_write.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

std::string Png(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, 90);
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &out, width, height, 1, pixels.data(), width);
  return out;
}

class UploadLimitsTest : public ::testing::Test {
 protected:
  testsupport::HttpResult Upload(const Account& a, const std::string& bytes) {
    return server.PostFile("api/auth/uploader", "image", "x-" + a.connection() + ".jpg", "image/jpeg", bytes, a.token);
  }
  int Gems(const Account& a) { return ParseOk(server.Get("api/auth/view/1.0.0", a.token)).data->gems.value_or(-1); }
  GameServer server;
};

TEST_F(UploadLimitsTest, PixelsAreCappedAtAProfilePicture) {
  Account a = server.SignIn("بزرگ");
  struct Case {
    int width, height;
    bool accepted;
  };
  for (const Case& c : {Case{2048, 2048, false}, Case{1025, 16, false}, Case{16, 1025, false}}) {
    auto r = Upload(a, Png(c.width, c.height));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(RefusalText(r).find("1024"), std::string::npos) << c.width << "x" << c.height;
  }
  EXPECT_EQ(Gems(a), 60) << "a refused picture costs nothing";
  ParseOk(Upload(a, Png(1024, 1024)));
  EXPECT_EQ(Gems(a), 30);
}

TEST_F(UploadLimitsTest, AccountIsCheckedBeforeThePicture) {
  Account a = server.SignIn("منتظر");
  ParseOk(Upload(a, Png(64, 64)));
  // A picture is already waiting: the answer says so before anything is made of the bytes.
  std::string waiting = RefusalText(Upload(a, "not a picture at all"));
  EXPECT_NE(waiting.find("در انتظار تایید"), std::string::npos) << waiting;

  Account poor = server.SignIn("بی الماس");
  for (int i = 0; i < 4; ++i) ParseOk(server.PostForm("api/auth/change-name", {{"Name", "نام " + std::to_string(i)}}, poor.token));
  ASSERT_LT(Gems(poor), 30);
  std::string no_gems = RefusalText(Upload(poor, Png(4000, 4000)));
  EXPECT_NE(no_gems.find("الماس"), std::string::npos) << no_gems;
}

TEST_F(UploadLimitsTest, ParallelUploadsOfOneAccountChargeOnce) {
  Account a = server.SignIn("عجول");
  std::string picture = Png(1000, 1000);
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto body = nlohmann::json::parse(Upload(a, picture).body, nullptr, false);
      if (body.is_object() && body.value("status", false)) ++accepted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(Gems(a), 30);
}

}  // namespace
}  // namespace servertest
