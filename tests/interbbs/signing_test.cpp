// Keys, member lines, signatures.
#include "interbbs/signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

using namespace interbbs;

// Covers the three layers a board's identity rests on: the secret key's file, the line that hands
// its public key to others, and the signature on a message body. Each test makes fresh keys with
// GenerateKey. The file test relies on POSIX permission bits, the others work in memory alone.
// VerifyBody looks the signer up in the members and reports its reason in why.
TEST(Signing, TheSecretKeyFileIsItsOwnersOnlyAndNeverReplaced) {
  testsupport::TempDir dir;
  SecretKey key;
  ASSERT_TRUE(GenerateKey(key));
  const std::string path = dir.File("KIVORNET.KEY");
  ASSERT_TRUE(WriteSecretKey(path, key));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteSecretKey(path, key)) << "an existing key is never written over";
  std::string why;
  std::optional<SecretKey> back = ReadSecretKey(path, why);
  ASSERT_TRUE(back) << why;
  // Comparing public keys is enough to tell that the same secret came back.
  EXPECT_EQ(back->Public(), key.Public());
  // Readable by others, the file is refused even though its contents are still good.
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(ReadSecretKey(path, why));
  EXPECT_NE(why.find("0600"), std::string::npos);
  // The mode goes back first, so that the next refusal is due to the short contents and not to the
  // permissions.
  chmod(path.c_str(), 0600);
  dir.Write("KIVORNET.KEY", "KIVORSK1 too short");
  EXPECT_FALSE(ReadSecretKey(path, why));
}

TEST(Signing, TheMemberLineIsWhatTheOthersPaste) {
  SecretKey key;
  ASSERT_TRUE(GenerateKey(key));
  std::string line = MemberLine({2, 250, 1, 0}, key.Public());
  EXPECT_TRUE(line.starts_with("2:250/1 = "));
  // The address and " = " take 10 characters, the key text 44.
  EXPECT_EQ(line.size(), 10u + 44u);
  // Spaces around the equals sign and at both ends are optional when reading.
  auto m = ParseMemberLine("  2:250/1=" + line.substr(10) + "  ");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->board, (Address{2, 250, 1, 0}));
  EXPECT_EQ(m->key, key.Public());
  EXPECT_FALSE(ParseMemberLine("2:250/1 = AAAA"));
  // An address without a node number names no board.
  EXPECT_FALSE(ParseMemberLine("2:250 = " + line.substr(10)));
}

TEST(Signing, ASignatureHoldsForItsLinesAndItsBoardOnly) {
  SecretKey a, b;
  ASSERT_TRUE(GenerateKey(a));
  ASSERT_TRUE(GenerateKey(b));
  const Address id{2, 250, 1, 0};
  Members members{{{2, 250, 1, 0}, a.Public()}, {{2, 250, 2, 0}, b.Public()}};
  std::vector<std::string> body{"kivor: 1", "kind: topic-withdrawn", "time: 5"};
  std::vector<std::string> signedBody = SignBody(body, id, a);
  // Signing adds one line, the signature, to the three given; VerifyBody takes it off again in
  // v.lines.
  ASSERT_EQ(signedBody.size(), 4u);
  Verified v = VerifyBody(signedBody, id, members);
  EXPECT_TRUE(v.ok) << v.why;
  EXPECT_EQ(v.lines, body);
  signedBody.push_back("");  // a reader's blank line at the end
  EXPECT_TRUE(VerifyBody(signedBody, id, members).ok);

  auto refusal = [&](std::vector<std::string> lines, Address signer) {
    return VerifyBody(lines, signer, members).why;
  };
  std::vector<std::string> changed = SignBody(body, id, a);
  // Changes a line after signing while the old signature stays in place.
  changed[2] = "time: 6";
  EXPECT_EQ(refusal(changed, id), "a bad signature");
  EXPECT_EQ(refusal(SignBody(body, id, a), {2, 250, 2, 0}), "a bad signature")
      << "passed off as another board's";
  // The claimed address is a member's, so the check runs with b's public key, which does not fit a
  // signature made with a's secret.
  EXPECT_EQ(refusal(SignBody(body, {2, 250, 2, 0}, a), {2, 250, 2, 0}), "a bad signature")
      << "signed by another board's key";
  EXPECT_EQ(refusal(body, id), "unsigned");
  EXPECT_EQ(refusal(SignBody(body, {2, 250, 9, 0}, a), {2, 250, 9, 0}),
            "from a board that is not a member");
  std::vector<std::string> junk = body;
  // A signature line that cannot be decoded counts as a bad signature, not as a missing one.
  junk.push_back("sig: !!!!");
  EXPECT_EQ(refusal(junk, id), "a bad signature");
}

}  // namespace
