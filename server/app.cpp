#include "server/app.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/realtime/server_publisher.h"
#include "platform/realtime/topics.h"
#include "server/accounts.h"
#include "server/catalogue.h"
#include "server/context.h"
#include "server/database.h"
#include "server/event_queue.h"
#include "server/http_routes.h"
#include "server/log.h"
#include "server/migrations.h"
#include "server/pictures.h"
#include "server/rooms.h"
#include "server/secrets.h"
#include "server/seed.h"
#include "server/sms_outbox.h"
#include "server/stats.h"
#include "server/tls_material.h"
#include "server/voice_gate/gate_settings.h"
#include "server/voice_gate/host_gestures.h"
#include "server/voice_gate/ice_voice_gate.h"
#include "server/voice_gate/voice_sign_in.h"

namespace server {

namespace {
// Longer than a client's first reconnection delays (1 s, then 2 s), so it has subscribed again.
constexpr std::chrono::seconds kResubscribeGrace{3};

// cpp-httplib listens with a backlog of 5, so a burst of clients finds the queue full and waits for a
// SYN retransmission (a second). Listening again on the bound socket raises the backlog.
void WidenBacklog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int accepting = 0;
    socklen_t length = sizeof accepting;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 || !accepting) continue;
    sockaddr_storage address{};
    socklen_t address_length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) != 0) continue;
    int bound = address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                : address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                 : -1;
    if (bound == port) listen(fd, 1024);
  }
}
}  // namespace

struct App::Impl {
  Context ctx;
  std::unique_ptr<Database> db;
  // After the rooms (which hand it their rooms) are gone, before the database (its sign-ins) is.
  std::unique_ptr<voice_gate::IceVoiceGate> voice_gate;
  std::unique_ptr<SmsOutbox> outbox;
  std::unique_ptr<realtime::ServerPublisher> publisher;
  std::unique_ptr<EventQueue> events;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<Catalogue> catalogue;
  std::unique_ptr<Rooms> rooms;
  std::unique_ptr<Stats> stats;
  std::unique_ptr<httplib::Server> http;
};

namespace {
// The voice gate runs when mumble-server's Ice endpoint is configured; otherwise the context keeps the
// gate that changes nothing (voice then works as the clients alone make it).
bool StartVoiceGate(Context& ctx, std::unique_ptr<voice_gate::IceVoiceGate>* gate, std::string* error) {
  const Config& config = ctx.config;
  if (config.voice_ice.empty()) return true;
  voice_gate::GateSettings settings;
  if (!voice_gate::ParseLoopbackEndpoint(config.voice_ice, &settings.ice_host, &settings.ice_port)) {
    *error = "--voice-ice must be a loopback HOST:PORT";
    return false;
  }
  auto secret = voice_gate::ReadSecretFile(config.voice_ice_secret_file, error);
  if (!secret) return false;
  settings.secret = std::move(*secret);
  settings.night_port = config.voice_night_port;
  if (!settings.night_port) {
    auto colon = config.voice_address.rfind(':');
    int voice_port = colon == std::string::npos ? 0 : std::atoi(config.voice_address.c_str() + colon + 1);
    if (voice_port <= 0 || voice_port >= 65535) {
      *error = "--voice-night-port is needed: the voice address has no usable port";
      return false;
    }
    settings.night_port = voice_port + 1;
  }
  Database* db = ctx.db;
  *gate = std::make_unique<voice_gate::IceVoiceGate>(
      settings, [db](const std::string& token) { return voice_gate::SignInByToken(*db, token); });
  ctx.voice_gate = gate->get();
  LogInfo("voice gate on: Ice at " + config.voice_ice + ", night voice port " + std::to_string(settings.night_port));
  return true;
}
}  // namespace

App::App(Config config) : impl_(std::make_unique<Impl>()) { impl_->ctx.config = std::move(config); }

App::~App() {
  if (impl_->http) impl_->http->stop();
  // The queue goes before the publisher it uses.
  impl_->events.reset();
}

