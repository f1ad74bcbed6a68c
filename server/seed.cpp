/*
 * Holds the starting catalogue as static tables and writes it into the database. Abilities are
 * built by nesting small helpers around A, and WithRoundsAndSelfUse then fills in night and
 * self-use limits for the whole role list. SeedCatalogue writes roles with their abilities first,
 * then scenarios, then game kinds. Scenarios refer to roles by name and kinds refer to scenarios
 * by id, so a name or id changed in one table must be changed where it is referred to as well.
 */
#include "server/seed.h"

#include <set>

#include "server/timefmt.h"

namespace server {

namespace {
// Leaves the numeric limits at -1. The helpers below take an ability by value and return the
// changed copy, so they can be nested in any order, since each sets a different field.
SeedAbility A(std::string name, std::string in_game, std::string description) {
  SeedAbility a;
  a.name = std::move(name);
  a.in_game = std::move(in_game);
  a.description = std::move(description);
  return a;
}
SeedAbility PerNight(SeedAbility a, int n) {
  a.usage_per_night = n;
  return a;
}
SeedAbility MaxUse(SeedAbility a, int n) {
  a.max_use = n;
  return a;
}
// A count given here survives WithRoundsAndSelfUse, which turns only a negative value into 0. The
// Doctor's heal keeps its 1.
SeedAbility OnSelf(SeedAbility a, int n) {
  a.on_self = n;
  return a;
}
SeedAbility Sided(SeedAbility a) {
  a.always_usable = 1;
  return a;
}
// Apart from "nostrainquiry", only a night above 2 makes a difference, because
// WithRoundsAndSelfUse raises lower values to 2 anyway.
SeedAbility After(SeedAbility a, int night) {
  a.usable_after_night = night;
  return a;
}

// `roles` has one entry per seat, so its size is the player count and a role listed twice fills
// two seats. `cards` needs at least five entries, since SeedCatalogue reads indexes 0 to 4 without
// a check.
struct SeedScenario {
  int id;
  std::string name;
  std::vector<std::string> roles;
  std::vector<std::string> cards;
};

// Carries no player count of its own: SeedCatalogue takes it from the scenario with this
// scenario_id.
struct SeedKind {
  int id;
  std::string name;
  int scenario_id;
};

// Role names must match SeedRoles letter for letter, including spellings such as "Gaurd". A name
// that matches no role would add no row to scenario_roles and raise no error there, yet still
// count as a player.
const std::vector<SeedScenario>& Scenarios() {
  static const std::vector<SeedScenario> scenarios = {
      {1, "کلاسیک",
       {"Godfather", "Mafia", "Nostra", "Doctor", "Detective", "Leon", "Kane", "Constantine", "Citizen", "Citizen"},
       {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت"}},
      {2, "سریع", {"Godfather", "Doctor", "Citizen"}, {"مسیر سبز", "فرش قرمز", "شلیک نهایی", "بی خوابی", "افشای هویت"}},
      {3, "بازپرس",
       {"Godfather", "Nostra", "Natasha", "Lawyer", "Sherlock", "Doctor", "Detective", "Gaurd", "Gunner", "Commander",
        "Reporter", "Citizen"},
       {"تغییر چهره", "سکوت بره ها", "دست بند", "مسیر سبز", "فرش قرمز"}},
      {4, "شب های مافیا",
       {"Godfather", "Strongman", "SaolGoodman", "Mafia", "Zodiak", "Jack", "Doctor", "Keeper", "Hunter", "Pro",
        "Ocean", "Bodyguard", "Citizen"},
       {"ذهن زیبا", "افشای هویت", "شلیک نهایی", "بی خوابی", "دست بند"}},
      {5, "چهار نفره", {"Mafia", "Doctor", "Detective", "Citizen"},
       {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت"}},
  };
  return scenarios;
}

// The list order becomes the stored position, counted from 0, and the id picks the picture: kind 1
// uses static/games/game-1.png.
const std::vector<SeedKind>& Kinds() {
  static const std::vector<SeedKind> kinds = {
      {1, "بازی سریع سه نفره", 2},
      {2, "کلاسیک ده نفره", 1},
      {3, "بازپرس", 3},
      {4, "شب های مافیا", 4},
      {5, "چهار نفره", 5},
  };
  return kinds;
}
}  // namespace

// Scenarios spells its card names out separately, so a renamed card must be changed in both
// places.
const std::vector<std::string>& LastCardNames() {
  static const std::vector<std::string> names = {"تغییر چهره", "ذهن زیبا", "سکوت بره ها", "دست بند", "افشای هویت",
                                                 "مسیر سبز",   "فرش قرمز", "شلیک نهایی", "بی خوابی"};
  return names;
}

namespace {
// Works on its own copy of the list and returns it. An ability with no opening night holds -1,
// which is below 2, so it becomes 2; "nostrainquiry" gets a closing night and its opening night
// stays unset.
std::vector<SeedRole> WithRoundsAndSelfUse(std::vector<SeedRole> roles) {
  for (auto& role : roles)
    for (auto& a : role.abilities) {
      // The first night is the introduction night: the mafia meets and only the Nostra inquires, and
      // only then. Rounds count nights from 1, so every other ability opens from night 2.
      if (a.name == "nostrainquiry")
        a.unable_after_night = 1;
      else if (a.usable_after_night < 2)
        a.usable_after_night = 2;
      // No use on the own seat unless the row gives some (the client reads a missing value as many).
      if (a.on_self < 0) a.on_self = 0;
    }
  return roles;
}
}  // namespace

// Built once, on the first call, so callers share one list. Names act as keys here: scenarios find
// roles by them, and role and ability names both form icon paths.
const std::vector<SeedRole>& SeedRoles() {
  static const std::vector<SeedRole> roles = WithRoundsAndSelfUse({
      // Citizens.
      {1, "Citizen", 1, "شهروند ساده", "شهروند ساده توانایی شبانه ندارد و با صحبت و رای روز، مافیا را پیدا می کند.",
       true, {}},
      {2, "Doctor", 1, "دکتر", "دکتر هر شب یک نفر را نجات می دهد و در طول بازی یک بار می تواند خودش را نجات دهد.",
       false, {OnSelf(PerNight(A("heal", "نجات", "یک بازیکن را از شلیک امشب نجات بده."), 1), 1)}},
      {3, "Detective", 1, "کارآگاه", "کارآگاه هر شب از گرداننده استعلام یک بازیکن را می گیرد.", false,
       {PerNight(A("inspection", "استعلام", "استعلام یک بازیکن را بگیر."), 1)}},
      {4, "Leon", 1, "لئون حرفه ای", "لئون دو تیر دارد و شب ها می تواند به یک مظنون شلیک کند.", false,
       {MaxUse(PerNight(A("leonshot", "شلیک لئون", "به یک بازیکن شلیک کن؛ شلیک به شهروند تیر را به خودت برمی گرداند."), 1),
               2)}},
      {5, "Kane", 1, "همشهری کین", "کین یک بار در بازی هویت یک مافیا را برای همه افشا می کند.", false,
       {MaxUse(A("kanereveal", "افشاگری", "یک بازیکن را نشانه بگیر؛ اگر مافیا باشد فردا هویتش افشا می شود."), 1)}},
      {6, "Constantine", 1, "کنستانتین", "کنستانتین یک بار در بازی یکی از بازیکنان خارج شده را به بازی برمی گرداند.",
       false, {MaxUse(After(A("reborn", "احیا", "یک بازیکن خارج شده را به بازی برگردان."), 2), 1)}},
      {7, "Gaurd", 1, "نگهبان", "نگهبان هر شب از یک بازیکن در برابر توانایی های شبانه محافظت می کند.", false,
       {PerNight(A("guard", "نگهبانی", "از یک بازیکن در برابر توانایی های امشب محافظت کن."), 1)}},
      {8, "Gunner", 1, "تفنگدار", "تفنگدار شب ها به بازیکنان تفنگ جنگی یا مشقی می دهد.", false,
       {MaxUse(PerNight(A("givegun", "دادن تفنگ", "به یک بازیکن تفنگ بده تا فردا شلیک کند."), 1), 2)}},
      {9, "Commander", 1, "فرمانده", "فرمانده شلیک های شبانه را تایید یا رد می کند و یک تیر دارد.", false,
       {MaxUse(A("commandershot", "شلیک فرمانده", "شلیک شبانه را تایید کن یا خودت شلیک کن."), 1)}},
      {10, "Reporter", 1, "خبرنگار", "خبرنگار می تواند یار خریداری شده مافیا را پیدا کند.", false,
       {PerNight(A("reportercheck", "گزارش", "بررسی کن که آیا این بازیکن خریداری شده است."), 1)}},
      {11, "Keeper", 1, "نگهدار بمب", "نگهدار بمب رمز بمب مافیا را حدس می زند و آن را خنثی می کند.", false,
       {MaxUse(A("keeperguess", "خنثی سازی", "رمز بمب را حدس بزن و آن را خنثی کن."), 1)}},
      {12, "Hunter", 1, "شکارچی", "شکارچی هنگام خروج از بازی یک نفر را با خود بیرون می برد.", false,
       {MaxUse(A("huntershot", "شلیک شکارچی", "هنگام خروج به یک بازیکن شلیک کن."), 1)}},
      {13, "Pro", 1, "حرفه ای", "حرفه ای هر شب می تواند به یک بازیکن شلیک کند؛ شلیک اشتباه او را خارج می کند.", false,
       {PerNight(A("proshot", "شلیک حرفه ای", "به یک بازیکن شلیک کن."), 1)}},
      {14, "Ocean", 1, "اوشن", "اوشن شب ها شهروندان را بیدار می کند تا یکدیگر را بشناسند.", false,
       {MaxUse(PerNight(A("wakeup", "بیدار کردن", "یک شهروند را بیدار کن تا تو را بشناسد."), 1), 2)}},
      {15, "Bodyguard", 1, "محافظ", "محافظ هر شب جان یک بازیکن را در برابر شلیک مافیا می خرد.", false,
       {PerNight(A("protect", "محافظت", "از یک بازیکن در برابر شلیک مافیا محافظت کن."), 1)}},
      // Mafia.
      {16, "Mafia", 2, "مافیای ساده", "مافیای ساده هر شب با هم تیمی هایش برای شلیک تصمیم می گیرد.", true,
       {PerNight(A("shot", "شلیک", "به یک بازیکن شلیک کن."), 1)}},
      {17, "Godfather", 2, "پدرخوانده", "پدرخوانده رهبر مافیاست؛ استعلام او منفی است و حس ششم و خرید دارد.", false,
       {PerNight(A("shot", "شلیک", "به یک بازیکن شلیک کن."), 1),
        Sided(MaxUse(A("sixsense", "حس ششم", "نقش یک بازیکن را حدس بزن؛ حدس درست او را خارج می کند."), 1)),
        Sided(MaxUse(A("buy", "خرید", "یک شهروند ساده را به تیم مافیا بخر."), 1))}},
      {18, "Nostra", 2, "نوسترا", "نوسترا سه بار استعلام نقش می گیرد و در ابتدای بازی تیم خود را انتخاب می کند.", false,
       {MaxUse(A("nostrainquiry", "استعلام نقش", "نقش دقیق یک بازیکن را ببین."), 3)}},
      {19, "Natasha", 2, "ناتاشا", "ناتاشا هر شب یک بازیکن را برای روز بعد ساکت می کند.", false,
       {PerNight(A("silence", "سکوت", "یک بازیکن را برای فردا ساکت کن."), 1)}},
      {20, "Strongman", 2, "قوی سیاه", "قوی سیاه در برابر یک شلیک مقاوم است و ضربه نهایی مافیا را می زند.", false,
       {PerNight(A("shot", "شلیک", "به یک بازیکن شلیک کن."), 1),
        Sided(MaxUse(A("finisher", "ضربه نهایی", "بازیکنی را که نجات داده شده خارج کن."), 1))}},
      {21, "Lawyer", 2, "وکیل", "وکیل هر شب از یک هم تیمی در برابر استعلام دفاع می کند.", false,
       {PerNight(A("defend", "وکالت", "استعلام امشب هم تیمی ات را منفی کن."), 1)}},
      {22, "SaolGoodman", 2, "سال گودمن", "سال گودمن یک بار در بازی یک شهروند را به مافیا تبدیل می کند.", false,
       {PerNight(A("shot", "شلیک", "به یک بازیکن شلیک کن."), 1),
        Sided(MaxUse(A("buy", "خرید", "یک شهروند را به تیم مافیا بخر."), 1))}},
      // Independents.
      {23, "Sherlock", 3, "شرلوک", "شرلوک مستقل است؛ با حدس درست نقش یک بازیکن، نقش او را می گیرد.", false,
       {PerNight(A("sherlocksixsense", "حدس نقش", "نقش یک بازیکن را حدس بزن و آن را از او بگیر."), 1)}},
      {24, "Jack", 3, "جک", "جک مستقل است و هر شب یک نفر را طلسم می کند تا با خروجش آن فرد هم خارج شود.", false,
       {PerNight(A("jackshot", "طلسم", "یک بازیکن را طلسم کن."), 1)}},
      {25, "Zodiak", 3, "زودیاک", "زودیاک قاتل مستقل است؛ شب های زوج شلیک می کند و نامه می فرستد.", false,
       {PerNight(A("zodiakshot", "شلیک زودیاک", "به یک بازیکن شلیک کن."), 1),
        MaxUse(A("zodiakletter", "نامه", "برای گرداننده نامه بفرست."), 3)}},
  });
  return roles;
}

// The set sorts the names and drops duplicates: "shot" belongs to four roles and "buy" to two, yet
// each is returned once.
std::vector<std::string> SeedAbilityNames() {
  std::set<std::string> names;
  for (const auto& role : SeedRoles())
    for (const auto& ability : role.abilities) names.insert(ability.name);
  return {names.begin(), names.end()};
}

// Does nothing once the roles table has a row, so later edits to the tables above don't reach a
// database that is already filled.
void SeedCatalogue(Database& db) {
  // Held to the end, so that no other holder of this lock can write between the empty check and
  // the inserts.
  auto lock = db.Lock();
  {
    Statement count(db, "SELECT COUNT(*) FROM roles");
    count.Step();
    if (count.Int(0) > 0) return;
  }
  // One transaction covers everything because the check above looks at roles alone: a half-written
  // catalogue with its roles in place would be skipped on the next run.
  Transaction tx(db);
  std::string now = NowIso();
  // Runs on across roles, so ids follow the list order: Citizen has no ability, the Doctor's heal
  // gets 1 and the Detective's inspection 2. An ability inserted in the middle shifts the ids of
  // those after it.
  int ability_id = 1;
  for (const auto& role : SeedRoles()) {
    Statement(db,
              "INSERT INTO roles (id, name, in_game, description, icon, side, status, repeatable) "
              "VALUES (?, ?, ?, ?, ?, ?, 1, ?)")
        .Bind(1, role.id)
        .Bind(2, role.name)
        .Bind(3, role.in_game)
        .Bind(4, role.description)
        .Bind(5, "static/roles/" + role.name + ".png")
        .Bind(6, role.side)
        .Bind(7, role.repeatable ? 1 : 0)
        .Run();
    // Restarts for each role: the Godfather's shot, sixsense and buy get 0, 1 and 2.
    int position = 0;
    for (const auto& a : role.abilities) {
      Statement st(db,
                   "INSERT INTO abilities (id, role_id, position, name, in_game, description, icon, max_use, "
                   "usage_per_day, usage_per_night, on_self, always_usable, usable_after_night, "
                   "unable_after_night, on_night, on_day, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, ?, ?)");
      // A negative number becomes an empty optional, while 0 is kept as a real limit. So on_self
      // is stored as 0 for most abilities, but usage_per_day, which no helper sets, stays empty.
      auto opt = [](int v) { return v < 0 ? std::optional<int64_t>() : std::optional<int64_t>(v); };
      st.Bind(1, ability_id++)
          .Bind(2, role.id)
          .Bind(3, position++)
          .Bind(4, a.name)
          .Bind(5, a.in_game)
          .Bind(6, a.description)
          .Bind(7, "static/abilities/" + a.name + ".png")
          .Bind(8, opt(a.max_use))
          .Bind(9, opt(a.usage_per_day))
          .Bind(10, opt(a.usage_per_night))
          .Bind(11, opt(a.on_self))
          .Bind(12, opt(a.always_usable))
          .Bind(13, opt(a.usable_after_night))
          .Bind(14, opt(a.unable_after_night))
          .Bind(15, now)
          .Bind(16, now)
          .Run();
    }
  }
  // Comes after the roles, since the scenario_roles insert below looks up their ids in that table.
  for (const auto& s : Scenarios()) {
    Statement st(db,
                 "INSERT INTO scenarios (id, name, owner_id, by_admin, players, card0, card1, card2, card3, card4, "
                 "created_at) VALUES (?, ?, NULL, 1, ?, ?, ?, ?, ?, ?, ?)");
    st.Bind(1, s.id).Bind(2, s.name).Bind(3, static_cast<int>(s.roles.size()));
    // The cards take placeholders 4 to 8, which leaves 9 for created_at.
    for (int k = 0; k < 5; ++k) st.Bind(4 + k, s.cards[k]);
    st.Bind(9, now).Run();
    // Each entry runs its own insert, so the two Citizens of scenario 1 give two rows.
    for (const auto& role : s.roles)
      Statement(db, "INSERT INTO scenario_roles (scenario_id, role_id) SELECT ?, id FROM roles WHERE name = ?")
          .Bind(1, s.id)
          .Bind(2, role)
          .Run();
  }
  int position = 0;
  for (const auto& k : Kinds()) {
    // Minimum and maximum both get the scenario's number of roles: kind 1 points to scenario 2,
    // which has three roles, and gets 3. A scenario_id with no match would leave 0.
    int players = 0;
    for (const auto& s : Scenarios())
      if (s.id == k.scenario_id) players = static_cast<int>(s.roles.size());
    Statement(db,
              "INSERT INTO game_kinds (id, name, scenario_id, minimum_players, maximum_players, icon, position) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, k.id)
        .Bind(2, k.name)
        .Bind(3, k.scenario_id)
        .Bind(4, players)
        .Bind(5, players)
        .Bind(6, "static/games/game-" + std::to_string(k.id) + ".png")
        .Bind(7, position++)
        .Run();
  }
  tx.Commit();
}

}  // namespace server
