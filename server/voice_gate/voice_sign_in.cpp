/*
 * Resolves a bearer token to its account by hashing it and matching the stored hash.
 */
#include "server/voice_gate/voice_sign_in.h"

#include "server/crypto.h"
#include "server/database.h"

namespace server::voice_gate {

std::optional<VoiceIdentity> SignInByToken(Database& db, const std::string& token) {
  // Bearer tokens are 64 lowercase hex digits; anything else is not looked up.
  if (token.size() != 64) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  // Taken after the format check, so a malformed token never waits for the database, and held
  // while the row is read.
  auto lock = db.Lock();
  Statement st(db,
               "SELECT a.id, a.name FROM tokens t JOIN accounts a ON a.id = t.account_id WHERE t.token_hash = ?");
  st.Bind(1, crypto::Sha256Hex(token));
  if (!st.Step()) return std::nullopt;
  VoiceIdentity who;
  who.account = st.Int(0);
  who.name = st.IsNull(1) ? "" : st.Text(1);
  // Account 7 with a null or empty name becomes "player-7".
  if (who.name.empty()) who.name = "player-" + std::to_string(who.account);
  return who;
}

}  // namespace server::voice_gate
