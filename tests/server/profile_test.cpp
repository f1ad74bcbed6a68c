// The own profile, its completion, avatars (presets and uploads awaiting approval), the player card,
// the name change, promotion codes and the daily lottery.
#include <gtest/gtest.h>

#include "server/lottery.h"

#include "stb_image_write.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using testsupport::Account;
using testsupport::GameServer;

// Gives a complete, decodable JPEG. The upload test sends it as it is, and also as the front part
// of an oversized file.
std::string SmallJpeg() {
  std::vector<unsigned char> pixels(16 * 16 * 3, 200);
  std::string out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &out, 16, 16, 3, pixels.data(), 90);
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  General View(const Account& a) { return ParseOk(server.Get("api/auth/view/1.0.0", a.token)); }
  // Sends any bytes under a .jpg name and the JPEG type, even when they are PNG data or plain
  // text, so the verdict has to come from the content. The raw result is returned because many
  // callers expect a refusal.
  testsupport::HttpResult Upload(const Account& a, const std::string& bytes) {
    return server.PostFile("api/auth/uploader", "image", a.name + "-" + a.connection() + ".jpg", "image/jpeg", bytes,
                           a.token);
  }
  GameServer server;
};

// Pins the starting values of a new account. Other tests calculate from them, above all from the
// 1000 coins and 60 gems, so a change here moves their expected sums too.
TEST_F(ProfileTest, ViewCarriesWhatTheSignInAndProfileScreensRead) {
  Account a = server.SignIn("کاوه");
  General g = View(a);
  // The reference points into g, which therefore has to stay alive for the whole test.
  const auto& d = *g.data;
  EXPECT_EQ(d.id, a.id);
  EXPECT_EQ(d.name, "کاوه");
  EXPECT_EQ(d.gender, "male");
  EXPECT_EQ(d.avatar, server.base() + "static/avatars/avatar-1.png");
  EXPECT_EQ(d.new_profile, "");
  // The code is optional, so its presence is tested before its length is read.
  EXPECT_TRUE(d.promo && d.promo->size() == 8);
  EXPECT_EQ(d.coins, 1000);
  EXPECT_EQ(d.gems, 60);
  EXPECT_EQ(d.wins, 0);
  EXPECT_EQ(d.score, 0);
  EXPECT_EQ(d.birthdate, 1375);
  EXPECT_EQ(d.plays, 0);
  EXPECT_EQ(d.dark_wins, 0);
  EXPECT_EQ(d.white_wins, 0);
  EXPECT_EQ(d.independent_wins, 0);
  EXPECT_TRUE(d.win_percent.has_value());
  // The preset avatar address is one the server really serves.
  auto picture = server.Get("static/avatars/avatar-1.png");
  EXPECT_EQ(picture.status, 200);
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(picture.body.substr(1, 3), "PNG");
}

TEST_F(ProfileTest, CompletionRefusesBadFieldsAndChangesNothing) {
  Account a = server.SignIn("نام اصلی");
  std::string good_avatar = server.base() + "static/avatars/avatar-2.png";
  struct Case {
    std::string name, birthdate, gender, avatar;
  };
  // Apart from the last, each row spoils a single field and leaves the others plausible, so a
  // failure points at one rule. The last row puts SQL into the name and pairs it with an avatar
  // that is no address.
  const Case cases[] = {
      {"", "1370", "male", good_avatar},
      {"ن", "1370", "male", good_avatar},
      {std::string(31, 'x'), "1370", "male", good_avatar},
      {"نام\nبد", "1370", "male", good_avatar},
      {"نام خوب", "137", "male", good_avatar},
      {"نام خوب", "abcd", "male", good_avatar},
      {"نام خوب", "1200", "male", good_avatar},
      {"نام خوب", "1370", "other", good_avatar},
      {"نام خوب", "1370", "male", "https://elsewhere.example/picture.png"},
      {"نام خوب", "1370", "male", server.base() + "static/avatars/avatar-9.png"},
      {"'); DROP TABLE accounts; --", "1370", "male", "x"},
  };
  for (const auto& c : cases) {
    auto r = server.PostForm("api/auth/update",
                             {{"name", c.name}, {"birthdate", c.birthdate}, {"gender", c.gender}, {"avatar", c.avatar}},
                             a.token);
    EXPECT_FALSE(RefusalText(r).empty()) << c.name << " " << c.birthdate << " " << c.gender << " " << c.avatar;
  }
  // None of the names in the table equals the original one, so a single look after the loop shows
  // whether any of the refused rows was stored.
  EXPECT_EQ(View(a).data->name, "نام اصلی");
  // Persian digits in the birth year are read as digits.
  General done = ParseOk(server.PostForm(
      "api/auth/update", {{"name", "نام تازه"}, {"birthdate", "۱۳۸۰"}, {"gender", "female"}, {"avatar", good_avatar}},
      a.token));
  EXPECT_EQ(done.data->birthdate, 1380);
  EXPECT_EQ(done.data->gender, "female");
  EXPECT_EQ(done.data->avatar, good_avatar);
}

