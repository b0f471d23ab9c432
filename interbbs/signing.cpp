/*
 * Makes, stores and loads a board's Ed25519 key, and signs and checks message bodies with it.
 * SignBody and VerifyBody both build the signed bytes through SignedBytes, so the two sides agree
 * only while that layout stays as it is. Public keys and signatures travel as base64 text, keys in
 * member lines and signatures in a body's last line. The secret key is held in a type that wipes
 * its bytes when it is destroyed or moved from.
 */
#include "interbbs/signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace interbbs {

namespace {

constexpr std::string_view kKeyMagic = "KIVORSK1";
constexpr std::string_view kSigPrefix = "sig: ";

// sodium_init may be called repeatedly: it gives 0 the first time, 1 when already started and -1
// on failure, so callers need not track whether it ran.
bool SodiumReady() {
  return sodium_init() >= 0;
}

// What the signature covers: a fixed prefix, the signer's address, then each
// line, each ended by LF.
std::string SignedBytes(const std::vector<std::string>& lines, std::size_t count,
                        const Address& signer) {
  // Changing the prefix, the address text or the line ends would make every signature made before
  // fail to verify.
  std::string s = "kivor-net-1\n" + AddressText(signer) + "\n";
  for (std::size_t i = 0; i < count; ++i) s += lines[i] + "\n";
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// A plain memset of an object about to die may be dropped by the compiler; sodium_memzero is not.
SecretKey::~SecretKey() {
  sodium_memzero(bytes_.data(), bytes_.size());
}
// Moving an array only copies it, so the source has to be wiped by hand to leave one copy of the
// key.
SecretKey::SecretKey(SecretKey&& o) noexcept : bytes_(o.bytes_) {
  sodium_memzero(o.bytes_.data(), o.bytes_.size());
}
SecretKey& SecretKey::operator=(SecretKey&& o) noexcept {
  bytes_ = o.bytes_;
  sodium_memzero(o.bytes_.data(), o.bytes_.size());
  return *this;
}

PublicKey SecretKey::Public() const {
  PublicKey pk{};
  crypto_sign_ed25519_sk_to_pk(pk.data(), bytes_.data());
  return pk;
}

bool GenerateKey(SecretKey& key) {
  if (!SodiumReady()) return false;
  PublicKey pk{};
  return crypto_sign_keypair(pk.data(), key.Bytes().data()) == 0;
}

bool WriteSecretKey(const std::string& path, const SecretKey& key) {
  // O_EXCL makes an existing file an error, so a key already there is not overwritten, and
  // O_NOFOLLOW refuses a symbolic link. Mode 0600 applies from creation, leaving no moment when
  // others could open the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  platform::FileHandle file(fd);
  std::array<std::uint8_t, kKeyMagic.size() + 64> bytes{};
  std::memcpy(bytes.data(), kKeyMagic.data(), kKeyMagic.size());
  std::memcpy(bytes.data() + kKeyMagic.size(), key.Bytes().data(), 64);
  // The umask may have taken more away; it may never have given more.
  bool ok = ::fchmod(fd, 0600) == 0 && file.WriteAt(bytes.data(), bytes.size(), 0) && file.Sync();
  sodium_memzero(bytes.data(), bytes.size());
  // A partly written key file is removed, since its presence would make the next attempt fail on
  // O_EXCL. unlink may change errno, so the first error is kept for the caller.
  if (!ok) {
    int err = errno;
    ::unlink(path.c_str());
    errno = err;
  }
  return ok;
}

std::optional<SecretKey> ReadSecretKey(const std::string& path, std::string& why) {
  platform::FileHandle file;
  if (!file.Open(path, O_RDONLY)) {
    why = "cannot open the key file: " + platform::FileErrorText(errno);
    return std::nullopt;
  }
  struct stat st {};
  // The mode is taken from the open descriptor, so it belongs to the very file that is read below.
  // Any group or other bit refuses it: 0640 & 077 is 040, while 0600 and 0400 give 0.
  if (::fstat(file.Fd(), &st) != 0 || (st.st_mode & 077) != 0) {
    why = "the key file may be read by others than its owner (it must be mode 0600)";
    return std::nullopt;
  }
  std::array<std::uint8_t, kKeyMagic.size() + 64> bytes{};
  if (file.Size() != static_cast<off_t>(bytes.size()) ||
      !file.ReadAt(bytes.data(), bytes.size(), 0) ||
      std::memcmp(bytes.data(), kKeyMagic.data(), kKeyMagic.size()) != 0) {
    why = "the key file holds no key";
    return std::nullopt;
  }
  SecretKey key;
  std::memcpy(key.Bytes().data(), bytes.data() + kKeyMagic.size(), 64);
  sodium_memzero(bytes.data(), bytes.size());
  if (!SodiumReady()) {
    why = "libsodium cannot start";
    return std::nullopt;
  }
  return key;
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
  // The encoded length counts a closing NUL, which the string must not keep: a 32-byte key needs
  // 45 bytes here and ends up as 44 characters.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
  if (text.empty() || text.size() > 4096) return std::nullopt;
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // The decoder stops at the first character that is not base64 and, given `end`, still reports
  // success. Comparing `end` with the text's end is what refuses trailing garbage.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string MemberLine(const Address& board, const PublicKey& key) {
  return AddressText(board) + " = " + Base64(key.data(), key.size());
}

std::optional<Member> ParseMemberLine(std::string_view line) {
  // The first "=" is the separator; base64 padding may put more of them at the end of the key.
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto board = ParseAddress(Trim(line.substr(0, eq)));
  auto key = FromBase64(Trim(line.substr(eq + 1)));
  if (!board || !key || key->size() != 32) return std::nullopt;
  Member m{*board, {}};
  std::memcpy(m.key.data(), key->data(), 32);
  return m;
}

std::vector<std::string> SignBody(std::vector<std::string> lines, const Address& signer,
                                  const SecretKey& key) {
  std::string bytes = SignedBytes(lines, lines.size(), signer);
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), key.Bytes().data());
  lines.push_back(std::string(kSigPrefix) + Base64(sig.data(), sig.size()));
  return lines;
}

Verified VerifyBody(const std::vector<std::string>& lines, const Address& signer,
                    const Members& members) {
  Verified v;
  // Blank lines a reader may add at the end are not the message's.
  std::size_t n = lines.size();
  while (n > 0 && Trim(lines[n - 1]).empty()) --n;
  // Only the last line that is not blank can be the signature. A "sig: " line higher up counts as
  // ordinary body text and is covered by the signature.
  if (n == 0 || !lines[n - 1].starts_with(kSigPrefix)) {
    v.why = "unsigned";
    return v;
  }
  auto it = members.find(signer);
  if (it == members.end()) {
    v.why = "from a board that is not a member";
    return v;
  }
  auto sig = FromBase64(std::string_view(lines[n - 1]).substr(kSigPrefix.size()));
  if (!sig || sig->size() != crypto_sign_BYTES || !SodiumReady()) {
    v.why = "a bad signature";
    return v;
  }
  // The n - 1 leaves out the signature line itself, matching SignBody, which signs before it
  // appends that line.
  std::string bytes = SignedBytes(lines, n - 1, signer);
  if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), it->second.data()) != 0) {
    v.why = "a bad signature";
    return v;
  }
  v.ok = true;
  v.lines.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n - 1));
  return v;
}

}  // namespace interbbs
