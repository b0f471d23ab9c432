// Every message the network carries is signed by the board that wrote it
// (Ed25519, libsodium). The signature covers the signing board's address and
// every body line (the message's own id among them, see body.h), so neither a
// changed line nor a body passed off by another board passes; it is the
// body's last line, "sig: <base64>". Members are known by their public keys
// (`[net.members]`: one "<address> = <base64 key>" line per board).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interbbs/address.h"

namespace interbbs {

using PublicKey = std::array<std::uint8_t, 32>;

// The secret key lives only here and in its file; it is never printed.
class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& o) noexcept;
  SecretKey& operator=(SecretKey&& o) noexcept;

  std::array<std::uint8_t, 64>& Bytes() { return bytes_; }
  const std::array<std::uint8_t, 64>& Bytes() const { return bytes_; }
  PublicKey Public() const;

 private:
  std::array<std::uint8_t, 64> bytes_{};
};

// Makes a new key pair; false only when libsodium cannot start.
bool GenerateKey(SecretKey& key);

// Writes the secret key to `path`, which must not exist yet, readable and
// writable by its owner only (mode 0600). False with errno set.
bool WriteSecretKey(const std::string& path, const SecretKey& key);
// Reads it back; nullopt with a reason when the file is missing, not a key,
// or readable by anyone but its owner.
std::optional<SecretKey> ReadSecretKey(const std::string& path, std::string& why);

// Standard base64 with padding.
std::string Base64(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text);

// "<address> = <base64 key>", the line a member pastes into `[net.members]`.
std::string MemberLine(const Address& board, const PublicKey& key);
struct Member {
  Address board;
  PublicKey key;
};
// Reads one such line (blanks around the "=" are free).
std::optional<Member> ParseMemberLine(std::string_view line);
using Members = std::map<Address, PublicKey>;

// The body's lines with "sig: <base64>" after them.
std::vector<std::string> SignBody(std::vector<std::string> lines, const Address& signer,
                                  const SecretKey& key);

struct Verified {
  bool ok = false;
  std::string why;                 // when refused
  std::vector<std::string> lines;  // the body without its signature
};
// Refuses an unknown board, an unsigned message and a bad signature.
Verified VerifyBody(const std::vector<std::string>& lines, const Address& signer,
                    const Members& members);

}  // namespace interbbs
