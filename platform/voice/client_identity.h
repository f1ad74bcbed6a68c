// A throwaway client certificate. The voice server lets only clients with a certificate create
// channels; ours is made fresh in memory for each service (nothing stored, nothing to leak) and kept
// across reconnects, which also lets the server replace our stale session instead of refusing the name.
#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace voice {

// Generates an EC P-256 key and a self-signed certificate and installs both in `ctx`. Throws on
// failure.
void InstallGeneratedIdentity(SSL_CTX* ctx);

}  // namespace voice
