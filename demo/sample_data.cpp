// Writes the demo board's KIVOR1.DAT and KIVOR2.DAT in the current directory:
// a few topics and the votes of some made-up callers, with every count
// matching its vote records. Run by tools/demo.sh in a fresh demo-run/.
#include <cstdio>
#include <string_view>
#include <vector>

#include "votedata/records.h"

namespace {

// The votes a topic has received are not given here: main counts them from kVotes, so the two
// lists cannot disagree.
struct Topic {
  std::string_view title;
  std::string_view author;
  std::vector<std::string_view> choices;
};

// Tied to its topic by position in kTopics, so reordering the topics moves the votes to other
// questions.
struct Vote {
  int topic;   // from 0
  int choice;  // from 1
  std::string_view voter;
};

const std::vector<Topic> kTopics = {
    {"Which door game keeps you up at night?",
     "Neon Nadia",
     {"Legend of the Red Dragon", "Trade Wars 2002", "Barren Realms Elite", "Usurper"}},
    {"Best time of day to call the board?",
     "Modem Mike",
     {"Early morning", "Lunch break", "Evening", "After midnight"}},
    {"What should the next file area hold?",
     "Demo Sysop",
     {"ANSI art packs", "Demoscene productions", "Text adventures", "Source code"}},
    {"Raise the message limit to 500 posts per area?", "Byte Bess", {"Yes", "No", "Make it 1000"}},
    {"Your favourite terminal program?",
     "Carrier Carl",
     {"SyncTERM", "NetRunner", "qodem", "Telix", "Terminate"}},
};

// No caller votes twice on a topic, and each choice must lie within its topic's list, since main
// indexes with both numbers unchecked. Topic 0 gets 7 votes: 3 for choice 1, 2 for choice 2 and
// one each for choices 3 and 4.
const std::vector<Vote> kVotes = {
    {0, 1, "Neon Nadia"},   {0, 2, "Modem Mike"},  {0, 1, "Byte Bess"},    {0, 4, "Carrier Carl"},
    {0, 1, "Phreak Phil"},  {0, 3, "Lurker Lou"},  {0, 2, "Packet Pam"},   {1, 4, "Neon Nadia"},
    {1, 3, "Modem Mike"},   {1, 4, "Phreak Phil"}, {1, 2, "Lurker Lou"},   {1, 4, "Packet Pam"},
    {2, 1, "Neon Nadia"},   {2, 2, "Byte Bess"},   {2, 1, "Packet Pam"},   {3, 1, "Modem Mike"},
    {3, 3, "Carrier Carl"}, {3, 1, "Phreak Phil"}, {3, 2, "Lurker Lou"},   {3, 1, "Demo Sysop"},
    {4, 1, "Neon Nadia"},   {4, 1, "Byte Bess"},   {4, 3, "Carrier Carl"}, {4, 2, "Packet Pam"},
};

bool WriteAll(const char* name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write; it also flushes the
  // buffer, so a full disk may show only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
  std::vector<votedata::TopicRecord> topics(kTopics.size());
  for (std::size_t t = 0; t < kTopics.size(); ++t) {
    votedata::TopicRecord& r = topics[t];
    r = {};
    r.title.Assign(kTopics[t].title);
    r.author.Assign(kTopics[t].author);
    for (std::size_t i = 0; i < kTopics[t].choices.size(); ++i)
      r.choices[i].Assign(kTopics[t].choices[i]);
    r.choiceCount = static_cast<std::int16_t>(kTopics[t].choices.size());
  }
  std::vector<votedata::VoteRecord> votes(kVotes.size());
  for (std::size_t v = 0; v < kVotes.size(); ++v) {
    votes[v] = {};
    votes[v].topicIndex = static_cast<std::uint8_t>(kVotes[v].topic);
    votes[v].choiceNumber = static_cast<std::uint8_t>(kVotes[v].choice);
    votes[v].voterName.Assign(kVotes[v].voter);
    votedata::TopicRecord& r = topics[static_cast<std::size_t>(kVotes[v].topic)];
    // Choices count from 1 but the votes array from 0: a vote of {0, 4} adds one to votes[3] of
    // topics[0].
    ++r.votes[static_cast<std::size_t>(kVotes[v].choice - 1)];
    ++r.totalVotes;
  }
  // Both files are bare runs of records with no header. If the first cannot be written, the second
  // is not attempted.
  if (!WriteAll("KIVOR1.DAT", topics.data(), topics.size() * sizeof topics[0]) ||
      !WriteAll("KIVOR2.DAT", votes.data(), votes.size() * sizeof votes[0])) {
    std::perror("sample data");
    return 1;
  }
  return 0;
}
