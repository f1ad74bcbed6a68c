/*
 * Builds the client's services from the options and wires them together. The helpers first turn
 * the options into settings for the individual services, filling gaps with defaults; the
 * constructor feeds those to the members, then configures the log, fills in the devices and
 * connects what could not be linked during initialization. After that, screens() and room() hand
 * out structs of pointers into this object, so both results depend on it staying alive.
 */
#include "services/client_services.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/format/env.h"
#include "mafia/build_settings.h"
#include "platform/audio/headless.h"
#include "platform/clipboard/clipboard.h"
#include "platform/log/log.h"
#include "platform/url_opener/url_opener.h"

namespace services {

namespace {

// The folder is the player's own: its store holds the bearer token.
std::string OpenDataDir(const ServiceOptions& o) {
  std::string dir = o.data_dir.empty() ? DefaultDataDir() : o.data_dir;
  // With an error code the call does not throw; the directory check below decides, and the code
  // only supplies the message.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir))
    throw std::runtime_error("cannot make the data folder " + dir + ": " + ec.message());
  chmod(dir.c_str(), 0700);
  // An absolute path keeps the folder the same if the working directory changes later.
  return std::filesystem::absolute(dir).lexically_normal().string();
}

// The address is fixed at its first read; a second set of services in one process (tests) may only
// ask for the same one again.
std::string FixDomain(const ServiceOptions& o) {
  if (!o.server.empty()) {
    try {
      foundation::Env::OverrideDomain(o.server);
    } catch (const std::invalid_argument&) {
      // std::invalid_argument derives from std::logic_error, so it needs its own handler first;
      // otherwise a rejected address would be treated as one that is already fixed.
      throw;
    } catch (const std::logic_error&) {
      // The comparison is of exact text, so the same server spelled differently counts as another
      // address.
      if (foundation::Env::Domain() != o.server)
        throw std::runtime_error("the game server address is already fixed at " + foundation::Env::Domain());
    }
  }
  return foundation::Env::Domain();
}

std::string BannerUrl(const ServiceOptions& o) {
  if (!o.banner.empty()) return o.banner;
  // The path is appended without a separator, so the server address has to end in a slash.
  if (!o.server.empty()) return o.server + "static/banner.png";
  return mafia::build::kBannerUrl;
}

platform::crash::Config CrashConfig(const std::string& data_dir) {
  platform::crash::Config c;
  c.data_folder = data_dir;
  return c;
}

platform::http::ClientOptions HttpOptions(const ServiceOptions& o) {
  platform::http::ClientOptions h;
  if (!o.ca_file.empty()) h.extra_ca_file = o.ca_file;
  return h;
}

voice::Settings VoiceSettings(const ServiceOptions& o) {
  // The build's settings are the base, and only options that were given replace them.
  voice::Settings s = voice::Settings::FromBuild();
  if (o.voice) {
    s.host = o.voice->host;
    s.port = o.voice->port;
  }
  if (!o.voice_cert.empty()) s.trusted_cert_file = o.voice_cert;
  if (!o.voice_domain.empty()) s.domain = o.voice_domain;
  // This must follow the override of host and port, because the night defaults derive from them: a
  // voice port of 5000 gives night port 5001.
  if (o.voice_gated) {
    s.gated = true;
    // The gate's night server is the same server's second port unless told otherwise.
    s.night_host = o.night_voice ? o.night_voice->host : s.host;
    s.night_port = o.night_voice ? o.night_voice->port : s.port + 1;
  }
  return s;
}

voice::MumbleOptions VoiceOptions(const ServiceOptions& o) {
  voice::MumbleOptions m;
  // A scale of zero or less counts as 1. All five times are multiplied alike, so at 0.1 a
  // ten-second timeout lasts one second and the proportions between them stay the same.
  const double k = o.clock_scale > 0 ? o.clock_scale : 1;
  m.ping_interval *= k;
  m.silence_timeout *= k;
  m.connect_timeout *= k;
  m.backoff_first *= k;
  m.backoff_max *= k;
  return m;
}

realtime::ClientOptions RealtimeBase(const ServiceOptions& o) {
  realtime::ClientOptions r;
  // Without a broker option, host and port keep the defaults of ClientOptions.
  if (o.broker) {
    r.host = o.broker->host;
    r.port = o.broker->port;
  }
  return r;
}

platform::push::BrokerPushOptions PushOptions(const ServiceOptions& o) {
  platform::push::BrokerPushOptions p;
  if (o.no_push) p.dependency_status = platform::push::DependencyStatus::UnavailableMissing;
  return p;
}

}  // namespace

// Members are initialized in the order the header declares them, whatever the order of this list.
// The helpers rely on that: data_dir must exist before crash_config and store, both voice
// connections before table_voice, and realtime_base before push_registration.
ClientServices::ClientServices(engine::Engine& engine, const ServiceOptions& options,
                               const std::function<Devices(platform::permissions::Permissions&)>& devices)
    : engine(engine),
      data_dir(OpenDataDir(options)),
      base_address(FixDomain(options)),
      banner_url(BannerUrl(options)),
      crash_config(CrashConfig(data_dir)),
      crash(crash_config),
      store(platform::prefs::Prefs::PathIn(data_dir), &engine),
      http(engine, HttpOptions(options)),
      change_scene(engine.scenes(), crash),
      permissions(platform::permissions::DesktopPolicy::Parse(options.refuse_permissions)),
      voice_settings(VoiceSettings(options)),
      voice(engine, VoiceOptions(options)),
      night_voice(engine, VoiceOptions(options)),
      table_voice(engine, voice, night_voice),
      deep_links(options.deep_link),
      realtime_base(RealtimeBase(options)),
      push_registration(engine, realtime_base,
                        [&engine](realtime::ClientOptions o) {
                          // The capture refers to the engine itself, not to the constructor's
                          // parameter, so the factory still works after the constructor returns,
                          // as long as the engine lives.
                          return std::make_unique<realtime::MqttClient>(engine, std::move(o));
                        }),
      push(engine, PushOptions(options)) {
  platform::log::LogOptions log;
  log.file_path = platform::log::LogFileIn(data_dir);
  log.to_stderr = options.log_to_stderr;
  log.min_level = platform::log::Level::Info;
  platform::log::Configure(log);
  platform::log::Info("data folder " + data_dir + ", game server " + base_address);

  Devices own;
  // Without a callback all pointers stay null. Each device below falls back separately, so a front
  // end may bring only a speaker and get headless kinds for the rest.
  if (devices) own = devices(permissions);
  clipboard = own.clipboard ? std::move(own.clipboard) : std::make_unique<platform::clipboard::RecordingClipboard>();
  // Nobody at a headless device picks a picture: the pick is a cancelled one.
  gallery = own.gallery ? std::move(own.gallery) : std::make_unique<platform::gallery::HeadlessGallery>();
  url_opener =
      own.url_opener ? std::move(own.url_opener) : std::make_unique<platform::url_opener::RecordingUrlOpener>();
  microphone = own.microphone ? std::move(own.microphone) : std::make_unique<audio::HeadlessSource>();
  speaker = own.speaker ? std::move(own.speaker) : std::make_unique<audio::HeadlessSink>("headless", 1);
  // Only raw pointers are passed; this object keeps ownership of both devices.
  table_voice.SetAudioDevices(microphone.get(), speaker.get());
  // Linked here because push is declared after push_registration and did not exist yet when that
  // was constructed.
  push_registration.set_desktop_push(&push);
}

// Detaches the devices before shutting voice down, while the devices and both connections still
// exist; members are destroyed only after this body.
ClientServices::~ClientServices() {
  table_voice.SetAudioDevices(nullptr, nullptr);
  table_voice.Shutdown();
}

ScreenServices ClientServices::screens() {
  ScreenServices s;
  s.app = AppContext{&engine, &store, &http, &crash, &change_scene};
  s.domain = base_address;
  s.crash_config = crash_config;
  s.permissions = &permissions;
  s.push = &push;
  s.clipboard = clipboard.get();
  s.url_opener = url_opener.get();
  s.screen = &screen;
  s.device = &device;
  s.voice = &table_voice;
  s.voice_settings = voice_settings;
  s.push_registration = &push_registration;
  s.gallery = gallery.get();
  return s;
}

// The room's realtime settings come from realtime_base, which push_registration also receives, so
// both start from the same broker address.
room::RoomContext ClientServices::room() {
  room::RoomContext r;
  r.app = AppContext{&engine, &store, &http, &crash, &change_scene};
  r.voice = &table_voice;
  // The factory copies this pointer instead of capturing this, so it depends on the engine alone.
  engine::Engine* e = &engine;
  r.make_realtime = [e](const realtime::ClientOptions& o) {
    return std::make_unique<realtime::MqttClient>(*e, o);
  };
  r.realtime_host = realtime_base.host;
  r.realtime_port = realtime_base.port;
  r.base_address = base_address;
  r.banner_url = banner_url;
  return r;
}

}  // namespace services
