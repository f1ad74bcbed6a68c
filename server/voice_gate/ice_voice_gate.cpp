/*
 * Keeps two voice servers, day and night, in step with the rooms the game reports. SetMembers,
 * SetFloor and CloseRoom only record the wanted state under the mutex and wake the worker. The
 * worker thread attaches to the servers, copies that state and sends the differences through Apply
 * and ApplyUsers. Ice's own threads enter through the authenticators and the user watcher, which
 * share the mutex-guarded fields with it. When a call fails in Apply, the worker attaches again
 * and rebuilds its picture from the channels the servers list.
 */
#include "server/voice_gate/ice_voice_gate.h"

#include <Ice/Ice.h>
#include <voice_gate/Murmur.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "server/crypto.h"
#include "server/log.h"
#include "server/voice_gate/murmur_acl.h"
#include "server/voice_gate/murmur_servants.h"

namespace server::voice_gate {

namespace {
using Clock = std::chrono::steady_clock;
using ServerPtr = std::shared_ptr<Murmur::ServerPrx>;
constexpr auto kHealthEvery = std::chrono::milliseconds(500);
constexpr int kRoot = 0;

// The wanted state of one channel. Without a floor everybody may speak on the day server, and the
// night server admits nobody for this room.
struct Room {
  Accounts members, gods;
  std::optional<Floor> floor;
};

// What the voice servers were last given for one room.
struct Applied {
  // -1 means that no channel is known yet. An unset ACL differs even from an empty set, so the
  // first Apply after attaching writes both ACLs.
  int day_channel = -1, night_channel = -1;
  std::optional<Accounts> day_acl, night_acl;
};

Accounts Union(const Accounts& a, const Accounts& b) {
  Accounts out = a;
  out.insert(b.begin(), b.end());
  return out;
}
}  // namespace

struct IceVoiceGate::Impl {
  GateSettings settings;
  SignIn sign_in;

  std::mutex mutex;  // guards the fields up to `stop`
  std::condition_variable wake;
  std::map<std::string, Room> rooms;
  std::map<std::string, Applied> closing;  // rooms whose channels are still to be removed
  bool attached = false;
  bool dirty = true;
  bool stop = false;

  // The worker's own (no lock needed).
  Ice::CommunicatorPtr ice;
  Ice::ObjectAdapterPtr adapter;
  std::shared_ptr<Murmur::MetaPrx> meta;
  ServerPtr day, night;
  std::shared_ptr<Murmur::ServerAuthenticatorPrx> day_auth, night_auth;
  std::shared_ptr<Murmur::ServerCallbackPrx> watcher;
  std::map<std::string, Applied> done;
  int last_uptime = -1;
  Clock::time_point next_health;
  std::thread worker;

  // Takes the mutex itself, and std::mutex is not recursive: callers must have released it, which
  // is why the setters lock in an inner block.
  void Changed() {
    std::lock_guard<std::mutex> lock(mutex);
    dirty = true;
    wake.notify_all();
  }

  // Accounts the night server admits: the dark teams and gods of the rooms playing now.
  bool NightAdmits(int64_t account) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [name, room] : rooms)
      if (room.floor && (room.floor->dark_team.count(account) || room.gods.count(account))) return true;
    return false;
  }

  // On the night server an account goes by an opaque id and name: every user there sees every room's
  // night channel and who sits in it, so a real id or name would tell a player of one room the dark
  // team of another.
  std::map<int64_t, int> night_ids;       // account -> night user id (guarded by `mutex`)
  std::map<int, int64_t> night_accounts;  // night user id -> account
  std::mt19937 random{std::random_device{}()};
  // An account keeps its night id as long as this object lives, so ACLs already written still
  // match it when it signs in again. An id that is already taken is drawn anew.
  int NightIdOf(int64_t account) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = night_ids.find(account);
    if (it != night_ids.end()) return it->second;
    std::uniform_int_distribution<int> pick(1000000, std::numeric_limits<int>::max());
    int id = pick(random);
    while (night_accounts.count(id)) id = pick(random);
    night_ids[account] = id;
    night_accounts[id] = account;
    return id;
  }
  // Gives -1 for an id that was not handed out here; ApplyUsers looks that up among the admitted
  // accounts like any other.
  int64_t AccountOfNightId(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = night_accounts.find(id);
    return it == night_accounts.end() ? -1 : it->second;
  }
  // NightIdOf locks for each account, so this must be called without the mutex.
  Accounts NightIds(const Accounts& accounts) {
    Accounts out;
    for (int64_t a : accounts) out.insert(NightIdOf(a));
    return out;
  }

  void Run();
  bool Attach();
  ServerPtr NightServer();
  void Apply(const std::map<std::string, Room>& want, std::map<std::string, Applied>& gone);
  void ApplyUsers(const std::map<std::string, Room>& want, bool night_server);
};

