// The body of a network message as a member (or anyone who can forge one)
// writes it, one line per input line, checked against a fixed member's key
// and read. What must hold besides "no crash": a body that is read has no
// control byte in its texts, keeps its fields' bounds, and writes back to
// lines that read the same body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "interbbs/body.h"
#include "interbbs/signing.h"

namespace {

bool Clean(const std::string& s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interbbs;
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  const Address board{2, 250, 1, 0};
  Members members{{board, PublicKey{}}};
  Verified v = VerifyBody(lines, board, members);
  fuzz::Check(!v.ok);  // nobody holds the zero key's secret
  BodyParse p = ParseBody(lines);
  fuzz::Check(p.body.has_value() == p.error.empty());
  if (!p.body) return 0;
  const Body& b = *p.body;
  fuzz::Check(Clean(b.title) && Clean(b.author) && Clean(b.voter) && Clean(b.choice.text));
  fuzz::Check(b.title.size() <= kTitleMax && b.author.size() <= kAuthorMax &&
              b.voter.size() <= kVoterMax && b.choices.size() <= kChoicesMax);
  for (const ChoiceText& c : b.choices) fuzz::Check(Clean(c.text) && c.text.size() <= kChoiceMax);
  BodyParse again = ParseBody(EncodeBody(b));
  fuzz::Check(again.body.has_value() && *again.body == b);
  return 0;
}