// Follows one upload into its waiting state, then checks that bad files cost nothing. The price of
// 30 is taken when the picture is accepted for approval, not when it is approved.
TEST_F(ProfileTest, UploadedPictureWaitsForApprovalAndCostsGems) {
  Account a = server.SignIn("عکاس");
  auto accepted = Upload(a, SmallJpeg());
  General up = ParseOk(accepted);
  EXPECT_EQ(up.data->gems, 30);
  General after = View(a);
  EXPECT_NE(after.data->new_profile, "");
  EXPECT_EQ(after.data->avatar, server.base() + "static/avatars/avatar-1.png") << "not shown before approval";
  // The remaining 30 gems would pay for another picture, so this refusal comes from the one
  // already waiting and not from the balance.
  EXPECT_FALSE(RefusalText(Upload(a, SmallJpeg())).empty()) << "one picture waits at a time";

  Account b = server.SignIn("دومین عکاس");
  std::string png = server.Get("static/avatars/avatar-3.png").body;
  // The first 16 bytes of a PNG hold its signature and the start of the header chunk, so this file
  // passes a look at the signature and fails only when the rest is read.
  std::string fake_png = png.substr(0, 16) + std::string(200, 'x');
  // Begins with a valid picture and adds 3 MiB of zero bytes, so its size is what sets it apart
  // from an acceptable upload.
  std::string huge = SmallJpeg() + std::string(3 * 1024 * 1024, '\0');
  for (const std::string& bad : {std::string("hello, not a picture"), fake_png, std::string("\xFF\xD8\xFF garbage"), huge,
                                 std::string()}) {
    auto r = Upload(b, bad);
    EXPECT_FALSE(Parse(r).status) << bad.size();
  }
  // After five refused files the balance is still the full 60 and nothing is waiting. That also
  // leaves the way open for the real PNG below, which is accepted in spite of its .jpg name.
  EXPECT_EQ(View(b).data->gems, 60);
  EXPECT_EQ(View(b).data->new_profile, "");
  ParseOk(Upload(b, png));
}

TEST_F(ProfileTest, PresetAvatarChangeAndNameChange) {
  Account a = server.SignIn("قدیمی");
  // Only the preset's path counts: the foreign host in the address is replaced by the server's own
  // base. A bare preset name without that path is refused.
  General changed = ParseOk(server.PostForm("api/auth/profile-update",
                                            {{"avatar", "https://any.host/static/avatars/avatar-5.png"}}, a.token));
  EXPECT_EQ(changed.data->avatar, server.base() + "static/avatars/avatar-5.png");
  EXPECT_FALSE(RefusalText(server.PostForm("api/auth/profile-update", {{"avatar", "avatar-5"}}, a.token)).empty());

  // This refusal and the next must be free of charge, since the first successful rename below has
  // to end at 45 gems.
  EXPECT_FALSE(RefusalText(server.PostForm("api/auth/change-name", {{"Name", "ق"}}, a.token)).empty());
  EXPECT_FALSE(RefusalText(server.PostForm("api/auth/change-name", {{"name", "جدید"}}, a.token)).empty())
      << "the field is \"Name\"";
  // Each rename costs 15 gems, so the balance goes 45, 30, 15, 0. The four rounds use up exactly
  // the starting 60, which is why the fifth attempt is refused for lack of gems and the name from
  // the last round, number 3, stays.
  for (int i = 0; i < 4; ++i) {
    General renamed = ParseOk(server.PostForm("api/auth/change-name", {{"Name", "جدید " + std::to_string(i)}}, a.token));
    EXPECT_TRUE(renamed.data->response);
    EXPECT_EQ(renamed.data->gems, 60 - 15 * (i + 1));
  }
  EXPECT_FALSE(RefusalText(server.PostForm("api/auth/change-name", {{"Name", "بی الماس"}}, a.token)).empty());
  EXPECT_EQ(View(a).data->name, "جدید 3");
}