IceVoiceGate::IceVoiceGate(GateSettings settings, SignIn sign_in) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.settings = std::move(settings);
  m.sign_in = std::move(sign_in);
  Ice::InitializationData init;
  init.properties = Ice::createProperties();
  // With a shared implicit context, the secret put in below goes along with the calls of this
  // communicator, whichever thread makes them.
  init.properties->setProperty("Ice.ImplicitContext", "Shared");
  // Milliseconds. This bounds how long one unanswered call can hold up the worker, and with it the
  // destructor's join.
  init.properties->setProperty("Ice.Default.InvocationTimeout", "5000");
  init.properties->setProperty("Ice.ThreadPool.Server.Size", "2");
  init.properties->setProperty("Ice.Warn.Connections", "0");
  m.ice = Ice::initialize(init);
  m.ice->getImplicitContext()->put("secret", m.settings.secret);
  // Mumble-server calls back on loopback only.
  m.adapter = m.ice->createObjectAdapterWithEndpoints("VoiceGate", "tcp -h 127.0.0.1");
  Impl* self = &m;
  // The day server names everybody by the account's id and profile name; the night server by an
  // opaque pair, and only the dark teams and gods of running rooms.
  m.day_auth = Ice::uncheckedCast<Murmur::ServerAuthenticatorPrx>(m.adapter->addWithUUID(std::make_shared<Authenticator>(
      m.sign_in, [](const VoiceIdentity& who) -> std::optional<VoiceUser> {
        return VoiceUser{static_cast<int>(who.account), who.name};
      })));
  m.night_auth = Ice::uncheckedCast<Murmur::ServerAuthenticatorPrx>(m.adapter->addWithUUID(std::make_shared<Authenticator>(
      m.sign_in, [self](const VoiceIdentity& who) -> std::optional<VoiceUser> {
        // Asked before NightIdOf, so an account outside the dark teams and gods is not given a
        // night id. Each of the two takes the lock for itself.
        if (!self->NightAdmits(who.account)) return std::nullopt;
        int id = self->NightIdOf(who.account);
        char name[16];
        // "n" and eight hex digits: id 1000000 becomes "n000f4240", well within the buffer.
        std::snprintf(name, sizeof name, "n%08x", static_cast<unsigned>(id));
        return VoiceUser{id, name};
      })));
  // The callback makes no Ice call of its own. It only marks the state dirty, so the callback
  // thread is free at once and the worker does the checking.
  m.watcher = Ice::uncheckedCast<Murmur::ServerCallbackPrx>(m.adapter->addWithUUID(std::make_shared<UserWatcher>([self] {
    std::lock_guard<std::mutex> lock(self->mutex);
    self->dirty = true;
    self->wake.notify_all();
  })));
  m.adapter->activate();
  // Started last, because Run uses the settings, the communicator and the proxies set above.
  m.worker = std::thread([self] { self->Run(); });
}

IceVoiceGate::~IceVoiceGate() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stop = true;
    impl_->wake.notify_all();
  }
  // The worker uses the communicator, so it has to end before destroy. The lock is released by
  // now, or the worker could not wake to see stop.
  if (impl_->worker.joinable()) impl_->worker.join();
  try {
    impl_->ice->destroy();
  } catch (const std::exception&) {
  }
}

void IceVoiceGate::SetMembers(const std::string& channel, const Accounts& members, const Accounts& gods) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Room& r = impl_->rooms[channel];
    if (r.members == members && r.gods == gods) return;
    r.members = members;
    r.gods = gods;
    // The room is wanted again: a removal the worker has not picked up yet is withdrawn, and the
    // room keeps its channels.
    impl_->closing.erase(channel);
  }
  impl_->Changed();
}

void IceVoiceGate::SetFloor(const std::string& channel, const std::optional<Floor>& floor) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Room& r = impl_->rooms[channel];
    if (r.floor == floor) return;
    r.floor = floor;
    impl_->closing.erase(channel);
  }
  impl_->Changed();
}

void IceVoiceGate::CloseRoom(const std::string& channel) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->rooms.erase(channel)) return;
    // Only the key matters. Apply finds the channel ids in done, which belongs to the worker.
    impl_->closing[channel];
  }
  impl_->Changed();
}

