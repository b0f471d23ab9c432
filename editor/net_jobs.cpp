/*
 * Runs the jobs that exchange shared polls with other boards, and gives the check and the repair
 * the network's counts for shared topics. A job reads its settings first, then takes the lock, the
 * data files and the topic map through OpenBoard, and calls FollowRecords before it uses a record
 * number from the map. Scan compares the data files with what the map says was last sent and
 * writes the differences as one packet; Toss goes the other way and brings the topic file up to
 * the network state. Both change map and state in memory and put them in place near the end with
 * SaveBoard.
 */
#include "editor/net_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "editor/maintenance.h"
#include "interbbs/area.h"
#include "interbbs/exchange.h"
#include "interbbs/serial_counter.h"
#include "interbbs/signing.h"
#include "interbbs/state_file.h"
#include "interbbs/toss.h"
#include "platform/files.h"
#include "platform/program.h"
#include "settings/settings.h"
#include "text/text.h"
#include "votedata/net_map.h"
#include "votedata/topic_change.h"

namespace editor {

namespace {

using interbbs::Address;
using interbbs::Body;
using interbbs::Kind;
using interbbs::MessageId;
using votedata::NetId;
using votedata::NetTopicMap;
using votedata::NetTopicState;

constexpr const char* kLockFileName = "KIVORNET.LCK";
constexpr int kRetryMs = 200;
constexpr int kExitCannotWrite = 74;  // EX_IOERR

// Messages go to stderr, so that stdout carries a job's results alone, such as the member line
// that /NETKEY prints.
void Error(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The map keeps an id as flat numbers, the network code as a board address and a serial. This
// function and ToNetId must stay exact inverses, since ids are compared after a conversion in
// either direction.
MessageId ToMessageId(const NetId& id) {
  return {{id.zone, id.net, id.node, id.point}, id.serial};
}
NetId ToNetId(const MessageId& id) {
  return {id.board.zone, id.board.net, id.board.node, id.board.point, id.serial};
}

std::string Shown(std::string_view s) {
  return "\"" + text::CleanText(s) + "\"";
}

// A path from KIVOR.INI: as given when it names a directory, else beside the
// data files.
std::string PathIn(std::string_view dir, const std::string& path) {
  // "board.key" is looked for beside the data files, while "keys/board.key" is used as it stands
  // and so counts from the working directory.
  if (path.find('/') != std::string::npos) return path;
  return platform::ResolveFileName(dir, path);
}

// An empty areaPath or outbound means that the setting is missing; ReadNetConfig refuses that only
// for the job that uses the path.
struct NetConfig {
  interbbs::NetIdentity net;
  interbbs::AreaType type = interbbs::AreaType::kMsg;
  std::string areaPath, outbound, keyPath;
};

// kAddress and kShare ask for nothing beyond the board's address. kScan and kToss also need the
// member list with this board in it, the area's tag and their own path.
enum class Needs { kAddress, kShare, kScan, kToss };

// The board's [net] and [net.members]; nullopt (with the reason told) when
// what the job needs is not set.
std::optional<NetConfig> ReadNetConfig(std::string_view dir, Needs needs) {
  settings::SettingsResult read = settings::ReadSettingsFile(dir);
  if (read.error) {
    Error(read.error->message);
    return std::nullopt;
  }
  const settings::Settings& s = read.settings;
  NetConfig c;
  auto value = [&s](std::string_view key) -> const std::string& { return s.Value("net", key); };
  const auto self = interbbs::ParseAddress(value("address"));
  if (!self) {
    Error("kivored: KIVOR.INI [net] has no address: this board is on no network.");
    return std::nullopt;
  }
  c.net.self = *self;
  c.net.area = value("area");
  c.net.to = value("to");
  c.net.boardName = value("board_name");
  // Every value but "jam" is taken as a *.MSG area.
  c.type = value("area_type") == "jam" ? interbbs::AreaType::kJam : interbbs::AreaType::kMsg;
  c.keyPath = PathIn(dir, value("key_file"));
  if (!value("area_path").empty()) c.areaPath = value("area_path");
  if (!value("outbound_packets").empty()) c.outbound = value("outbound_packets");
  // /NETKEY has to work before [net.members] names this board, since it prints the very line that
  // belongs there.
  if (needs == Needs::kAddress || needs == Needs::kShare) return c;
  for (const settings::Settings::DataEntry& e : s.DataEntries("net.members")) {
    // The settings reader has split the line at its '=', so it is put together again for
    // ParseMemberLine.
    const auto member = interbbs::ParseMemberLine(e.key + " = " + e.value);
    if (!member) {
      Error("kivored: KIVOR.INI [net.members] has a line that is no member: " + Shown(e.key));
      return std::nullopt;
    }
    c.net.members[member->board] = member->key;
  }
  // Scan relies on this check: it looks its own key up with at(), which would throw if the board
  // were not in the list.
  if (!c.net.members.contains(c.net.self)) {
    Error("kivored: KIVOR.INI [net.members] has no line for this board (" +
          interbbs::AddressText(c.net.self) + "): add the one kivored /NETKEY prints.");
    return std::nullopt;
  }
  if (c.net.area.empty()) {
    Error("kivored: KIVOR.INI [net] has no area (the data area's tag).");
    return std::nullopt;
  }
  if (needs == Needs::kScan && c.outbound.empty()) {
    Error("kivored: KIVOR.INI [net] has no outbound_packets directory.");
    return std::nullopt;
  }
  if (needs == Needs::kToss && c.areaPath.empty()) {
    Error("kivored: KIVOR.INI [net] has no area_path (where the tosser keeps the data area).");
    return std::nullopt;
  }
  return c;
}

// The net jobs' own lock: one of them at a time on a board.
class NetLock {
 public:
  // False has two meanings that OpenBoard tells apart by Why(): with a reason the lock file cannot
  // be opened and waiting is no use, without one the lock was not obtained and can be tried again.
  // The file stays open between tries.
  bool Take(std::string_view dir) {
    const std::string path = platform::ResolveFileName(dir, kLockFileName);
    if (!file_.IsOpen() && !file_.Open(path, O_RDWR | O_CREAT | O_CLOEXEC)) {
      why_ = path + ": " + std::strerror(errno);
      return false;
    }
    return platform::LockRange(file_.Fd(), 0, 1, platform::LockKind::kExclusive, false);
  }
  const std::string& Why() const { return why_; }

 private:
  platform::FileHandle file_;
  std::string why_;
};

// What every job but /NETKEY holds: the lock, the data files opened as a
// door opens them, the map and the network state.
struct Board {
  // The lock is the first member and so is destroyed last, after the data files: the next network
  // job cannot get in while this one is still letting go of them.
  NetLock lock;
  votedata::DataFiles files;
  votedata::NetMap map;
  interbbs::NetworkState state;
  std::string statePath;
};

// Puts the network state and the map in place; false, after saying why, when
// either cannot be written.
bool SaveBoard(const Board& b, std::string_view dir) {
  std::string why;
  // The map is not tried when the state cannot be written. Needs a Board opened with its state,
  // because statePath is empty otherwise.
  if (!interbbs::SaveState(b.statePath, b.state, why)) {
    Error("kivored: " + b.statePath + ": " + why);
    return false;
  }
  if (!votedata::SaveNetMap(dir, b.map, why)) {
    Error("kivored: " + why);
    return false;
  }
  return true;
}

// Waits for the network lock and then for the data files, both against the same deadline, so time
// spent on the first is gone for the second. Each loop tries once before it looks at the clock, so
// a deadline already reached still gets one try. Returns kExitOk, or the exit code after telling
// the reason; `withState` false leaves the state and its path empty.
int OpenBoard(Board& b, std::string_view dir, platform::Clock& clock, std::int64_t deadline,
              bool withState) {
  for (;;) {
    if (b.lock.Take(dir)) break;
    if (!b.lock.Why().empty()) {
      Error("kivored: " + b.lock.Why());
      return kExitNoInput;
    }
    platform::CheckBreak();
    if (clock.MonotonicMs() >= deadline) {
      Error("kivored: another network job runs on this board; try again once it has ended.");
      return kExitBusy;
    }
    clock.Delay(kRetryMs);
  }
  // The files are opened as a door opens them, made when they are not there
  // yet (a new member board gets its first topics from the network).
  for (;;) {
    std::string failed;
    const votedata::SessionOpen opened = votedata::OpenDataFiles(b.files, dir, false, &failed);
    if (opened == votedata::SessionOpen::kOpened) break;
    // Only kUnavailable ends the job at once; any other result that is not kOpened counts as busy
    // and is tried again until the deadline.
    if (opened == votedata::SessionOpen::kUnavailable) {
      Error("kivored: cannot open " + failed + ": " + platform::FileErrorText(errno) + ".");
      return kExitNoInput;
    }
    platform::CheckBreak();
    if (clock.MonotonicMs() >= deadline) {
      Error(
          "kivored: the editor, a topic deletion or a repair has the data files to itself; try "
          "again once it has ended (/WAIT=<seconds> tries until then).");
      return kExitBusy;
    }
    clock.Delay(kRetryMs);
  }
  // Loaded only now that the network lock is held, so that no other network job can replace the
  // map between this read and the save at the end.
  std::string why;
  auto map = votedata::LoadNetMap(dir, why);
  if (!map) {
    Error("kivored: " + why);
    return kExitNoInput;
  }
  b.map = std::move(*map);
  if (withState) {
    b.statePath = platform::ResolveFileName(dir, interbbs::kStateFileName);
    if (!interbbs::LoadState(b.statePath, b.state, why)) {
      Error("kivored: " + b.statePath + ": " + why);
      return kExitNoInput;
    }
  }
  return kExitOk;
}

// Title and author together are a topic's identity in the topic file; its votes, choices and rules
// may change without the map losing it. This is why SharedTopicRefusal turns down a new title for
// a shared topic.
bool SameTexts(const votedata::TopicRecord& t, const NetTopicMap& m) {
  return t.title.View() == m.title.View() && t.author.View() == m.author.View();
}

// Finds each mapped topic's record again: a deletion of an earlier topic
// moves it down. A topic no longer here is left out from then on.
void FollowRecords(const votedata::DataFiles& files, votedata::NetMap& map, bool tell) {
  // Works in two passes. The first claims the records of topics that have not moved; the second
  // searches the unclaimed ones from record 0 up. If record 1 is deleted, topics mapped to 2 and 4
  // are found again at 1 and 3. Without the first pass, two topics with equal title and author
  // could both end up on one record.
  const std::int32_t count = files.topics.Count();
  std::vector<votedata::TopicRecord> records(static_cast<std::size_t>(count));
  if (count > 0) files.topics.ReadBlock(0, count, records.data());
  std::vector<bool> taken(records.size(), false);
  for (NetTopicMap& m : map.topics) {
    if (m.state == NetTopicState::kGone) continue;
    if (m.record < count && SameTexts(records[static_cast<std::size_t>(m.record)], m))
      taken[static_cast<std::size_t>(m.record)] = true;
  }
  for (NetTopicMap& m : map.topics) {
    if (m.state == NetTopicState::kGone) continue;
    if (m.record < count && SameTexts(records[static_cast<std::size_t>(m.record)], m)) continue;
    std::int32_t found = -1;
    for (std::int32_t r = 0; r < count && found < 0; ++r)
      if (!taken[static_cast<std::size_t>(r)] && SameTexts(records[static_cast<std::size_t>(r)], m))
        found = r;
    if (found >= 0) {
      m.record = found;
      taken[static_cast<std::size_t>(found)] = true;
      continue;
    }
    if (tell)
      Error("kivored: the shared topic " + Shown(m.title.View()) +
            " is no longer in the topic file; it is left out from now on.");
    // The entry stays in the map with its topic id: Scan needs it to send the withdrawal, and Toss
    // to know that the topic was deleted here and must not be added again.
    m.state = NetTopicState::kGone;
    m.record = -1;
  }
}

// Seconds since 1970 (UTC): the calendar's minute and the clock's second
// (zones differ from UTC by whole minutes), read again when the minute
// turned in between. A board's messages of one second are ordered by their
// serials.
std::int64_t NowSeconds(platform::Clock& clock, platform::Calendar& calendar) {
  // If the second goes from 59 to 0 around the minute's reading, the old minute might be joined
  // with the new second, giving a time almost a minute too early. The second reading is then
  // smaller than the first, and the loop starts over.
  for (;;) {
    const int before = clock.Now().second;
    const std::int64_t minute = calendar.NowUtcMinutes();
    const int after = clock.Now().second;
    if (after >= before) return minute * 60 + after;
  }
}

// A closesAt of 0 or less goes out as 0, so a negative value cannot turn into a huge unsigned
// minute. The cast of `results` needs ResultsShown and ResultsRule to number their values alike,
// and so does the cast back in LocalRules.
interbbs::Rules NetRules(const votedata::TopicRules& r) {
  interbbs::Rules n;
  n.closed = r.closed;
  n.closesMinute = r.closesAt > 0 ? static_cast<std::uint32_t>(r.closesAt) : 0;
  n.results = static_cast<interbbs::ResultsRule>(r.resultsShown);
  n.ownChoices = r.ownChoices;
  return n;
}

// The origin's rules as a copy keeps them: its callers add no choices here.
votedata::TopicRules LocalRules(const interbbs::Rules& n) {
  votedata::TopicRules r;
  r.closed = n.closed;
  r.closesAt = n.closesMinute;
  r.resultsShown = static_cast<votedata::ResultsShown>(n.results);
  r.ownChoices = false;
  return r;
}

// Keeps in the map the rules as they were last sent, for SentRulesDiffer to compare with at the
// next scan.
void SetSentRules(NetTopicMap& m, const votedata::TopicRules& r) {
  m.sentClosed = r.closed ? 1 : 0;
  m.sentResults = static_cast<std::uint8_t>(r.resultsShown);
  m.sentOwnChoices = r.ownChoices ? 1 : 0;
  m.sentClosesAt = static_cast<std::int32_t>(r.closesAt);
}

// The current rules go through SetSentRules on a copy first, so both sides are compared in the
// map's narrower types. Compared directly, a value that the conversion alters would look changed
// at every scan.
bool SentRulesDiffer(const NetTopicMap& m, const votedata::TopicRules& r) {
  NetTopicMap now = m;
  SetSentRules(now, r);
  return now.sentClosed != m.sentClosed || now.sentResults != m.sentResults ||
         now.sentOwnChoices != m.sentOwnChoices || now.sentClosesAt != m.sentClosesAt;
}

// The whole vote file.
std::vector<votedata::VoteRecord> ReadVotes(const votedata::DataFiles& files) {
  // The count is taken once, so a vote that a door appends after this point is not in the result.
  // An empty file gives an empty vector without a read.
  const std::int32_t count = files.votes.Count();
  std::vector<votedata::VoteRecord> votes(static_cast<std::size_t>(count));
  if (count > 0) files.votes.ReadBlock(0, count, votes.data());
  return votes;
}

// ---- /NETKEY

int MakeKey(std::string_view dir) {
  // Takes neither the network lock nor the data files, so a key can be made before the board has
  // any topics.
  const auto config = ReadNetConfig(dir, Needs::kAddress);
  if (!config) return kExitUsage;
  struct stat st {};
  if (::stat(config->keyPath.c_str(), &st) == 0) {
    // A key is never written over: its line again, so that a member who lost
    // it can be given it.
    std::string why;
    const auto key = interbbs::ReadSecretKey(config->keyPath, why);
    if (!key) {
      Error("kivored: " + config->keyPath + ": " + why);
      return kExitNoInput;
    }
    Error("kivored: " + config->keyPath +
          " holds this board's key already (delete it first for a new one); its line:");
    // The same line as for a new key, on stdout, while the explanation went to stderr; redirected
    // output holds the line alone.
    std::printf("%s\n", interbbs::MemberLine(config->net.self, key->Public()).c_str());
    return kExitOk;
  }
  interbbs::SecretKey key;
  if (!interbbs::GenerateKey(key)) {
    Error("kivored: libsodium cannot start; no key was made.");
    return kExitCannotWrite;
  }
  if (!interbbs::WriteSecretKey(config->keyPath, key)) {
    Error("kivored: " + config->keyPath + ": " + std::strerror(errno));
    return kExitCannotWrite;
  }
  std::printf("%s\n", interbbs::MemberLine(config->net.self, key.Public()).c_str());
  return kExitOk;
}

// ---- /NETSHARE

int ShareTopic(const JobRequest& request, std::string_view dir, platform::Clock& clock,
               std::int64_t deadline) {
  // Only marks the topic in the map. It gets its network ids, and goes out, in the next Scan, so
  // neither the key nor the outbound directory is needed yet.
  if (!ReadNetConfig(dir, Needs::kShare)) return kExitUsage;
  Board b;
  if (const int code = OpenBoard(b, dir, clock, deadline, false); code != kExitOk) return code;
  FollowRecords(b.files, b.map, false);
  const std::int32_t record = request.change.topic - 1;
  if (record >= b.files.topics.Count()) {
    Error("kivored: there is no topic " + std::to_string(request.change.topic) + ".");
    return kExitUsage;
  }
  // Votes can name only the first 256 records, so a later topic could never collect a ballot.
  if (record >= votedata::kMaxVotableTopics) {
    Error("kivored: only topics 1 to 256 take votes; topic " +
          std::to_string(request.change.topic) + " cannot be shared.");
    return kExitUsage;
  }
  votedata::TopicRecord topic;
  b.files.topics.Read(record, &topic);
  // ByRecord gives the right entry only because FollowRecords has brought the record numbers up to
  // date. Sharing a topic of one's own a second time changes nothing and still ends with kExitOk.
  if (const NetTopicMap* m = b.map.ByRecord(record)) {
    if (!m->origin) {
      Error("kivored: topic " + std::to_string(request.change.topic) +
            " is a copy of a topic another board shares.");
      return kExitUsage;
    }
    std::printf("Topic %d \"%s\" is shared already.\n", request.change.topic,
                text::CleanText(topic.title.View()).c_str());
    return kExitOk;
  }
  // The empty braces set every id to zero, which Scan reads as "not sent yet". Title and author
  // are copied from the record because FollowRecords finds the topic by them.
  NetTopicMap m{};
  m.state = NetTopicState::kSharePending;
  m.origin = 1;
  m.record = record;
  m.title = topic.title;
  m.author = topic.author;
  b.map.topics.push_back(m);
  std::string why;
  // The map is saved alone, not through SaveBoard: the state was not loaded, and the board holds
  // only an empty one.
  if (!votedata::SaveNetMap(dir, b.map, why)) {
    Error("kivored: " + why);
    return kExitCannotWrite;
  }
  std::printf("Topic %d \"%s\" goes to the network at the next /NETSCAN.\n", request.change.topic,
              text::CleanText(topic.title.View()).c_str());
  return kExitOk;
}

// ---- /NETSCAN

int Scan(std::string_view dir, platform::Clock& clock, std::int64_t deadline,
         platform::Calendar& calendar) {
  // Everything that can fail without the data files is checked first: settings, key and outbound
  // directory. A mistake there costs no waiting and uses up no serials.
  const auto config = ReadNetConfig(dir, Needs::kScan);
  if (!config) return kExitUsage;
  std::string why;
  const auto key = interbbs::ReadSecretKey(config->keyPath, why);
  if (!key) {
    Error("kivored: " + config->keyPath + ": " + why);
    return kExitNoInput;
  }
  // Messages are composed with the secret key from the file, while the member list names the
  // public key this board is known by. The two have to be a pair for the signatures to match the
  // list.
  if (key->Public() != config->net.members.at(config->net.self)) {
    Error("kivored: the key in " + config->keyPath +
          " is not the one KIVOR.INI [net.members] lists for this board.");
    return kExitUsage;
  }
  struct stat st {};
  if (::stat(config->outbound.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Error("kivored: the outbound_packets directory " + Shown(config->outbound) + " is not there.");
    return kExitNoInput;
  }
  Board b;
  if (const int code = OpenBoard(b, dir, clock, deadline, true); code != kExitOk) return code;
  FollowRecords(b.files, b.map, true);

  // Topics, votes and rules are read once, and the whole scan works from these readings. A vote
  // changed later is picked up by the next scan, since the map records only what this one sends.
  const std::int32_t topicCount = b.files.topics.Count();
  const std::vector<votedata::VoteRecord> votes = ReadVotes(b.files);
  const std::vector<votedata::TopicRules> rules = votedata::ReadAllTopicRules(b.files, topicCount);
  // At most: a topic and its choices, a choice each, a rules change and a
  // withdrawal per topic, and a ballot per vote and per vote last sent.
  const std::uint32_t needed = static_cast<std::uint32_t>(
      b.map.topics.size() * (votedata::kMaxChoices + 3) + votes.size() + b.map.ballots.size() + 1);
  // One time serves all messages of the run; their order among themselves rests on the serials.
  const std::int64_t now = NowSeconds(clock, calendar);
  // The range is reserved before the first id is handed out, so a run that fails later does not
  // see its numbers used again by the next; numbers left over are simply skipped. With 20 choices
  // a topic, 2 mapped topics, 10 votes and 5 ballots sent before need 2 * 23 + 10 + 5 + 1 = 62,
  // the last one for the packet itself.
  const auto first = interbbs::ReserveSerials(
      platform::ResolveFileName(dir, interbbs::kSerialFileName), needed, now, why);
  if (!first) {
    Error("kivored: " + why);
    return kExitNoInput;
  }
  // The first serial names the packet file and the messages take the following ones: from 100, the
  // packet is 100 and the first message 101.
  std::uint32_t serial = *first;
  const std::uint32_t packetSerial = serial++;
  auto next = [&] { return MessageId{config->net.self, serial++}; };
  std::vector<Body> out;
  // Each message is also applied to this board's own state, so its effect counts here without the
  // message having to come back through the area. Apply has to come before the move, which empties
  // the body.
  auto send = [&](Body body) {
    b.state.Apply(body.id, body, config->net.self);
    out.push_back(std::move(body));
  };

  // Only the origin sends a topic, its choices, its rules and its withdrawal. Copies are passed
  // over here; their callers' votes go out with the ballots further down.
  for (NetTopicMap& m : b.map.topics) {
    if (!m.origin) continue;
    if (m.state == NetTopicState::kGone) {
      // Nothing is sent when the withdrawal has gone out already, or when the topic was deleted
      // before its first scan and no other board has heard of it.
      if (m.withdrawn || m.topic.IsZero()) continue;
      Body w;
      w.id = next();
      w.kind = Kind::kTopicWithdrawn;
      w.time = now;
      w.topic = ToMessageId(m.topic);
      send(std::move(w));
      m.withdrawn = 1;
      continue;
    }
    votedata::TopicRecord topic;
    b.files.topics.Read(m.record, &topic);
    const votedata::TopicRules& r = rules[static_cast<std::size_t>(m.record)];
    const int choices = votedata::UsableChoices(topic);
    if (m.state == NetTopicState::kSharePending) {
      Body t;
      // The topic's id is drawn before those of its choices: a topic that gets serial 101 and has
      // three choices gives them 102 to 104.
      t.id = next();
      t.kind = Kind::kTopic;
      t.time = now;
      t.title = topic.title.Str();
      t.author = topic.author.Str();
      for (int i = 0; i < choices; ++i) {
        // The id goes into the slot of the choice's own number less one. Scan's ballots and the
        // counts of NetworkCounts both depend on this match between vote file and map.
        const MessageId id = next();
        t.choices.push_back({id, topic.choices[static_cast<std::size_t>(i)].Str()});
        m.choices[static_cast<std::size_t>(i)] = ToNetId(id);
      }
      t.rules = NetRules(r);
      m.topic = ToNetId(t.id);
      m.state = NetTopicState::kShared;
      // Remembered as sent, since the topic carries its rules; the next scan would otherwise send
      // them again as a change.
      SetSentRules(m, r);
      send(std::move(t));
      continue;
    }
    // Choices this board's callers added since.
    for (int i = 0; i < choices; ++i) {
      // A zero id marks a choice that has not gone out. Its slot is filled at once, so it is sent
      // only one time.
      if (!m.choices[static_cast<std::size_t>(i)].IsZero()) continue;
      Body c;
      c.id = next();
      c.kind = Kind::kChoiceAdded;
      c.time = now;
      c.topic = ToMessageId(m.topic);
      // The new choice has the id of the message that adds it, so no second serial is drawn. The
      // slot counts from 1: the choice at index 3 goes out as slot 4.
      c.choice = {c.id, topic.choices[static_cast<std::size_t>(i)].Str()};
      c.slot = i + 1;
      m.choices[static_cast<std::size_t>(i)] = ToNetId(c.id);
      send(std::move(c));
    }
    if (SentRulesDiffer(m, r)) {
      Body c;
      c.id = next();
      c.kind = Kind::kRulesChanged;
      c.time = now;
      c.topic = ToMessageId(m.topic);
      c.rules = NetRules(r);
      SetSentRules(m, r);
      send(std::move(c));
    }
  }

  // The ballots: each shared topic's votes in KIVOR2.DAT against what was
  // last sent of them.
  std::map<std::pair<std::int32_t, std::string>, NetId> current;  // (record, voter): choice
  // Collects the choice each caller has now. emplace leaves an existing entry alone, so the first
  // vote of a caller on a topic is the one that counts. Copies are included, because their
  // callers' votes have to reach the other boards too; a vote for a choice without a network id is
  // left out, as no ballot can name it.
  for (const votedata::VoteRecord& v : votes) {
    const NetTopicMap* m = b.map.ByRecord(v.topicIndex);
    if (m == nullptr || m->state != NetTopicState::kShared || v.choiceNumber < 1 ||
        v.choiceNumber > votedata::kMaxChoices)
      continue;
    const NetId choice = m->choices[v.choiceNumber - 1u];
    if (choice.IsZero()) continue;
    current.emplace(std::pair{std::int32_t{v.topicIndex}, v.voterName.Str()}, choice);
  }
  std::vector<votedata::NetSentBallot> sent;
  std::map<std::pair<std::int32_t, std::string>, bool> sentBefore;
  // A null `choice` makes a withdrawal. The voter is sent together with this board's address, so
  // that callers of the same name on two boards remain two voters.
  auto ballot = [&](const NetTopicMap& m, const std::string& voter, const NetId* choice) {
    Body v;
    v.id = next();
    v.kind = choice != nullptr ? Kind::kBallot : Kind::kBallotWithdrawn;
    v.time = now;
    v.topic = ToMessageId(m.topic);
    v.voter = voter;
    v.voterBoard = config->net.self;
    if (choice != nullptr) v.choiceId = ToMessageId(*choice);
    send(std::move(v));
  };
  // Compares the ballots sent before with the votes of now. A voter missing from `current` gets a
  // withdrawal and leaves the list, a different choice gets a new ballot, and an equal one is kept
  // without a message. If A:1 and B:2 were sent and the file now has A:2 and C:1, this loop sends
  // A:2 and withdraws B, and the next one sends C:1.
  for (const votedata::NetSentBallot& s : b.map.ballots) {
    NetTopicMap* m = b.map.ByTopic(s.topic);
    if (m == nullptr || m->state != NetTopicState::kShared) continue;  // a topic gone
    // The stored ballot names its topic by network id, `current` by record number, so the key is
    // built from the record that FollowRecords has just confirmed.
    const std::pair key2{m->record, s.voter.Str()};
    sentBefore[key2] = true;
    auto it = current.find(key2);
    if (it == current.end()) {
      ballot(*m, s.voter.Str(), nullptr);
      continue;
    }
    if (!(it->second == s.choice)) ballot(*m, s.voter.Str(), &it->second);
    votedata::NetSentBallot kept = s;
    kept.choice = it->second;
    sent.push_back(kept);
  }
  // What remains are voters without an earlier ballot. ByRecord cannot come back empty here,
  // because a record enters `current` only after its map entry was found.
  for (const auto& [where, choice] : current) {
    if (sentBefore.contains(where)) continue;
    const NetTopicMap& m = *b.map.ByRecord(where.first);
    ballot(m, where.second, &choice);
    votedata::NetSentBallot s{};
    s.topic = m.topic;
    s.choice = choice;
    s.voter = where.second;
    sent.push_back(s);
  }
  // Replaces the whole list, which also drops the ballots of topics that are no longer shared.
  b.map.ballots = std::move(sent);

  if (!out.empty()) {
    std::vector<interbbs::PacketMessage> messages;
    messages.reserve(out.size());
    for (const Body& body : out)
      messages.push_back(interbbs::ComposeMessage(config->net, *key, body.id, body, now));
    // Taken before the move on the next line empties the vector.
    const std::size_t count = messages.size();
    const interbbs::Packet packet = interbbs::PacketFor(config->net, std::move(messages), now);
    // Written before the map and the state are saved. If it fails, the job ends with the old map
    // on disk, where these messages still count as unsent, and the next scan composes them again
    // with new serials.
    if (!interbbs::WritePacketFile(config->outbound, packetSerial, packet, why)) {
      Error("kivored: " + why);
      return kExitCannotWrite;
    }
    std::printf("%zu messages written to %s.\n", count,
                text::CleanText(interbbs::PacketFileName(packetSerial)).c_str());
  } else {
    std::printf("Nothing new to send.\n");
  }
  // Saved even when nothing was sent, because FollowRecords may have moved or dropped entries.
  if (!SaveBoard(b, dir)) return kExitCannotWrite;
  return kExitOk;
}

// ---- /NETTOSS

using Counts = std::array<int, votedata::kMaxChoices>;

// The counts of shared topic `m` as the network counts them: every board's
// ballots that count (this board's as last sent, so that a ballot the
// network does not count, written after the origin closed the topic, is not
// counted here either), with this board's callers' votes that are not sent
// yet in place of their earlier ballots. `votes` is the whole vote file.
Counts NetworkCounts(const interbbs::NetworkState& state, const Address& self,
                     const votedata::NetMap& map, const NetTopicMap& m,
                     const std::vector<votedata::VoteRecord>& votes) {
  // Starts from the counts of the network state and then corrects them for local votes not sent
  // yet. With 5 and 3 votes on two choices, a caller whose counted ballot for the first has since
  // become a vote for the second makes it 4 and 4.
  Counts counts{};
  const MessageId topic = ToMessageId(m.topic);
  // Network choices are matched by id, not by position. -1 stands for a choice that has no slot in
  // this map entry; its votes are then left out of the counts.
  auto slotOf = [&m](const MessageId& choice) {
    const NetId id = ToNetId(choice);
    for (std::size_t i = 0; i < votedata::kMaxChoices; ++i)
      if (!m.choices[i].IsZero() && m.choices[i] == id) return static_cast<int>(i);
    return -1;
  };
  if (const auto view = state.View(topic))
    for (const interbbs::ChoiceView& c : view->choices)
      if (const int slot = slotOf(c.choice); slot >= 0)
        counts[static_cast<std::size_t>(slot)] += c.votes;
  std::map<std::string, NetId, std::less<>> sent;
  for (const votedata::NetSentBallot& b : map.ballots)
    if (b.topic == m.topic) sent.emplace(b.voter.Str(), b.choice);
  // A voter's ballot the network counts, taken out for a vote not sent yet.
  auto uncount = [&](const std::string& voter) {
    if (const auto c = state.CountingChoice(topic, {self, voter}))
      if (const int slot = slotOf(*c); slot >= 0) --counts[static_cast<std::size_t>(slot)];
  };
  std::map<std::string, bool, std::less<>> local;
  for (const votedata::VoteRecord& v : votes) {
    if (v.topicIndex != m.record || v.choiceNumber < 1 || v.choiceNumber > votedata::kMaxChoices)
      continue;
    const std::string voter = v.voterName.Str();
    // Done before the comparison with the sent ballot, because `local` also tells the last loop
    // which voters still have a vote in the file.
    if (!local.emplace(voter, true).second) continue;  // the first vote of a voter counts
    const NetId& choice = m.choices[v.choiceNumber - 1u];
    // The vote is the ballot last sent, so the state already decides whether it counts; adding it
    // here would count it twice, or count one that the network refuses.
    if (auto it = sent.find(voter); it != sent.end() && !choice.IsZero() && it->second == choice)
      continue;
    // The earlier ballot comes off before the new vote goes on, so a caller is counted once. For a
    // voter without a counted ballot this takes nothing away.
    uncount(voter);
    ++counts[v.choiceNumber - 1u];
  }
  // Voters whose ballot was sent but whose vote has since left the file: the next scan will
  // withdraw it, and the counts here are already without it.
  for (const auto& [voter, choice] : sent)
    if (!local.contains(voter)) uncount(voter);
  // Keeps every count within what the record's 16-bit fields can hold.
  for (int& c : counts) c = std::clamp(c, 0, 32767);
  return counts;
}

// Sets the counts of a shared topic's record as the network counts them,
// with the vote file read under the update lock, so that no vote stored
// meanwhile is lost.
bool SetCounts(votedata::TopicRecord& t, const votedata::DataFiles& files,
               const interbbs::NetworkState& state, const Address& self,
               const votedata::NetMap& map, const NetTopicMap& m) {
  // Meant to run inside the change callback of ApplyTopicChange, whose lock covers this reading of
  // the votes as well as the storing of the record.
  const Counts counts = NetworkCounts(state, self, map, m, ReadVotes(files));
  int total = 0;
  // Only the slots that the record really has are written and summed. The sum is kept in an int
  // and capped afterwards: two choices of 20000 votes give a total of 32767, where a 16-bit sum
  // would have wrapped.
  for (int i = 0; i < votedata::UsableChoices(t); ++i) {
    const auto at = static_cast<std::size_t>(i);
    t.votes[at] = static_cast<std::int16_t>(counts[at]);
    total += counts[at];
  }
  t.totalVotes = static_cast<std::int16_t>(std::min(total, 32767));
  return true;
}

int Toss(std::string_view dir, platform::Clock& clock, std::int64_t deadline) {
  const auto config = ReadNetConfig(dir, Needs::kToss);
  if (!config) return kExitUsage;
  Board b;
  if (const int code = OpenBoard(b, dir, clock, deadline, true); code != kExitOk) return code;
  FollowRecords(b.files, b.map, true);
  std::string why;
  const std::string markPath = platform::ResolveFileName(dir, interbbs::kMarkFileName);
  // The mark is handed to TossArea as its starting point in the area. It is written again only at
  // the very end, once the results are saved.
  const auto mark = interbbs::ReadMark(markPath, why);
  if (!mark) {
    Error("kivored: " + markPath + ": " + why);
    return kExitNoInput;
  }
  const interbbs::TossReport report =
      interbbs::TossArea(b.state, config->net, config->type, config->areaPath, *mark,
                         [](const std::string& line) { Error("kivored: " + line); });
  if (!report.ok) {
    Error("kivored: the data area " + Shown(config->areaPath) + " cannot be read: " + report.why);
    return kExitNoInput;
  }
  for (const auto& p : report.proposals)
    Error("kivored: a choice " + Shown(p.choice.text) + " asked for on topic " +
          interbbs::MessageIdText(p.topic) +
          " is left unplaced: choices are added by this board's own callers.");

  int added = 0, updated = 0, failed = 0;
  // Goes through every topic of the state, not only those that new messages touched. A topic that
  // could not be added last time is tried again this way, and counts also follow local votes made
  // since.
  for (const auto& [id, topicState] : b.state.Topics()) {
    const NetId netId = ToNetId(id);
    NetTopicMap* m = b.map.ByTopic(netId);
    if (m == nullptr) {
      // A second look among the entries marked gone. If such a topic passed as unknown, one that
      // the sysop has deleted would be appended again at every toss.
      for (NetTopicMap& g : b.map.topics)
        if (g.state == NetTopicState::kGone && g.topic == netId) m = &g;
    }
    if (m != nullptr && m->state == NetTopicState::kGone) continue;  // deleted here
    const std::optional<interbbs::TopicView> view = b.state.View(id, &config->net.self);
    if (m == nullptr) {
      // A topic that starts at this board is never rebuilt from the state; only those of other
      // boards get a copy here.
      if (!view || id.board == config->net.self) continue;
      votedata::TopicRecord t{};
      t.title = view->title;
      t.author = view->author;
      NetTopicMap entry{};
      entry.topic = netId;
      entry.state = NetTopicState::kShared;
      // Text, votes and id of a choice go into the same slot of record and map entry, so that a
      // caller's choice number leads to the right network id. The view's counts can be used as
      // they are, since a new record has no local votes yet.
      for (std::size_t i = 0; i < view->choices.size() && i < votedata::kMaxChoices; ++i) {
        t.choices[i] = view->choices[i].text;
        t.votes[i] = static_cast<std::int16_t>(std::min(view->choices[i].votes, 32767));
        entry.choices[i] = ToNetId(view->choices[i].choice);
      }
      t.choiceCount = static_cast<std::int16_t>(std::min<std::size_t>(view->choices.size(), 20));
      t.totalVotes = static_cast<std::int16_t>(std::min(view->total, 32767));
      std::int32_t record = -1;
      const votedata::AppendResult appended =
          votedata::AppendTopic(b.files, t, &record, LocalRules(view->rules));
      // A full list is not counted as a failure. No map entry is made, so the next toss finds the
      // topic unknown again and tries once more.
      if (appended == votedata::AppendResult::kListFull) {
        Error("kivored: the topic list is full (256 topics): the shared topic " +
              Shown(view->title) + " waits for room.");
        continue;
      }
      if (appended != votedata::AppendResult::kAppended) {
        ++failed;
        continue;
      }
      entry.record = record;
      // Copied from the record rather than from the view, so that the map holds the texts just as
      // the topic file has them; FollowRecords compares these two.
      entry.title = t.title;
      entry.author = t.author;
      SetSentRules(entry, LocalRules(view->rules));
      b.map.topics.push_back(entry);
      ++added;
      std::printf("New shared topic %d \"%s\" from %s.\n", record + 1,
                  text::CleanText(view->title).c_str(), interbbs::AddressText(id.board).c_str());
      continue;
    }
    if (m->state != NetTopicState::kShared) continue;
    if (!view) {
      // Withdrawn by its origin: closed here, kept for the sysop to delete.
      if (!topicState.withdrawn || m->withdrawn || m->origin) continue;
      // The flag keeps later tosses from closing the topic and reporting it again.
      m->withdrawn = 1;
      votedata::ApplyTopicChange(b.files, m->record,
                                 [](votedata::TopicRecord&, votedata::TopicRules& r) {
                                   r.closed = true;
                                   return true;
                                 });
      std::printf("Topic %d \"%s\" was withdrawn by its origin; it is closed here.\n",
                  m->record + 1, text::CleanText(m->title.View()).c_str());
      continue;
    }
    const bool origin = m->origin != 0;
    NetTopicMap& entry = *m;
    // For a copy, new choices are placed first and the counts set after them, in one change. The
    // order matters: SetCounts fills only as many slots as the record has choices, and finds them
    // by the ids just put into `entry`, which is part of the same map.
    const votedata::ChangeResult counted = votedata::ApplyTopicChange(
        b.files, m->record, [&](votedata::TopicRecord& t, votedata::TopicRules&) {
          if (!origin) {
            // The choices as the origin has placed them.
            for (std::size_t i = 0; i < view->choices.size() && i < votedata::kMaxChoices; ++i) {
              // A slot that has an id keeps its text; only empty ones are filled.
              if (!entry.choices[i].IsZero()) continue;
              t.choices[i] = view->choices[i].text;
              entry.choices[i] = ToNetId(view->choices[i].choice);
              // The count can only grow: filling index 3 of a topic with three choices raises it
              // to 4.
              t.choiceCount =
                  std::max<std::int16_t>(t.choiceCount, static_cast<std::int16_t>(i + 1));
            }
          }
          return SetCounts(t, b.files, b.state, config->net.self, b.map, entry);
        });
    if (counted == votedata::ChangeResult::kNotStored) ++failed;
    if (counted == votedata::ChangeResult::kChanged) ++updated;
    // A copy takes its origin's rules at every toss, replacing whatever is stored here. The
    // origin's own record is left alone, since its rules are set on this board.
    if (!origin) {
      const votedata::TopicRules wanted = LocalRules(view->rules);
      const votedata::ChangeResult ruled = votedata::ApplyTopicChange(
          b.files, m->record, [&](votedata::TopicRecord&, votedata::TopicRules& r) {
            r = wanted;
            return true;
          });
      if (ruled == votedata::ChangeResult::kNotStored) ++failed;
      if (ruled == votedata::ChangeResult::kChanged) ++updated;
    }
  }

  // State and map go to disk before the mark moves on. If the job ends in between, the same
  // messages are read again next time; with the mark written first, they would be passed over
  // without having been kept.
  if (!SaveBoard(b, dir)) return kExitCannotWrite;
  if (!interbbs::WriteMark(markPath, report.last, why)) {
    Error("kivored: " + markPath + ": " + why);
    return kExitCannotWrite;
  }
  const interbbs::TossTotals& t = report.totals;
  std::printf(
      "%llu messages applied, %llu refused, %llu unreadable, %llu duplicates; %d new topics, "
      "%d changes of topics.\n",
      static_cast<unsigned long long>(t.applied), static_cast<unsigned long long>(t.refused),
      static_cast<unsigned long long>(t.unreadable), static_cast<unsigned long long>(t.duplicates),
      added, updated);
  // Topics that could not be stored do not stop the others; they show only in the exit code.
  return failed > 0 ? kExitCannotWrite : kExitOk;
}

}  // namespace

bool IsNetJob(Job job) {
  return job == Job::kNetKey || job == Job::kNetShare || job == Job::kNetScan ||
         job == Job::kNetToss;
}

int RunNetJob(const JobRequest& request, std::string_view dir, platform::Clock& clock,
              std::int64_t deadline, platform::Calendar& calendar) {
  switch (request.job) {
    case Job::kNetKey:
      // Gets no clock or deadline, as it waits for nothing.
      return MakeKey(dir);
    case Job::kNetShare:
      return ShareTopic(request, dir, clock, deadline);
    case Job::kNetScan:
      return Scan(dir, clock, deadline, calendar);
    case Job::kNetToss:
      return Toss(dir, clock, deadline);
    default:
      return kExitUsage;
  }
}

// Replaces the local counts of shared topics in `standing` with the network's, so that MendTopics
// does not take them for wrong. If 4 callers voted here and the network counts 11 in all, the
// record should say 11. A finding means that map or state cannot be read and `standing` is
// unchanged; no finding means that the counts are set, or that there was nothing to set.
std::optional<Finding> CountSharedTopics(const votedata::DataFiles& files, std::string_view dir,
                                         StandingCounts& standing) {
  settings::SettingsResult read = settings::ReadSettingsFile(dir);
  if (read.error) return std::nullopt;  // the programs do not start with it
  const auto self = interbbs::ParseAddress(read.settings.Value("net", "address"));
  if (!self) return std::nullopt;  // on no network
  std::string why;
  auto map = votedata::LoadNetMap(dir, why);
  if (!map) return Finding{votedata::kNetMapFileName, why, "shared topics counted from here only"};
  if (map->topics.empty()) return std::nullopt;
  interbbs::NetworkState state;
  if (!interbbs::LoadState(platform::ResolveFileName(dir, interbbs::kStateFileName), state, why))
    return Finding{interbbs::kStateFileName, why, "shared topics counted from here only"};
  // Corrects only the map in memory; nothing is saved, so a check leaves the disk as it was.
  FollowRecords(files, *map, false);
  const std::vector<votedata::VoteRecord> votes = ReadVotes(files);
  for (const NetTopicMap& m : map->topics) {
    // `standing` covers just the records that votes can name, so the record number is held against
    // its size before it is used as an index.
    if (m.state != NetTopicState::kShared || m.record < 0 ||
        static_cast<std::size_t>(m.record) >= standing.size())
      continue;
    const Counts counts = NetworkCounts(state, *self, *map, m, votes);
    auto& s = standing[static_cast<std::size_t>(m.record)];
    for (std::size_t i = 0; i < votedata::kMaxChoices; ++i) s[i] = counts[i];
  }
  return std::nullopt;
}

// An empty string means that the change may go ahead. `topic` is the record number from 0, one
// less than the number the caller typed and the messages show.
std::string SharedTopicRefusal(const votedata::DataFiles& files, std::string_view dir,
                               std::int32_t topic, Job job) {
  std::string why;
  auto map = votedata::LoadNetMap(dir, why);
  // With a map that cannot be read there is no telling whether the topic is shared, so the change
  // is refused.
  if (!map) return "kivored: " + why;
  FollowRecords(files, *map, false);
  const NetTopicMap* m = map->ByRecord(topic);
  if (m == nullptr) return {};
  // Holds for the origin as well as for copies: a new title would also make FollowRecords lose the
  // topic, and the next scan would withdraw it.
  if (job == Job::kTitle || job == Job::kChoice)
    return "kivored: topic " + std::to_string(topic + 1) +
           " is shared with other boards, whose copies keep its texts as they were sent; it "
           "keeps them here too.";
  // A change of rules made on a copy would last only until the next toss, which puts the origin's
  // rules back.
  if (!m->origin)
    return "kivored: topic " + std::to_string(topic + 1) + " is a copy of a topic shared by " +
           interbbs::AddressText(ToMessageId(m->topic).board) +
           "; only that board changes its rules.";
  return {};
}

}  // namespace editor
