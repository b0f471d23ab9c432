// A *.MSG area's stored message as a tosser (or anyone who can write to the
// area) leaves it: the header and text read and the text's lines taken
// apart. What must hold besides "no crash": the fields stay within their
// bounds and a message that is read has the whole header behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "interbbs/echomail.h"
#include "interbbs/msg_area.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interbbs;
  std::string why;
  std::optional<AreaMessage> m =
      ParseStoredMessage(std::string_view(reinterpret_cast<const char*>(data), size), why);
  fuzz::Check(m.has_value() == why.empty());
  if (!m) return 0;
  fuzz::Check(size >= sizeof(StoredMessageHeader));
  fuzz::Check(m->from.size() <= 36 && m->to.size() <= 36 && m->subject.size() <= 72);
  fuzz::Check(m->text.size() <= size - sizeof(StoredMessageHeader));
  ParsedText p = ParseMessageText(m->text);
  fuzz::Check(p.body.size() <= m->text.size() + 1);
  return 0;
}