TEST_F(ProfileTest, PlayerCardBySeatOrConnection) {
  Account a = server.SignIn("صاحب کارت"), b = server.SignIn("بیننده");
  // The same call takes a connection or a seat number. A connection works from anywhere, but a
  // seat has a meaning only once the asking player is in a room.
  General card = ParseOk(server.Get("api/auth/get/" + a.connection(), b.token));
  EXPECT_EQ(card.data->name, "صاحب کارت");
  EXPECT_EQ(card.data->wins, 0);
  EXPECT_EQ(card.data->plays, 0);
  EXPECT_EQ(card.data->birthdate, 1375);
  EXPECT_TRUE(card.data->win_percent.has_value());
  EXPECT_FALSE(card.data->phone.has_value()) << "a card is public: no phone number";
  // By seat: only inside a shared room.
  EXPECT_FALSE(Parse(server.Get("api/auth/get/0", b.token)).status);
  ParseOk(server.Get("api/lobbies/join/2", a.token));
  ParseOk(server.Get("api/lobbies/join/2", b.token));
  // Seats count from 0 in order of joining, and a joined first. Each player looks up the other's
  // seat here.
  EXPECT_EQ(ParseOk(server.Get("api/auth/get/0", b.token)).data->name, "صاحب کارت");
  EXPECT_EQ(ParseOk(server.Get("api/auth/get/1", a.token)).data->name, "بیننده");
  // Seat 5 is empty in a room of two. The escaped text decodes to "1 OR 1=1", which begins with a
  // seat that is taken, so reading just the leading digit would wrongly find a player.
  for (const char* bad : {"999999999", "5", "abc", "1%20OR%201=1", "-1"})
    EXPECT_FALSE(Parse(server.Get(std::string("api/auth/get/") + bad, b.token)).status) << bad;
}

TEST_F(ProfileTest, InvitationCodeCreditsOnce) {
  Account a = server.SignIn("دعوت شده"), b = server.SignIn("دعوت کننده"), c = server.SignIn("سومی");
  // All three codes are read first, so that each refusal below can be tied to a particular owner.
  std::string b_code = *View(b).data->promo, c_code = *View(c).data->promo, a_code = *View(a).data->promo;
  General credited = ParseOk(server.Get("api/auth/promo/" + b_code, a.token));
  // The 1000 starting coins plus 1000 for entering the invitation.
  EXPECT_EQ(credited.data->coins, 2000);
  EXPECT_FALSE(Parse(server.Get("api/auth/promo/" + b_code, a.token)).status);
  EXPECT_FALSE(Parse(server.Get("api/auth/promo/" + c_code, a.token)).status) << "one invitation per account";
  EXPECT_FALSE(Parse(server.Get("api/auth/promo/" + a_code, a.token)).status) << "not one's own code";
  // Asked by c, who has not used a code yet, so the refusal is due to the unknown code and not to
  // the limit of one per account.
  EXPECT_FALSE(Parse(server.Get("api/auth/promo/NOSUCHCODE", c.token)).status);
  EXPECT_EQ(View(a).data->coins, 2000);
}