bool App::Init(std::string* error) {
  Impl& m = *impl_;
  const Config& config = m.ctx.config;
  try {
    std::filesystem::create_directories(config.data_dir);
    chmod(config.data_dir.c_str(), 0711);
    std::string credentials =
        config.broker_credentials_file.empty() ? config.data_dir + "/broker-credentials" : config.broker_credentials_file;
    auto secrets = LoadBrokerSecrets(credentials, error);
    if (!secrets) return false;

    m.db = std::make_unique<Database>(config.data_dir + "/mafia.db");
    chmod((config.data_dir + "/mafia.db").c_str(), 0600);
    Migrate(*m.db);
    SeedCatalogue(*m.db);
    EnsurePictures(config.StaticDir());
    m.outbox = std::make_unique<SmsOutbox>(config.data_dir + "/sms-outbox.jsonl");

    m.publisher = std::make_unique<realtime::ServerPublisher>(
        realtime::BrokerEndpoint{config.broker_host, config.broker_port, secrets->server_user, secrets->server_password});
    std::string broker_error;
    if (!m.publisher->Connect(&broker_error)) LogError("broker not reachable yet: " + broker_error);
    auto* publisher = m.publisher.get();
    m.events = std::make_unique<EventQueue>(
        [publisher](const std::vector<Outgoing>& burst) {
          std::vector<std::pair<std::string, std::string>> messages;
          messages.reserve(burst.size());
          for (const auto& o : burst) messages.emplace_back(o.topic, o.payload);
          return publisher->PublishMany(messages);
        },
        [publisher](double) {
          if (publisher->connected()) return true;
          if (!publisher->Connect(nullptr)) return false;
          // Back after a drop (a broker restart): the players' connections come back on their own
          // backoff and subscribe again; what is sent before they do is lost to them.
          std::this_thread::sleep_for(kResubscribeGrace);
          return true;
        });

    m.ctx.db = m.db.get();
    m.ctx.events = m.events.get();
    m.ctx.broker_token_key = secrets->token_key;
    m.ctx.outbox = m.outbox.get();
    if (!StartVoiceGate(m.ctx, &m.voice_gate, error)) return false;
    m.accounts = std::make_unique<Accounts>(m.ctx);
    m.catalogue = std::make_unique<Catalogue>(m.ctx);
    m.rooms = std::make_unique<Rooms>(m.ctx);
    m.stats = std::make_unique<Stats>(m.ctx);

    auto* rooms = m.rooms.get();
    m.publisher->Subscribe("rooms/+/presence/+",
                           [rooms](const std::string& topic, const std::string& payload) {
                             try {
                               rooms->OnPresence(topic, payload);
                             } catch (const std::exception& e) {
                               LogError(std::string("presence: ") + e.what());
                             }
                           });
    if (m.voice_gate) {
      // A host's GiveMic is a client gesture; the gate lets the chosen player speak for the step.
      m.publisher->Subscribe("rooms/+/from/+/activities",
                             [rooms](const std::string& topic, const std::string& payload) {
                               try {
                                 voice_gate::OnClientActivity(rooms->runner(), topic, payload);
                               } catch (const std::exception& e) {
                                 LogError(std::string("client activity: ") + e.what());
                               }
                             });
    }
    m.rooms->CloseInterruptedGames();

    if (config.plain_http) {
      m.http = std::make_unique<httplib::Server>();
    } else {
      TlsFiles tls = EnsureTlsMaterial(config.data_dir + "/tls", config.bind_address);
      m.http = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
      if (!m.http->is_valid()) {
        *error = "TLS set-up failed with " + tls.cert_file;
        return false;
      }
      LogInfo("TLS certificate authority: " + tls.ca_file);
    }
    // cpp-httplib binds with SO_REUSEPORT only, which lets a second server share the port and still
    // refuses it while old connections linger in TIME_WAIT. SO_REUSEADDR is the usual restart rule.
    m.http->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // cpp-httplib turns Nagle on: an answer written in two parts then waits for the peer's delayed ACK.
    m.http->set_tcp_nodelay(true);
    int threads = config.threads;
    // cpp-httplib takes ownership of the queue it asks for.
    m.http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m.http->set_payload_max_length(4 * 1024 * 1024);
    m.http->set_keep_alive_timeout(2);
    m.http->set_read_timeout(10);
    m.http->set_write_timeout(10);
    if (!m.http->set_mount_point("/static", config.StaticDir())) {
      *error = "static folder missing: " + config.StaticDir();
      return false;
    }
    BindRoutes(*m.http, Services{&m.ctx, m.accounts.get(), m.catalogue.get(), m.rooms.get(), m.stats.get()});
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

bool App::Run(std::string* error) {
  const Config& config = impl_->ctx.config;
  if (!impl_->http->bind_to_port(config.bind_address, config.port)) {
    *error = "cannot listen on " + config.bind_address + ":" + std::to_string(config.port);
    return false;
  }
  WidenBacklog(config.port);
  LogInfo("mafia-server listening at " + config.PublicBase());
  impl_->http->listen_after_bind();
  return true;
}

void App::Stop() {
  if (impl_->http) impl_->http->stop();
}

bool App::running() const { return impl_->http && impl_->http->is_running(); }

}  // namespace server