void IceVoiceGate::Impl::Run() {
  Clock::time_point next_attach = Clock::now();
  for (;;) {
    std::map<std::string, Room> want;
    std::map<std::string, Applied> gone;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // While attached, a change or the next health check ends the wait. While detached, dirty
      // does not count, or a pending change would make the loop spin between attempts.
      wake.wait_until(lock, attached ? next_health : next_attach, [&] { return stop || (dirty && attached); });
      if (stop) return;
    }
    bool is_attached;
    {
      std::lock_guard<std::mutex> lock(mutex);
      is_attached = attached;
    }
    if (!is_attached) {
      if (Clock::now() < next_attach) continue;
      // Counted from the start of an attempt, so attempts begin at least 300 ms apart.
      next_attach = Clock::now() + std::chrono::milliseconds(300);
      // On success control goes on below: Attach has set dirty, so the rooms are applied in this
      // same pass.
      if (!Attach()) continue;
    } else if (Clock::now() >= next_health) {
      next_health = Clock::now() + kHealthEvery;
      bool restarted = false;
      try {
        int uptime = meta->getUptime();
        // Uptime only grows while the server runs, so a drop, say from 500 to 3, means it
        // restarted between two checks and has to be set up again.
        restarted = uptime < last_uptime;
        last_uptime = uptime;
      } catch (const std::exception&) {
        restarted = true;
      }
      if (restarted) {
        LogError("voice server gone or restarted: attaching again");
        std::lock_guard<std::mutex> lock(mutex);
        attached = false;
        continue;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!dirty) continue;
      // Cleared under the same lock as the copies are taken, so a change that arrives during Apply
      // sets it again and gets its own pass.
      dirty = false;
      want = rooms;
      gone = closing;
    }
    try {
      Apply(want, gone);
      std::lock_guard<std::mutex> lock(mutex);
      // Forgotten only once Apply has succeeded; after an exception the entries stay for the next
      // attempt.
      for (const auto& [name, a] : gone)
        if (!rooms.count(name)) closing.erase(name);
    } catch (const std::exception& e) {
      LogError(std::string("voice gate: ") + e.what());
      // It is unknown how much of the state got through, so the worker attaches again, which
      // clears done and has every ACL written anew.
      std::lock_guard<std::mutex> lock(mutex);
      attached = false;
      dirty = true;
    }
  }
}

ServerPtr IceVoiceGate::Impl::NightServer() {
  const std::string port = std::to_string(settings.night_port);
  // Found again by its port, so a restart of the game server reuses it. Id 1 is the day server and
  // is skipped even if its port matches.
  for (const auto& s : meta->getAllServers())
    if (s && s->id() != 1 && s->getConf("port") == port) return s;
  ServerPtr s = meta->newServer();
  s->setConf("port", port);
  s->setConf("host", "127.0.0.1");
  s->setConf("registername", "");
  // Set before its first start, or mumble-server makes one of its own and writes it to its log.
  // Nobody signs in as SuperUser here: the authenticator refuses the name.
  s->setSuperuserPassword(crypto::RandomHex(24));
  LogInfo("night voice server made on port " + port);
  return s;
}

bool IceVoiceGate::Impl::Attach() {
  try {
    auto base = ice->stringToProxy("Meta:tcp -h " + settings.ice_host + " -p " + std::to_string(settings.ice_port) +
                                   " -t 3000");
    // checkedCast asks the remote side for its type: null means another kind of object, while an
    // unreachable server throws and ends in the catch below.
    meta = Ice::checkedCast<Murmur::MetaPrx>(base);
    if (!meta) return false;
    day = meta->getServer(1);
    if (!day) throw std::runtime_error("voice server 1 is missing");
    if (!day->isRunning()) day->start();
    night = NightServer();
    if (!night->isRunning()) night->start();
    for (const ServerPtr& s : {day, night}) {
      s->setAuthenticator(day == s ? day_auth : night_auth);
      s->addCallback(watcher);
      Murmur::ACLList acl;
      Murmur::GroupList groups;
      bool inherit = true;
      // setACL replaces entries, groups and the inherit flag together, so the present groups and
      // flag are read first and written back.
      s->getACL(kRoot, acl, groups, inherit);
      s->setACL(kRoot, RootAcl(), groups, inherit);
    }
    // Channels are the gate's: the rooms' are found again by name, any other is removed (a room that
    // closed while the gate was away, or one a client made before the gate).
    std::map<std::string, Room> want;
    {
      // Copied so that no lock is held during the calls below: the authenticators need the mutex
      // to answer the voice server.
      std::lock_guard<std::mutex> lock(mutex);
      want = rooms;
    }
    done.clear();
    for (bool night_server : {false, true}) {
      ServerPtr s = night_server ? night : day;
      for (const auto& [id, c] : s->getChannels()) {
        if (id == kRoot) continue;
        // Only the channel id is recovered. The ACLs stay unset, so the next Apply writes them.
        if (c.parent == kRoot && want.count(c.name)) {
          (night_server ? done[c.name].night_channel : done[c.name].day_channel) = id;
        } else if (c.parent == kRoot) {
          s->removeChannel(id);
        }
      }
    }
    last_uptime = meta->getUptime();
    next_health = Clock::now() + kHealthEvery;
    LogInfo("voice gate attached to the voice server (night port " + std::to_string(settings.night_port) + ")");
    std::lock_guard<std::mutex> lock(mutex);
    attached = true;
    dirty = true;
    return true;
  } catch (const std::exception& e) {
    static std::atomic<int> complaints{0};
    // Logs the first failure and then one in 50; with attempts 300 ms apart that is at most one
    // line per 15 seconds.
    if (complaints++ % 50 == 0) LogError(std::string("voice gate cannot attach: ") + e.what());
    return false;
  }
}

