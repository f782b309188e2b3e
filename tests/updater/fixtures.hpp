#pragma once
// Test material made at test time with the real tools: a certificate
// authority and server certificates (openssl), minisign key pairs and
// signatures (Debian's minisign, passwordless keys).

#include "process/runner.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexlor::testing {

// Runs a tool in `cwd`; a failure fails the current test.
inline std::string run_tool(const std::filesystem::path& cwd, const std::string& program,
                            std::vector<std::string> args) {
  const auto out = process::run_with_timeout({program, std::move(args), cwd, {}, {}}, std::chrono::seconds(60),
                                             program, process::Wording::Program);
  EXPECT_TRUE(out) << program << ": " << out.error().display();
  return out.value_or("");
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct Pki {
  std::filesystem::path ca;  // the CA certificate, as a bundle for the client
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
};

// A CA and a certificate for 127.0.0.1 (or `alt_names`) signed by it, in `dir`.
inline Pki make_pki(const std::filesystem::path& dir, const std::string& alt_names = "IP:127.0.0.1, DNS:localhost") {
  std::filesystem::create_directories(dir);
  {
    std::ofstream cnf(dir / "openssl.cnf");
    cnf << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
        << "[ca_ext]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
        << "subjectKeyIdentifier = hash\n"
        << "[server_ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
        << "extendedKeyUsage = serverAuth\nsubjectAltName = " << alt_names << "\n";
  }
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  run_tool(dir, "openssl",
           with({"req", "-x509", "-config", "openssl.cnf", "-extensions", "ca_ext", "-days", "2", "-subj",
                 "/CN=Vexlor Test CA", "-keyout", "ca.key", "-out", "ca.pem"},
                ec));
  run_tool(dir, "openssl",
           with({"req", "-new", "-config", "openssl.cnf", "-subj", "/CN=localhost", "-keyout", "server.key", "-out",
                 "server.csr"},
                ec));
  run_tool(dir, "openssl",
           {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2", "-days",
            "2", "-extfile", "openssl.cnf", "-extensions", "server_ext", "-out", "server.pem"});
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

struct MinisignKey {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;
  // The public-key file base64-encoded, as the application configuration
  // carries it.
  [[nodiscard]] std::string config_value() const { return base64(read_file(public_key)); }
};

inline MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  run_tool(dir, "minisign", {"-G", "-W", "-p", name + ".pub", "-s", name + ".key"});
  return {dir / (name + ".pub"), dir / (name + ".key")};
}

// Signs `file` and answers the signature file's text.
inline std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                                 const std::string& trusted_comment, bool legacy = false) {
  const auto sig = file.string() + ".minisig";
  std::vector<std::string> args = {"-S", "-s", key.secret_key.string(), "-m", file.string(), "-x", sig,
                                   "-t", trusted_comment};
  if (legacy) args.emplace_back("-l");
  run_tool(file.parent_path(), "minisign", args);
  return read_file(sig);
}

}  // namespace vexlor::testing
