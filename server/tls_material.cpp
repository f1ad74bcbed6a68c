/*
 * Makes the server's TLS files on first use: a self-signed CA, then a server certificate signed
 * with the CA's key. For each certificate the order is key, NewCert, extensions, signature; the
 * signature covers the extensions, so they cannot be added after it. OpenSSL objects sit in
 * unique_ptrs with the deleters below, so a throw midway still frees them. The CA's private key is
 * not written to disk and is gone on return, so no further certificate can be signed by the same
 * CA.
 */
#include "server/tls_material.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace server {

namespace {
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" are computed from the certificate in this context, so its public key
  // must already be set. The CA passes itself as both issuer and subject.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(ext);
}

Cert NewCert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
             int days) {
  Cert cert(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, so a client whose clock runs a little behind does not refuse a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * days);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Without an issuer the certificate names itself as issuer, which makes it self-signed.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

void WritePem(const std::string& path, const std::function<int(FILE*)>& write, mode_t mode) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot write " + path);
  // The mode is set while the file is still empty, so that the private key is not written under
  // the default permissions.
  chmod(path.c_str(), mode);
  // The PEM writers return 1 on success.
  if (write(f.get()) != 1) throw std::runtime_error("cannot write " + path);
}

bool IsIp(const std::string& text) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}
}  // namespace

TlsFiles EnsureTlsMaterial(const std::string& dir, const std::string& bind_address) {
  std::filesystem::create_directories(dir);
  TlsFiles files{dir + "/ca.pem", dir + "/server-cert.pem", dir + "/server-key.pem"};
  // Reuse needs all three files. If one is missing the whole set is made again, CA included, and
  // clients then need the new CA file.
  if (std::filesystem::exists(files.ca_file) && std::filesystem::exists(files.cert_file) &&
      std::filesystem::exists(files.key_file))
    return files;

  Key ca_key = NewKey();
  Cert ca = NewCert(ca_key.get(), "mafia local CA", nullptr, nullptr, 1, 3650);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (!X509_sign(ca.get(), ca_key.get(), EVP_sha256())) throw std::runtime_error("CA signing failed");

  Key key = NewKey();
  Cert cert = NewCert(key.get(), "mafia-server", ca.get(), ca_key.get(), 2, 825);
  std::string san = "DNS:localhost,IP:127.0.0.1";
  if (bind_address != "127.0.0.1" && bind_address != "0.0.0.0" && bind_address != "::" && !bind_address.empty())
    san += (IsIp(bind_address) ? ",IP:" : ",DNS:") + bind_address;
  AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), ca.get(), NID_subject_alt_name, san);
  if (!X509_sign(cert.get(), ca_key.get(), EVP_sha256())) throw std::runtime_error("certificate signing failed");

  WritePem(files.key_file,
           [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }, 0600);
  WritePem(files.cert_file, [&](FILE* f) { return PEM_write_X509(f, cert.get()); }, 0644);
  WritePem(files.ca_file, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }, 0644);
  return files;
}

}  // namespace server