void IceVoiceGate::Impl::Apply(const std::map<std::string, Room>& want, std::map<std::string, Applied>& gone) {
  for (auto& [name, ignored] : gone) {
    auto it = done.find(name);
    // Nothing to remove: the room was never applied, or Attach has already removed its channels.
    if (it == done.end()) continue;
    for (bool night_server : {false, true}) {
      int id = night_server ? it->second.night_channel : it->second.day_channel;
      if (id < 0) continue;
      // A channel that no longer exists is the result wanted here. Other exceptions go up to Run.
      try {
        (night_server ? night : day)->removeChannel(id);
      } catch (const Murmur::InvalidChannelException&) {
      }
    }
    done.erase(it);
  }
  for (const auto& [name, room] : want) {
    Applied& a = done[name];
    if (a.day_channel < 0) a.day_channel = day->addChannel(name, kRoot);
    if (a.night_channel < 0) a.night_channel = night->addChannel(name, kRoot);
    if (a.day_acl != room.members) {
      day->setACL(a.day_channel, RoomAcl(room.members), {}, false);
      // Remembered only after the call has succeeded, so done does not run ahead of the server.
      a.day_acl = room.members;
    }
    Accounts dark = room.floor ? Union(room.floor->dark_team, room.gods) : room.gods;
    if (a.night_acl != dark) {
      // The comparison is on real accounts, but the night server is sent the opaque ids.
      night->setACL(a.night_channel, RoomAcl(NightIds(dark)), {}, false);
      a.night_acl = dark;
    }
  }
  // Users come last, since ApplyUsers finds rooms by the channel ids filled in above.
  ApplyUsers(want, false);
  ApplyUsers(want, true);
}

void IceVoiceGate::Impl::ApplyUsers(const std::map<std::string, Room>& want, bool night_server) {
  ServerPtr s = night_server ? night : day;
  std::map<int, const Room*> by_channel;
  for (const auto& [name, room] : want) {
    const Applied& a = done[name];
    by_channel[night_server ? a.night_channel : a.day_channel] = &room;
  }
  Accounts admitted;  // the night server's
  if (night_server)
    for (const auto& [name, room] : want)
      if (room.floor) admitted = Union(admitted, Union(room.floor->dark_team, room.gods));
  for (const auto& [session, listed] : s->getUsers()) {
    const int64_t account = night_server ? AccountOfNightId(listed.userid) : listed.userid;
    if (night_server && !admitted.count(account)) {
      // Out of every dark team (a face-off, a buy undone, the game over): off the night server.
      s->kickUser(session, "");
      continue;
    }
    auto it = by_channel.find(listed.channel);
    // Users in the root channel belong to no room and are left alone.
    if (it == by_channel.end()) continue;
    const Room& room = *it->second;
    // For the night server this binds to a temporary set, which the const reference keeps alive
    // for the whole iteration.
    const Accounts& may_enter = night_server ? (room.floor ? room.floor->dark_team : Accounts{}) : room.members;
    const bool member = may_enter.count(account) || room.gods.count(account);
    const bool speaks = night_server ? room.floor && room.floor->night_speakers.count(account)
                                     : !room.floor || room.floor->speakers.count(account);
    // suppress is the opposite of speaking, so unequal values mean nothing has to change: suppress
    // true with speaks false is right. This also keeps a pass set off by the gate's own setState
    // from writing again.
    if (member && listed.suppress != speaks) continue;  // already as the floor says
    Murmur::User u;
    try {
      u = s->getState(session);  // fresh: setState writes the channel back too
    } catch (const Murmur::InvalidSessionException&) {
      continue;
    }
    if (u.channel != listed.channel) continue;  // moved meanwhile; its own change comes next
    if (!member)
      u.channel = kRoot;  // no longer a member: out of the room's channel
    else
      u.suppress = !speaks;
    s->setState(u);
  }
}

}  // namespace server::voice_gate
