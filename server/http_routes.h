// The endpoint index bound to the HTTP server: every path, its method, whether it needs a bearer
// token, and the service operation that answers it.
#pragma once

namespace httplib {
class Server;
}

namespace server {

class Accounts;
class Catalogue;
class Rooms;
class Stats;
struct Context;

struct Services {
  Context* ctx;
  Accounts* accounts;
  Catalogue* catalogue;
  Rooms* rooms;
  Stats* stats;
};

void BindRoutes(httplib::Server& http, Services services);

}  // namespace server
