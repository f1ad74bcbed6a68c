// The operator's commands on a running server's data folder: uploaded pictures approved or refused,
// promotion codes added.
#include "server/operator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "stb_image_write.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Encodes a flat 16 by 16 picture as a JPEG in memory. The writer hands its output over in pieces,
// and the callback appends each piece to the string passed as its context. The pixels are
// constant, so two calls give the same bytes; the approval test relies on that when it compares
// the served picture with a fresh call.
std::string SmallJpeg() {
  std::vector<unsigned char> pixels(16 * 16 * 3, 120);
  std::string out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &out, 16, 16, 3, pixels.data(), 90);
  return out;
}

class OperatorTest : public ::testing::Test {
 protected:
  struct Run {
    int code;
    std::string out, err;
  };
  // Calls the command in the test's own process, on the data folder that the running server is
  // using. Both streams are kept beside the exit code, so a failed check can print what the
  // command complained about.
  Run Operator(std::vector<std::string> words) {
    std::vector<std::string> args = {"--data", server.data_dir()};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out, err;
    int code = server::RunOperator(args, out, err);
    return {code, out.str(), err.str()};
  }
  General View(const Account& a) { return ParseOk(server.Get("api/auth/view/1.0.0", a.token)); }
  void Upload(const Account& a) {
    ParseOk(server.PostFile("api/auth/uploader", "image", "avatar-" + a.connection() + ".jpg", "image/jpeg",
                            SmallJpeg(), a.token));
  }
  GameServer server;
};

TEST_F(OperatorTest, AnApprovedPictureBecomesTheAvatarAndARefusedOneGivesTheGemsBack) {
  Account a = server.SignIn("عکاس"), b = server.SignIn("دومی");
  EXPECT_NE(Operator({"pending"}).out.find("no pictures wait"), std::string::npos);
  Upload(a);
  Upload(b);
  // Each waiting picture is listed by connection and then name, separated by tabs. Looking for the
  // tab too keeps a longer number that starts with the same digits from matching.
  Run pending = Operator({"pending"});
  EXPECT_EQ(pending.code, 0);
  EXPECT_NE(pending.out.find(a.connection() + "\tعکاس\t"), std::string::npos) << pending.out;
  EXPECT_NE(pending.out.find(b.connection() + "\t"), std::string::npos) << pending.out;

  Run approved = Operator({"approve", a.connection()});
  ASSERT_EQ(approved.code, 0) << approved.err;
  General va = View(a);
  ASSERT_TRUE(va.data->avatar);
  // Searching backwards from position 0 can match only at the very start, so the result is 0
  // exactly when the address begins with this prefix. What follows the dash is left open.
  EXPECT_EQ(va.data->avatar->rfind(server.base() + "static/avatars/uploaded/" + a.connection() + "-", 0), 0u)
      << *va.data->avatar;
  EXPECT_EQ(va.data->new_profile, "") << "nothing waits any more";
  // The address is absolute while Get takes a path below the base, so the base is cut off first.
  auto picture = server.Get(va.data->avatar->substr(server.base().size()));
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.body, SmallJpeg()) << "the approved picture is served";
  // The upload took 30 of the 60 gems, and approval keeps them; the refusal below brings the other
  // player back to 60.
  EXPECT_EQ(va.data->gems, 30);

  Run refused = Operator({"refuse", b.connection()});
  ASSERT_EQ(refused.code, 0) << refused.err;
  General vb = View(b);
  EXPECT_EQ(vb.data->gems, 60) << "the upload's gems are given back";
  EXPECT_EQ(vb.data->new_profile, "");
  EXPECT_EQ(vb.data->avatar, server.base() + "static/avatars/avatar-1.png");
  Upload(b);  // the player may try another picture

  // Nothing waits for these.
  EXPECT_NE(Operator({"approve", a.connection()}).code, 0);
  // A connection with no waiting picture and one that is not even a number must both fail.
  EXPECT_NE(Operator({"refuse", "999999"}).code, 0);
  EXPECT_NE(Operator({"approve", "x;1"}).code, 0);
}

TEST_F(OperatorTest, APromotionCodeGivesItsCoinsOncePerPlayer) {
  Account a = server.SignIn("خریدار");
  struct Case {
    std::vector<std::string> words;
    int code;
  };
  // The order matters: the second case gets 1 only because the first has already stored the same
  // code in capitals. Well-formed words that clash with an existing code end in 1, while a
  // malformed code, a zero or non-numeric amount, a missing argument or an unknown command ends in
  // 2.
  for (const Case& c : {Case{{"add-promo", "NOWRUZ-1405", "2500"}, 0}, Case{{"add-promo", "nowruz-1405", "10"}, 1},
                        Case{{"add-promo", "bad code", "10"}, 2}, Case{{"add-promo", "FREE", "0"}, 2},
                        Case{{"add-promo", "FREE", "lots"}, 2}, Case{{"add-promo"}, 2}, Case{{"nonsense"}, 2}}) {
    Run r = Operator(c.words);
    EXPECT_EQ(r.code, c.code) << c.words.front() << " " << (c.words.size() > 1 ? c.words[1] : "") << r.err;
  }
  // Typed in lower case, the code still matches. The sum of 3500 also shows that the clashing
  // second add, with its 10 coins, did not replace the first amount.
  EXPECT_EQ(ParseOk(server.Get("api/auth/promo/nowruz-1405", a.token)).data->coins, 1000 + 2500);
  EXPECT_FALSE(Parse(server.Get("api/auth/promo/NOWRUZ-1405", a.token)).status) << "once per player";
  // A player's own invitation code cannot become a promotion code.
  std::string invitation = *View(a).data->promo;
  EXPECT_EQ(Operator({"add-promo", invitation, "100"}).code, 1);
}

}  // namespace
}  // namespace servertest