TEST_F(ProfileTest, LotteryOncePerDayCreditsOnlyTheServersDraw) {
  Account a = server.SignIn("خوش شانس");
  General check = ParseOk(server.Get("api/auth/check-lottery", a.token));
  EXPECT_EQ(check.data->response, "usable");
  ASSERT_TRUE(check.data->prize);
  // The draw is random, so everything below is worked out from this number instead of a fixed
  // prize.
  const int prize = *check.data->prize;
  // These must stop the test on failure, because the number is used as an index into the table of
  // eight below.
  ASSERT_GE(prize, 1);
  ASSERT_LE(prize, 8);
  EXPECT_EQ(ParseOk(server.Get("api/auth/check-lottery", a.token)).data->prize, prize) << "one draw a day";
  struct Prize {
    std::string type, amount;
  };
  // Listed by prize number, so prize n sits at index n - 1. The order has to match the server's
  // numbering.
  const Prize table[] = {{"coins", "100"}, {"coins", "200"}, {"gems", "10"},    {"coins", "300"},
                         {"coins", "400"}, {"gems", "20"},   {"coins", "1000"}, {"coins", "3000"}};
  // Some of these mix up real prizes: 100 exists only as coins and 10 only as gems, so kind and
  // amount must be checked together.
  for (const auto& bad : {Prize{"coins", "5000"}, Prize{"gems", "100"}, Prize{"coins", "10"}, Prize{"gold", "100"},
                          Prize{"coins", "-100"}, Prize{"coins", "abc"}})
    EXPECT_FALSE(Parse(server.PostForm("api/auth/add/lottery-credit", {{"type", bad.type}, {"amount", bad.amount}},
                                       a.token))
                     .status)
        << bad.type << " " << bad.amount;
  // Every table prize but the drawn one is refused: a modified client cannot pick the top prize.
  for (int n = 1; n <= 8; ++n) {
    // Claiming the drawn prize here would use up the day's draw before the real claim below. No
    // two table entries are alike, so skipping one number leaves only prizes that must be refused.
    if (n == prize) continue;
    EXPECT_FALSE(Parse(server.PostForm("api/auth/add/lottery-credit",
                                       {{"type", table[n - 1].type}, {"amount", table[n - 1].amount}}, a.token))
                     .status)
        << n;
  }
  const Prize& drawn = table[prize - 1];
  General won = ParseOk(
      server.PostForm("api/auth/add/lottery-credit", {{"type", drawn.type}, {"amount", drawn.amount}}, a.token));
  EXPECT_EQ(won.data->prize, prize);
  // Only the balance of the drawn kind moves: prize 3 gives 70 gems and leaves 1000 coins, while
  // prize 8 gives 4000 coins and leaves 60 gems.
  EXPECT_EQ(won.data->gems, 60 + (drawn.type == "gems" ? std::stoi(drawn.amount) : 0));
  EXPECT_EQ(won.data->coins, 1000 + (drawn.type == "coins" ? std::stoi(drawn.amount) : 0));
  EXPECT_EQ(ParseOk(server.Get("api/auth/check-lottery", a.token)).data->response, "used");
  EXPECT_FALSE(
      Parse(server.PostForm("api/auth/add/lottery-credit", {{"type", drawn.type}, {"amount", drawn.amount}}, a.token))
          .status);
  // The second claim was refused, so the balance must still be the one reported by the first.
  EXPECT_EQ(View(a).data->coins, won.data->coins);
}

// Pins both ends of each range of the draw from 1 to 100. For example, 2 to 5 give prize 7 and 6
// to 10 give prize 6, while 64 to 100 give prize 1, the most likely at 37 in 100. Moving a
// boundary by one breaks a case.
TEST(LotteryTable, RangesFollowTheTableAndTheDayTurnsAtMidnightInIran) {
  struct Case {
    int r, number;
  };
  for (Case c : {Case{1, 8}, Case{2, 7}, Case{5, 7}, Case{6, 6}, Case{10, 6}, Case{11, 3}, Case{17, 3}, Case{18, 2},
                 Case{32, 2}, Case{33, 4}, Case{48, 4}, Case{49, 5}, Case{63, 5}, Case{64, 1}, Case{100, 1}})
    EXPECT_EQ(server::lottery::NumberFor(c.r), c.number) << c.r;
  EXPECT_EQ(server::lottery::PrizeNumber(8).amount, 3000);
  // The kind is a C string, so the text has to be compared and not the pointers.
  EXPECT_STREQ(server::lottery::PrizeNumber(6).kind, "gems");
  // 2026-03-01 20:29:59 UTC is 23:59:59 in Tehran; a second later the players' day is the next one.
  std::time_t before = 1772396999;
  // Iran is three and a half hours ahead of UTC, so the players' day changes at 20:30 UTC.
  EXPECT_EQ(server::lottery::PlayersDay(before), "2026-03-01");
  EXPECT_EQ(server::lottery::PlayersDay(before + 1), "2026-03-02");
}

}  // namespace
}  // namespace servertest
